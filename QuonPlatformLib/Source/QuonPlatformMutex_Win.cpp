/*
 * Wraps an unnamed Windows mutex. Like any Windows mutex, its owning thread can lock it again, and
 * must then unlock it once for each lock.
 */
#include "QuonPlatformMutex_Win.h"

#include "QuonPlatformHandleWait.h"
#include "QuonPlatformSyncTuning.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalAssert.h"

namespace Quon {
namespace Platform {

Mutex_Win::Mutex_Win() : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr))
{
    if (m_hMutex == nullptr) {
        ReportLastSystemError(L"CreateMutex", QUON_SOURCE_LOCATION);
        QUON_ASSERT(m_hMutex != NULL);
    }
}

Mutex_Win::~Mutex_Win()
{
    if (m_hMutex != nullptr && !CloseHandle(m_hMutex))
        ReportLastSystemError(L"CloseHandle", QUON_SOURCE_LOCATION);
    m_hMutex = nullptr;
}

bool Mutex_Win::Lock(std::uint32_t timeoutMs)
{
    if (timeoutMs == INFINITE) {
        // Diagnostic only: the warning is given once, then the lock waits for ever.
        if (Lock(Detail::GetDeadlockWarningMs()))
            return true;
        Detail::WarnPossibleDeadlock();
    }
    return Detail::WaitOnHandle(m_hMutex, timeoutMs) == Detail::kWaitSignalled;
}

bool Mutex_Win::TryLock()
{
    return Lock(0);
}

void Mutex_Win::Unlock()
{
    // ReleaseMutex fails when the calling thread does not own the mutex; that failure is reported,
    // not thrown.
    if (!ReleaseMutex(m_hMutex))
        ReportLastSystemError(L"ReleaseMutex", QUON_SOURCE_LOCATION);
}

} // namespace Platform
} // namespace Quon
