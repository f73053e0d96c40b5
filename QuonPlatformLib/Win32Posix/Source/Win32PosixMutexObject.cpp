/*
 * Implements a recursive mutex owned by one thread, on the shared waitable state. Acquiring sets
 * the owner and the count and registers the mutex with the thread. Release counts down and, at
 * zero, unregisters and frees it, while Abandon frees it at once and marks it for the next
 * acquirer. Freeing wakes waiters and then calls the subclass hook. TryAcquireNow calls
 * IsSignalledFor and AcquireFor under the state lock.
 */
#include "Win32PosixMutexObject.h"

#include "Win32PosixThreadObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

bool MutexObject::TryAcquireNow(ThreadObject& thread)
{
    std::lock_guard<std::mutex> guard(StateLock());
    if (!IsSignalledFor(thread)) {
        // A failed attempt counts as an ended wait, so a subclass can undo what IsSignalledFor
        // took, such as the named mutex's lock file.
        OnWaitEndedLocked();
        return false;
    }
    AcquireFor(thread);
    return true;
}

bool MutexObject::Release(ThreadObject& thread)
{
    std::lock_guard<std::mutex> guard(StateLock());
    if (m_owner != &thread)
        return false;
    // A mutex acquired three times needs three releases; only the last frees it.
    if (--m_recursion == 0) {
        m_owner = nullptr;
        thread.RemoveOwnedMutex(this);
        FreeLocked(false);
    }
    return true;
}

void MutexObject::Abandon(ThreadObject& thread)
{
    std::lock_guard<std::mutex> guard(StateLock());
    if (m_owner != &thread)
        return;
    m_owner = nullptr;
    m_recursion = 0;
    m_abandoned = true;
    FreeLocked(true);
}

bool MutexObject::IsSignalledFor(ThreadObject& thread) { return m_owner == nullptr || m_owner == &thread; }

bool MutexObject::AcquireFor(ThreadObject& thread)
{
    if (m_owner == &thread) {
        ++m_recursion;
        // A recursive acquisition never reports abandonment.
        return false;
    }
    m_owner = &thread;
    m_recursion = 1;
    thread.AddOwnedMutex(std::static_pointer_cast<MutexObject>(shared_from_this()));
    // Abandonment is reported once, to the first new owner, and then cleared.
    const bool abandoned = m_abandoned;
    m_abandoned = false;
    return abandoned;
}

void MutexObject::OnFreedLocked(bool) {}

void MutexObject::FreeLocked(bool abandoned)
{
    WakeWaitersLocked();
    OnFreedLocked(abandoned);
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
