/*
 * Builds the camera's outgoing packets. Control packets come from FixedPacketWith, which
 * zero-fills a kFixedPacketSize array and sets the padding so that header, payload and padding add
 * up to that size. PingRequest, and the callers of PaddedHeader, instead pad up to a power-of-two
 * alignment. Payload fields are little-endian at the ControlPayloadLayout offsets.
 */
#include "PacketBuilder.h"

#include "ControlPayloadLayout.h"
#include "LittleEndian.h"
#include "SimulatorConfig.h"

namespace Quon {
namespace Simulator {

namespace {

constexpr std::uint8_t kChannelProtocolVersion = 1;
// One byte of error code, then the sequence number of the packet being answered.
constexpr std::uint16_t kErrorReplyPayloadLength = 2;
constexpr std::uint16_t kPingPayloadLength = 8;

PacketBuilder::FixedPacket FixedPacketWith(std::uint8_t packetType, std::uint8_t channel,
                                           std::uint8_t subChannel, std::uint16_t payloadLength)
{
    PacketBuilder::FixedPacket packet = {};
    PacketHeader header;
    header.packetType = packetType;
    header.channelNumber = channel;
    header.subChannelNumber = subChannel;
    header.payloadLength = payloadLength;
    // Padding fills whatever the header and payload leave of the fixed packet. For example, with a
    // 16-byte header a payload of 0 leaves 240 bytes of padding.
    header.paddingLength = std::uint8_t(kFixedPacketSize - kPacketHeaderSize - payloadLength);
    header.Pack(packet.data());
    return packet;
}

} // namespace

PacketBuilder::FixedPacket PacketBuilder::OpenReply(std::uint8_t channel, std::uint8_t subChannel,
                                                    const SimulatorConfig& config, std::uint8_t status)
{
    namespace Layout = ControlPayloadLayout;
    FixedPacket packet = FixedPacketWith(kPacketType_OpenReply, channel, subChannel, Layout::kLength);
    std::uint8_t* payload = packet.data() + kPacketHeaderSize;
    // Only bit 0 of the flags is ever set, and it mirrors the configured debug mode.
    LittleEndian::WriteU32(payload + Layout::kFlags, config.debug ? 1u : 0u);
    LittleEndian::WriteU16(payload + Layout::kMaxPayload, config.maxPayload);
    payload[Layout::kVersion] = kChannelProtocolVersion;
    payload[Layout::kAlignment] = config.alignment;
    LittleEndian::WriteU32(payload + Layout::kTimeout, config.timeoutMs);
    payload[Layout::kReplyStatus] = status;
    return packet;
}

PacketBuilder::FixedPacket PacketBuilder::CloseRequest(std::uint8_t channel, std::uint8_t subChannel)
{
    return FixedPacketWith(kPacketType_CloseRequest, channel, subChannel, 0);
}

PacketBuilder::FixedPacket PacketBuilder::CloseReply(std::uint8_t channel, std::uint8_t subChannel)
{
    return FixedPacketWith(kPacketType_CloseReply, channel, subChannel, 0);
}

PacketBuilder::FixedPacket PacketBuilder::ErrorReply(std::uint8_t channel, std::uint8_t subChannel,
                                                     std::uint8_t code, std::uint8_t sequenceNumber)
{
    FixedPacket packet = FixedPacketWith(kPacketType_ErrorReply, channel, subChannel, kErrorReplyPayloadLength);
    packet[kPacketHeaderSize] = code;
    packet[kPacketHeaderSize + 1] = sequenceNumber;
    return packet;
}

std::vector<std::uint8_t> PacketBuilder::PingRequest(std::uint8_t channel, std::uint8_t subChannel,
                                                     std::uint8_t pingId, std::uint8_t alignmentShift)
{
    const PacketHeader header =
        PaddedHeader(kPacketType_PingRequest, channel, subChannel, kPingPayloadLength, alignmentShift);
    // The whole packet is zero-filled, so the ping payload behind its first byte and all the
    // padding stay zero.
    std::vector<std::uint8_t> packet(header.PacketLength(), 0);
    header.Pack(packet.data());
    packet[kPacketHeaderSize] = pingId;
    return packet;
}

PacketHeader PacketBuilder::PaddedHeader(std::uint8_t packetType, std::uint8_t channel,
                                         std::uint8_t subChannel, std::uint16_t payloadLength,
                                         std::uint8_t alignmentShift)
{
    PacketHeader header;
    header.packetType = packetType;
    header.channelNumber = channel;
    header.subChannelNumber = subChannel;
    header.payloadLength = payloadLength;
    // A shift of 0 gives a mask of 0, so no padding is added.
    const std::size_t mask = (std::size_t(1) << alignmentShift) - 1;
    const std::size_t unpadded = kPacketHeaderSize + payloadLength;
    // Pads up to the next multiple of mask + 1, and adds nothing when already aligned. With shift
    // 3, a 16-byte header and an 8-byte payload give 24 unpadded bytes; 24 & 7 is 0, so the
    // padding is 0. A 5-byte payload gives 21 bytes; 21 & 7 is 5, and (8 - 5) & 7 is 3, so the
    // packet is 24 bytes in all.
    header.paddingLength = std::uint8_t((mask + 1 - (unpadded & mask)) & mask);
    return header;
}

} // namespace Simulator
} // namespace Quon
