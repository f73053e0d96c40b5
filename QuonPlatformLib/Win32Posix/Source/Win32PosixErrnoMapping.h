#pragma once
// The Windows error code for a POSIX error number, for functions that report a failed system
// call through GetLastError.

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

class ErrnoMapping {
public:
    // ENOENT gives ERROR_FILE_NOT_FOUND; where a missing folder on the way is meant, callers map
    // it to ERROR_PATH_NOT_FOUND themselves. An error number without a counterpart gives
    // ERROR_GEN_FAILURE.
    static DWORD ToWin32Error(int errorNumber);
};

} // namespace Quon::Platform::Win32Posix
