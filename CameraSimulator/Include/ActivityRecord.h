#pragma once
// What the simulated camera has seen, for tests to inspect: every packet received with its raw
// bytes, every message its services were handed, every protocol fault it noticed in the host's
// packets and messages, and the connections that came and went. A plain value; the simulator
// hands out copies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

struct ReceivedPacket {
    std::uint32_t connectionId = 0;
    std::uint8_t packetType = 0;
    std::uint8_t channelNumber = 0;
    std::uint8_t subChannelNumber = 0;
    // The whole packet as it came off the wire: header, payload and padding.
    std::vector<std::uint8_t> bytes;
};

// One whole message received on a channel that has a service, before the service handles it.
struct ReceivedMessage {
    std::uint32_t connectionId = 0;
    std::uint8_t channelNumber = 0;
    std::uint8_t subChannelNumber = 0;
    std::uint8_t messageClass = 0;
    std::uint8_t messageType = 0;
    // The whole message: header and payload.
    std::vector<std::uint8_t> bytes;
};

struct ActivityRecord {
    std::vector<ReceivedPacket> packets;
    // Kept also while Data packets are not recorded.
    std::vector<ReceivedMessage> messages;
    // One line per deviation from the protocol seen in the host's packets and messages (wrong
    // fixed fields, non-zero padding, an unexpected PingReply, an unknown or malformed message,
    // ...). A correct host leaves this empty.
    std::vector<std::string> faults;
    std::vector<std::uint32_t> connectionsAccepted;
    std::vector<std::uint32_t> connectionsEnded;
    // Payload bytes of every Data packet received, also while Data packets are not recorded.
    std::uint64_t dataBytesReceived = 0;

    // Packets of one type (and channel, when given), in order of arrival.
    std::vector<const ReceivedPacket*> PacketsOfType(std::uint8_t packetType) const;
    std::vector<const ReceivedPacket*> PacketsOfType(std::uint8_t packetType, std::uint8_t channel,
                                                     std::uint8_t subChannel) const;
    // Messages of one class and type, in order of arrival.
    std::vector<const ReceivedMessage*> MessagesOf(std::uint8_t messageClass, std::uint8_t messageType) const;
};

} // namespace Simulator
} // namespace Quon
