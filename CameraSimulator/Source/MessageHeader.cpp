/*
 * Reads and writes the 16-byte common message header in little-endian order, with magic at offset
 * 0, class at 4, type at 5, header size at 6 and message size at 8. Parse does no checking;
 * MessageAssembler checks the sizes.
 */
#include "MessageHeader.h"

#include "LittleEndian.h"

namespace Quon {
namespace Simulator {

MessageHeader MessageHeader::Parse(const std::uint8_t* bytes)
{
    MessageHeader header;
    header.magic = LittleEndian::ReadU32(bytes);
    header.messageClass = bytes[4];
    header.messageType = bytes[5];
    header.headerSize = LittleEndian::ReadU16(bytes + 6);
    header.messageSize = LittleEndian::ReadU64(bytes + 8);
    return header;
}

void MessageHeader::Pack(std::uint8_t* bytes) const
{
    LittleEndian::WriteU32(bytes, magic);
    bytes[4] = messageClass;
    bytes[5] = messageType;
    LittleEndian::WriteU16(bytes + 6, headerSize);
    LittleEndian::WriteU64(bytes + 8, messageSize);
}

} // namespace Simulator
} // namespace Quon
