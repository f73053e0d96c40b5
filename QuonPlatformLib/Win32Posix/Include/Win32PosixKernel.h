#pragma once
// Win32Posix: kernel handles, events, mutexes (also named, machine-wide), waits and threads.

#include "Win32PosixTypes.h"
