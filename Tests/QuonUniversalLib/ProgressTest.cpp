/*
 * Tests of ProgressTask and ProgressProvider, read through the reports a provider's callback
 * receives or through a task's getters when it has no provider. RecordingProvider keeps each
 * report in a vector, so a test can count them and read their values in order. The tests cover
 * throttling by a minimum step, clamping of current to total, the outcome reported by Stop or by
 * destruction, cancellation by kind and id, callbacks that throw, and a task that outlives its
 * provider.
 */
#include "QuonTestLogCapture.h"
#include "QuonUniversalProgress.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Quon::Universal;
using Quon::Test::LogCapture;

namespace {

// The task's values at the time of one report, kept so that later changes to the task do not alter
// what was recorded.
struct Report {
    std::uint64_t current;
    std::uint64_t total;
    bool completed;
    bool cancelled;
    double percent;
};

// A provider whose function callback records every report.
class RecordingProvider : public ProgressProvider {
public:
    RecordingProvider()
    {
        // Captures this: each report the provider receives is appended to reports.
        SetProgressCallback([this](const ProgressTask& task) {
            reports.push_back({task.GetCurrent(), task.GetTotal(), task.IsCompleted(), task.IsCancelled(),
                               task.GetPercent()});
        });
    }
    std::vector<Report> reports;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

} // namespace

// Start reports current 0. kMiB - 1 is less than one kMiB step past it and is not reported, kMiB
// is exactly one step and is, kMiB + 10 is only 10 past that, and kMiB + 20 with a step of 0 is
// reported at once.
TEST(ProgressTask, UpdateCurrentReportsOnlyAfterTheMinimumStep)
{
    RecordingProvider provider;
    ProgressTask task(1, &provider);
    task.Start(10 * kMiB, 0);
    task.UpdateCurrent(kMiB - 1, kMiB);
    task.UpdateCurrent(kMiB, kMiB);
    task.UpdateCurrent(kMiB + 10, kMiB);
    task.UpdateCurrent(kMiB + 20, 0);
    ASSERT_EQ(3u, provider.reports.size());
    EXPECT_EQ(0u, provider.reports[0].current); // Start
    EXPECT_EQ(kMiB, provider.reports[1].current);
    EXPECT_EQ(kMiB + 20, provider.reports[2].current);
    task.Stop(true);
}

// With total 100, setting 250 keeps 100; lowering the total to 40 pulls current down to 40, which
// is 100 percent; a total of 0 gives 0 percent.
TEST(ProgressTask, CurrentNeverExceedsTotal)
{
    ProgressTask task(1, nullptr);
    task.SetTotal(100);
    task.SetCurrent(250);
    EXPECT_EQ(100u, task.GetCurrent());
    task.SetTotal(40);
    EXPECT_EQ(40u, task.GetCurrent());
    EXPECT_DOUBLE_EQ(100.0, task.GetPercent());
    task.SetTotal(0);
    EXPECT_DOUBLE_EQ(0.0, task.GetPercent());
}

TEST(ProgressTask, StopReportsOutcomeOnceAndDestructionReportsCancelled)
{
    RecordingProvider provider;
    {
        ProgressTask done(1, &provider);
        done.Start(200, 50);
        // The completed report carries 100 percent although current was 50 of 200.
        done.Stop(true);
        done.Stop(true); // not running: nothing
    }
    ASSERT_EQ(2u, provider.reports.size());
    EXPECT_TRUE(provider.reports[1].completed);
    EXPECT_FALSE(provider.reports[1].cancelled);
    EXPECT_DOUBLE_EQ(100.0, provider.reports[1].percent);

    provider.reports.clear();
    std::int32_t runningId = 0;
    {
        ProgressTask running(1, &provider);
        runningId = static_cast<std::int32_t>(running.GetId());
        // Left running, so leaving the scope destroys it, and that destruction gives the second
        // report: cancelled, with current still 50.
        running.Start(200, 50);
    }
    ASSERT_EQ(2u, provider.reports.size());
    EXPECT_TRUE(provider.reports[1].cancelled);
    EXPECT_FALSE(provider.reports[1].completed);
    EXPECT_EQ(50u, provider.reports[1].current);
    // The destroyed task has left the provider's list (a listed one would be touched here).
    provider.CancelTask(1, runningId);
}

TEST(ProgressTask, InfoCopiesTheValues)
{
    ProgressTask task(1, nullptr);
    task.SetTitle(L"Image transfer");
    task.SetText(L"IMG_0001");
    task.Start(10, 4);
    const ProgressTaskInfo info = task.GetInfo();
    EXPECT_EQ(1u, info.kind);
    EXPECT_EQ(task.GetId(), info.id);
    EXPECT_STREQ(L"Image transfer", info.title.GetString());
    EXPECT_STREQ(L"IMG_0001", info.text.GetString());
    EXPECT_EQ(4u, info.current);
    EXPECT_EQ(10u, info.total);
    EXPECT_FALSE(info.completed);
}

TEST(ProgressProvider, CancelTaskFindsTheTaskByKindAndId)
{
    ProgressProvider provider;
    ProgressTask first(1, &provider);
    ProgressTask second(2, &provider);
    ProgressTask fixed(1, &provider);
    // CancelTask skips a task that is not cancellable even when kind and id match.
    fixed.SetCancellable(false);
    provider.CancelTask(2, static_cast<std::int32_t>(second.GetId()));
    provider.CancelTask(1, static_cast<std::int32_t>(second.GetId())); // wrong kind: nothing
    provider.CancelTask(1, static_cast<std::int32_t>(fixed.GetId()));
    EXPECT_FALSE(first.IsCancelled());
    EXPECT_TRUE(second.IsCancelled());
    EXPECT_FALSE(fixed.IsCancelled());
    EXPECT_GT(second.GetId(), first.GetId());
}

namespace {

struct ThrowingReceiver {
    int calls = 0;
    void Receive(const ProgressTask&)
    {
        ++calls;
        throw std::runtime_error("receiver failed");
    }
};

} // namespace

TEST(ProgressProvider, ThrowingCallbackIsLoggedAndTheOtherStillCalled)
{
    LogCapture log;
    ThrowingReceiver receiver;
    ProgressProvider provider;
    int functionCalls = 0;
    // One member-function handler and one lambda, each throwing on Start's report; each throw
    // gives its own log line and does not stop the other call.
    provider.SetProgressCallback(ProgressProvider::ProgressHandler(&receiver, &ThrowingReceiver::Receive));
    provider.SetProgressCallback([&](const ProgressTask&) {
        ++functionCalls;
        throw 7;
    });
    ProgressTask task(1, &provider);
    EXPECT_NO_THROW(task.Start(5, 0));
    EXPECT_EQ(1, receiver.calls);
    EXPECT_EQ(1, functionCalls);
    EXPECT_EQ(2u, log.Count(L"Error: Ignoring exception thrown from progress callback. - (101#203)"));
    // Detaches the task, which is still running, so its destruction does not report to the
    // throwing callbacks.
    task.SetProvider(nullptr);
}

TEST(ProgressProvider, TaskOutlivingItsProviderIsDetached)
{
    auto provider = std::make_unique<RecordingProvider>();
    ProgressTask task(1, provider.get());
    task.Start(10, 0);
    // The provider goes first; the task's later update and stop must find it detached.
    provider.reset();
    EXPECT_NO_THROW(task.UpdateCurrent(5, 0));
    EXPECT_NO_THROW(task.Stop(true));
}
