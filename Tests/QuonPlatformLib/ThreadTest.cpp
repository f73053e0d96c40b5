/*
 * Exercises Thread_Win from start to end: Start with and without waiting for the body's started
 * event, Stop and Join, Terminate from outside and from inside the body, destruction while
 * running, exceptions escaping the body, priorities, and waiting on the thread itself. Body adapts
 * a test lambda to the member-function binding that Start takes. EndWatcher keeps a duplicate of
 * the thread handle, because Terminate and destruction clear the object's own handle; a test can
 * still wait for the end and read the exit code through it. LogCapture counts the log lines each
 * case must produce.
 */
#include "QuonPlatformSyncTuning.h"
#include "QuonPlatformSync_Win.h"
#include "QuonPlatformThread_Win.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalModuleError.h"

#include <gtest/gtest.h>

#include <windows.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace Quon::Platform;
using Quon::Test::LogCapture;
using Quon::Universal::ModuleError;

namespace {

// A thread body made of a test's lambda.
class Body {
public:
    explicit Body(std::function<void(Thread_Win&, void*)> function) : m_function(std::move(function)) {}
    void Run(Thread_Win& thread, void* user) { m_function(thread, user); }
    // Start receives a pointer to this binding, which calls Run on this Body, so the Body has to
    // outlive the run of the thread.
    Quon::Universal::MemberFunctionObject2<Body, void, Thread_Win&, void*> Binding() { return {this, &Body::Run}; }

private:
    std::function<void(Thread_Win&, void*)> m_function;
};

// Waits until the thread object's current thread has ended, through a duplicate of its handle
// (the object may forget its own handle meanwhile).
class EndWatcher {
public:
    explicit EndWatcher(Thread_Win& thread)
    {
        // The duplicate stays valid after the object closes or forgets its own handle, so
        // WaitEnded and ExitCode still work after Terminate or delete.
        DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(thread.GetHandle()), GetCurrentProcess(),
                        &m_handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    ~EndWatcher() { CloseHandle(m_handle); }
    // Returns true only when the thread ended within the timeout; the default waits up to 20
    // seconds.
    bool WaitEnded(DWORD timeoutMs = 20000) { return WaitForSingleObject(m_handle, timeoutMs) == WAIT_OBJECT_0; }
    DWORD ExitCode()
    {
        DWORD code = 0;
        GetExitCodeThread(m_handle, &code);
        return code;
    }

private:
    HANDLE m_handle = nullptr;
};

// The usual worker: reports started, then waits for the stop event.
Body WorkerBody()
{
    return Body([](Thread_Win& thread, void*) {
        thread.GetStartedEvent().Set();
        Wait(&thread.GetStopEvent(), kInfiniteTimeout);
    });
}

} // namespace

TEST(Thread_Win, NeverStartedThreadReportsStartedStoppedAndJoins)
{
    // A thread that was never started reports started and stop requested and is not running. Join
    // and Stop succeed at once, and it has no handle.
    Thread_Win thread(L"idle");
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsCurrentThread());
    EXPECT_TRUE(thread.Join(0));
    EXPECT_TRUE(thread.Stop(0));
    EXPECT_EQ(nullptr, thread.GetHandle());
}

TEST(Thread_Win, StartWaitsForTheStartedEventAndStopJoins)
{
    LogCapture log;
    int user = 0;
    void* seenUser = nullptr;
    Body recording([&](Thread_Win& thread, void* userPointer) {
        seenUser = userPointer;
        EXPECT_TRUE(thread.IsCurrentThread());
        thread.GetStartedEvent().Set();
        Wait(&thread.GetStopEvent(), kInfiniteTimeout);
    });
    Thread_Win thread(L"worker");
    const auto binding = recording.Binding();
    // With a 10000 ms timeout, Start returns once the body has set the started event, so the
    // thread is running here.
    thread.Start(&binding, &user, 10000);
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsStopRequested());
    // A 20 ms Join on a running thread fails and logs a line naming the thread.
    EXPECT_FALSE(thread.Join(20));
    EXPECT_EQ(1u, log.Count(L"to stop [worker]"));
    EXPECT_TRUE(thread.Stop(20000));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(&user, seenUser);

    // The started and exited log lines carry the thread id in decimal and hex. Here it is taken
    // from the handle, which the object still holds after Stop.
    const DWORD id = GetThreadId(static_cast<HANDLE>(thread.GetHandle()));
    const auto started = Quon::Universal::FormatString(L"Thread %u (0x%x) started [worker]\n", id, id);
    const auto exited = Quon::Universal::FormatString(L"Thread %u (0x%x) exited [worker]\n", id, id);
    EXPECT_EQ(1u, log.Count(started.GetString()));
    EXPECT_EQ(1u, log.Count(exited.GetString()));
}

TEST(Thread_Win, StartWithoutWaitingReturnsAtOnce)
{
    EventCondition_Win go;
    std::atomic<bool> ran{false};
    Body body([&](Thread_Win&, void*) {
        Wait(&go, kInfiniteTimeout);
        ran = true;
    });
    Thread_Win thread(L"late");
    const auto binding = body.Binding();
    // A zero start timeout returns at once. IsStarted stays false because this body never sets the
    // started event.
    thread.Start(&binding, nullptr, 0);
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(ran);
    go.Set();
    EXPECT_TRUE(thread.Join(20000));
    EXPECT_TRUE(ran);
}

TEST(Thread_Win, BodyThatEndsBeforeSignallingStillCountsAsStarted)
{
    Body body([](Thread_Win&, void*) {});
    Thread_Win thread(L"brief");
    const auto binding = body.Binding();
    // The body returns without setting the started event, yet a waiting Start does not throw.
    // IsStarted afterwards reads false because the event was never set.
    EXPECT_NO_THROW(thread.Start(&binding, nullptr, 20000));
    EXPECT_TRUE(thread.Join(20000));
    EXPECT_FALSE(thread.IsStarted());
}

TEST(Thread_Win, SecondStartIsRefusedUntilTerminated)
{
    LogCapture log;
    Body body([](Thread_Win&, void*) {});
    Thread_Win thread(L"twice");
    const auto binding = body.Binding();
    thread.Start(&binding, nullptr, 20000);
    ASSERT_TRUE(thread.Join(20000));
    try {
        // After a run has ended, a second Start is still refused with a ModuleError until
        // Terminate has cleared the object.
        thread.Start(&binding, nullptr, 0);
        FAIL() << "second start accepted";
    } catch (const ModuleError& error) {
        EXPECT_EQ(0x65006Au, error.GetCode());
    }
    EXPECT_TRUE(thread.Join(0)); // the first run is untouched
    // Terminate on a thread that has already ended logs no terminating warning, yet it lets Start
    // run again.
    thread.Terminate();
    EXPECT_EQ(0u, log.Count(L"Terminating thread")); // it had ended: nothing to kill
    EXPECT_NO_THROW(thread.Start(&binding, nullptr, 20000));
    EXPECT_TRUE(thread.Join(20000));
}

TEST(Thread_Win, StartTimeoutTerminatesTheThreadAndThrows)
{
    LogCapture log;
    // The body never sets the started event. A thread still waiting for the processor when the
    // time-out ends is terminated before its body runs, so the time-out is long enough for any
    // loaded machine to get the thread into its body first; the test lasts that long.
    EventCondition_Win entered;
    EventCondition_Win never;
    Body body([&](Thread_Win&, void*) {
        entered.Set();
        Wait(&never, kInfiniteTimeout);
    });
    Thread_Win thread(L"silent");
    const auto binding = body.Binding();
    try {
        // When the one-second start wait runs out, the thread is terminated, its handle cleared, a
        // warning logged, and a ModuleError thrown whose text is also logged.
        thread.Start(&binding, nullptr, 1000);
        FAIL() << "start did not time out";
    } catch (const ModuleError& error) {
        EXPECT_EQ(0x670065u, error.GetCode());
    }
    EXPECT_EQ(nullptr, thread.GetHandle());
    EXPECT_EQ(1u, log.Count(L"Warning: Terminating thread "));
    EXPECT_EQ(1u, log.Count(L"(103#101) Platform library error: A thread failed to start in the requested time."));
    // The body did run before it was terminated, so the time-out, not a late start, caused the
    // failure.
    EXPECT_TRUE(Wait(&entered, 20000));
}

TEST(Thread_Win, TerminateEndsABlockedThread)
{
    LogCapture log;
    Body body = WorkerBody();
    Thread_Win thread(L"stuck");
    const auto binding = body.Binding();
    thread.Start(&binding, nullptr, 20000);
    EndWatcher watcher(thread);
    // Terminate kills the thread and waits for it, so the duplicate handle is already signalled at
    // zero timeout. The object drops its handle but still reports started and stop requested, and
    // the exit code is 0xFFFFFFFF.
    thread.Terminate();
    EXPECT_TRUE(watcher.WaitEnded(0));
    EXPECT_EQ(nullptr, thread.GetHandle());
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_EQ(1u, log.Count(L"Warning: Terminating thread "));
    ASSERT_TRUE(watcher.WaitEnded());
    EXPECT_EQ(0xFFFFFFFFu, watcher.ExitCode());
}

TEST(Thread_Win, DestroyingARunningThreadReturnsOnceItHasEnded)
{
    LogCapture log;
    auto* thread = new Thread_Win(L"abandoned");
    Body body([](Thread_Win& self, void*) {
        self.GetStartedEvent().Set();
        // Uses its object between waits until it is terminated.
        while (!Wait(&self.GetStopEvent(), 1))
            EXPECT_TRUE(self.IsCurrentThread());
    });
    const auto binding = body.Binding();
    thread->Start(&binding, nullptr, 20000);
    EndWatcher watcher(*thread);
    // Deleting a running thread terminates it, and delete returns only once the thread has ended,
    // as the zero-timeout wait checks.
    delete thread;
    EXPECT_TRUE(watcher.WaitEnded(0));
    EXPECT_EQ(0xFFFFFFFFu, watcher.ExitCode());
    EXPECT_EQ(1u, log.Count(L"Warning: Terminating thread "));
}

// Where a killed thread ends only at its next wait (Linux), one busy elsewhere runs on after
// TerminateThread. The object is not freed under it: the destructor waits, warning after each
// interval, until the thread has ended. (Windows kills it at once: the destructor returns then.)
TEST(Thread_Win, DestroyingAThreadThatRunsOnAfterBeingKilledWaitsForItsEnd)
{
    // A 20 ms interval makes the destructor's repeated warnings come quickly. The interval is
    // restored to 10000 ms once the destroyer has returned.
    Detail::SetDeadlockWarningMs(20);
    auto* thread = new Thread_Win(L"busy");
    std::atomic<bool> release{false};
    EventCondition_Win never;
    Body body([&](Thread_Win& self, void*) {
        self.GetStartedEvent().Set();
        // No wait of the thread functions here, so nothing ends the thread in this loop.
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A zero-timeout Wait is a wait of the thread functions: on Linux, the first point at
        // which a thread already killed can end.
        Wait(&never, 0);
    });
    const auto binding = body.Binding();
    thread->Start(&binding, nullptr, 20000);
    EndWatcher watcher(*thread);
    std::atomic<bool> destroyed{false};
    bool endedBeforeDestroyed = false;
    std::thread destroyer([&] {
        delete thread;
        // This must already be true when delete returns, because the destructor may not free the
        // object while the thread still runs.
        endedBeforeDestroyed = watcher.WaitEnded(0);
        destroyed = true;
    });
    // Several intervals of waiting, unless the destructor returned already.
    for (int i = 0; i < 100 && !destroyed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Releasing lets the busy loop reach the wait. On Linux this is what lets the killed thread
    // end, and with it the destructor.
    release = true;
    destroyer.join();
    Detail::SetDeadlockWarningMs(10000);
    EXPECT_TRUE(endedBeforeDestroyed);
    EXPECT_TRUE(watcher.WaitEnded());
}

TEST(Thread_Win, TerminateFromInsideTheBodyEndsTheThread)
{
    std::atomic<bool> continued{false};
    EventCondition_Win go;
    Body body([&](Thread_Win& thread, void*) {
        Wait(&go, kInfiniteTimeout);
        // Terminate from the body itself ends the thread at once. The next line never runs, the
        // exit code is 0, and the object's handle is cleared.
        thread.Terminate();
        continued = true;
    });
    Thread_Win thread(L"self");
    const auto binding = body.Binding();
    thread.Start(&binding, nullptr, 0);
    EndWatcher watcher(thread);
    go.Set();
    ASSERT_TRUE(watcher.WaitEnded());
    EXPECT_FALSE(continued);
    EXPECT_EQ(0u, watcher.ExitCode());
    EXPECT_EQ(nullptr, thread.GetHandle());
}

TEST(Thread_Win, DestructorInsideItsOwnThreadOnlyLogs)
{
    LogCapture log;
    EventCondition_Win continued;
    auto* thread = new Thread_Win(L"doomed");
    EventCondition_Win go;
    Body body([&](Thread_Win& self, void*) {
        Wait(&go, kInfiniteTimeout);
        // Deleting the object from its own thread only logs and returns, so the body goes on to
        // set continued. The thread still logs its exit.
        delete &self;
        continued.Set();
    });
    const auto binding = body.Binding();
    thread->Start(&binding, nullptr, 0);
    EndWatcher watcher(*thread);
    go.Set();
    EXPECT_TRUE(Wait(&continued, 20000));
    ASSERT_TRUE(watcher.WaitEnded());
    EXPECT_EQ(1u, log.Count(L"Thread deconstructor called inside own thread "));
    EXPECT_EQ(1u, log.Count(L"exited [doomed]"));
}

TEST(Thread_Win, EscapingExceptionIsReportedAndTheThreadEndsNormally)
{
    LogCapture log;
    // The exception does not escape the thread. It is logged as an unexpected-exception error
    // carrying its message, and the thread exits with code 0xFFFFFFFF.
    Body body([](Thread_Win&, void*) { throw std::runtime_error("body failed"); });
    Thread_Win thread(L"failing");
    const auto binding = body.Binding();
    thread.Start(&binding, nullptr, 0);
    EndWatcher watcher(thread);
    ASSERT_TRUE(watcher.WaitEnded());
    EXPECT_EQ(0xFFFFFFFFu, watcher.ExitCode());
    const std::wstring line = log.Find(L"Internal Error: Unhandled exception returned by thread ");
    EXPECT_NE(std::wstring::npos, line.find(L"[failing] - (101#203) General error: An unexpected exception occurred. - body failed"))
        << line;
    EXPECT_EQ(1u, log.Count(L"exited [failing]"));
}

TEST(Thread_Win, PrioritiesFoldOntoTheSevenWindowsValues)
{
    Body body = WorkerBody();
    Thread_Win thread(L"priority");
    EXPECT_EQ(kThreadPriorityNormal, thread.GetPriority());
    const auto binding = body.Binding();
    thread.Start(&binding, nullptr, 20000);
    // -15, -2, -1, 0, 1, 2 and 15 are kept as given. Values outside those seven, here 5 and -7,
    // read back as 0.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {-15, -15}, {-2, -2}, {-1, -1}, {1, 1}, {2, 2}, {15, 15}, {5, 0}, {-7, 0}, {0, 0},
    };
    for (const auto& c : cases) {
        thread.SetPriority(c.first);
        EXPECT_EQ(c.second, thread.GetPriority()) << c.first;
    }
    EXPECT_TRUE(thread.Stop(20000));
}

TEST(Thread_Win, ThreadIsAWaitObjectSignalledWhenEnded)
{
    EventCondition_Win go;
    Body body([&](Thread_Win&, void*) { Wait(&go, kInfiniteTimeout); });
    Thread_Win thread(L"waitable");
    const auto binding = body.Binding();
    thread.Start(&binding, nullptr, 0);
    // The thread object is itself waitable. It stays unsignalled while the body runs and becomes
    // signalled once the body has returned.
    EXPECT_FALSE(Wait(&thread, 10));
    go.Set();
    EXPECT_TRUE(Wait(&thread, 20000));
}

#ifndef _WIN32
// On Windows the name goes to an attached debugger only; on Linux the system keeps it.
TEST(Thread_Win, NameCurrentThreadNamesAThreadStartedByOtherMeans)
{
    char name[16] = {};
    std::thread other([&name] {
        // Linux keeps at most 15 characters of a thread name plus the terminator, which the
        // 16-byte buffer matches; this name has 13.
        NameCurrentThread(L"Named by hand");
        pthread_getname_np(pthread_self(), name, sizeof(name));
    });
    other.join();
    EXPECT_STREQ("Named by hand", name);
}
#endif
