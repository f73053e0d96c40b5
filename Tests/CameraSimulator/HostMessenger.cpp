/*
 * Carries whole messages between a test and the camera over one HostLink. Send cuts a message into
 * Data packets of at most 65535 payload bytes and hands them all to the link in one call. Receive
 * reads one packet at a time: it appends a Data payload to a buffer kept per channel and
 * sub-channel, and keeps every other packet whole in m_otherPackets. Open, Read and ReadAny each
 * loop over Receive until their answer is there or their deadline passes. TakeMessage cuts a
 * message off the front of a buffer once all the bytes named by the 64-bit size at byte 8 have
 * arrived, so a message spread over several packets is joined back together.
 */
#include "HostMessenger.h"

#include <algorithm>
#include <utility>

namespace SimulatorTests {

namespace {

using Clock = std::chrono::steady_clock;

// The payload length field at byte 8 of a packet is 16 bits, so this is the most one Data packet
// can carry. Send cuts every message at this size.
constexpr std::size_t kLargestPayload = 0xFFFF;

// Puts the channel in the high byte and the sub-channel in the low byte, so 4.2 gives 0x0402. In
// the map this groups all sub-channels of one channel together in ascending order, and ReadAny
// recovers the channel with entry.first >> 8.
std::uint16_t KeyOf(std::uint8_t channel, std::uint8_t subChannel)
{
    return std::uint16_t((channel << 8) | subChannel);
}

} // namespace

HostMessenger::HostMessenger(std::unique_ptr<HostLink> link) : m_link(std::move(link)) {}

bool HostMessenger::Open(std::uint8_t channel, std::uint8_t subChannel)
{
    m_link->Send(OpenRequest(channel, subChannel, Digest{}));
    // A fixed five-second limit that does not depend on the timeouts of Read or ReadAny.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    // The packets already kept are searched before each Receive, because an earlier Read may have
    // filed the reply while it waited for Data.
    for (;;) {
        // The OpenReply: type 0x80 at byte 4, the channel at 6 and 7, the status at 34.
        const auto reply = std::find_if(m_otherPackets.begin(), m_otherPackets.end(), [&](const Bytes& packet) {
            return packet[4] == 0x80 && packet[6] == channel && packet[7] == subChannel;
        });
        if (reply != m_otherPackets.end()) {
            // Only a 256-byte reply with status 0 counts as accepted. The matched reply is removed
            // either way, so a later Open of the same channel cannot find it again.
            const bool accepted = reply->size() == 256 && (*reply)[34] == 0;
            m_otherPackets.erase(reply);
            return accepted;
        }
        // Data packets that arrive while waiting are filed under their channel and stay there for
        // Read.
        if (!Receive(deadline))
            return false;
    }
}

void HostMessenger::Send(std::uint8_t channel, std::uint8_t subChannel, const Bytes& message)
{
    Bytes packets;
    // An empty message gives no packets, and the link is sent an empty buffer. Example: 70000
    // bytes become payloads of 65535 and 4465.
    for (std::size_t offset = 0; offset < message.size(); offset += kLargestPayload) {
        const auto begin = message.begin() + std::ptrdiff_t(offset);
        const Bytes payload(begin, begin + std::ptrdiff_t(std::min(kLargestPayload, message.size() - offset)));
        // Every packet goes with padding 0 and sequence 0.
        const Bytes packet = Packet(0x02, channel, subChannel, payload, 0);
        packets.insert(packets.end(), packet.begin(), packet.end());
    }
    m_link->Send(packets);
}

Bytes HostMessenger::Read(std::uint8_t channel, std::uint8_t subChannel, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (Bytes message;;) {
        // Indexing the map creates an empty buffer for a channel not seen yet. Bytes already
        // pending are checked before any read, so a message that is already whole comes back
        // without waiting.
        if (TakeMessage(m_pending[KeyOf(channel, subChannel)], message))
            return message;
        // A timeout drops nothing: a partly received message stays pending for the next call.
        if (!Receive(deadline))
            return {};
    }
}

Bytes HostMessenger::ReadAny(std::uint8_t channel, std::uint8_t& subChannel, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (Bytes message;;) {
        // Each message travels in packets of its own, so checking after each packet keeps the order.
        for (auto& entry : m_pending) {
            // Sub-channels are tried in ascending key order. If messages on two sub-channels were
            // already whole before this call, the lower sub-channel is returned first.
            if ((entry.first >> 8) == channel && TakeMessage(entry.second, message)) {
                subChannel = std::uint8_t(entry.first & 0xFF);
                return message;
            }
        }
        if (!Receive(deadline))
            return {};
    }
}

bool HostMessenger::TakeMessage(Bytes& pending, Bytes& message)
{
    // Fewer than 16 bytes cannot hold the size field. Example: a 69-byte message of which 40 bytes
    // have arrived stays pending until 29 more come.
    if (pending.size() < 16 || pending.size() < Get64(pending, 8))
        return false;
    const auto end = pending.begin() + std::ptrdiff_t(Get64(pending, 8));
    message.assign(pending.begin(), end);
    pending.erase(pending.begin(), end);
    return true;
}

bool HostMessenger::Receive(Clock::time_point deadline)
{
    // The time left is rounded down to whole milliseconds, so less than one millisecond left
    // counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    const Bytes packet = m_link->ReadPacket(left);
    if (packet.empty())
        return false;
    if (packet[4] == 0x02) {
        // Header length at byte 5, payload length at 8.
        const auto payload = packet.begin() + packet[5];
        Bytes& pending = m_pending[KeyOf(packet[6], packet[7])];
        pending.insert(pending.end(), payload, payload + Get16(packet, 8));
    } else {
        // Every packet that is not Data is kept whole, in order of arrival. Open removes the
        // replies it uses and leaves the rest.
        m_otherPackets.push_back(packet);
    }
    return true;
}

} // namespace SimulatorTests
