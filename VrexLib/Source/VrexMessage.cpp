/*
 * Frames messages on a channel stream, where each message starts with a CommonMessageHeader giving
 * its header size and its total size. On the receive side, ReadCommonMessageHeader reads and
 * checks that fixed header. ReadMessageHeader then pulls in the rest of the header, and
 * ReadCommonErrorMessage and SkipUnknownMessage build on these to consume a message to its end, so
 * the next read starts at the next header. On the send side, messages are copied as raw bytes into
 * SendMessageCommand objects and queued. RunSendLoop takes them one at a time and writes each
 * through SendQueuedMessage until a wait fails or a write does not finish. Transfer results come
 * back as uint32 status codes, while malformed data is reported by LogAndThrowModuleError.
 */
#include "VrexMessage.h"

#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsg.h"
#include "VrexCommonClassMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace Quon {
namespace Vrex {

namespace {

// Unwanted header and payload bytes go through this much stack, never an allocation of the
// message's size.
constexpr std::uint32_t kDiscardPieceSize = 1024;

// Lets a null prefix be passed straight to a %ls format without special cases at each call.
const wchar_t* OrEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

template <typename Message>
void SubmitMessage(SendMessageQueue& queue, const Message& message, const Universal::FormatString& description)
{
    auto command = std::make_unique<SendMessageCommand>();
    // The queued bytes are the struct's in-memory representation, sizeof(message) of them, so the
    // struct layout is the wire format.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&message);
    command->message.assign(bytes, bytes + sizeof(message));
    command->description = description.GetString();
    // The command is moved into the queue, which owns it from here on.
    queue.SubmitCommand(std::move(command));
}

} // namespace

// Receiving -------------------------------------------------------------------------------------

std::uint32_t ReadMessageHeader(void* pMessageDest, std::uint32_t destSize, std::uint32_t minHeaderSize,
                                const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                                const Transport::WaitObjectList& waitObjects)
{
    QUON_ASSERT(pMessageDest != NULL);
    QUON_ASSERT(destSize >= minHeaderSize);
    QUON_ASSERT(destSize >= sizeof(commonHeader));
    QUON_ASSERT(minHeaderSize >= sizeof(commonHeader));
    QUON_ASSERT(commonHeader.messageHeaderSize >= sizeof(commonHeader));
    const std::uint32_t headerSize = commonHeader.messageHeaderSize;
    // The caller has already consumed the common header from the channel, so only bytes after it
    // are read here.
    if (headerSize < minHeaderSize)
        Universal::LogAndThrowModuleError(
            Universal::ModuleError(Universal::kErrorInvalidData, L"Vrex message header."),
            L"messageHeaderSize (%u) is too small.", headerSize);

    auto* dest = static_cast<std::uint8_t*>(pMessageDest);
    std::memcpy(dest, &commonHeader, sizeof(commonHeader));
    // The read covers whichever is smaller, destSize or the sender's header, and the surplus is
    // discarded. For example, with destSize 40 and headerSize 64, it reads 40 minus
    // sizeof(commonHeader) bytes into dest and discards 24. A sender header no larger than the
    // common header reads nothing more.
    const std::uint32_t wanted = std::min(destSize, headerSize);
    if (wanted > sizeof(commonHeader)) {
        const auto status = static_cast<std::uint32_t>(
            channel.Read(dest + sizeof(commonHeader), wanted - static_cast<std::uint32_t>(sizeof(commonHeader)),
                         waitObjects, nullptr, Transport::kNoTimeout));
        if (status != Transport::kTransfer_Done)
            return status;
    }
    // Cannot underflow because wanted is at most headerSize; afterwards the channel sits at the
    // first payload byte.
    return DiscardMessageBytes(headerSize - wanted, channel, waitObjects);
}

std::uint32_t DiscardMessageBytes(std::uint32_t count, ChannelStreamInterface& channel,
                                  const Transport::WaitObjectList& waitObjects)
{
    // Reads go through a fixed stack buffer in pieces of at most kDiscardPieceSize. A count of
    // 2500 reads 1024, 1024, then 452, and a count of 0 reads nothing and returns Done.
    std::uint8_t scratch[kDiscardPieceSize];
    while (count > 0) {
        const std::uint32_t piece = std::min(count, kDiscardPieceSize);
        const auto status =
            static_cast<std::uint32_t>(channel.Read(scratch, piece, waitObjects, nullptr, Transport::kNoTimeout));
        // On a failed piece, the rest of count stays unread and the channel's status is handed
        // back.
        if (status != Transport::kTransfer_Done)
            return status;
        count -= piece;
    }
    return Transport::kTransfer_Done;
}

std::uint32_t ReadCommonMessageHeader(CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                                      const Transport::WaitObjectList& waitObjects, std::uint32_t timeoutMs,
                                      const wchar_t* channelPrefix)
{
    std::uint32_t bytesRead = 0;
    // Only this first read of a message uses the caller's timeout; every later read in this file
    // waits with kNoTimeout, bounded only by the wait objects.
    const auto status =
        static_cast<std::uint32_t>(channel.Read(&commonHeader, sizeof(commonHeader), waitObjects, &bytesRead, timeoutMs));
    if (status != Transport::kTransfer_Done)
        return status;
    // The channel reports success only with every byte read.
    QUON_ASSERT(bytesRead == sizeof(commonHeader));
    // Throws, rather than returning a status, when the sizes are inconsistent.
    CheckCommonMessageHeader(commonHeader, channelPrefix);
    return Transport::kTransfer_Done;
}

// Guarantees messageHeaderSize is at least sizeof(CommonMessageHeader) and ReceivedMessageSize()
// is at least messageHeaderSize. The unsigned subtractions in ReadCommonErrorMessage and
// SkipUnknownMessage rely on both to stay non-negative.
void CheckCommonMessageHeader(const CommonMessageHeader& commonHeader, const wchar_t* channelPrefix)
{
    if (commonHeader.messageHeaderSize < sizeof(CommonMessageHeader))
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData),
                                          L"%lsmessage header size too small.", OrEmpty(channelPrefix));
    if (commonHeader.ReceivedMessageSize() < commonHeader.messageHeaderSize)
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData),
                                          L"%lsmessage size too small.", OrEmpty(channelPrefix));
}

std::uint32_t ReadCommonErrorMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                                     const Transport::WaitObjectList& waitObjects, const wchar_t* channelPrefix)
{
    const wchar_t* prefix = OrEmpty(channelPrefix);
    // Checked again here so that the handler is safe whatever header it is given.
    CheckCommonMessageHeader(commonHeader, prefix);

    CommonErrorMessageHeader header{};
    header.commonHeader = commonHeader;
    header.commonHeader.messageHeaderSize = sizeof(header);
    header.commonHeader.messageSize = sizeof(header);
    header.errorStringOffset = sizeof(header);
    // minHeaderSize equal to sizeof(header) makes a sender header shorter than the full struct
    // throw. A longer one has its extra bytes discarded.
    std::uint32_t status = ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, channel, waitObjects);
    if (status != Transport::kTransfer_Done)
        return status;

    // Payload length after the header, computed in 64 bits. For example, a message of 120 bytes
    // with a 20-byte header leaves 100.
    const std::uint64_t remaining =
        std::uint64_t{header.commonHeader.ReceivedMessageSize()} - header.commonHeader.messageHeaderSize;
    // Bounds the string by the payload, so neither the allocation nor the read can run past the
    // message.
    if (header.errorStringSize > remaining) {
        const Universal::FormatString context(L"%lscommon error message.", prefix);
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, context.GetString()),
                                          L"errorStringSize (%u) is too large.",
                                          static_cast<unsigned>(header.errorStringSize));
    }
    // Always terminated, so that an empty text prints as an empty string.
    std::vector<char> text(std::size_t{header.errorStringSize} + 1, '\0');
    // The string is read from the first payload byte, and whatever follows it is then discarded.
    // With remaining 100 and errorStringSize 30, it reads 30 and discards 70, leaving the channel
    // at the next header.
    status = static_cast<std::uint32_t>(
        channel.Read(text.data(), header.errorStringSize, waitObjects, nullptr, Transport::kNoTimeout));
    if (status == Transport::kTransfer_Done)
        status = DiscardMessageBytes(static_cast<std::uint32_t>(remaining - header.errorStringSize), channel,
                                     waitObjects);
    if (status != Transport::kTransfer_Done)
        return status;

    // Logging happens only once the whole message is consumed; a failed read returns its status
    // with nothing logged.
    Universal::LogError(L"%lserror: errorId = 0x%08x", prefix, static_cast<unsigned>(header.errorId));
    Universal::LogError(L"%lserror: source class = %u type = 0x%02X", prefix, static_cast<unsigned>(header.sourceClass),
                        static_cast<unsigned>(header.sourceType));
    Universal::LogError(L"%lserror: string = \"%hs\"", prefix, text.data());
    return Transport::kTransfer_Done;
}

// The limit is inclusive: a message exactly maxMessageSize bytes long passes.
void CheckMessageSizeLimit(const CommonMessageHeader& commonHeader, std::uint64_t maxMessageSize,
                           const wchar_t* channelPrefix)
{
    if (commonHeader.ReceivedMessageSize() <= maxMessageSize)
        return;
    const Universal::FormatString context(L"%lsmessage too large.", OrEmpty(channelPrefix));
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, context.GetString()),
                                      L"messageSize (%u) is above the limit of %llu bytes.",
                                      static_cast<unsigned>(commonHeader.ReceivedMessageSize()),
                                      static_cast<unsigned long long>(maxMessageSize));
}

std::uint32_t SkipUnknownMessage(const CommonMessageHeader& commonHeader, SendMessageQueue* pQueue,
                                 ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                                 const wchar_t* channelPrefix, std::uint64_t maxMessageSize)
{
    const wchar_t* prefix = OrEmpty(channelPrefix);
    CheckCommonMessageHeader(commonHeader, prefix);
    Universal::LogError(L"%lsReceived unknown message: class = %u type = 0x%02X", prefix,
                        static_cast<unsigned>(commonHeader.messageClass), static_cast<unsigned>(commonHeader.messageType));
    // Every message begins with the magic; the magic of known messages goes unchecked, but a
    // header without it was read out of place (after a stray byte, say) and its sizes mean
    // nothing. Discarding what it claims would take the camera's next messages with it.
    if (commonHeader.magic != kMessageMagic) {
        const Universal::FormatString context(L"%lsmessage out of place.", prefix);
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, context.GetString()),
                                          L"magic (0x%08X) is not 0x%08X.", static_cast<unsigned>(commonHeader.magic),
                                          static_cast<unsigned>(kMessageMagic));
    }
    // Discarding what such a header claims would take everything the camera sends on the channel
    // from then on, with nothing to say so.
    CheckMessageSizeLimit(commonHeader, maxMessageSize, prefix);
    // The error reply is queued before the discard, and only when a queue is given; a null queue
    // skips the message silently apart from the log line.
    if (pQueue != nullptr)
        SendCommonError(*pQueue, kErrorId_UnknownMessage, commonHeader);
    // The common header has already been read, so only the remainder is discarded; the earlier
    // check keeps this subtraction from going below zero.
    return DiscardMessageBytes(commonHeader.ReceivedMessageSize() - static_cast<std::uint32_t>(sizeof(commonHeader)),
                               channel, waitObjects);
}

// Sending ---------------------------------------------------------------------------------------

std::uint32_t SendQueuedMessage(const SendMessageCommand& command, ChannelStreamInterface& channel,
                                const Transport::WaitObjectList& waitObjects, const wchar_t* logPrefix)
{
    // An empty command sends nothing and counts as success, so the send loop goes on to the next
    // one.
    if (command.message.empty())
        return Transport::kTransfer_Done;
    const std::size_t messageBytes = command.message.size();
    QUON_ASSERT(messageBytes >= sizeof(CommonMessageHeader));
    CommonMessageHeader commonHeader;
    std::memcpy(&commonHeader, command.message.data(), sizeof(commonHeader));
    // Only the size the header claims is written, even if the buffer holds more bytes.
    const std::uint32_t size = commonHeader.ReceivedMessageSize();
    QUON_ASSERT(size <= messageBytes);

    const wchar_t* prefix = OrEmpty(logPrefix);
    const wchar_t* description = command.description.IsEmpty() ? L"(unknown)" : command.description.GetString();
    Universal::LogMessage(L"%lssending msg: %ls", prefix, description);
    std::uint32_t status;
    // Both exception kinds are logged with the message description and rethrown unchanged; any
    // other exception type passes through without this log line.
    try {
        status = static_cast<std::uint32_t>(
            channel.Write(command.message.data(), size, waitObjects, nullptr, command.timeout));
    } catch (const Universal::UniversalError&) {
        Universal::LogInfo(L"%lserror sending msg: %ls", prefix, description);
        throw;
    } catch (const std::exception&) {
        Universal::LogInfo(L"%lserror sending msg: %ls", prefix, description);
        throw;
    }
    if (status == Transport::kTransfer_Done)
        return status;
    // Any status other than Done or TimedOut is logged as an abort, and every status is returned
    // to the caller unchanged.
    if (status == Transport::kTransfer_TimedOut)
        Universal::LogInfo(L"%lstimeout sending msg: %ls", prefix, description);
    else
        Universal::LogInfo(L"%lsaborted sending msg: %ls", prefix, description);
    return status;
}

std::uint32_t RunSendLoop(SendMessageQueue& queue, ChannelStreamInterface& channel,
                          const Transport::WaitObjectList& waitObjects, const wchar_t* logPrefix)
{
    try {
        // The command lives outside the loop and is reset after each send, so a sent message is
        // freed before the next wait.
        std::unique_ptr<SendMessageCommand> command;
        for (;;) {
            // A false return from WaitForCommand ends the loop with kTransfer_Aborted; the loop
            // otherwise ends only on a failed send or an exception.
            if (!queue.WaitForCommand(command, waitObjects))
                return Transport::kTransfer_Aborted;
            const std::uint32_t status = SendQueuedMessage(*command, channel, waitObjects, logPrefix);
            command.reset();
            if (status != Transport::kTransfer_Done)
                return status;
        }
    } catch (const std::exception& exception) {
        // Standard exceptions leave the loop as an internal error wrapping the original.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void SendEnableEvents(SendMessageQueue& queue, std::uint8_t enable)
{
    EnableEventsMessage message{};
    // Header size and message size are both sizeof(message), so the message has no payload.
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_Common, kCommonMessage_EnableEvents,
                                                     sizeof(message), sizeof(message));
    message.enable = enable;
    SubmitMessage(queue, message, Universal::FormatString(L"EnableEvents (%u)", static_cast<unsigned>(enable)));
}

void SendCommonError(SendMessageQueue& queue, std::uint32_t errorId, const CommonMessageHeader& commonHeader)
{
    // errorStringSize 0, with the offset at the end of the struct, means the reply carries no
    // text.
    CommonErrorMessageHeader message{};
    message.commonHeader =
        CommonMessageHeader::Make(kMessageClass_Common, kCommonMessage_Error, sizeof(message), sizeof(message));
    message.errorId = errorId;
    message.sourceClass = commonHeader.messageClass;
    message.sourceType = commonHeader.messageType;
    message.errorStringSize = 0;
    message.errorStringOffset = sizeof(message);
    // The description splits errorId into its top 8 bits and low 24 bits; 0x01000005 gives
    // "CommonError (error=1:5)".
    SubmitMessage(queue, message,
                  Universal::FormatString(L"CommonError (error=%u:%u)", static_cast<unsigned>(errorId >> 24),
                                          static_cast<unsigned>(errorId & 0xFFFFFFu)));
}

} // namespace Vrex
} // namespace Quon
