#pragma once
// The Windows API as the platform library's sources see it. Two macros of the system headers
// clash with names of the libraries and are removed right away.

#include <windows.h>
#include <process.h>

#undef GetCurrentTime
#undef PostMessage
