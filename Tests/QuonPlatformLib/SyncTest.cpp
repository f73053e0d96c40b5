/*
 * Exercises the Windows-backed mutex, event and wait functions: locking, nesting and abandonment
 * of Mutex_Win, the log lines that misuse produces, auto-reset and manual-reset events and their
 * copies, and WaitMultiple in any and all modes. ForeignOwner holds a mutex on a second thread, so
 * a lock from the test thread must fail or wait. LogCapture collects the log text, so each test
 * can count the exact warnings or errors emitted. One test shortens the deadlock warning interval
 * and sets it back to 10000 ms when it ends.
 */
#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformSync_Win.h"
#include "QuonPlatformSyncTuning.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalStdExceptionError.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

using namespace Quon::Platform;
using Quon::Test::LogCapture;

namespace {

// Holds `mutex` on another thread until released.
class ForeignOwner {
public:
    // The constructor returns only after the thread has locked the mutex, because it waits on
    // m_owned first. The caller can therefore rely on the mutex being held elsewhere from its next
    // line on. The thread keeps the lock until m_release is set, then unlocks it on the owning
    // thread.
    explicit ForeignOwner(BaseMutex& mutex)
        : m_thread([this, &mutex] {
              mutex.Lock(kInfiniteTimeout);
              m_owned.Set();
              Wait(&m_release, kInfiniteTimeout);
              mutex.Unlock();
          })
    {
        Wait(&m_owned, kInfiniteTimeout);
    }
    ~ForeignOwner() { Release(); }
    // Release can be called before the destructor. The destructor's second call then finds the
    // thread no longer joinable and only sets the event again.
    void Release()
    {
        m_release.Set();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    EventCondition_Win m_owned;
    EventCondition_Win m_release;
    // Declared after both events, so they are constructed before the member initializer starts the
    // thread that uses them at once.
    std::thread m_thread;
};

// An object that can be waited on but has no handle view.
struct NotAHandle : BaseWaitObject {};

} // namespace

TEST(Mutex_Win, TryLockFailsForAnotherOwnerAndNestsForTheOwner)
{
    Mutex_Win mutex;
    {
        ForeignOwner owner(mutex);
        // Neither an immediate try nor a 20 ms timed lock can take a mutex held by another thread.
        EXPECT_FALSE(mutex.TryLock());
        EXPECT_FALSE(mutex.Lock(20));
    }
    // The owner released the mutex when its block ended, so the first TryLock succeeds. The second
    // nests and adds a second hold on the same thread.
    ASSERT_TRUE(mutex.TryLock());
    ASSERT_TRUE(mutex.TryLock());
    mutex.Unlock();
    // Still held once: another thread cannot take it.
    bool takenElsewhere = true;
    std::thread([&] { takenElsewhere = mutex.TryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    mutex.Unlock();
    std::thread([&] {
        takenElsewhere = mutex.TryLock();
        mutex.Unlock();
    }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(Mutex_Win, AbandonedMutexIsAcquiredWithAWarning)
{
    LogCapture log;
    Mutex_Win mutex;
    // The thread ends while still holding the lock, which abandons the mutex. The next Lock still
    // succeeds and logs exactly one warning.
    std::thread([&] { mutex.Lock(kInfiniteTimeout); }).join();
    EXPECT_TRUE(mutex.Lock(1000));
    EXPECT_EQ(1u, log.Count(L"Warning: Mutex abandoned by a terminated thread!"));
    mutex.Unlock();
}

TEST(Mutex_Win, UnlockByANonOwnerIsReportedNotThrown)
{
    LogCapture log;
    Mutex_Win mutex;
    // Unlocking a mutex this thread never locked raises no exception. Instead, the failed release
    // is logged once with the code 288.
    EXPECT_NO_THROW(mutex.Unlock());
    EXPECT_EQ(1u, log.Count(L"Internal Error: ReleaseMutex - (1#288) Windows error: "));
}

TEST(Mutex_Win, UntimedLockWarnsOnceAboutADeadlockAndStillSucceeds)
{
    // A 30 ms interval lets the warning fire within the test, while the message text still reads
    // 10 seconds. The interval is restored at the end.
    Detail::SetDeadlockWarningMs(30);
    LogCapture log;
    Mutex_Win mutex;
    {
        ForeignOwner owner(mutex);
        std::thread releaser([&] {
            // Let the blocked lock run through several warning intervals before releasing.
            log.WaitFor(L"Deadlock?");
            Quon::Platform::Sleep(100);
            owner.Release();
        });
        // Blocks until the releaser frees the mutex, well past several 30 ms intervals, yet only
        // one deadlock warning is expected.
        EXPECT_TRUE(mutex.Lock(kInfiniteTimeout));
        releaser.join();
    }
    EXPECT_EQ(1u, log.Count(L"Warning: Mutex lock taking longer than 10 seconds. Deadlock?"));
    mutex.Unlock();
    Detail::SetDeadlockWarningMs(10000);
}

TEST(ScopedLock, FailedTimedLockIsNotUnlocked)
{
    LogCapture log;
    Mutex_Win mutex;
    ForeignOwner owner(mutex);
    {
        // The 10 ms lock fails against the foreign owner, so leaving this scope must not unlock.
        // The empty ReleaseMutex count below shows that it did not.
        const ScopedLock lock(mutex, 10);
        EXPECT_FALSE(lock.IsLocked());
    }
    EXPECT_EQ(0u, log.Count(L"ReleaseMutex"));
    owner.Release();
    // Without a timeout the lock waits, and it succeeds now that the owner has released the mutex.
    const ScopedLock lock(mutex);
    EXPECT_TRUE(lock.IsLocked());
}

TEST(EventCondition_Win, AutoResetReleasesOneWaiterManualStaysSet)
{
    EventCondition_Win manual;
    // Passing true makes the event auto-reset: one successful wait clears it, as the second
    // zero-timeout wait shows.
    EventCondition_Win automatic(true);
    EXPECT_FALSE(manual.IsSet());
    manual.Set();
    EXPECT_TRUE(manual.IsSet());
    EXPECT_TRUE(Wait(&manual, 0));
    EXPECT_TRUE(manual.IsSet());
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    automatic.Set();
    EXPECT_TRUE(Wait(&automatic, 0));
    EXPECT_FALSE(Wait(&automatic, 0));

    // Two waiters, one Set: exactly one is released.
    std::atomic<int> released{0};
    auto waiter = [&] {
        if (Wait(&automatic, 300))
            ++released;
    };
    std::thread first(waiter);
    std::thread second(waiter);
    // Only one of the two 300 ms waits can consume this single Set; the other times out.
    automatic.Set();
    first.join();
    second.join();
    EXPECT_EQ(1, released.load());
}

TEST(EventCondition_Win, CopiesNameTheSameEvent)
{
    EventCondition_Win original;
    // The copy and the assigned object each hold their own handle, yet all refer to one event, so
    // a Set or Reset through any of them is seen by the others.
    EventCondition_Win copy(original);
    EventCondition_Win assigned(true);
    void* const replaced = assigned.GetHandle();
    assigned = original;
    // Self-assignment must leave the handle usable, as the IsSet and Reset checks below rely on
    // it.
    assigned = assigned;
    // The event held before the assignment was let go.
    DWORD flags = 0;
    // The handle held before the assignment has been closed, so querying it fails.
    EXPECT_FALSE(GetHandleInformation(static_cast<HANDLE>(replaced), &flags));
    EXPECT_NE(original.GetHandle(), copy.GetHandle());
    original.Set();
    EXPECT_TRUE(copy.IsSet());
    EXPECT_TRUE(assigned.IsSet());
    assigned.Reset();
    EXPECT_FALSE(original.IsSet());
}

TEST(WaitMultiple, NothingToWaitOnIsTrueWithoutIndex)
{
    EventCondition_Win event;
    // A zero count, a null array or an array of only nulls each return true at once and store
    // kNoWaitIndex.
    BaseWaitObject* const onlyNull[] = {nullptr, nullptr};
    std::uint32_t index = 7;
    EXPECT_TRUE(WaitMultiple(&index, 0, onlyNull, false, 0));
    EXPECT_EQ(kNoWaitIndex, index);
    index = 7;
    EXPECT_TRUE(WaitMultiple(&index, 2, nullptr, false, 0));
    EXPECT_EQ(kNoWaitIndex, index);
    index = 7;
    EXPECT_TRUE(WaitMultiple(&index, 2, onlyNull, false, 0));
    EXPECT_EQ(kNoWaitIndex, index);
    index = 7;
    EXPECT_TRUE(WaitForAny(&index, 0));
    EXPECT_EQ(kNoWaitIndex, index);
    EXPECT_TRUE(Wait(nullptr, 0));
}

TEST(WaitMultiple, WaitAnyGivesTheLowestSignalledIndexAndTakesOnlyThatObject)
{
    EventCondition_Win first(true);
    EventCondition_Win second(true);
    EventCondition_Win third(true);
    BaseWaitObject* const events[] = {&first, &second, &third};
    std::uint32_t index = 0;
    // With no event set, the any-wait times out and still stores kNoWaitIndex.
    EXPECT_FALSE(WaitMultiple(&index, 3, events, false, 10));
    EXPECT_EQ(kNoWaitIndex, index);

    third.Set();
    second.Set();
    // Second and third are both set. The wait reports index 1, the lowest, and clears only that
    // auto-reset event.
    EXPECT_TRUE(WaitMultiple(&index, 3, events, false, 0));
    EXPECT_EQ(1u, index);
    // The third event is still set: only the second was taken.
    EXPECT_TRUE(WaitForAny(&index, 3, static_cast<BaseWaitObject*>(&first),
                           static_cast<BaseWaitObject*>(&second), static_cast<BaseWaitObject*>(&third)));
    EXPECT_EQ(2u, index);
}

TEST(WaitMultiple, WaitAllTakesEverythingAndReportsNoIndex)
{
    Mutex_Win mutex;
    EventCondition_Win event(true);
    BaseWaitObject* const objects[] = {&mutex, &event};
    std::uint32_t index = 0;
    EXPECT_FALSE(WaitMultiple(&index, 2, objects, true, 10));
    event.Set();
    {
        ForeignOwner owner(mutex);
        // The event is set but the mutex is held elsewhere, so the wait-all fails within 10 ms.
        EXPECT_FALSE(WaitMultiple(&index, 2, objects, true, 10));
    }
    // The failed wait-all took nothing: the event is still set for this one.
    EXPECT_TRUE(WaitMultiple(&index, 2, objects, true, 1000));
    // Success in all mode stores kNoWaitIndex, clears the auto-reset event and leaves the mutex
    // locked by this thread.
    EXPECT_EQ(kNoWaitIndex, index);
    EXPECT_FALSE(event.IsSet());
    bool takenElsewhere = true;
    std::thread([&] { takenElsewhere = mutex.TryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    mutex.Unlock();
}

TEST(WaitMultiple, AbandonedMutexCountsAsSignalled)
{
    LogCapture log;
    Mutex_Win mutex;
    EventCondition_Win event;
    std::thread([&] { mutex.Lock(kInfiniteTimeout); }).join();
    BaseWaitObject* const objects[] = {&event, &mutex};
    std::uint32_t index = 0;
    // The abandoned mutex at index 1 satisfies the wait and is now owned by this thread, hence the
    // Unlock below.
    EXPECT_TRUE(WaitMultiple(&index, 2, objects, false, 1000));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(1u, log.Count(L"Warning: Mutex abandoned by a terminated thread!"));
    mutex.Unlock();
}

TEST(Wait, ObjectWithoutHandleViewIsAnError)
{
    LogCapture log;
    NotAHandle object;
    // A BaseWaitObject without a handle view makes both Wait and WaitMultiple throw
    // StdExceptionError. Each throw also logs one internal error line.
    EXPECT_THROW(Wait(&object, 0), Quon::Universal::StdExceptionError);
    BaseWaitObject* const objects[] = {&object};
    EXPECT_THROW(WaitMultiple(nullptr, 1, objects, false, 0), Quon::Universal::StdExceptionError);
    EXPECT_EQ(2u, log.Count(L"Internal Error: (3#0) Standard exception: "));
}

TEST(SystemError_Win, DescribesTheWindowsCode)
{
    // Source 1 reads as a Windows error. The description is one line of system text, while a code
    // with no system message yields the fixed fallback string.
    const SystemError_Win error(288, L"pipe 1");
    EXPECT_EQ(1u, error.GetSource());
    EXPECT_EQ(288u, error.GetId());
    EXPECT_STREQ(L"Windows error", error.GetSourceText().GetString());
    const std::wstring description = error.GetDescription().GetString();
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(std::wstring::npos, description.find(L'\n'));
    EXPECT_NE(L"FormatMessage failed to retrieve error string", description);
    EXPECT_STREQ(L"FormatMessage failed to retrieve error string", SystemError_Win(0x7FFF1234).GetDescription().GetString());
}
