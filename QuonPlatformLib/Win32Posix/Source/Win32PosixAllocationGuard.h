#pragma once
// Keeps C++ allocation failures inside the API functions, which have C linkage: a failed
// allocation becomes the function's failure result with ERROR_NOT_ENOUGH_MEMORY, as a Windows
// API function reports it.

#include <new>

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

template <typename Result, typename Body>
Result GuardAllocation(Result failure, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failure;
    }
}

} // namespace Quon::Platform::Win32Posix
