/*
 * Builds the data-transfer messages field by field at fixed byte offsets through MessageWriter,
 * except the block head, which packs a MessageHeader straight into a fixed array. It also reads
 * the host's messages back from the same offsets. Builders that carry a string clamp it to its
 * 16-bit size field and point its offset field at the end of the fixed header, where the bytes are
 * appended. Parsers check the header size, and the string's span against messageSize, before
 * reading.
 */
#include "DataTransferMessages.h"

#include "LittleEndian.h"
#include "MessageWriter.h"

#include <algorithm>

namespace Quon {
namespace Simulator {
namespace DataTransferMessages {

namespace {

// Shared by Abort and the two acknowledgements, whose only field is the data id at offset 16;
// `size` is the whole message length given to MessageWriter.
std::vector<std::uint8_t> WithDataId(std::uint8_t type, std::uint16_t size, std::uint32_t dataId)
{
    MessageWriter writer(kMessageClass_DataTransfer, type, size);
    writer.PutU32(16, dataId);
    return writer.Finish();
}

} // namespace

std::vector<std::uint8_t> Begin(const BeginFields& fields)
{
    // The fixed part is 56 bytes and the name follows it, so the offset field written at 50 is 56.
    MessageWriter writer(kMessageClass_DataTransfer, kDataBegin, kDataBeginHeaderSize);
    writer.PutU32(20, fields.dataId);
    writer.PutU32(24, fields.dataType);
    // The 64-bit size goes out as two u32 writes, low half at 32 and high half at 36; e.g.
    // 0x100000010 writes 0x10 and then 1, which ParseBegin reads back as one u64.
    writer.PutU32(32, std::uint32_t(fields.maxSize));
    writer.PutU32(36, std::uint32_t(fields.maxSize >> 32));
    writer.PutU32(40, fields.valueAfterSize);
    writer.PutU32(44, fields.senderValue);
    // The string's size field is 16 bits wide.
    const std::size_t length = std::min<std::size_t>(fields.name.size(), 0xFFFF);
    writer.PutU16(48, std::uint16_t(length));
    writer.PutU16(50, kDataBeginHeaderSize);
    // Only the clamped length is appended, so a name longer than 65535 bytes is cut and the size
    // field still matches the bytes sent.
    writer.Append(fields.name.data(), length);
    return writer.Finish();
}

// Returns only the head, so the caller can send the object bytes as separate buffers behind it.
// messageSize counts the head plus bytesInMessage, while the block size at 32 is written on its
// own, so the two can be made to disagree; bytes 20 to 27 stay zero.
std::array<std::uint8_t, kDataBlockHeaderSize> BlockHead(std::uint32_t dataId, std::uint32_t blockSize,
                                                         std::uint64_t bytesInMessage)
{
    std::array<std::uint8_t, kDataBlockHeaderSize> head = {};
    MessageHeader header;
    header.messageClass = kMessageClass_DataTransfer;
    header.messageType = kDataBlock;
    header.headerSize = kDataBlockHeaderSize;
    header.messageSize = kDataBlockHeaderSize + bytesInMessage;
    header.Pack(head.data());
    LittleEndian::WriteU32(head.data() + 16, dataId);
    LittleEndian::WriteU32(head.data() + 28, kUnusedValue);
    LittleEndian::WriteU32(head.data() + 32, blockSize);
    return head;
}

std::vector<std::uint8_t> End(std::uint32_t dataId, std::uint64_t size)
{
    MessageWriter writer(kMessageClass_DataTransfer, kDataEnd, kDataEndSize);
    writer.PutU32(16, dataId);
    // Split like the size in Begin, low half at 24 and high half at 28, so ParseSizeField reads it
    // back whole.
    writer.PutU32(24, std::uint32_t(size));
    writer.PutU32(28, std::uint32_t(size >> 32));
    return writer.Finish();
}

std::vector<std::uint8_t> Abort(std::uint32_t dataId)
{
    return WithDataId(kDataAbort, kDataAbortSize, dataId);
}

std::vector<std::uint8_t> BeginAck(std::uint32_t dataId)
{
    return WithDataId(kDataBeginAck, kAckSize, dataId);
}

std::vector<std::uint8_t> EndAck(std::uint32_t dataId)
{
    return WithDataId(kDataEndAck, kAckSize, dataId);
}

std::vector<std::uint8_t> Error(const ErrorFields& fields)
{
    MessageWriter writer(kMessageClass_DataTransfer, kDataError, kDataErrorHeaderSize);
    writer.PutU32(16, fields.errorId);
    writer.PutU8(20, fields.causeClass);
    writer.PutU8(21, fields.causeType);
    // Same 16-bit clamp as the name in Begin.
    const std::size_t length = std::min<std::size_t>(fields.text.size(), 0xFFFF);
    writer.PutU16(24, std::uint16_t(length));
    writer.PutU16(26, kDataErrorHeaderSize);
    writer.PutU32(28, fields.dataId);
    writer.Append(fields.text.data(), length);
    return writer.Finish();
}

std::optional<BeginFields> ParseBegin(const MessageHeader& header, const std::uint8_t* message)
{
    if (header.headerSize < kDataBeginHeaderSize)
        return std::nullopt;
    // Size and offset come from the message itself; the check below keeps the string inside
    // messageSize, e.g. a 10-byte name at offset 56 needs a messageSize of at least 66.
    const std::size_t nameSize = LittleEndian::ReadU16(message + 48);
    const std::size_t nameOffset = LittleEndian::ReadU16(message + 50);
    if (nameOffset + nameSize > header.messageSize)
        return std::nullopt;
    BeginFields fields;
    fields.dataId = LittleEndian::ReadU32(message + 20);
    fields.dataType = LittleEndian::ReadU32(message + 24);
    fields.maxSize = LittleEndian::ReadU64(message + 32);
    fields.valueAfterSize = LittleEndian::ReadU32(message + 40);
    fields.senderValue = LittleEndian::ReadU32(message + 44);
    // Copied exactly, terminating zero included; stripping it is left to the caller.
    fields.name.assign(reinterpret_cast<const char*>(message + nameOffset), nameSize);
    return fields;
}

std::optional<ErrorFields> ParseError(const MessageHeader& header, const std::uint8_t* message)
{
    if (header.headerSize < kDataErrorHeaderSize)
        return std::nullopt;
    const std::size_t textSize = LittleEndian::ReadU16(message + 24);
    const std::size_t textOffset = LittleEndian::ReadU16(message + 26);
    if (textOffset + textSize > header.messageSize)
        return std::nullopt;
    ErrorFields fields;
    fields.errorId = LittleEndian::ReadU32(message + 16);
    fields.causeClass = message[20];
    fields.causeType = message[21];
    fields.dataId = LittleEndian::ReadU32(message + 28);
    fields.text.assign(reinterpret_cast<const char*>(message + textOffset), textSize);
    return fields;
}

std::optional<std::uint32_t> ParseDataId(const MessageHeader& header, const std::uint8_t* message,
                                         std::uint16_t minimumHeaderSize)
{
    // Each message type has its own fixed size, so the caller chooses the minimum.
    if (header.headerSize < minimumHeaderSize)
        return std::nullopt;
    return LittleEndian::ReadU32(message + 16);
}

// No length check here; the receiver calls ParseDataId with a minimum of 32 first, which covers
// offsets 24 to 31.
std::uint64_t ParseSizeField(const std::uint8_t* message)
{
    return LittleEndian::ReadU64(message + 24);
}

} // namespace DataTransferMessages
} // namespace Simulator
} // namespace Quon
