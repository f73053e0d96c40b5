/*
 * Waits for the first of at most 16 objects to be signalled. It skips every object that is not a
 * Windows handle or whose handle is null. It returns the signalled object's index in the caller's
 * array, or kWaitTimedOut on timeout or failure.
 */
#include "VrexWaitForFirst.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformSync_Win.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalAssert.h"

namespace Quon {
namespace Vrex {

namespace {
const std::uint32_t kMaxObjects = 16;
}

std::uint32_t WaitForFirst(Platform::BaseWaitObject* const* objects, std::uint32_t count, std::uint32_t timeoutMs)
{
    QUON_ASSERT(count <= kMaxObjects);
    Platform::BaseWaitObject* waitable[kMaxObjects];
    std::uint32_t position[kMaxObjects];
    std::uint32_t waitableCount = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* handle = dynamic_cast<const Platform::BaseWinHandle*>(objects[i]);
        // An object without a handle can never be signalled, so it is left out of the wait.
        if (handle == nullptr || handle->GetHandle() == nullptr)
            continue;
        waitable[waitableCount] = objects[i];
        position[waitableCount] = i;
        ++waitableCount;
    }
    if (waitableCount == 0) {
        // Nothing can end an unlimited wait on nothing: that is a caller's mistake.
        QUON_ASSERT(timeoutMs != Platform::kInfiniteTimeout);
        // With no waitable objects, the call sleeps for the full timeout so the caller sees the
        // same delay as a real wait.
        Platform::Sleep(timeoutMs);
        return kWaitTimedOut;
    }
    std::uint32_t index = Platform::kNoWaitIndex;
    if (!Platform::WaitMultiple(&index, waitableCount, waitable, false, timeoutMs) || index >= waitableCount)
        return kWaitTimedOut;
    // Maps back to the caller's numbering: with objects 0 and 2 waitable and 1 skipped, a signal
    // at waitable index 1 returns 2.
    return position[index];
}

} // namespace Vrex
} // namespace Quon
