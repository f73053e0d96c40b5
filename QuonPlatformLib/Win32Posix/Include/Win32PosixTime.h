#pragma once
// Win32Posix: system time, performance counter, tick count and sleeping.

#include "Win32PosixTypes.h"
