#pragma once
// One channel of one link, as a message service sees it: where a request came from and where
// answers and notifications go. Cheap to copy; it holds its link weakly, so a service may keep
// endpoints (the connections that want events, a transfer in progress) without keeping the link
// alive, and may send on them from any thread. Sending on a link that has ended fails quietly.

#include "ByteStreamInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quon {
namespace Simulator {

class SimulatedConnection;

class MessageEndpoint {
public:
    // A message is sent from at most this many parts (a header and a large block, say).
    static constexpr std::size_t kMaxMessageParts = 4;

    MessageEndpoint(std::weak_ptr<SimulatedConnection> connection, std::uint32_t connectionId, std::uint8_t channel,
                    std::uint8_t subChannel);

    std::uint32_t ConnectionId() const { return m_connectionId; }
    std::uint8_t Channel() const { return m_channel; }
    std::uint8_t SubChannel() const { return m_subChannel; }
    // The same channel of the same link on another sub-channel (4.2 beside 4.1, say).
    MessageEndpoint OnSubChannel(std::uint8_t subChannel) const;
    // Where the link reaches the camera; all zero once the link is gone.
    LinkLocation Location() const;

    // Sends one whole message, the parts one after the other, cut into Data packets of the
    // host's maximum payload. The parts are written from where they lie, without a copy. Messages
    // on one channel never interleave. False once the link has ended or the channel takes no Data.
    // Throws std::invalid_argument for more than kMaxMessageParts parts.
    bool Send(const ConstBuffer* parts, std::size_t count) const;
    bool Send(const std::vector<std::uint8_t>& message) const;
    // Ends the whole link the given way (on USB either way unplugs the device) and, unless called
    // on the link's reader thread, waits until its reader has stopped. False once it has ended.
    bool Drop(EnumDropMode mode) const;

    // Endpoints are the same channel of the same connection.
    bool operator==(const MessageEndpoint& other) const
    {
        return m_connectionId == other.m_connectionId && m_channel == other.m_channel &&
               m_subChannel == other.m_subChannel;
    }
    bool operator!=(const MessageEndpoint& other) const { return !(*this == other); }

private:
    std::weak_ptr<SimulatedConnection> m_connection;
    std::uint32_t m_connectionId;
    std::uint8_t m_channel;
    std::uint8_t m_subChannel;
};

} // namespace Simulator
} // namespace Quon
