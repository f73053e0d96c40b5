/*
 * Builds the host's data-transfer messages of class 0x02 on top of Message, and reads the camera's
 * DataBegin, DataBlock and DataError. Each reader checks the header size, checks the size field
 * against the real length, and checks that the variable part lies inside the message.
 * ReceiveObjectUntilEnd drives one whole download through HostMessenger. It reads every
 * sub-channel of the channel with ReadAny, sets aside messages of other classes, sends
 * DataBeginAck once a valid begin arrives, and gathers blocks until DataEnd. ReceiveObject then
 * adds the DataEndAck. Failures are reported with gtest's ADD_FAILURE, so these helpers must run
 * inside a test.
 */
#include "HostTransfers.h"

#include "HostMessages.h"

#include <gtest/gtest.h>

namespace SimulatorTests {

namespace {

// The data id sits right after the 16-byte common header, at byte 16. With a 24-byte header the
// last four header bytes stay zero.
Bytes WithDataId(std::uint8_t messageType, std::uint16_t size, std::uint32_t dataId)
{
    Bytes bytes = Message(0x02, messageType, size);
    Put32(bytes, 16, dataId);
    return bytes;
}

// Does no bounds check itself; every caller first checks that offset plus size lies within the
// message.
std::string TextAt(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    return std::string(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + size));
}

} // namespace

Bytes DataBeginAck(std::uint32_t dataId)
{
    return WithDataId(0x81, 24, dataId);
}

Bytes DataEndAck(std::uint32_t dataId)
{
    return WithDataId(0x82, 24, dataId);
}

Bytes DataAbort(std::uint32_t dataId)
{
    return WithDataId(0x03, 24, dataId);
}

Bytes DataError(std::uint32_t errorId, std::uint8_t causeClass, std::uint8_t causeType, std::uint32_t dataId,
                const std::string& text)
{
    // The text follows the 32-byte header. Its length at 24 and its offset at 26 let a parser find
    // it.
    Bytes bytes = Message(0x02, 0xFF, 32, Bytes(text.begin(), text.end()));
    Put32(bytes, 16, errorId);
    bytes[20] = causeClass;
    bytes[21] = causeType;
    Put16(bytes, 24, std::uint16_t(text.size()));
    Put16(bytes, 26, 32);
    Put32(bytes, 28, dataId);
    return bytes;
}

Bytes DataBegin(std::uint32_t dataId, std::uint32_t dataType, std::uint64_t maxSize, const std::string& name)
{
    Bytes bytes = Message(0x02, 0x01, 56, Bytes(name.begin(), name.end()));
    Put32(bytes, 20, dataId);
    Put32(bytes, 24, dataType);
    Put64(bytes, 32, maxSize);
    Put32(bytes, 40, 0x1000000);
    Put32(bytes, 44, 0xFFFFFFFF);
    Put16(bytes, 48, std::uint16_t(name.size()));
    Put16(bytes, 50, 56);
    return bytes;
}

Bytes DataBlock(std::uint32_t dataId, const Bytes& data)
{
    // The block size at 32 equals the length of the bytes carried, and byte 28 holds all bits set,
    // as in the camera's own blocks.
    Bytes bytes = Message(0x02, 0x04, 36, data);
    Put32(bytes, 16, dataId);
    Put32(bytes, 28, 0xFFFFFFFF);
    Put32(bytes, 32, std::uint32_t(data.size()));
    return bytes;
}

Bytes DataEnd(std::uint32_t dataId, std::uint64_t size)
{
    // DataEnd carries the total size at 24, after the data id and four zero bytes: 32 bytes and no
    // payload.
    Bytes bytes = WithDataId(0x02, 32, dataId);
    Put64(bytes, 24, size);
    return bytes;
}

Bytes DataSeek(std::uint32_t dataId, std::uint64_t offset)
{
    Bytes bytes = WithDataId(0x05, 32, dataId);
    Put64(bytes, 24, offset);
    return bytes;
}

bool IsMessage(const Bytes& message, std::uint8_t messageClass, std::uint8_t messageType)
{
    // Needs only the 16 header bytes and compares only the class at 4 and the type at 5. The magic
    // and the size field are not checked.
    return message.size() >= 16 && message[4] == messageClass && message[5] == messageType;
}

std::optional<BeginFields> ParseDataBegin(const Bytes& m)
{
    // Rejects a message whose size field at 8 differs from its real length. The name's offset at
    // 50 plus its length at 48 must also end inside the message. Example: in the golden begin the
    // name has 13 bytes at 56, and 56 + 13 = 69, exactly the message size.
    if (!IsMessage(m, 0x02, 0x01) || Get16(m, 6) != 56 || Get64(m, 8) != m.size() ||
        std::size_t(Get16(m, 50)) + Get16(m, 48) > m.size())
        return std::nullopt;
    return BeginFields{Get32(m, 20), Get32(m, 24), Get64(m, 32), Get32(m, 40), Get32(m, 44),
                       TextAt(m, Get16(m, 50), Get16(m, 48))};
}

std::optional<BlockFields> ParseDataBlock(const Bytes& m)
{
    // The block size is widened to 64 bits before 36 is added, so a huge claim cannot wrap around.
    // Only the first blockSize bytes after the header are taken.
    if (!IsMessage(m, 0x02, 0x04) || Get16(m, 6) != 36 || Get64(m, 8) != m.size() ||
        36 + std::uint64_t(Get32(m, 32)) > m.size())
        return std::nullopt;
    return BlockFields{Get32(m, 16), Get32(m, 32), Bytes(m.begin() + 36, m.begin() + 36 + Get32(m, 32))};
}

std::optional<DataErrorFields> ParseDataError(const Bytes& m)
{
    // Same checks as ParseDataBegin, using the text length at 24 and the text offset at 26.
    if (!IsMessage(m, 0x02, 0xFF) || Get16(m, 6) != 32 || Get64(m, 8) != m.size() ||
        std::size_t(Get16(m, 26)) + Get16(m, 24) > m.size())
        return std::nullopt;
    return DataErrorFields{Get32(m, 16), m[20], m[21], Get32(m, 28), TextAt(m, Get16(m, 26), Get16(m, 24))};
}

std::optional<ReceivedObject> ReceiveObject(HostMessenger& host, std::uint8_t channel, std::uint8_t ackSubChannel,
                                            std::optional<std::uint32_t> leftoverDataId,
                                            std::chrono::milliseconds timeout)
{
    auto object = ReceiveObjectUntilEnd(host, channel, ackSubChannel, leftoverDataId, timeout);
    // The DataEndAck is sent only for a transfer that ended in a valid DataEnd. After a failure
    // the camera gets no acknowledgement.
    if (object)
        host.Send(channel, ackSubChannel, DataEndAck(object->begin.dataId));
    return object;
}

std::optional<ReceivedObject> ReceiveObjectUntilEnd(HostMessenger& host, std::uint8_t channel,
                                                    std::uint8_t ackSubChannel,
                                                    std::optional<std::uint32_t> leftoverDataId,
                                                    std::chrono::milliseconds timeout)
{
    ReceivedObject object;
    // Reads the next data-transfer message, setting the others aside.
    const auto next = [&](std::uint8_t& subChannel) {
        for (;;) {
            Bytes message = host.ReadAny(channel, subChannel, timeout);
            if (message.empty() || message[4] == 0x02)
                return message;
            object.others.push_back(std::move(message));
        }
    };
    std::uint8_t subChannel = 0;
    Bytes first = next(subChannel);
    // Compares the word at byte 16, where block, end and abort messages carry the data id. A
    // DataBegin is never skipped, even one for the leftover id, because the type is checked first.
    while (leftoverDataId && !IsMessage(first, 0x02, 0x01) && Get32(first, 16) == *leftoverDataId) {
        object.others.push_back(std::move(first));
        first = next(subChannel);
    }
    // A timeout yields an empty message, which ParseDataBegin rejects, so silence and a wrong
    // first message both end here.
    const auto begin = ParseDataBegin(first);
    if (!begin) {
        ADD_FAILURE() << "no DataBegin on channel " << int(channel);
        return std::nullopt;
    }
    object.begin = *begin;
    object.subChannel = subChannel;
    // The acknowledgement goes on ackSubChannel, whatever sub-channel the begin came on.
    host.Send(channel, ackSubChannel, DataBeginAck(begin->dataId));
    for (;;) {
        const Bytes message = next(subChannel);
        if (IsMessage(message, 0x02, 0x02)) {
            // The end must name the begin's id and the count of bytes gathered. Example: blocks of
            // 1000, 1000 and 500 need a DataEnd of 2500.
            if (Get32(message, 16) != begin->dataId || Get64(message, 24) != object.bytes.size()) {
                ADD_FAILURE() << "DataEnd for data id " << Get32(message, 16) << " of " << Get64(message, 24)
                              << " bytes; " << object.bytes.size() << " arrived";
                return std::nullopt;
            }
            // A DataEnd on a different sub-channel is reported, but the object is still returned.
            if (subChannel != object.subChannel)
                ADD_FAILURE() << "DataEnd on another sub-channel than its DataBegin";
            return object;
        }
        const auto block = ParseDataBlock(message);
        // Stops at a block that cannot be parsed, has another id, or would go past maxSize. A
        // timeout also ends here, as an empty message.
        if (!block || block->dataId != begin->dataId ||
            object.bytes.size() + block->bytes.size() > begin->maxSize) {
            ADD_FAILURE() << "not a block of data id " << begin->dataId << " within " << begin->maxSize
                          << " bytes: " << message.size() << " bytes of class " << int(message.empty() ? 0 : message[4])
                          << " type " << int(message.empty() ? 0 : message[5]);
            return std::nullopt;
        }
        object.blockSubChannels.insert(subChannel);
        // Records the size the block claims at 32. ParseDataBlock has already taken exactly that
        // many bytes.
        object.blockSizes.push_back(block->blockSize);
        object.bytes.insert(object.bytes.end(), block->bytes.begin(), block->bytes.end());
    }
}

} // namespace SimulatorTests
