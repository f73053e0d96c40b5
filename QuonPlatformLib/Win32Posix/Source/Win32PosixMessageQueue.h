#pragma once
// Win32Posix internal: the message queue of one thread. Other threads send device-change
// messages into it; the owning thread delivers them to their windows in PeekMessageW. Its input
// object is a manual-reset event that is set when a message arrives and reset when the thread
// looks at the queue, so MsgWaitForMultipleObjects wakes only for new input. Made on first use
// by the thread; windows keep their owner's queue.

#include "Win32PosixEventObject.h"
#include "Win32PosixMessages.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class MessageQueue {
public:
    MessageQueue();

    // The calling thread's queue. When the thread ends, its windows are removed.
    static std::shared_ptr<MessageQueue> ForCurrentThread();

    // From any thread: a message for `window` with a record that the queue keeps until the
    // window procedure has returned.
    void Send(HWND window, UINT message, WPARAM wParam, std::vector<unsigned char> record);

    // On the owning thread: delivers every message sent so far and clears the new-input mark.
    void DeliverSent();

    WaitableObject* InputObject() const { return m_input.get(); }

private:
    struct SentMessage {
        HWND window;
        UINT message;
        WPARAM wParam;
        std::vector<unsigned char> record;
    };

    std::mutex m_mutex;
    std::deque<SentMessage> m_sent;
    const std::shared_ptr<EventObject> m_input;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
