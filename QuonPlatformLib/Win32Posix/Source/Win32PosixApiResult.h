#pragma once
// How the API functions end: a failure sets the thread's last error and returns the function's
// failure value; a C++ allocation failure (the functions have C linkage, nothing may escape them)
// becomes ERROR_NOT_ENOUGH_MEMORY, as a Windows API function reports it.

#include <new>

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

template <typename Result>
Result FailWith(Result failure, DWORD error) {
    SetLastError(error);
    return failure;
}

template <typename Result, typename Body>
Result GuardAllocation(Result failure, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return FailWith(failure, ERROR_NOT_ENOUGH_MEMORY);
    }
}

} // namespace Quon::Platform::Win32Posix
