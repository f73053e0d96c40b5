/*
 * Reads one whole packet in two steps: first the fixed 16-byte start, then the remaining length it
 * names. One deadline covers both reads; the second gets what is left of the time, never less than
 * zero. For example, a header byte of 20, a payload of 100 and padding of 0 give 104 more bytes.
 */
#include "HostLink.h"

namespace SimulatorTests {

std::vector<std::uint8_t> HostLink::ReadPacket(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::uint8_t> packet = ReadBytes(16, timeout);
    if (packet.size() < 16)
        return {};
    // headerLength at byte 5, payloadLength (little-endian) at 8, paddingLength at 10.
    const std::size_t rest = std::size_t(packet[5]) - 16 + (packet[8] | (packet[9] << 8)) + packet[10];
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const std::vector<std::uint8_t> tail = ReadBytes(rest, std::max(left, std::chrono::milliseconds(0)));
    if (tail.size() < rest)
        return {};
    packet.insert(packet.end(), tail.begin(), tail.end());
    return packet;
}

} // namespace SimulatorTests
