#pragma once
// Win32Posix: the message box used by failed assertions.

#include "Win32PosixTypes.h"
