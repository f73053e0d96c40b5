#pragma once
// Marks what the Ostrad shared library exports. Everything else in the library is built with
// hidden visibility, so a client sees only the declarations carrying OSTRAD_API.

#if defined(_WIN32)
#  if defined(OSTRAD_BUILDING_LIBRARY)
#    define OSTRAD_API __declspec(dllexport)
#  else
#    define OSTRAD_API __declspec(dllimport)
#  endif
#else
#  define OSTRAD_API __attribute__((visibility("default")))
#endif
