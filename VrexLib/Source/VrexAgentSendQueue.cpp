/*
 * Passes messages to the agent's command queue while m_open is set; when it is not, both calls
 * return false and queue nothing. Submit copies the caller's bytes into a command it owns, so the
 * caller's buffer may go once Submit returns.
 */
#include "VrexAgentSendQueue.h"

#include "QuonUniversalError.h"
#include "VrexMessage.h"

#include <exception>

#include <memory>

namespace Quon {
namespace Vrex {

bool AgentSendQueue::Submit(const void* message, std::size_t size, const Universal::FormatString& description)
{
    if (!m_open)
        return false;
    std::unique_ptr<SendMessageCommand> command;
    try {
        command = std::make_unique<SendMessageCommand>();
        const auto* bytes = static_cast<const std::uint8_t*>(message);
        command->message.assign(bytes, bytes + size);
    } catch (const std::exception& exception) {
        // A failed allocation or copy leaves as an internal error.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
    command->description = description.GetString();
    m_queue.SubmitCommand(std::move(command));
    return true;
}

bool AgentSendQueue::SubmitCommonError(std::uint32_t errorId, const CommonMessageHeader& commonHeader)
{
    if (!m_open)
        return false;
    SendCommonError(m_queue, errorId, commonHeader);
    return true;
}

} // namespace Vrex
} // namespace Quon
