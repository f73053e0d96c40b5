#pragma once
// One message waiting in an agent's send queue: its bytes, the name the send log gives it and the
// time limit of its channel write. Whoever holds the command owns it and its bytes; the queue owns
// the commands in it. Agents may derive their own commands from it.

#include "QuonUniversalWCharString.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Vrex {

class SendMessageCommand {
public:
    SendMessageCommand() = default;
    virtual ~SendMessageCommand() = default;
    SendMessageCommand(const SendMessageCommand&) = delete;
    SendMessageCommand& operator=(const SendMessageCommand&) = delete;

    // Names the message in the send log ("EnableEvents (1)"); may be empty.
    Universal::WCharString description;
    // The whole message, beginning with its common header, whose `messageSize` (at most the
    // size of this buffer, asserted when sent) is the number of bytes that are sent; empty when
    // there is nothing to send.
    std::vector<std::uint8_t> message;
    // Milliseconds for the channel write.
    std::uint32_t timeout = Transport::kNoTimeout;
};

} // namespace Vrex
} // namespace Quon
