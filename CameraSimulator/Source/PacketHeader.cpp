/*
 * Converts the 16-byte packet header between wire bytes and fields, with multi-byte fields
 * little-endian. It also checks a parsed header in two stages: framing (magic and header length),
 * then whether the total length fits the packet type under the sender's alignment. Packet types
 * and error codes are mapped to readable text.
 */
#include "PacketHeader.h"

#include "LittleEndian.h"

namespace Quon {
namespace Simulator {

// Reads exactly 16 bytes, so the caller must have that many at `bytes`.
PacketHeader PacketHeader::Parse(const std::uint8_t* bytes)
{
    PacketHeader header;
    header.magic = LittleEndian::ReadU32(bytes);
    header.packetType = bytes[4];
    header.headerLength = bytes[5];
    header.channelNumber = bytes[6];
    header.subChannelNumber = bytes[7];
    header.payloadLength = LittleEndian::ReadU16(bytes + 8);
    header.paddingLength = bytes[10];
    header.sequenceNumber = bytes[11];
    header.reserved = LittleEndian::ReadU32(bytes + 12);
    return header;
}

void PacketHeader::Pack(std::uint8_t* bytes) const
{
    LittleEndian::WriteU32(bytes, magic);
    bytes[4] = packetType;
    bytes[5] = headerLength;
    bytes[6] = channelNumber;
    bytes[7] = subChannelNumber;
    LittleEndian::WriteU16(bytes + 8, payloadLength);
    bytes[10] = paddingLength;
    bytes[11] = sequenceNumber;
    LittleEndian::WriteU32(bytes + 12, reserved);
}

bool PacketHeader::HasValidFraming() const
{
    // A header length passes when it is at least the fixed header size and a multiple of 8. For
    // example, 16 and 24 pass, while 20 fails.
    return magic == kPacketMagic && headerLength >= kPacketHeaderSize && headerLength % 8 == 0;
}

bool PacketHeader::HasValidLengthForType(std::uint8_t alignmentShift) const
{
    const std::size_t length = PacketLength();
    switch (packetType) {
    case kPacketType_OpenRequest:
    case kPacketType_CloseRequest:
    case kPacketType_OpenReply:
    case kPacketType_CloseReply:
    case kPacketType_ErrorReply:
        // Control packets must be exactly the fixed size, whatever the alignment.
        return length == kFixedPacketSize;
    case kPacketType_PingRequest:
    case kPacketType_PingReply: {
        // Padded to the sender's alignment like any other packet.
        const std::size_t mask = (std::size_t(1) << alignmentShift) - 1;
        // The ping size rounded up to a multiple of 2^alignmentShift. A 24-byte size under shift 5
        // gives (24 + 31) & ~31 = 32, while shift 0 requires the unpadded size.
        return length == ((kPingPacketSize + mask) & ~mask);
    }
    case kPacketType_Data:
    case kPacketType_Null:
        // Data and Null packets only need room for the header and must not exceed kMaxPacketSize;
        // their alignment is not checked here.
        return length >= kPacketHeaderSize && length <= kMaxPacketSize;
    default:
        return false;
    }
}

// Lists the same nine types as TypeName and HasValidLengthForType, so a new type has to be added
// to all three switches.
bool PacketHeader::IsKnownType(std::uint8_t packetType)
{
    switch (packetType) {
    case kPacketType_OpenRequest:
    case kPacketType_CloseRequest:
    case kPacketType_Data:
    case kPacketType_PingRequest:
    case kPacketType_Null:
    case kPacketType_OpenReply:
    case kPacketType_CloseReply:
    case kPacketType_PingReply:
    case kPacketType_ErrorReply:
        return true;
    default:
        return false;
    }
}

// Always returns a static string, never null; any value without a case gives "Unknown".
const char* PacketHeader::TypeName(std::uint8_t packetType)
{
    switch (packetType) {
    case kPacketType_OpenRequest: return "OpenRequest";
    case kPacketType_CloseRequest: return "CloseRequest";
    case kPacketType_Data: return "Data";
    case kPacketType_PingRequest: return "PingRequest";
    case kPacketType_Null: return "Null";
    case kPacketType_OpenReply: return "OpenReply";
    case kPacketType_CloseReply: return "CloseReply";
    case kPacketType_PingReply: return "PingReply";
    case kPacketType_ErrorReply: return "ErrorReply";
    default: return "Unknown";
    }
}

// Every code without a case, custom ones included, shares one text.
const char* PacketHeader::ErrorCodeText(std::uint8_t code)
{
    switch (code) {
    case kErrorCode_InvalidHeader: return "Invalid packet header.";
    case kErrorCode_UnsupportedType: return "Unsupported packet type.";
    case kErrorCode_InvalidTypeForState: return "Invalid packet type for current channel state.";
    case kErrorCode_UnsupportedChannel: return "Unsupported channel/sub-channel.";
    case kErrorCode_ChannelNotOpen: return "Channel/sub-channel not open.";
    case kErrorCode_InvalidAlignment: return "Invalid packet alignment.";
    case kErrorCode_NonSequential: return "Non-sequential sequence number.";
    case kErrorCode_InvalidPayload: return "Invalid packet payload.";
    default: return "Undefined/Custom.";
    }
}

} // namespace Simulator
} // namespace Quon
