#pragma once
// Builds the packets the simulated camera sends, byte by byte from the wire layout: the fixed
// 256-byte control packets, the PingRequest, and the padded header of Data and Null packets
// whose payload is written from where it lies. Stateless.

#include "PacketHeader.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Quon {
namespace Simulator {

struct SimulatorConfig;

class PacketBuilder {
public:
    using FixedPacket = std::array<std::uint8_t, kFixedPacketSize>;

    // The camera's answer to an OpenRequest with the configured parameters and `status`
    // (0 accepted, 1 to 6 refused).
    static FixedPacket OpenReply(std::uint8_t channel, std::uint8_t subChannel,
                                 const SimulatorConfig& config, std::uint8_t status);
    static FixedPacket CloseRequest(std::uint8_t channel, std::uint8_t subChannel);
    static FixedPacket CloseReply(std::uint8_t channel, std::uint8_t subChannel);
    // Answers the packet with `sequenceNumber` on the given channel.
    static FixedPacket ErrorReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t code,
                                  std::uint8_t sequenceNumber);
    // Padded so that the whole packet is a multiple of 2^alignmentShift bytes.
    static std::vector<std::uint8_t> PingRequest(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t pingId,
                                                 std::uint8_t alignmentShift);
    // Header of a packet carrying `payloadLength` bytes, padded so that the whole packet is a
    // multiple of 2^alignmentShift bytes.
    static PacketHeader PaddedHeader(std::uint8_t packetType, std::uint8_t channel,
                                     std::uint8_t subChannel, std::uint16_t payloadLength,
                                     std::uint8_t alignmentShift);
};

} // namespace Simulator
} // namespace Quon
