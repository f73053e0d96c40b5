#pragma once
// The host's side of messages in the simulator's tests, over one link: opens channels, sends
// messages in Data packets (payloads of at most 65535 bytes, unpadded, as the camera's default
// alignment asks) and joins the camera's Data payloads back into messages, per channel, by the
// size in each message's header. Packets of other types are kept aside in order of arrival.
// Owns the link.

#include "HostLink.h"
#include "HostPackets.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace SimulatorTests {

class HostMessenger {
public:
    explicit HostMessenger(std::unique_ptr<HostLink> link);

    HostLink& Link() { return *m_link; }
    // Sends an OpenRequest with the zero digest and waits for the OpenReply; true when the
    // camera accepts.
    bool Open(std::uint8_t channel, std::uint8_t subChannel);
    void Send(std::uint8_t channel, std::uint8_t subChannel, const Bytes& message);
    // The next whole message the camera sent on the channel; empty when none comes in time.
    Bytes Read(std::uint8_t channel, std::uint8_t subChannel,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next whole message the camera sent on any sub-channel of `channel`, in the order their
    // last bytes arrived, and the sub-channel it came on; empty when none comes in time.
    Bytes ReadAny(std::uint8_t channel, std::uint8_t& subChannel,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Packets other than Data, in order of arrival.
    const std::vector<Bytes>& OtherPackets() const { return m_otherPackets; }

private:
    // Takes a whole message off the front of the channel's pending bytes, when there is one.
    static bool TakeMessage(Bytes& pending, Bytes& message);
    // Reads one packet and files it; false when none comes before the deadline.
    bool Receive(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<HostLink> m_link;
    std::map<std::uint16_t, Bytes> m_pending; // Data payloads not yet read, per channel
    std::vector<Bytes> m_otherPackets;
};

} // namespace SimulatorTests
