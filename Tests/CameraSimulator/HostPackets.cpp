/*
 * Writes and reads little-endian integers at byte offsets and builds whole packets from them.
 * Packet lays down the 16-byte header and copies the payload. Each specific builder starts from
 * Packet and then overwrites fields at offsets counted from the start of the packet. The readers
 * treat bytes past the end as zero, but the writers go through at() and throw std::out_of_range
 * when a field runs past the buffer.
 */
#include "HostPackets.h"

#include <algorithm>

namespace SimulatorTests {

void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = std::uint8_t(value & 0xFF);
    bytes.at(offset + 1) = std::uint8_t(value >> 8);
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    // The wider writers are made of two halves, low half first, so 0x12345678 is written as 78 56
    // 34 12.
    Put16(bytes, offset, std::uint16_t(value & 0xFFFF));
    Put16(bytes, offset + 2, std::uint16_t(value >> 16));
}

void Put64(Bytes& bytes, std::size_t offset, std::uint64_t value)
{
    Put32(bytes, offset, std::uint32_t(value));
    Put32(bytes, offset + 4, std::uint32_t(value >> 32));
}

std::uint16_t Get16(const Bytes& bytes, std::size_t offset)
{
    std::uint16_t value = 0;
    // Stops at the end of the buffer, so the missing high bytes of a cut-off field stay zero:
    // Get16 of {0x34} at offset 0 gives 0x0034.
    for (std::size_t i = 0; i < 2 && offset + i < bytes.size(); ++i)
        value = std::uint16_t(value | (bytes[offset + i] << (8 * i)));
    return value;
}

std::uint32_t Get32(const Bytes& bytes, std::size_t offset)
{
    return std::uint32_t(Get16(bytes, offset)) | (std::uint32_t(Get16(bytes, offset + 2)) << 16);
}

std::uint64_t Get64(const Bytes& bytes, std::size_t offset)
{
    return std::uint64_t(Get32(bytes, offset)) | (std::uint64_t(Get32(bytes, offset + 4)) << 32);
}

Bytes Packet(std::uint8_t type, std::uint8_t channel, std::uint8_t subChannel, const Bytes& payload,
             std::uint8_t padding, std::uint8_t sequence)
{
    // The buffer starts zero-filled, which keeps the reserved header bytes and the padding at
    // zero.
    Bytes bytes(16 + payload.size() + padding, 0);
    Put32(bytes, 0, 0xDDCCBBAA);
    bytes[4] = type;
    bytes[5] = 16;
    bytes[6] = channel;
    bytes[7] = subChannel;
    // The payload length is truncated to 16 bits, which is why HostMessenger never passes a
    // payload longer than 65535 bytes.
    Put16(bytes, 8, std::uint16_t(payload.size()));
    bytes[10] = padding;
    bytes[11] = sequence;
    std::copy(payload.begin(), payload.end(), bytes.begin() + 16);
    return bytes;
}

Bytes OpenRequest(std::uint8_t channel, std::uint8_t subChannel, const Digest& digest, std::uint16_t maxPayload,
                  std::uint8_t version, std::uint8_t sequence)
{
    // Offsets below are those of the whole packet.
    Bytes bytes = Packet(0x00, channel, subChannel, Bytes(50, 0), 190, sequence);
    // 16 header bytes, 50 payload bytes and 190 padding bytes make 256, the same length Open
    // requires of the reply. The flags at 16 and the alignment at 23 stay zero from Packet's fill.
    Put16(bytes, 20, maxPayload);
    bytes[22] = version;
    Put32(bytes, 24, 10000);
    Put32(bytes, 28, 2000);
    bytes[32] = 1;
    // The digest takes bytes 34 to 65, the last 32 bytes of the 50-byte payload.
    for (std::size_t i = 0; i < digest.size(); ++i)
        bytes[34 + i] = digest[i];
    return bytes;
}

Bytes CloseRequest(std::uint8_t channel, std::uint8_t subChannel)
{
    // An empty payload plus 240 padding bytes also makes 256 bytes.
    return Packet(0x01, channel, subChannel, {}, 240);
}

Bytes CloseReply(std::uint8_t channel, std::uint8_t subChannel)
{
    return Packet(0x81, channel, subChannel, {}, 240);
}

Bytes PingReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t pingId)
{
    // Eight payload bytes with the ping id first, and no padding: a 24-byte packet.
    return Packet(0x83, channel, subChannel, {pingId, 0, 0, 0, 0, 0, 0, 0}, 0);
}

Bytes ExpectedOpenReply(std::uint8_t channel, std::uint8_t subChannel, std::uint32_t flags, std::uint16_t maxPayload,
                        std::uint8_t alignment, std::uint32_t timeoutMs, std::uint8_t status)
{
    Bytes bytes = Packet(0x80, channel, subChannel, Bytes(50, 0), 190);
    Put32(bytes, 16, flags);
    Put16(bytes, 20, maxPayload);
    bytes[22] = 1;
    bytes[23] = alignment;
    Put32(bytes, 24, timeoutMs);
    // Bytes 28 to 33 stay zero here, while OpenRequest writes 2000 and 1 into them.
    bytes[34] = status;
    return bytes;
}

Bytes ExpectedErrorReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t code, std::uint8_t sequence)
{
    // Two payload bytes plus 238 padding bytes again make 256.
    return Packet(0xFF, channel, subChannel, {code, sequence}, 238);
}

} // namespace SimulatorTests
