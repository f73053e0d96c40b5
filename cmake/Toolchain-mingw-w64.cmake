# Cross-compiles Ostrad for 64-bit Windows with mingw-w64 on Debian; the built programs run
# under Wine through scripts/wine-run, so CTest runs the Windows test suites like the Linux ones.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OSTRAD_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix-threads variant: the win32-threads variant of GCC 12 has no std::thread, std::mutex
# or std::async.
set(CMAKE_C_COMPILER ${OSTRAD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTRAD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTRAD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OSTRAD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread are linked statically, so a built program or DLL needs no DLL
# beyond those of Windows itself and nothing has to be copied next to it.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
endforeach()

# Every Windows program the build runs (test discovery, tests) goes through Wine, with a Wine
# prefix of its own inside the build tree.
get_filename_component(OSTRAD_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${OSTRAD_SOURCE_ROOT}/scripts/wine-run" "${CMAKE_BINARY_DIR}/wine")
