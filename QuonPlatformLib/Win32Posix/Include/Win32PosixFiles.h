#pragma once
// Win32Posix: files, paths, folders, loadable modules and the system version.

#include "Win32PosixTypes.h"
