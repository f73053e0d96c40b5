/*
 * Builds the fixed data-transfer messages that go out and reads the fixed and text-carrying
 * messages that come in. Each builder fills the common header through CommonMessageHeader::Make
 * with the data-transfer class, a message type, the header size and a whole-message size, where
 * the last also counts any trailing bytes. The readers first check the announced size against the
 * limit from MaxDataChannelMessageSize, read the header, and then consume every byte left in the
 * message, so the stream always stays aligned on the next message.
 */
#include "VrexDataTransferMessages.h"

#include "QuonUniversalError.h"
#include "VrexMessage.h"

#include <algorithm>
#include <cstring>

namespace Quon {
namespace Vrex {

// Builders ----------------------------------------------------------------------------------------

DataIdMessage MakeDataIdMessage(std::uint8_t messageType, std::uint32_t dataId)
{
    DataIdMessage message{};
    // A fixed message carries nothing after its header, so header size and message size are both
    // sizeof(message).
    message.commonHeader =
        CommonMessageHeader::Make(kMessageClass_DataTransfer, messageType, sizeof(message), sizeof(message));
    message.dataId = dataId;
    return message;
}

DataErrorMessageHeader MakeDataErrorMessage(std::uint32_t errorId, const CommonMessageHeader& causingHeader,
                                            std::uint32_t dataId)
{
    DataErrorMessageHeader message{};
    message.commonHeader =
        CommonMessageHeader::Make(kMessageClass_DataTransfer, kDataTransfer_Error, sizeof(message), sizeof(message));
    message.errorId = errorId;
    // The error names the class and type of the message that caused it, copied from that message's
    // header.
    message.sourceClass = causingHeader.messageClass;
    message.sourceType = causingHeader.messageType;
    // The error text would start right after the header; errorStringSize stays zero from the
    // value-initialisation, so no text is sent.
    message.errorStringOffset = sizeof(message);
    message.dataId = dataId;
    return message;
}

Universal::FormatString DescribeDataError(std::uint32_t errorId)
{
    // Splits the id into its top 8 bits and its low 24 bits, so 0x01000005 prints as "DataError
    // (error=1:5)".
    return Universal::FormatString(L"DataError (error=%u:%u)", static_cast<unsigned>(errorId >> 24),
                                   static_cast<unsigned>(errorId & 0xFFFFFFu));
}

std::vector<std::uint8_t> BuildDataBegin(const DataBeginMessageHeader& fields, const char* detail,
                                         std::uint16_t detailSize)
{
    DataBeginMessageHeader header = fields;
    // The widened sum keeps the message size exact; with detailSize 10 the message is
    // sizeof(header) + 10 bytes and the detail starts at offset sizeof(header).
    header.commonHeader = CommonMessageHeader::Make(kMessageClass_DataTransfer, kDataTransfer_Begin, sizeof(header),
                                                    sizeof(header) + std::uint64_t{detailSize});
    header.detailStringSize = detailSize;
    header.detailStringOffset = sizeof(header);
    std::vector<std::uint8_t> message(sizeof(header) + detailSize);
    std::memcpy(message.data(), &header, sizeof(header));
    // The check keeps a zero-length copy from a possibly null detail pointer.
    if (detailSize > 0)
        std::memcpy(message.data() + sizeof(header), detail, detailSize);
    return message;
}

DataEndMessage MakeDataEndMessage(std::uint32_t dataId, std::uint64_t endSize)
{
    DataEndMessage message{};
    message.commonHeader =
        CommonMessageHeader::Make(kMessageClass_DataTransfer, kDataTransfer_End, sizeof(message), sizeof(message));
    message.dataId = dataId;
    message.endSize = endSize;
    return message;
}

DataBlockMessageHeader MakeDataBlockHeader(std::uint32_t dataId, std::uint32_t blockSize)
{
    DataBlockMessageHeader header{};
    header.commonHeader = CommonMessageHeader::Make(kMessageClass_DataTransfer, kDataTransfer_Block, sizeof(header),
                                                    sizeof(header) + std::uint64_t{blockSize});
    header.dataId = dataId;
    header.senderValue = 0xFFFFFFFFu;
    header.blockSize = blockSize;
    return header;
}

// Readers -----------------------------------------------------------------------------------------

std::uint64_t MaxDataChannelMessageSize(std::uint64_t announcedSize)
{
    // The largest header that a 16-bit messageHeaderSize can describe.
    const std::uint64_t largestHeader = 0xFFFF;
    // With announcedSize 0 the limit is kMaxControlMessageSize + 0xFFFF; a larger announced object
    // raises the limit to its size plus the same header allowance.
    return std::max<std::uint64_t>(announcedSize, kMaxControlMessageSize) + largestHeader;
}

bool ReadFixedMessage(void* message, std::uint32_t size, const CommonMessageHeader& commonHeader,
                      const wchar_t* prefix, ChannelStreamInterface& stream,
                      const Transport::WaitObjectList& waitObjects)
{
    // Throws through CheckMessageSizeLimit when the announced size exceeds the control limit,
    // before anything is read.
    CheckMessageSizeLimit(commonHeader, MaxDataChannelMessageSize(0), prefix);
    if (ReadMessageHeader(message, size, size, commonHeader, stream, waitObjects) != Transport::kTransfer_Done)
        return false;
    // Skips whatever the sender appended after the part this side knows, so the next read starts
    // on a message boundary.
    return DiscardMessageBytes(commonHeader.ReceivedMessageSize() - commonHeader.messageHeaderSize, stream,
                               waitObjects) == Transport::kTransfer_Done;
}

bool ReadMessageText(std::uint16_t textSize, const CommonMessageHeader& receivedHeader, const wchar_t* prefix,
                     const wchar_t* context, const wchar_t* sizeField, std::vector<char>& text,
                     ChannelStreamInterface& stream, const Transport::WaitObjectList& waitObjects)
{
    CheckMessageSizeLimit(receivedHeader, MaxDataChannelMessageSize(0), prefix);
    const std::uint32_t remaining = receivedHeader.ReceivedMessageSize() - receivedHeader.messageHeaderSize;
    // The text must fit in what follows the header; a larger claimed size throws an invalid-data
    // error naming the size field.
    if (textSize > remaining) {
        const Universal::FormatString contextText(L"%ls%ls", prefix, context);
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, contextText.GetString()),
                                          L"%ls (%u) is too large.", sizeField, static_cast<unsigned>(textSize));
    }
    // One extra zero byte keeps the text terminated for callers that print it as a C string, even
    // when textSize is 0.
    text.assign(std::size_t{textSize} + 1, '\0');
    const auto status =
        static_cast<std::uint32_t>(stream.Read(text.data(), textSize, waitObjects, nullptr, Transport::kNoTimeout));
    if (status != Transport::kTransfer_Done)
        return false;
    // Bytes after the text are drained; textSize <= remaining was checked, so the difference
    // cannot wrap.
    return DiscardMessageBytes(remaining - textSize, stream, waitObjects) == Transport::kTransfer_Done;
}

} // namespace Vrex
} // namespace Quon
