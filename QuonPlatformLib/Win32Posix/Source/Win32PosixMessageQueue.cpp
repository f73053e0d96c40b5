/*
 * Each thread gets its queue on first use, held in a thread-local holder whose destruction at
 * thread end removes that thread's windows. Send appends under the mutex and sets the input event.
 * DeliverSent resets the event first, then takes one message at a time under the lock and
 * dispatches it with the lock released. So other threads can keep sending while a window procedure
 * runs.
 */
#include "Win32PosixMessageQueue.h"

#include "Win32PosixKernel.h"
#include "Win32PosixVirtualUsbDiagnostics.h"
#include "Win32PosixWindowObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// Holds the thread's queue; the thread's end takes its windows away, as on Windows.
struct ThreadQueueHolder {
    std::shared_ptr<MessageQueue> queue;
    DWORD threadId = 0;

    ~ThreadQueueHolder()
    {
        // Only a thread that made a queue removes windows; threadId is recorded together with the
        // queue.
        if (queue)
            WindowObject::RemoveWindowsOf(threadId);
    }
};

thread_local ThreadQueueHolder t_holder;

} // namespace

MessageQueue::MessageQueue() : m_input(std::make_shared<EventObject>(true, false)) {}

std::shared_ptr<MessageQueue> MessageQueue::ForCurrentThread()
{
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<MessageQueue>();
        t_holder.threadId = GetCurrentThreadId();
    }
    return t_holder.queue;
}

void MessageQueue::Send(HWND window, UINT message, WPARAM wParam, std::vector<unsigned char> record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back({window, message, wParam, std::move(record)});
    m_input->Set();
}

void MessageQueue::DeliverSent()
{
    // Resetting before draining means that a message sent during delivery sets the event again, so
    // a queued message never sits behind a cleared event.
    m_input->Reset();
    for (;;) {
        SentMessage sent;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_sent.empty())
                return;
            sent = std::move(m_sent.front());
            m_sent.pop_front();
        }
        // The handle is looked up at delivery time; a window destroyed since Send is skipped and
        // its record dropped.
        const std::shared_ptr<WindowObject> window = WindowObject::Find(sent.window);
        if (!window)
            continue;
        // The record lives in `sent` until Dispatch returns, so the LPARAM pointer is valid only
        // during the call.
        window->Dispatch(sent.message, sent.wParam, reinterpret_cast<LPARAM>(sent.record.data()));
        ++VirtualUsbDiagnostics::Instance().deliveredNotifications;
    }
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
