#include "Win32PosixWaiter.h"

#include "Win32PosixHandleTable.h"
#include "Win32PosixThreadExitUnwind.h"
#include "Win32PosixThreadObject.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <new>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {
using Clock = std::chrono::steady_clock;
constexpr DWORD kNoIndex = 0xFFFFFFFFu;

Clock::time_point DeadlineAfter(DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return Clock::time_point::max();
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}
}  // namespace

// The objects of one wait: the caller's array, the distinct objects in address order (the order
// in which their state locks are taken), and one waiter-list node per distinct object.
struct Waiter::WaitSet {
    WaitSet(WaitableObject* const* waitObjects, DWORD objectCount, bool all)
        : objects(waitObjects), count(objectCount), waitAll(all)
    {
        std::copy(objects, objects + count, ordered.begin());
        std::sort(ordered.begin(), ordered.begin() + count, std::less<WaitableObject*>());
        distinct = static_cast<DWORD>(std::unique(ordered.begin(), ordered.begin() + count) - ordered.begin());
        std::fill(nodes.begin(), nodes.begin() + count, WaitNode{});
    }

    void LockAll()
    {
        for (DWORD i = 0; i < distinct; ++i)
            ordered[i]->StateLock().lock();
    }

    void UnlockAll()
    {
        for (DWORD i = distinct; i-- > 0;)
            ordered[i]->StateLock().unlock();
    }

    // The lowest index at which objects[i] appears.
    bool IsFirstOccurrence(DWORD i) const
    {
        return distinct == count || std::find(objects, objects + i, objects[i]) == objects + i;
    }

    // With all locks held: completes the wait if it can be satisfied now. `acquiredIndex` is the
    // object taken by a wait-any, kNoIndex after a wait-all.
    bool TryCompleteLocked(ThreadObject& thread, DWORD& result, DWORD& acquiredIndex)
    {
        if (!waitAll) {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignalledFor(thread)) {
                    const bool abandoned = objects[i]->AcquireFor(thread);
                    result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                    acquiredIndex = i;
                    return true;
                }
            }
            return false;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (!objects[i]->IsSignalledFor(thread))
                return false;
        }
        DWORD abandonedIndex = kNoIndex;
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->AcquireFor(thread) && abandonedIndex == kNoIndex)
                abandonedIndex = i;
        }
        result = abandonedIndex == kNoIndex ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandonedIndex;
        acquiredIndex = kNoIndex;
        return true;
    }

    void LinkAllLocked(Waiter& waiter)
    {
        for (DWORD i = 0; i < count; ++i) {
            if (!IsFirstOccurrence(i))
                continue;
            nodes[i].waiter = &waiter;
            nodes[i].index = i;
            objects[i]->LinkWaiterLocked(nodes[i]);
            objects[i]->OnWaiterAddedLocked();
        }
    }

    void UnlinkAllLocked()
    {
        for (DWORD i = 0; i < count; ++i) {
            if (nodes[i].linked)
                objects[i]->UnlinkWaiterLocked(nodes[i]);
        }
    }

    // Tells every object that the wait is over, except those it acquired.
    void EndLocked(bool acquiredAll, DWORD acquiredIndex)
    {
        if (acquiredAll)
            return;
        const WaitableObject* acquired = acquiredIndex == kNoIndex ? nullptr : objects[acquiredIndex];
        for (DWORD i = 0; i < distinct; ++i) {
            if (ordered[i] != acquired)
                ordered[i]->OnWaitEndedLocked();
        }
    }

    WaitableObject* const* objects;
    DWORD count;
    bool waitAll;
    DWORD distinct = 0;
    // Only the first `count` entries of each array are used, all filled in by the constructor:
    // the arrays are not cleared as a whole on every wait.
    std::array<WaitableObject*, kMaxObjects> ordered;
    std::array<WaitNode, kMaxObjects> nodes;
};

// The references that one wait holds on its objects, so that a handle closed during the wait
// frees nothing the wait uses. Only as many are made as the wait has handles.
class Waiter::HeldObjects {
public:
    HeldObjects() = default;
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;
    ~HeldObjects()
    {
        for (DWORD i = 0; i < m_count; ++i)
            Slot(i)->~shared_ptr();
    }

    // Keeps the object and returns it.
    WaitableObject* Hold(std::shared_ptr<KernelObject> object, WaitableObject* waitable)
    {
        new (Slot(m_count)) std::shared_ptr<KernelObject>(std::move(object));
        ++m_count;
        return waitable;
    }

private:
    using Reference = std::shared_ptr<KernelObject>;

    Reference* Slot(DWORD i) { return std::launder(reinterpret_cast<Reference*>(m_storage)) + i; }

    alignas(Reference) unsigned char m_storage[MAXIMUM_WAIT_OBJECTS * sizeof(Reference)];
    DWORD m_count = 0;
};

Waiter::Waiter(ThreadObject& thread) : m_thread(thread) {}

Waiter& Waiter::Current() { return ThreadObject::Current().GetWaiter(); }

DWORD Waiter::WaitForHandles(const HANDLE* handles, DWORD count, bool waitAll, DWORD timeoutMs,
                             WaitableObject* extra)
{
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && extra == nullptr) || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    HeldObjects held;
    std::array<WaitableObject*, kMaxObjects> objects;
    const HandleTable& table = HandleTable::Instance();
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<KernelObject> object = table.Lookup(handles[i]);
        if (!object)
            return WAIT_FAILED;
        WaitableObject* const waitable = object->AsWaitable();
        if (waitable == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects[i] = held.Hold(std::move(object), waitable);
    }
    DWORD total = count;
    if (extra != nullptr)
        objects[total++] = extra;
    if (waitAll) {
        std::array<WaitableObject*, kMaxObjects> sorted;
        std::copy(objects.begin(), objects.begin() + total, sorted.begin());
        std::sort(sorted.begin(), sorted.begin() + total, std::less<WaitableObject*>());
        if (std::adjacent_find(sorted.begin(), sorted.begin() + total) != sorted.begin() + total) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    return Current().Wait(objects.data(), total, waitAll, timeoutMs);
}

void Waiter::LeaveIfInterrupted(bool mayLeave) const
{
    if (mayLeave && IsInterruptRequested())
        throw ThreadExitUnwind();
}

DWORD Waiter::Wait(WaitableObject* const* objects, DWORD count, bool waitAll, DWORD timeoutMs)
{
    // A wait reached while the stack unwinds (a destructor) must not throw again.
    const bool mayLeave = std::uncaught_exceptions() == 0;
    if (timeoutMs != 0)
        LeaveIfInterrupted(mayLeave);

    WaitSet set(objects, count, waitAll);
    DWORD result = WAIT_TIMEOUT;
    DWORD acquiredIndex = kNoIndex;
    set.LockAll();
    if (set.TryCompleteLocked(m_thread, result, acquiredIndex) || timeoutMs == 0) {
        set.EndLocked(result != WAIT_TIMEOUT && acquiredIndex == kNoIndex, acquiredIndex);
        set.UnlockAll();
        return result;
    }
    // Only a wait that blocks reads the clock: most waits find an object signalled, and a zero
    // wait is how a flag is read.
    const Clock::time_point deadline = DeadlineAfter(timeoutMs);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_state = EnumState::kWaiting;
        m_waitAll = waitAll;
        m_recheck = false;
    }
    set.LinkAllLocked(*this);
    set.UnlockAll();

    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_state != EnumState::kWaiting)
            break;
        if (mayLeave && IsInterruptRequested()) {
            m_state = EnumState::kInterrupted;
            break;
        }
        if (m_recheck) {
            // Only this thread completes a wait-all, so nobody else changes m_state meanwhile.
            m_recheck = false;
            lock.unlock();
            set.LockAll();
            if (set.TryCompleteLocked(m_thread, result, acquiredIndex)) {
                set.UnlinkAllLocked();
                lock.lock();
                m_state = EnumState::kIdle;
                lock.unlock();
                set.UnlockAll();
                return result;
            }
            set.UnlockAll();
            lock.lock();
            continue;
        }
        if (deadline == Clock::time_point::max()) {
            m_wakeUp.wait(lock);
        } else if (Clock::now() >= deadline) {
            m_state = EnumState::kTimedOut;
            break;
        } else {
            m_wakeUp.wait_until(lock, deadline);
        }
    }
    const EnumState outcome = m_state;
    result = outcome == EnumState::kSatisfied ? m_result : WAIT_TIMEOUT;
    m_state = EnumState::kIdle;
    lock.unlock();

    // A wait-any on one object was fully handled by the thread that satisfied it.
    if (outcome != EnumState::kSatisfied || set.distinct > 1) {
        if (outcome == EnumState::kSatisfied)
            acquiredIndex = (result >= WAIT_ABANDONED_0 ? result - WAIT_ABANDONED_0 : result - WAIT_OBJECT_0);
        set.LockAll();
        set.UnlinkAllLocked();
        set.EndLocked(false, acquiredIndex);
        set.UnlockAll();
    }
    if (outcome == EnumState::kInterrupted)
        throw ThreadExitUnwind();
    return result;
}

void Waiter::Sleep(DWORD ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    const bool mayLeave = std::uncaught_exceptions() == 0;
    LeaveIfInterrupted(mayLeave);
    const Clock::time_point deadline = DeadlineAfter(ms);
    std::unique_lock<std::mutex> lock(m_lock);
    auto interrupted = [&] { return mayLeave && IsInterruptRequested(); };
    if (deadline == Clock::time_point::max())
        m_wakeUp.wait(lock, interrupted);
    else
        m_wakeUp.wait_until(lock, deadline, interrupted);
    lock.unlock();
    LeaveIfInterrupted(mayLeave);
}

void Waiter::Offer(WaitableObject& object, WaitNode& node)
{
    // Once the lock is released the waiting thread may return and end: this reference keeps its
    // record, and so this Waiter, alive until the notification is given.
    const std::shared_ptr<KernelObject> keepAlive = m_thread.shared_from_this();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != EnumState::kWaiting)
            return;
        if (m_waitAll) {
            m_recheck = true;
        } else {
            const bool abandoned = object.AcquireFor(m_thread);
            // Unlinked before the waiter can see the result: the node lives in its stack frame.
            object.UnlinkWaiterLocked(node);
            m_result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + node.index;
            m_state = EnumState::kSatisfied;
        }
    }
    // Notified after the lock is released, so the woken thread does not block on it at once
    // and need a second wake-up.
    m_wakeUp.notify_one();
}

void Waiter::Interrupt()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_interruptRequested.store(true, std::memory_order_release);
    m_wakeUp.notify_one();
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
