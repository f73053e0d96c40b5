#pragma once
// Win32Posix: text conversion between code pages and system error texts.

#include "Win32PosixTypes.h"
