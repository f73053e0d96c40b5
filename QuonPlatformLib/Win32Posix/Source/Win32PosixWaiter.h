#pragma once
// Win32Posix internal: the place where one thread blocks. Every thread known to this layer owns
// exactly one Waiter (inside its ThreadObject). A blocked thread sleeps on its Waiter's own
// condition variable and is woken only by the objects it waits on, by its time-out, or by a
// termination request (TerminateThread) for it.
//
// Wait-any: the object that satisfies the waiter is acquired by the thread that signalled it,
// under the object's lock, and the waiter is handed the result; nothing else changes.
// Wait-all: a signalled object only asks the waiter to re-check; the waiter then takes the state
// locks of all its objects and acquires them together or not at all.

#include "Win32PosixWaitableObject.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class Waiter {
public:
    // One more than the Windows limit, so a caller such as MsgWaitForMultipleObjects can append
    // an object of its own after the caller's 64.
    static constexpr DWORD kMaxObjects = MAXIMUM_WAIT_OBJECTS + 1;

    explicit Waiter(ThreadObject& thread);
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // The calling thread's Waiter.
    static Waiter& Current();

    ThreadObject& Thread() const { return m_thread; }

    // The core of WaitForMultipleObjects for HANDLEs: resolves and validates `handles` (1 to 64,
    // every one a waitable object; no object twice in a wait-all) and waits for them, with
    // `extra` (may be null) as one more object at index `count`. Returns WAIT_OBJECT_0 + i,
    // WAIT_ABANDONED_0 + i, WAIT_TIMEOUT, or WAIT_FAILED with the last error set
    // (ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE).
    static DWORD WaitForHandles(const HANDLE* handles, DWORD count, bool waitAll, DWORD timeoutMs,
                                WaitableObject* extra);

    // Waits for objects[0 .. count) (1 to kMaxObjects, alive for the call; distinct objects for a
    // wait-all). Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i or WAIT_TIMEOUT. A thread whose
    // termination was requested leaves here, by ThreadExitUnwind, when timeoutMs is not 0.
    DWORD Wait(WaitableObject* const* objects, DWORD count, bool waitAll, DWORD timeoutMs);

    // Blocks for `ms` milliseconds (INFINITE allowed); 0 yields. Leaves like Wait on termination.
    void Sleep(DWORD ms);

    // Called by an object's WakeWaitersLocked (object lock held) for this waiter's node. For a
    // wait-any still waiting, acquires the object for this thread, unlinks the node and hands
    // the thread its result. For a wait-all, asks the thread to re-check.
    void Offer(WaitableObject& object, WaitNode& node);

    // Termination request: wakes the thread if it is blocked; every later wait with a non-zero
    // time-out leaves at once.
    void Interrupt();
    bool IsInterruptRequested() const { return m_interruptRequested.load(std::memory_order_acquire); }

private:
    enum class EnumState { kIdle, kWaiting, kSatisfied, kTimedOut, kInterrupted };

    struct WaitSet;
    class HeldObjects;

    // Throws ThreadExitUnwind if this thread is to leave now.
    void LeaveIfInterrupted(bool mayLeave) const;

    std::mutex m_lock;
    std::condition_variable m_wakeUp;
    EnumState m_state = EnumState::kIdle;
    bool m_waitAll = false;
    bool m_recheck = false;
    DWORD m_result = 0;
    std::atomic<bool> m_interruptRequested{false};
    ThreadObject& m_thread;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
