// Threads: exit codes, suspended start, ids, priorities, names and cooperative termination.

#include "KernelTestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#ifndef _WIN32
#include <pthread.h>
#endif

#ifdef __MINGW32__
// kernel32 exports these (Windows 10, version 1607 on) and mingw-w64's import library has them,
// but its headers do not declare them: the documented signatures.
extern "C" {
// The tests pass a worker's handle to these and check the returned HRESULT with SUCCEEDED or
// FAILED.
HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
}
#endif

namespace {

using Win32PosixTest::kLongWaitMs;
using Win32PosixTest::TestEvent;
using Win32PosixTest::TestThread;

// Each buffer that DescriptionOf receives is freed here exactly once, after its text has been
// copied out.
void FreeDescription(PWSTR description)
{
#ifdef _WIN32
    LocalFree(description);
#else
    std::free(description);  // LocalFree's heap is the C heap here
#endif
}

// Copies the description into a std::wstring before the buffer is freed, so the caller never holds
// the freed pointer. A failed HRESULT yields the text "<failed>", which matches none of the names
// the tests expect, so a comparison fails visibly rather than reading a null buffer.
std::wstring DescriptionOf(HANDLE thread)
{
    PWSTR description = nullptr;
    if (FAILED(GetThreadDescription(thread, &description)))
        return L"<failed>";
    std::wstring copy = description;
    FreeDescription(description);
    return copy;
}

// The worker blocks on finish until the test sets it, so GetExitCodeThread runs while the body is
// still inside its wait and must report STILL_ACTIVE. Only after SetEvent does the lambda return
// 42, which Join hands back.
TEST(ThreadTest, ExitCodeIsStillActiveUntilTheThreadReturns)
{
    TestEvent finish(true, false);
    TestThread worker([&]() -> unsigned {
        WaitForSingleObject(finish.Handle(), kLongWaitMs);
        return 42;
    });
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(worker.Handle(), &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    ASSERT_TRUE(SetEvent(finish.Handle()));
    EXPECT_EQ(worker.Join(), 42u);
}

// CREATE_SUSPENDED holds the body back: a 50 ms wait on the handle must time out and ran must
// still be false. ResumeThread returns the previous suspend count, so it gives 1 the first time
// and 0 once the thread has finished and is no longer suspended.
TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume)
{
    std::atomic<bool> ran{false};
    TestThread worker(
        [&]() -> unsigned {
            ran = true;
            return 7;
        },
        CREATE_SUSPENDED);
    ASSERT_NE(worker.Handle(), nullptr);
    EXPECT_EQ(WaitForSingleObject(worker.Handle(), 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ResumeThread(worker.Handle()), 1u);
    EXPECT_EQ(worker.Join(), 7u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ResumeThread(worker.Handle()), 0u) << "a thread that is not suspended";
}

// _endthreadex(9) ends the thread before return 1 is reached, so Join sees 9. On the POSIX build
// the local Flag's destructor must also have run; the Windows build does not check this.
TEST(ThreadTest, EndThreadExSetsTheExitCode)
{
    bool destructorRan = false;
    struct Flag {
        bool& flag;
        ~Flag() { flag = true; }
    };
    TestThread worker([&]() -> unsigned {
        Flag flag{destructorRan};
        _endthreadex(9);
        return 1;
    });
    EXPECT_EQ(worker.Join(), 9u);
#ifndef _WIN32
    EXPECT_TRUE(destructorRan) << "here _endthreadex unwinds the stack";
#endif
}

// Four workers, each joined before the next is created, return their own GetCurrentThreadId.
// Together with the main thread's id, the set must hold 5 distinct non-zero values. GetThreadId on
// a real handle, or on the pseudo-handle from GetCurrentThread, must give the same id.
TEST(ThreadTest, ThreadIdsAreSmallUniqueAndMatchTheHandles)
{
    std::set<DWORD> ids{GetCurrentThreadId()};
    for (int i = 0; i < 4; ++i) {
        TestThread worker([]() -> unsigned { return GetCurrentThreadId(); });
        EXPECT_EQ(GetThreadId(worker.Handle()), worker.Id());
        EXPECT_EQ(worker.Join(), worker.Id());
        ids.insert(worker.Id());
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
}

// Each of the three valid priorities is set and read back, ending on NORMAL. The value 5 is
// refused with ERROR_INVALID_PARAMETER and leaves NORMAL in place. SetLastError(0) beforehand
// ensures that any error seen comes from that call.
TEST(ThreadTest, PriorityIsKeptAndInvalidValuesAreRefused)
{
    TestEvent finish(true, false);
    TestThread worker([&]() -> unsigned { return WaitForSingleObject(finish.Handle(), kLongWaitMs); });
    for (int priority : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_NORMAL}) {
        EXPECT_TRUE(SetThreadPriority(worker.Handle(), priority));
        EXPECT_EQ(GetThreadPriority(worker.Handle()), priority);
    }
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(worker.Handle(), 5));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(worker.Handle()), THREAD_PRIORITY_NORMAL);
    // Releases the worker so it returns instead of waiting out kLongWaitMs.
    SetEvent(finish.Handle());
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

// The name is longer than 15 bytes and ends with two non-ASCII characters, yet it must round-trip
// character for character through DescriptionOf.
TEST(ThreadTest, DescriptionKeepsTheFullName)
{
    const std::wstring name = L"Vrex ChannelTransport thread (pipe 3) \u00e9\u00e8";
    TestEvent finish(true, false);
    TestThread worker([&]() -> unsigned { return WaitForSingleObject(finish.Handle(), kLongWaitMs); });
    ASSERT_TRUE(SUCCEEDED(SetThreadDescription(worker.Handle(), name.c_str())));
    EXPECT_EQ(DescriptionOf(worker.Handle()), name);
    SetEvent(finish.Handle());
}

#ifndef _WIN32
// Without structured exception handling the naming exception simply returns here.
void RaiseThreadNameException(const char* name, DWORD threadId)
{
#pragma pack(push, 8)
    // With pack(8) the fields keep their natural alignment, so on a 64-bit build the pointer is
    // preceded by 4 bytes of padding and the struct is 4+4+8+4+4 = 24 bytes.
    struct {
        DWORD type;
        LPCSTR name;
        DWORD threadId;
        DWORD flags;
    } info{0x1000, name, threadId, 0};
#pragma pack(pop)
    // The record is passed as an array of ULONG_PTR whose length is the struct size divided by the
    // pointer size: 24 / 8 = 3 on a 64-bit build, and 16 / 4 = 4 on a 32-bit one.
    RaiseException(MS_VC_EXCEPTION, 0, sizeof(info) / sizeof(ULONG_PTR), reinterpret_cast<const ULONG_PTR*>(&info));
}

// The zeroed 64-byte buffer stays terminated even if pthread_getname_np fails, in which case the
// result is an empty string.
std::string OsThreadName()
{
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Each case has a fresh worker raise the naming exception for itself. The OS name must then be at
// most the first 15 bytes, cut at a character boundary; for example, "USB device refresh thread"
// becomes "USB device refr".
TEST(ThreadTest, NamingExceptionNamesTheThreadAndTheOsGetsFifteenBytes)
{
    struct Case {
        const char* name;
        DWORD threadId;  // 0: the worker's own id
        const char* osName;
    } cases[] = {
        {"USB device refresh thread", 0xFFFFFFFFu, "USB device refr"},
        {"Device refresh", 0, "Device refresh"},
        // 14 ASCII bytes and a two-byte character: cut before it, never in its middle.
        {"abcdefghijklmn\xc3\xa9xyz", 0xFFFFFFFFu, "abcdefghijklmn"},
    };
    // osName is written by the worker and read only after Join, so the join orders that access.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string osName;
        TestThread worker([&]() -> unsigned {
            RaiseThreadNameException(c.name, c.threadId == 0 ? GetCurrentThreadId() : c.threadId);
            osName = OsThreadName();
            return 0;
        });
        EXPECT_EQ(worker.Join(), 0u);
        EXPECT_EQ(osName, c.osName);
    }
    // This worker stays alive after naming itself, so the test thread can read the full
    // description of a thread that still exists. The named event tells the test the exception has
    // already been raised.
    TestEvent named(true, false);
    TestEvent finish(true, false);
    TestThread worker([&]() -> unsigned {
        RaiseThreadNameException("Vrex Disconnect Helper", 0xFFFFFFFFu);
        SetEvent(named.Handle());
        return WaitForSingleObject(finish.Handle(), kLongWaitMs);
    });
    ASSERT_EQ(WaitForSingleObject(named.Handle(), kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(DescriptionOf(worker.Handle()), L"Vrex Disconnect Helper") << "the full name, from another thread";
    SetEvent(finish.Handle());
}
#endif

// The worker takes the mutex with a zero-timeout wait, signals waiting, and then blocks forever,
// so termination is its only way out. Join must yield the code given to TerminateThread. The next
// acquisition reports WAIT_ABANDONED_0 and leaves this thread owning the mutex, which is why it is
// released before the handle is closed.
TEST(ThreadTest, TerminatedThreadLeavesItsWaitWithTheGivenExitCode)
{
    TestEvent neverSet(true, false);
    TestEvent waiting(true, false);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    TestThread worker([&]() -> unsigned {
        WaitForSingleObject(mutex, 0);
        SetEvent(waiting.Handle());
        WaitForSingleObject(neverSet.Handle(), INFINITE);
        return 0;
    });
    ASSERT_EQ(WaitForSingleObject(waiting.Handle(), kLongWaitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(TerminateThread(worker.Handle(), 0xFFFFFFFFu));
    EXPECT_EQ(worker.Join(), 0xFFFFFFFFu);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0) << "the terminated thread's mutex is abandoned";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// Terminating a thread that was created suspended gives exit code 3 without the body ever running.
TEST(ThreadTest, TerminatedSuspendedThreadNeverRuns)
{
    std::atomic<bool> ran{false};
    TestThread worker(
        [&]() -> unsigned {
            ran = true;
            return 0;
        },
        CREATE_SUSPENDED);
    ASSERT_TRUE(TerminateThread(worker.Handle(), 3));
    EXPECT_EQ(worker.Join(), 3u);
    EXPECT_FALSE(ran);
}

// TerminateThread on the pseudo-handle from GetCurrentThread ends the caller inside the call. The
// store to continued is therefore never reached, and Join sees 5.
TEST(ThreadTest, ThreadTerminatingItselfEndsAtOnce)
{
    std::atomic<bool> continued{false};
    TestThread worker([&]() -> unsigned {
        TerminateThread(GetCurrentThread(), 5);
        continued = true;
        return 0;
    });
    EXPECT_EQ(worker.Join(), 5u);
    EXPECT_FALSE(continued);
}

#ifndef _WIN32
// HoldsTheExit's destructor runs during termination, signals unwinding, and then holds the thread
// on mayFinish. While it waits, the handle must stay unsignaled for 50 ms and the exit code must
// still read STILL_ACTIVE. Only after mayFinish is set does Join return the code given to
// TerminateThread.
TEST(ThreadTest, TerminatedThreadHandleSignalsOnlyAfterItsUnwindingFinished)
{
    TestEvent neverSet(true, false);
    TestEvent unwinding(true, false);
    TestEvent mayFinish(true, false);
    TestEvent waiting(true, false);
    struct HoldsTheExit {
        TestEvent& unwinding;
        TestEvent& mayFinish;
        ~HoldsTheExit()
        {
            SetEvent(unwinding.Handle());
            // A wait during the unwinding is not interrupted again.
            WaitForSingleObject(mayFinish.Handle(), kLongWaitMs);
        }
    };
    TestThread worker([&]() -> unsigned {
        HoldsTheExit guard{unwinding, mayFinish};
        SetEvent(waiting.Handle());
        WaitForSingleObject(neverSet.Handle(), INFINITE);
        return 0;
    });
    ASSERT_EQ(WaitForSingleObject(waiting.Handle(), kLongWaitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(TerminateThread(worker.Handle(), 0xFFFFFFFFu));
    ASSERT_EQ(WaitForSingleObject(unwinding.Handle(), kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(worker.Handle(), 50), WAIT_TIMEOUT);
    DWORD exitCode = 0;
    GetExitCodeThread(worker.Handle(), &exitCode);
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    ASSERT_TRUE(SetEvent(mayFinish.Handle()));
    EXPECT_EQ(worker.Join(), 0xFFFFFFFFu);
}

// A thread blocked in Sleep(INFINITE) must also be ended by termination and must report code 11.
TEST(ThreadTest, TerminatedThreadLeavesSleep)
{
    TestEvent sleeping(true, false);
    TestThread worker([&]() -> unsigned {
        SetEvent(sleeping.Handle());
        Sleep(INFINITE);
        return 0;
    });
    ASSERT_EQ(WaitForSingleObject(sleeping.Handle(), kLongWaitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(TerminateThread(worker.Handle(), 11));
    EXPECT_EQ(worker.Join(), 11u);
}
#endif

// Closing the only handle right after _beginthreadex must not stop the thread. It still waits for
// start, which is set only after the close, and then signals done. Body::Run reads the events
// array from this stack frame, so the test waits for done before returning.
TEST(ThreadTest, ClosingTheHandleOfARunningThreadLetsItFinish)
{
    TestEvent done(true, false);
    TestEvent start(true, false);
    struct Body {
        static unsigned __stdcall Run(void* context)
        {
            auto* events = static_cast<HANDLE*>(context);
            WaitForSingleObject(events[0], kLongWaitMs);
            SetEvent(events[1]);
            return 0;
        }
    };
    HANDLE events[] = {start.Handle(), done.Handle()};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Body::Run, events, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    ASSERT_TRUE(SetEvent(start.Handle()));
    EXPECT_EQ(WaitForSingleObject(done.Handle(), kLongWaitMs), WAIT_OBJECT_0);
}

}  // namespace
