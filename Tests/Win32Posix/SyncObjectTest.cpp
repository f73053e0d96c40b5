// Events and mutexes: reset modes, recursive ownership, foreign release and abandonment.

#include "KernelTestThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Win32PosixTest::kLongWaitMs;
using Win32PosixTest::TestEvent;
using Win32PosixTest::TestThread;

// Checks Win32 event and mutex rules: event reset modes, how many blocked waiters one set
// releases, recursive mutex ownership, release by a thread that does not own the mutex, and
// abandonment when an owning thread ends. TestThread runs a body on a new thread and Join returns
// that body's result. As the checks here use it, TestEvent takes the manual-reset flag first and
// the initial state second. Waits expected to succeed are bounded by kLongWaitMs, and extra events
// order the threads where an order is needed.
TEST(SyncObjectTest, InitialStateAndResetModes)
{
    TestEvent autoSet(false, true);
    EXPECT_EQ(WaitForSingleObject(autoSet.Handle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoSet.Handle(), 0), WAIT_TIMEOUT) << "an auto-reset event clears when a wait takes it";

    TestEvent manual(true, false);
    EXPECT_EQ(WaitForSingleObject(manual.Handle(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(manual.Handle()));
    EXPECT_EQ(WaitForSingleObject(manual.Handle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.Handle(), 0), WAIT_OBJECT_0) << "a manual-reset event stays set";
    ASSERT_TRUE(ResetEvent(manual.Handle()));
    EXPECT_EQ(WaitForSingleObject(manual.Handle(), 0), WAIT_TIMEOUT);
}

TEST(SyncObjectTest, AutoResetEventReleasesOneBlockedWaiterPerSet)
{
    TestEvent event(false, false);
    TestEvent ready(true, false);
    std::atomic<int> waiting{0};
    // The second thread to count itself sets ready. Each thread counts just before it waits, so
    // seeing ready means both have started.
    auto waitBody = [&]() -> unsigned {
        if (++waiting == 2)
            SetEvent(ready.Handle());
        return WaitForSingleObject(event.Handle(), kLongWaitMs);
    };
    TestThread first(waitBody);
    TestThread second(waitBody);
    ASSERT_EQ(WaitForSingleObject(ready.Handle(), kLongWaitMs), WAIT_OBJECT_0);

    ASSERT_TRUE(SetEvent(event.Handle()));
    const HANDLE threads[] = {first.Handle(), second.Handle()};
    // With bWaitAll FALSE the result is the index of the first thread to end. 1 - ended picks the
    // other thread, which must still be waiting after 100 ms.
    const DWORD ended = WaitForMultipleObjects(2, threads, FALSE, kLongWaitMs);
    ASSERT_LT(ended, 2u);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(WaitForSingleObject(threads[1 - ended], 100), WAIT_TIMEOUT) << "one set released both waiters";

    // A second set releases the remaining waiter, so both joins return WAIT_OBJECT_0.
    ASSERT_TRUE(SetEvent(event.Handle()));
    EXPECT_EQ(first.Join(), WAIT_OBJECT_0);
    EXPECT_EQ(second.Join(), WAIT_OBJECT_0);
}

TEST(SyncObjectTest, ManualResetEventReleasesAllBlockedWaiters)
{
    TestEvent event(true, false);
    auto waitBody = [&]() -> unsigned { return WaitForSingleObject(event.Handle(), kLongWaitMs); };
    TestThread first(waitBody);
    TestThread second(waitBody);
    ASSERT_TRUE(SetEvent(event.Handle()));
    EXPECT_EQ(first.Join(), WAIT_OBJECT_0);
    EXPECT_EQ(second.Join(), WAIT_OBJECT_0);
    EXPECT_TRUE(event.IsSet());
}

TEST(SyncObjectTest, MutexIsRecursiveAndExcludesOtherThreads)
{
    // TRUE makes the creating thread the owner at one level; the zero-time-out wait below adds a
    // second level.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // Each call runs a new thread that polls without waiting, and returns that thread's result.
    auto otherThreadPoll = [&] { return TestThread([&]() -> unsigned { return WaitForSingleObject(mutex, 0); }).Join(); };

    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // second level
    EXPECT_EQ(otherThreadPoll(), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherThreadPoll(), WAIT_TIMEOUT) << "one level is still held";
    ASSERT_TRUE(ReleaseMutex(mutex));

    // Clearing the error first ensures that ERROR_NOT_OWNER comes from this third release, made
    // after both levels are gone.
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(mutex);
}

TEST(SyncObjectTest, ReleaseByAnotherThreadFailsWithNotOwner)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    TestThread foreign([&]() -> unsigned {
        SetLastError(0);
        return ReleaseMutex(mutex) ? 0u : GetLastError();
    });
    EXPECT_EQ(foreign.Join(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex)) << "the owner still owns it";
    CloseHandle(mutex);
}

TEST(SyncObjectTest, MutexOfAnEndedThreadIsAbandonedOnceToTheNextAcquirer)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    TestThread owner([&]() -> unsigned { return WaitForSingleObject(mutex, 0); });
    ASSERT_EQ(owner.Join(), WAIT_OBJECT_0);

    // The owner thread ended still holding the mutex, so the next wait both acquires it and
    // reports WAIT_ABANDONED_0.
    EXPECT_EQ(WaitForSingleObject(mutex, kLongWaitMs), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex)) << "the abandoned mutex is owned by the thread that got it";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(SyncObjectTest, BlockedWaiterGetsAbandonedMutexAtItsIndex)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    TestEvent neverSet(true, false);
    TestEvent ownerHasIt(true, false);
    TestEvent ownerMayEnd(true, false);
    ASSERT_NE(mutex, nullptr);
    TestThread owner([&]() -> unsigned {
        WaitForSingleObject(mutex, 0);
        SetEvent(ownerHasIt.Handle());
        return WaitForSingleObject(ownerMayEnd.Handle(), kLongWaitMs);
    });
    ASSERT_EQ(WaitForSingleObject(ownerHasIt.Handle(), kLongWaitMs), WAIT_OBJECT_0);
    TestThread waiter([&]() -> unsigned {
        const HANDLE objects[] = {neverSet.Handle(), mutex};
        const DWORD result = WaitForMultipleObjects(2, objects, FALSE, kLongWaitMs);
        // Gives up the ownership that the abandoned wait handed over.
        ReleaseMutex(mutex);
        return result;
    });
    ASSERT_TRUE(SetEvent(ownerMayEnd.Handle()));
    EXPECT_EQ(owner.Join(), WAIT_OBJECT_0);
    // The mutex is at index 1 in objects, hence WAIT_ABANDONED_0 + 1. The waiter finds the mutex
    // abandoned whether it was already blocked when the owner ended or starts waiting afterwards.
    EXPECT_EQ(waiter.Join(), WAIT_ABANDONED_0 + 1);
    CloseHandle(mutex);
}

}  // namespace
