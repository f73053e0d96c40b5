#pragma once
// The single-handle wait shared by mutex locks, events, waits and threads: maps the Windows wait
// result, posts the warning for a mutex abandoned by an ended owner (which then counts as
// acquired), and reports a failed wait as an internal error (the last error is kept for callers
// that throw it).

#include <cstdint>

namespace Quon {
namespace Platform {
namespace Detail {

enum EnumWaitOutcome {
    kWaitSignalled,
    kWaitTimedOut,
    kWaitFailed,
};

EnumWaitOutcome WaitOnHandle(void* handle, std::uint32_t timeoutMs);
// Posts "Mutex abandoned by a terminated thread!".
void WarnAbandonedMutex();
// Posts "Mutex lock taking longer than 10 seconds. Deadlock?".
void WarnPossibleDeadlock();

} // namespace Detail
} // namespace Platform
} // namespace Quon
