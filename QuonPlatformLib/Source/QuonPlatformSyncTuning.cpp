/*
 * Holds the deadlock-warning interval in one relaxed atomic starting at 10000 ms; the setter keeps
 * 0xFFFFFFFF out, so a stored value never means no limit.
 */
#include "QuonPlatformSyncTuning.h"

#include <atomic>

namespace Quon {
namespace Platform {
namespace Detail {

namespace {

std::atomic<std::uint32_t> g_deadlockWarningMs{10000};

} // namespace

std::uint32_t GetDeadlockWarningMs()
{
    return g_deadlockWarningMs.load(std::memory_order_relaxed);
}

void SetDeadlockWarningMs(std::uint32_t milliseconds)
{
    g_deadlockWarningMs.store(milliseconds == 0xFFFFFFFFu ? 0xFFFFFFFEu : milliseconds,
                              std::memory_order_relaxed);
}

} // namespace Detail
} // namespace Platform
} // namespace Quon
