/*
 * Turns one WaitForSingleObject result into the library's wait outcome, and posts the shared
 * warnings for locks.
 */
#include "QuonPlatformHandleWait.h"

#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalLogMsg.h"

namespace Quon {
namespace Platform {
namespace Detail {

EnumWaitOutcome WaitOnHandle(void* handle, std::uint32_t timeoutMs)
{
    switch (WaitForSingleObject(handle, timeoutMs)) {
    case WAIT_OBJECT_0:
        return kWaitSignalled;
    case WAIT_ABANDONED_0:
        WarnAbandonedMutex();
        return kWaitSignalled;
    case WAIT_TIMEOUT:
        return kWaitTimedOut;
    default:
        break;
    }
    // The error is saved before the report and put back after it, because the report runs between
    // the failed wait and any caller that reads the last error.
    const DWORD error = GetLastError();
    ReportLastSystemError(L"WaitForSingleObject", QUON_SOURCE_LOCATION);
    SetLastError(error);
    return kWaitFailed;
}

void WarnAbandonedMutex()
{
    Universal::LogWarning(L"Mutex abandoned by a terminated thread!");
}

void WarnPossibleDeadlock()
{
    Universal::LogWarning(L"Mutex lock taking longer than 10 seconds. Deadlock?");
}

} // namespace Detail
} // namespace Platform
} // namespace Quon
