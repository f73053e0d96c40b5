#pragma once
// Waiting on one or several waitable objects (mutexes, events, threads) with a time-out in
// milliseconds (0xFFFFFFFF: no limit). Waiting on a mutex acquires it; a mutex abandoned by an
// ended owner counts as acquired, after a warning. A failed wait is reported as an internal error
// and thrown as SystemError_Win.

#include "QuonPlatformBaseWaitObject.h"

#include <cstdint>

namespace Quon {
namespace Platform {

constexpr std::uint32_t kNoWaitIndex = 0xFFFFFFFFu;

// True when the object is signalled (or acquired) in time; a null object or handle is true at once.
bool Wait(BaseWaitObject* object, std::uint32_t timeoutMs);

// Waits for any (or all) of `count` objects; null entries and objects without a handle are
// skipped, and with nothing left to wait on it is true at once. A wait-any stores the index of the
// signalled object among those waited on in `index` (if given); otherwise the index is kNoWaitIndex.
bool WaitMultiple(std::uint32_t* index, std::uint32_t count, BaseWaitObject* const* objects,
                  bool waitAll, std::uint32_t timeoutMs);

// Waits without limit for any of `count` BaseWaitObject pointers given as further arguments.
bool WaitForAny(std::uint32_t* index, std::uint32_t count, ...);

} // namespace Platform
} // namespace Quon
