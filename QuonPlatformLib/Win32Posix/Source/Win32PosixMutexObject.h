#pragma once
// Win32Posix internal: a mutex (CreateMutexW): owned by at most one thread, recursively. A
// thread that ends while owning it abandons it; the next thread that acquires it is told so.
// The owning ThreadObject keeps a weak list of the mutexes it owns so it can abandon them.

#include "Win32PosixWaitableObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

class MutexObject : public WaitableObject {
public:
    MutexObject() = default;

    // Acquires the mutex for `thread` if that needs no waiting (initial ownership at creation).
    bool TryAcquireNow(ThreadObject& thread);

    // Gives up one level of ownership. False when `thread` is not the owner.
    bool Release(ThreadObject& thread);

    // `thread` ended while owning the mutex: frees it and marks it abandoned.
    void Abandon(ThreadObject& thread);

    bool IsSignalledFor(ThreadObject& thread) override;
    bool AcquireFor(ThreadObject& thread) override;

protected:
    // Called with the state lock held after the mutex became free and its waiters were offered
    // it (so it may have a new owner already). `abandoned`: freed by a thread that ended.
    virtual void OnFreedLocked(bool abandoned);

    bool IsOwnedLocked() const { return m_owner != nullptr; }

private:
    void FreeLocked(bool abandoned);

    ThreadObject* m_owner = nullptr;  // guarded by the state lock, as are the fields below
    unsigned m_recursion = 0;
    bool m_abandoned = false;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
