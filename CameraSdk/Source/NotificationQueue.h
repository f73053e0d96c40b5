#pragma once
// NotificationQueue: the events addressed to one listener, oldest first, until the listener's
// thread takes them; one thread at a time waits for the next. Shared ownership: the Sdk's
// listener map, the notification list and a waiting thread each hold the queue, so a waiter
// can leave a queue whose listener is already gone. ShutDown, on deregistration or when the SDK
// closes, makes every current and later wait return at once.

#include "QuonCameraSdk/NotificationEvent.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class NotificationQueue {
public:
    NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;
    virtual ~NotificationQueue();

    // Appends a copy; dropped once the queue is shut down.
    void Insert(const Quon::CameraSdk::NotificationEvent& event);
    // Takes the oldest event, waiting for one up to timeoutMs (0: without limit). False when
    // the time ran out, the wait was woken, or the queue is shut down.
    bool WaitForNotification(Quon::CameraSdk::NotificationEvent& event, std::uint32_t timeoutMs);
    // Ends the current wait. A wake-up while no thread waits is lost.
    void WakeUp();
    // Ends the current wait and every later one for good.
    void ShutDown();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_waiting = false;
    bool m_woken = false;
    bool m_shutDown = false;
    std::deque<Quon::CameraSdk::NotificationEvent> m_events;
};
