// The per-listener queue: waiting, waking, shutting down, and many producers.

#include "LogCapture.h"
#include "NotificationQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using Quon::CameraSdk::NotificationEvent;
using Quon::CameraSdk::NotificationKind;

namespace {

// In ManyProducersOneWaiterLoseNothing, the camera id holds the producer's number and the property
// id holds its sequence number.
NotificationEvent Event(std::int32_t cameraId, std::int32_t propertyId = 0)
{
    NotificationEvent event;
    event.m_kind = NotificationKind::PropertyChanged;
    event.m_cameraId = cameraId;
    event.m_propertyId = propertyId;
    return event;
}

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start)
{
    // duration_cast truncates toward zero, so the elapsed time is never rounded up to reach 50.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Wakes the queue until the waiting thread has left the wait: a wake-up that comes before the
// thread waits is lost by design, so one call could be too early.
void WakeUntilDone(NotificationQueue& queue, const std::atomic<bool>& done)
{
    while (!done.load()) {
        queue.WakeUp();
        std::this_thread::yield();
    }
}

} // namespace

using NotificationQueueWait = LogCapture;

// On a non-empty queue the wait returns at once, even with time-out 0. Elsewhere 0 means waiting
// without any limit.
TEST(NotificationQueue, EventsPostedBeforeTheWaitComeAtOnceOldestFirst)
{
    NotificationQueue queue;
    queue.Insert(Event(1));
    queue.Insert(Event(2));
    NotificationEvent event;
    ASSERT_TRUE(queue.WaitForNotification(event, 0));
    EXPECT_EQ(event.m_cameraId, 1);
    ASSERT_TRUE(queue.WaitForNotification(event, 0));
    EXPECT_EQ(event.m_cameraId, 2);
}

TEST_F(NotificationQueueWait, TimesOutAfterTheTimeOutAndLogsIt)
{
    NotificationQueue queue;
    NotificationEvent event;
    const auto start = Clock::now();
    EXPECT_FALSE(queue.WaitForNotification(event, 50));
    EXPECT_GE(Since(start).count(), 50);
    // The fixture's handler captures the log, and exactly one line is written per time-out.
    EXPECT_EQ(LinesWith("NotificationQueue: WaitForNotification: timeout\n").size(), 1u);
}

TEST(NotificationQueue, AWakeUpWithoutWaiterIsLostAndTheNextWaitReallyWaits)
{
    NotificationQueue queue;
    queue.WakeUp();
    NotificationEvent event;
    const auto start = Clock::now();
    // The earlier WakeUp found no waiter, so this wait runs its full 50 ms.
    EXPECT_FALSE(queue.WaitForNotification(event, 50));
    EXPECT_GE(Since(start).count(), 50);
}

TEST(NotificationQueue, WakeUpEndsAWaitWithAndWithoutTimeOut)
{
    // 0 means no time-out. 600000 ms is long enough that only the wake-up can end the wait within
    // the test. In both cases the result is false, because no event came.
    for (const std::uint32_t timeoutMs : {0u, 600000u}) {
        SCOPED_TRACE(timeoutMs);
        NotificationQueue queue;
        std::atomic<bool> done{false};
        bool result = true;
        std::thread waiter([&] {
            NotificationEvent event;
            result = queue.WaitForNotification(event, timeoutMs);
            done = true;
        });
        WakeUntilDone(queue, done);
        waiter.join();
        EXPECT_FALSE(result);
    }
}

TEST(NotificationQueue, AWaitingThreadReceivesAnInsertedEvent)
{
    NotificationQueue queue;
    NotificationEvent received;
    // With time-out 0 the thread waits until the insert. If the insert happens first, the wait
    // returns the event at once.
    std::thread waiter([&] { EXPECT_TRUE(queue.WaitForNotification(received, 0)); });
    queue.Insert(Event(5, 77));
    waiter.join();
    EXPECT_EQ(received.m_propertyId, 77);
}

TEST(NotificationQueue, ShutDownEndsTheCurrentWaitAndEveryLaterOne)
{
    auto queue = std::make_shared<NotificationQueue>();
    std::atomic<bool> done{false};
    bool result = true;
    std::weak_ptr<NotificationQueue> watch = queue;
    // The thread holds its own shared_ptr copy. After the reset below it is the last owner, and
    // watch expiring after the join shows that this copy kept the queue alive until the thread
    // ended.
    std::thread waiter([&result, &done, waiting = queue] {
        NotificationEvent event;
        result = waiting->WaitForNotification(event, 0);
        done = true;
    });
    // The listener goes away: its owner shuts the queue down and drops it while the waiter
    // still holds it.
    while (!done.load()) {
        queue->ShutDown();
        std::this_thread::yield();
    }
    queue.reset();
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(watch.expired());

    NotificationQueue closed;
    closed.ShutDown();
    // After ShutDown the inserted event is not delivered. The wait with time-out 0 returns false
    // at once rather than blocking.
    closed.Insert(Event(1));
    NotificationEvent event;
    EXPECT_FALSE(closed.WaitForNotification(event, 0));
}

TEST(NotificationQueue, ManyProducersOneWaiterLoseNothing)
{
    constexpr int kProducers = 8;
    // 8 producers times 2000 events makes 16000 events, all read by this single thread while the
    // producers are still running.
    constexpr int kEventsEach = 2000;
    NotificationQueue queue;
    std::vector<std::thread> producers;
    for (int producer = 0; producer < kProducers; ++producer) {
        producers.emplace_back([&queue, producer] {
            for (int i = 0; i < kEventsEach; ++i) {
                queue.Insert(Event(producer, i));
            }
        });
    }
    // Events from different producers may interleave, but each producer's own events must arrive
    // in order 0, 1, 2 and so on. A gap or repeat in that sequence fails the check.
    std::vector<int> nextFromProducer(kProducers, 0);
    for (int received = 0; received < kProducers * kEventsEach; ++received) {
        NotificationEvent event;
        ASSERT_TRUE(queue.WaitForNotification(event, 0));
        ASSERT_EQ(event.m_propertyId, nextFromProducer[event.m_cameraId]) << "lost or reordered";
        ++nextFromProducer[event.m_cameraId];
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
}
