#pragma once
// The queue through which an agent's send thread writes its messages one at a time, first in,
// first out. Any thread may submit; only the send thread takes commands out. The queue owns every
// command in it; a command taken out is owned by whoever took it, and destroying or clearing the
// queue deletes what is still queued.
//
// Two manual-reset events mirror the queue: the pending event is set exactly while commands are
// queued, the empty event exactly while none are. The send thread sleeps on the pending event
// and the caller's own wait objects; the empty event lets a caller wait until everything queued
// has been taken.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "VrexSendMessageCommand.h"
#include "VrexTransportPipeInterface.h"

#include <deque>
#include <memory>

namespace Quon {
namespace Vrex {

class SendMessageQueue {
public:
    SendMessageQueue();
    ~SendMessageQueue();
    SendMessageQueue(const SendMessageQueue&) = delete;
    SendMessageQueue& operator=(const SendMessageQueue&) = delete;

    // Appends a command; the queue takes it. A failure (allocation) is logged and thrown as
    // StdExceptionError, and the command is deleted.
    void SubmitCommand(std::unique_ptr<SendMessageCommand> command);
    // Deletes every queued command. Never throws.
    void Clear() noexcept;
    // Blocks until a command is queued and moves the oldest into `command` (deleting what it held
    // before): true. False when one of `waitObjects` is signalled while the queue is empty; queued
    // commands are handed out first even when a wait object is already signalled.
    bool WaitForCommand(std::unique_ptr<SendMessageCommand>& command, const Transport::WaitObjectList& waitObjects);

    Platform::EventCondition_Win& GetPendingEvent() { return m_pendingEvent; }
    Platform::EventCondition_Win& GetEmptyEvent() { return m_emptyEvent; }

private:
    Platform::Mutex_Win m_mutex;
    Platform::EventCondition_Win m_pendingEvent;
    Platform::EventCondition_Win m_emptyEvent;
    std::deque<std::unique_ptr<SendMessageCommand>> m_commands;
};

} // namespace Vrex
} // namespace Quon
