/*
 * Hands events from posting threads to one listener thread through a deque guarded by one mutex
 * and condition variable. Insert appends, and notifies only when a waiter is flagged.
 * WaitForNotification returns the oldest event at once, or sleeps until an event, a WakeUp or a
 * ShutDown arrives. The flags m_waiting, m_woken and m_shutDown decide which of these ended the
 * wait.
 */
#include "NotificationQueue.h"

#include "SdkLog.h"

#include <chrono>

using Quon::CameraSdk::NotificationEvent;
using Quon::CameraSdkC::Log;
using Quon::CameraSdkC::LogThreadId;

namespace {

void LogEvent(const char* format, const NotificationEvent& event)
{
    // Passes camera id, kind, property id and camera event id in the order of the format's four
    // conversions.
    Log(6, format, event.m_cameraId, static_cast<unsigned>(event.m_kind), event.m_propertyId,
        static_cast<int>(event.m_cameraEvent));
}

} // namespace

NotificationQueue::NotificationQueue()
{
    Log(5, "Construct NotificationQueue: 0x%p ThreadId=0x%x\n", static_cast<void*>(this), LogThreadId());
}

NotificationQueue::~NotificationQueue()
{
    Log(5, "Destruct NotificationQueue: 0x%p ThreadId=0x%x\n", static_cast<void*>(this), LogThreadId());
    // Shared ownership means no thread waits here any more; the events simply go.
}

void NotificationQueue::Insert(const NotificationEvent& event)
{
    LogEvent("NotificationQueue: Insert notification in queue: cameraId = %d, type = %u "
             "[propertyId = %d | cameraEvId = %d]\n",
             event);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After ShutDown, events are dropped, so a stopped queue cannot refill.
        if (m_shutDown) {
            return;
        }
        m_events.push_back(event);
        wake = m_waiting;
    }
    if (wake) {
        // Notified after the lock is released, so the woken waiter can take the mutex at once.
        m_condition.notify_all();
    }
}

bool NotificationQueue::WaitForNotification(NotificationEvent& event, std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_shutDown) {
        return false;
    }
    if (m_events.empty()) {
        // A wake-up that came before this wait is forgotten here.
        m_waiting = true;
        m_woken = false;
        const auto stopWaiting = [this] { return m_woken || m_shutDown || !m_events.empty(); };
        if (timeoutMs == 0) {
            m_condition.wait(lock, stopWaiting);
        } else {
            // One deadline for the whole wait: a spurious wake-up does not start it afresh.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            m_condition.wait_until(lock, deadline, stopWaiting);
        }
        m_waiting = false;
        // A wake-up or shut-down wins over an event that arrived during the same wait: false is
        // returned and the event stays queued, unless ShutDown cleared it.
        if (m_woken || m_shutDown) {
            return false;
        }
        if (m_events.empty()) {
            // Unlocked before logging so the log call does not hold up Insert.
            lock.unlock();
            Log(5, "NotificationQueue: WaitForNotification: timeout\n");
            return false;
        }
    }
    event = m_events.front();
    m_events.pop_front();
    lock.unlock();
    LogEvent("NotificationQueue: Remove notification from queue: cameraId = %d, type = %u "
             "[propertyId = %d | cameraEvId = %d]\n",
             event);
    return true;
}

void NotificationQueue::WakeUp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waiting) {
            return;
        }
        m_woken = true;
    }
    m_condition.notify_all();
}

void NotificationQueue::ShutDown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutDown = true;
        m_events.clear();
    }
    m_condition.notify_all();
}
