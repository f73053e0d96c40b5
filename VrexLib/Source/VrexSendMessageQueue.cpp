/*
 * A queue of send commands, guarded by a mutex, with two events kept in step with it: the pending
 * event is set while commands wait, and the empty event while none do. SubmitCommand appends a
 * command, Clear drops them all, and WaitForCommand hands out the front command. When the queue is
 * empty it blocks on the caller's objects together with the pending event.
 */
#include "VrexSendMessageQueue.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "VrexWaitForFirst.h"

#include <exception>

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;

SendMessageQueue::SendMessageQueue()
{
    // Clear puts the events into their empty-queue state from the start.
    Clear();
}

SendMessageQueue::~SendMessageQueue()
{
    Clear();
}

void SendMessageQueue::SubmitCommand(std::unique_ptr<SendMessageCommand> command)
{
    QUON_ASSERT(command != nullptr);
    try {
        ScopedLock lock(m_mutex);
        m_commands.push_back(std::move(command));
        m_emptyEvent.Reset();
        // Both events change under the lock, so another thread never sees them disagree with the
        // queue's contents.
        m_pendingEvent.Set();
    } catch (const std::exception& exception) {
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void SendMessageQueue::Clear() noexcept
{
    try {
        ScopedLock lock(m_mutex);
        m_commands.clear();
        m_pendingEvent.Reset();
        m_emptyEvent.Set();
    } catch (const Universal::UniversalError& error) {
        Universal::ReportInternalError(error, QUON_SOURCE_LOCATION, L"Unexpected exception");
    } catch (const std::exception& exception) {
        Universal::ReportInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION,
                                       L"Unexpected exception");
    }
}

bool SendMessageQueue::WaitForCommand(std::unique_ptr<SendMessageCommand>& command,
                                      const Transport::WaitObjectList& waitObjects)
{
    try {
        Transport::WaitObjectList objects(waitObjects);
        // The pending event goes last, so its index equals callerCount, and any lower index
        // belongs to one of the caller's objects.
        objects.push_back(&m_pendingEvent);
        const auto callerCount = static_cast<std::uint32_t>(waitObjects.size());
        for (;;) {
            {
                ScopedLock lock(m_mutex);
                if (!m_commands.empty()) {
                    command = std::move(m_commands.front());
                    m_commands.pop_front();
                    if (m_commands.empty()) {
                        m_pendingEvent.Reset();
                        m_emptyEvent.Set();
                    }
                    return true;
                }
            }
            // The wait happens outside the lock, so that submitters are never held up by it.
            const std::uint32_t woken =
                WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), Transport::kNoTimeout);
            // A caller's object woke the wait, so the call returns false without a command. A wake
            // by the pending event loops back to take the command under the lock, and waits again
            // if another thread took it first.
            if (woken < callerCount)
                return false;
        }
    } catch (const std::exception& exception) {
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

} // namespace Vrex
} // namespace Quon
