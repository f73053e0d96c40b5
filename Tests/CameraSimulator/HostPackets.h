#pragma once
// Packets for the simulator's tests, built by hand from the wire layout with explicit byte
// offsets, independently of the simulator's own packing: the host's packets to send and the
// camera's packets expected back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SimulatorTests {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// Little-endian fields at byte offsets; the readers give 0 for bytes beyond the end.
void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void Put64(Bytes& bytes, std::size_t offset, std::uint64_t value);
std::uint16_t Get16(const Bytes& bytes, std::size_t offset);
std::uint32_t Get32(const Bytes& bytes, std::size_t offset);
std::uint64_t Get64(const Bytes& bytes, std::size_t offset);

// Magic, type, header length 16, channel, sub-channel, payload length, padding length,
// sequence number, four reserved zero bytes; then the payload and `padding` zero bytes.
Bytes Packet(std::uint8_t type, std::uint8_t channel, std::uint8_t subChannel, const Bytes& payload,
             std::uint8_t padding, std::uint8_t sequence = 0);

// The host's OpenRequest: flags 0, maximum payload, version, alignment 0, time-out 10000,
// 2000, 1, 0, the digest; 50 payload bytes and 190 of padding.
Bytes OpenRequest(std::uint8_t channel, std::uint8_t subChannel, const Digest& digest,
                  std::uint16_t maxPayload = 0xFFFF, std::uint8_t version = 1, std::uint8_t sequence = 0);
Bytes CloseRequest(std::uint8_t channel, std::uint8_t subChannel);
Bytes CloseReply(std::uint8_t channel, std::uint8_t subChannel);
Bytes PingReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t pingId);

// What the camera must send: the whole 256 bytes.
Bytes ExpectedOpenReply(std::uint8_t channel, std::uint8_t subChannel, std::uint32_t flags,
                        std::uint16_t maxPayload, std::uint8_t alignment, std::uint32_t timeoutMs,
                        std::uint8_t status);
Bytes ExpectedErrorReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t code, std::uint8_t sequence);

} // namespace SimulatorTests
