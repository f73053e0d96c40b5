#pragma once
// The 16-byte header that starts every packet of the camera protocol, in its wire layout
// (little-endian, as the host), with the packet types, the ErrorReply codes and the sizes that
// the packet layer and the channels share.

#include <cstdint>

namespace Quon {
namespace Vrex {

constexpr std::uint32_t kPacketMagic = 0xDDCCBBAAu;
constexpr std::uint32_t kPacketHeaderSize = 16;
// Every packet buffer: the largest packet a header can describe (255 + 65535 + 255) fits.
constexpr std::uint32_t kPacketBufferSize = 0x10200;
// Size of OpenRequest, OpenReply, CloseRequest, CloseReply and ErrorReply packets.
constexpr std::uint32_t kControlPacketSize = 256;
constexpr std::uint32_t kPingPacketSize = 24;

enum EnumPacketType : std::uint8_t {
    kPacket_OpenRequest = 0,
    kPacket_CloseRequest = 1,
    kPacket_Data = 2,
    kPacket_PingRequest = 3,
    kPacket_Null = 4,
    kPacket_OpenReply = 0x80,
    kPacket_CloseReply = 0x81,
    kPacket_PingReply = 0x83,
    kPacket_ErrorReply = 0xFF,
};

enum EnumErrorReplyCode : std::uint8_t {
    kErrorReply_InvalidHeader = 1,
    kErrorReply_UnsupportedType = 2,
    kErrorReply_InvalidTypeForState = 3,
    kErrorReply_UnsupportedChannel = 4,
    kErrorReply_ChannelNotOpen = 5,
    kErrorReply_InvalidAlignment = 6,
    kErrorReply_NonSequential = 7,
    kErrorReply_InvalidPayload = 8,
};

#pragma pack(push, 1)
struct CommonPacketHeader {
    std::uint32_t magic;
    std::uint8_t packetType;
    std::uint8_t headerLength;
    std::uint8_t channelNumber;
    std::uint8_t subChannelNumber;
    std::uint16_t payloadLength;
    std::uint8_t paddingLength;
    std::uint8_t sequenceNumber;
    std::uint8_t reserved[4];

    // A header as the host sends it: magic, 16-byte header, sequence number and reserved 0.
    static CommonPacketHeader Make(std::uint8_t type, std::uint8_t channel, std::uint8_t subChannel,
                                   std::uint16_t payloadLength, std::uint8_t paddingLength)
    {
        return CommonPacketHeader{kPacketMagic, type, kPacketHeaderSize, channel, subChannel, payloadLength,
                                  paddingLength, 0, {0, 0, 0, 0}};
    }

    // Header, payload and padding: the packet's length on the wire.
    std::uint32_t PacketLength() const
    {
        return std::uint32_t{headerLength} + payloadLength + paddingLength;
    }
};
#pragma pack(pop)

static_assert(sizeof(CommonPacketHeader) == kPacketHeaderSize, "the wire header is 16 bytes");

} // namespace Vrex
} // namespace Quon
