#pragma once
// The 16-byte header that starts every packet on the camera's wire, with the packet types and
// their fixed sizes. The simulator packs and parses it itself, byte by byte, so its reading of
// the layout is independent of the host library's. A plain value: no ownership.

#include <cstddef>
#include <cstdint>

namespace Quon {
namespace Simulator {

enum EnumPacketType : std::uint8_t {
    kPacketType_OpenRequest = 0,
    kPacketType_CloseRequest = 1,
    kPacketType_Data = 2,
    kPacketType_PingRequest = 3,
    kPacketType_Null = 4,
    kPacketType_OpenReply = 0x80,
    kPacketType_CloseReply = 0x81,
    kPacketType_PingReply = 0x83,
    kPacketType_ErrorReply = 0xFF,
};

enum EnumErrorCode : std::uint8_t {
    kErrorCode_InvalidHeader = 1,
    kErrorCode_UnsupportedType = 2,
    kErrorCode_InvalidTypeForState = 3,
    kErrorCode_UnsupportedChannel = 4,
    kErrorCode_ChannelNotOpen = 5,
    kErrorCode_InvalidAlignment = 6,
    kErrorCode_NonSequential = 7,
    kErrorCode_InvalidPayload = 8,
};

constexpr std::uint32_t kPacketMagic = 0xDDCCBBAA;
constexpr std::size_t kPacketHeaderSize = 16;
// OpenRequest/Reply, CloseRequest/Reply and ErrorReply are always this long.
constexpr std::size_t kFixedPacketSize = 256;
// PingRequest and PingReply are this long, before padding to an alignment above 8 bytes.
constexpr std::size_t kPingPacketSize = 24;
// Every packet the header can describe (255 + 65535 + 255 bytes) fits in this many bytes.
constexpr std::size_t kMaxPacketSize = 0x10200;

struct PacketHeader {
    std::uint32_t magic = kPacketMagic;
    std::uint8_t packetType = 0;
    std::uint8_t headerLength = kPacketHeaderSize;
    std::uint8_t channelNumber = 0;
    std::uint8_t subChannelNumber = 0;
    std::uint16_t payloadLength = 0;
    std::uint8_t paddingLength = 0;
    std::uint8_t sequenceNumber = 0;
    std::uint32_t reserved = 0;

    // Reads the 16 bytes at `bytes` (all fields little-endian).
    static PacketHeader Parse(const std::uint8_t* bytes);
    // Writes the 16 header bytes to `bytes`.
    void Pack(std::uint8_t* bytes) const;

    // Header, payload and padding: the packet's length on the wire.
    std::size_t PacketLength() const { return std::size_t(headerLength) + payloadLength + paddingLength; }
    // Magic right and header length at least 16 and a multiple of 8. Without this the stream
    // cannot be cut into packets any more.
    bool HasValidFraming() const;
    // Whether PacketLength suits the packet type, for a sender that pads its packets to
    // 2^alignmentShift bytes; false for an unknown type too.
    bool HasValidLengthForType(std::uint8_t alignmentShift) const;

    // One number per channel and sub-channel, for maps.
    static std::uint16_t ChannelKey(std::uint8_t channel, std::uint8_t subChannel)
    {
        return std::uint16_t((channel << 8) | subChannel);
    }
    static bool IsKnownType(std::uint8_t packetType);
    // The type's name as log lines print it ("Unknown" for others).
    static const char* TypeName(std::uint8_t packetType);
    // The text of an ErrorReply code ("Undefined/Custom." for others).
    static const char* ErrorCodeText(std::uint8_t code);
};

} // namespace Simulator
} // namespace Quon
