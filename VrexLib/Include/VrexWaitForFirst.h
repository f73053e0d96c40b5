#pragma once
// Waiting for the first of several objects, with the answer given as a position in the caller's
// own list. Objects that cannot be waited on (null entries, threads that were never started)
// are never the answer and do not shift the positions of the others.

#include "QuonPlatformBaseWaitObject.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

constexpr std::uint32_t kWaitTimedOut = 0xFFFFFFFFu;

// The position of a signalled object in `objects`, or kWaitTimedOut.
std::uint32_t WaitForFirst(Platform::BaseWaitObject* const* objects, std::uint32_t count, std::uint32_t timeoutMs);

} // namespace Vrex
} // namespace Quon
