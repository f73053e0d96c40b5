#pragma once
// Win32Posix internal: a kernel object that WaitForSingleObject / WaitForMultipleObjects can wait
// on. A subclass defines what "signalled" means for a given thread and what a satisfied wait
// changes (an auto-reset event clears, a mutex becomes owned).
//
// Locking: every waitable has one state lock. The subclass reads and changes its state only
// under it; after a change that may satisfy waiters it calls WakeWaitersLocked() before letting
// go of the lock. A wait takes the state locks of all its objects together (in address order),
// so it sees and changes them atomically; lock order is object locks first, then the waiting
// thread's own Waiter lock. Waiters are kept in FIFO order and only the waiters of this object
// are woken: no global broadcast.

#include "Win32PosixKernelObject.h"

#include <mutex>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class ThreadObject;
class Waiter;

// One registration of a waiting thread on one object; lives in the waiting thread's stack frame
// for the duration of the wait and is linked into the object's waiter list. A plain aggregate,
// value-initialised ({}) by the wait that uses it: a wait sets up only the nodes it needs out of
// room for the most a wait may have.
struct WaitNode {
    Waiter* waiter;
    DWORD index;  // position of the object in the caller's array
    WaitNode* previous;
    WaitNode* next;
    bool linked;
};

class WaitableObject : public KernelObject {
public:
    ~WaitableObject() override;

    WaitableObject* AsWaitable() override { return this; }

    // The state lock. Hold it to read or change the object's state.
    std::mutex& StateLock() const { return m_stateLock; }

    // True when a wait by `thread` would be satisfied now. Called with the state lock held; may
    // update cached state but must not block.
    virtual bool IsSignalledFor(ThreadObject& thread) = 0;

    // Applies what a satisfied wait by `thread` changes; called with the state lock held right
    // after IsSignalledFor returned true for the same thread. Returns true when the wait must
    // report abandonment (WAIT_ABANDONED_0 + index).
    virtual bool AcquireFor(ThreadObject& thread) = 0;

    // Called with the state lock held when a thread starts blocking on this object.
    virtual void OnWaiterAddedLocked();

    // Called with the state lock held when a wait that involved this object ends without having
    // acquired it (timed out, satisfied by another object, or interrupted), and after a wait
    // that checked it without blocking.
    virtual void OnWaitEndedLocked();

    // Offers the object to its waiters in FIFO order after a state change: each waiter that the
    // object now satisfies is woken (a wait-any waiter acquires it on the spot; a wait-all
    // waiter re-checks all its objects). Call with the state lock held.
    void WakeWaitersLocked();

    // Waiter list, used by the wait machinery with the state lock held.
    void LinkWaiterLocked(WaitNode& node);
    void UnlinkWaiterLocked(WaitNode& node);
    bool HasWaitersLocked() const { return m_firstWaiter != nullptr; }

private:
    mutable std::mutex m_stateLock;
    WaitNode* m_firstWaiter = nullptr;
    WaitNode* m_lastWaiter = nullptr;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
