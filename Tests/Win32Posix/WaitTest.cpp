// WaitForSingleObject / WaitForMultipleObjects: which object a wait takes, wait-all atomicity,
// time-outs, thread handles and argument errors.

#include "KernelTestThread.h"
#include "QuonTestWine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Win32PosixTest::kLongWaitMs;
using Win32PosixTest::TestEvent;
using Win32PosixTest::TestThread;

TEST(WaitTest, WaitAnyTakesOnlyTheLowestSignalledObject)
{
    // Auto-reset events; the last two start signalled.
    TestEvent unset(false, false);
    TestEvent first(false, true);
    TestEvent second(false, true);
    const HANDLE events[] = {unset.Handle(), first.Handle(), second.Handle()};
    // Indexes 1 and 2 are signalled; the wait returns the lowest, 1, and consumes only that event.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(first.IsSet());
    EXPECT_TRUE(second.IsSet()) << "a wait-any must not touch the objects it did not return";

    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    TestEvent set(false, true);
    const HANDLE mixed[] = {mutex, set.Handle()};
    // The unowned mutex at index 0 wins, so the event at index 1 stays set.
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(set.IsSet());
    // Ownership is probed from another thread because the owner could take its own mutex again; a
    // time-out there shows this thread owns it.
    EXPECT_EQ(TestThread([&]() -> unsigned { return WaitForSingleObject(mutex, 0); }).Join(), WAIT_TIMEOUT)
        << "the returned mutex is owned by the waiter";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(WaitTest, BlockedWaitAnyReportsTheObjectThatWasSignalled)
{
    TestEvent events[3] = {{false, false}, {false, false}, {false, false}};
    const HANDLE handles[] = {events[0].Handle(), events[1].Handle(), events[2].Handle()};
    TestThread waiter([&]() -> unsigned { return WaitForMultipleObjects(3, handles, FALSE, kLongWaitMs); });
    // Whether the waiter is already blocked or not, only index 2 is signalled, so it must be
    // returned and consumed.
    ASSERT_TRUE(SetEvent(handles[2]));
    EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0 + 2);
    EXPECT_FALSE(events[2].IsSet());
}

TEST(WaitTest, WaitAllTakesEverythingOrNothing)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    TestEvent event(false, true);
    TestEvent mutexTaken(true, false);
    TestEvent mayRelease(false, false);
    // The holder owns the mutex until mayRelease is set, so the wait-all below finds the event
    // signalled and the mutex held.
    TestThread holder([&]() -> unsigned {
        WaitForSingleObject(mutex, 0);
        SetEvent(mutexTaken.Handle());
        WaitForSingleObject(mayRelease.Handle(), kLongWaitMs);
        return ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(mutexTaken.Handle(), kLongWaitMs), WAIT_OBJECT_0);

    const HANDLE both[] = {event.Handle(), mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(event.IsSet()) << "a wait-all that failed must not consume the auto-reset event";
    // Set again so that the blocking wait-all below finds the event signalled.
    ASSERT_TRUE(SetEvent(event.Handle()));

    ASSERT_TRUE(SetEvent(mayRelease.Handle()));
    // After the holder releases, the wait-all takes both: the event is consumed and this thread
    // owns the mutex, so the ReleaseMutex below succeeds.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(holder.Join(), static_cast<DWORD>(TRUE));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(WaitTest, BlockedWaitAllLeavesPartialSignalsToOthers)
{
    TestEvent first(false, false);
    TestEvent second(false, false);
    const HANDLE both[] = {first.Handle(), second.Handle()};
    TestThread waiter([&]() -> unsigned { return WaitForMultipleObjects(2, both, TRUE, kLongWaitMs); });

    // With only the first set, the blocked wait-all takes nothing: this thread can take it.
    ASSERT_TRUE(SetEvent(first.Handle()));
    // The waiter still blocks because second is unset, so this thread's wait takes first.
    EXPECT_EQ(WaitForSingleObject(first.Handle(), kLongWaitMs), WAIT_OBJECT_0);

    ASSERT_TRUE(SetEvent(second.Handle()));
    // Both are now signalled together, so the waiter takes both and leaves both unset.
    ASSERT_TRUE(SetEvent(first.Handle()));
    EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0);
    EXPECT_FALSE(first.IsSet());
    EXPECT_FALSE(second.IsSet());
}

TEST(WaitTest, ThreadHandleIsSignalledWhenTheThreadEnds)
{
    TestEvent finish(true, false);
    TestEvent neverSet(true, false);
    TestThread worker([&]() -> unsigned { return WaitForSingleObject(finish.Handle(), kLongWaitMs); });
    const HANDLE objects[] = {neverSet.Handle(), worker.Handle()};
    // The worker is still waiting, so neither object is signalled yet.
    EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(finish.Handle()));
    EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, kLongWaitMs), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(worker.Handle(), 0), WAIT_OBJECT_0) << "a thread handle stays signalled";
}

TEST(WaitTest, TimeoutExpiresAfterTheRequestedTime)
{
    TestEvent unset(false, false);
    const auto start = std::chrono::steady_clock::now();
    // A 50 ms wait; the lower bound of 45 ms allows for timer granularity, and there is no upper
    // bound, so a loaded machine does not fail the test.
    EXPECT_EQ(WaitForSingleObject(unset.Handle(), 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(WaitTest, SixtyFourObjectsAreAllowedAndSixtyFiveAreNot)
{
    std::vector<HANDLE> events;
    // 65 unsignalled manual-reset events; only index 63, the last of the first 64, is set.
    for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i)
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(SetEvent(events[MAXIMUM_WAIT_OBJECTS - 1]));
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events.data(), FALSE, 0),
              WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
    // Cleared so that the check below sees the error set by this call alone.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, events.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST(WaitTest, BadArgumentsFail)
{
    TestEvent event(true, true);
    // Index 0 is signalled, yet the call must fail: an invalid handle later in the array is
    // checked before any object is taken.
    const HANDLE withInvalid[] = {event.Handle(), Win32PosixTest::NeverIssuedHandle()};
    const HANDLE twice[] = {event.Handle(), event.Handle()};
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"no objects", 0, withInvalid, FALSE, ERROR_INVALID_PARAMETER},
        {"invalid handle after a signalled one", 2, withInvalid, FALSE, ERROR_INVALID_HANDLE},
        {"one object twice in a wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Windows refuses a wait-all that names one object twice; Wine waits on it.
        if (c.handles == twice && Quon::Test::RunningUnderWine())
            continue;
        // Cleared before each case so that a stale error cannot pass the check.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
