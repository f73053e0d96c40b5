#pragma once
// Win32Posix: the C runtime's sharing modes for _wfsopen, where a Windows build finds them.

#include "Win32PosixCRuntime.h"
