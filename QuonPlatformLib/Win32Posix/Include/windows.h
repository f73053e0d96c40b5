#pragma once
// Win32Posix: stands in for the Windows system header on Linux. It declares exactly the subset of
// the Windows API that the platform library calls, with the same names, types, constants and
// semantics, so the platform library's sources are the same on both systems.

#include "Win32PosixTypes.h"
#include "Win32PosixKernel.h"
#include "Win32PosixText.h"
#include "Win32PosixTime.h"
#include "Win32PosixFiles.h"
#include "Win32PosixDialog.h"
#include "Win32PosixMemory.h"
#include "Win32PosixCRuntime.h"
#include "Win32PosixDeviceIo.h"
#include "Win32PosixMessages.h"
