#pragma once
// An agent's send queue as its message handlers and request senders see it. Messages are queued
// only while the agent's send thread runs (the thread opens the queue when it starts and closes
// it when it ends); otherwise they are dropped without a word, so that nothing stale waits for
// the next start. The object owns the queue and the commands in it.

#include "QuonUniversalFormatString.h"
#include "VrexCommonMessageHeader.h"
#include "VrexSendMessageQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quon {
namespace Vrex {

class AgentSendQueue {
public:
    AgentSendQueue() = default;
    AgentSendQueue(const AgentSendQueue&) = delete;
    AgentSendQueue& operator=(const AgentSendQueue&) = delete;

    SendMessageQueue& Queue() { return m_queue; }
    void SetOpen(bool open) { m_open = open; }
    bool IsOpen() const { return m_open; }
    // The queue while open, else null.
    SendMessageQueue* GetIfOpen() { return m_open ? &m_queue : nullptr; }

    // Queues a copy of the `size` bytes of `message` under `description`; false (nothing queued)
    // while closed. An allocation failure is logged and thrown as StdExceptionError.
    bool Submit(const void* message, std::size_t size, const Universal::FormatString& description);
    template <typename Message>
    bool Submit(const Message& message, const Universal::FormatString& description)
    {
        return Submit(&message, sizeof(message), description);
    }
    // Queues the answer to a message of a class or type that the agent does not know.
    bool SubmitCommonError(std::uint32_t errorId, const CommonMessageHeader& commonHeader);

private:
    SendMessageQueue m_queue;
    std::atomic<bool> m_open{false};
};

} // namespace Vrex
} // namespace Quon
