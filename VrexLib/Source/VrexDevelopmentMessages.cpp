/*
 * Builds and reads development-class messages. BuildMessage lays a common header and the payload
 * end to end in one send command. ReadMessage reads the received header, then reads the payload
 * into the caller's vector. It skips a payload above the size limit and sets accepted only when
 * the payload was read whole.
 */
#include "VrexDevelopmentMessages.h"

#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsg.h"
#include "VrexMessage.h"

#include <cstring>

namespace Quon {
namespace Vrex {
namespace Development {

std::unique_ptr<SendMessageCommand> BuildMessage(std::uint8_t messageType, const void* payload,
                                                 std::uint32_t payloadSize, std::uint32_t timeoutMs)
{
    // A null payload is sent as a bare header, whatever size was given.
    if (payload == nullptr)
        payloadSize = 0;
    // The total size is header plus payload, widened to 64 bits before the sum.
    const CommonMessageHeader header =
        CommonMessageHeader::Make(kMessageClass_Development, messageType, sizeof(CommonMessageHeader),
                                  sizeof(CommonMessageHeader) + std::uint64_t{payloadSize});
    auto command = std::make_unique<SendMessageCommand>();
    command->message.resize(sizeof(header) + std::size_t{payloadSize});
    std::memcpy(command->message.data(), &header, sizeof(header));
    if (payloadSize != 0)
        std::memcpy(command->message.data() + sizeof(header), payload, payloadSize);
    command->description = Universal::FormatString(L"message 0x%02X (payload=%u)", static_cast<unsigned>(messageType),
                                                   static_cast<unsigned>(payloadSize))
                               .GetString();
    command->timeout = timeoutMs;
    return command;
}

std::uint32_t ReadMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                          const Transport::WaitObjectList& waitObjects, const wchar_t* channelPrefix,
                          std::vector<std::uint8_t>& payload, bool& accepted)
{
    // Cleared first, so a failed or skipped read leaves an empty payload and accepted false.
    payload.clear();
    accepted = false;
    CommonMessageHeader header{};
    std::uint32_t status = ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects);
    if (status != Transport::kTransfer_Done)
        return status;
    // Example: a 40-byte message with a 16-byte header leaves a 24-byte payload.
    const std::uint32_t payloadSize = commonHeader.ReceivedMessageSize() - commonHeader.messageHeaderSize;
    if (payloadSize > kLargestReceivedPayload) {
        Universal::LogError(L"%lsdevelopment message 0x%02X payload size (%u) is too large; skipped.",
                            channelPrefix != nullptr ? channelPrefix : L"",
                            static_cast<unsigned>(commonHeader.messageType), static_cast<unsigned>(payloadSize));
        // The oversized payload is still taken off the stream, so the stream stands at the next
        // message; the discard's status is returned.
        return DiscardMessageBytes(payloadSize, stream, waitObjects);
    }
    payload.resize(payloadSize);
    if (payloadSize != 0) {
        // Read with no timeout; any status other than done is passed back as it is.
        status = static_cast<std::uint32_t>(
            stream.Read(payload.data(), payloadSize, waitObjects, nullptr, Transport::kNoTimeout));
        if (status != Transport::kTransfer_Done)
            return status;
    }
    accepted = true;
    return Transport::kTransfer_Done;
}

} // namespace Development
} // namespace Vrex
} // namespace Quon
