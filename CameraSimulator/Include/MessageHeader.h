#pragma once
// The 16-byte header that starts every message carried in a channel's Data stream, with the
// message classes. The simulator packs and parses it itself, byte by byte, independently of the
// host library. A plain value: no ownership.

#include <cstddef>
#include <cstdint>

namespace Quon {
namespace Simulator {

enum EnumMessageClass : std::uint8_t {
    kMessageClass_Common = 0x01,
    kMessageClass_DataTransfer = 0x02,
    kMessageClass_Enumeration = 0x64,
    kMessageClass_DeviceProgramming = 0x65,
    kMessageClass_DeviceControl = 0x66,
    kMessageClass_ImageTransfer = 0x68,
    kMessageClass_LiveView = 0x69,
    kMessageClass_Development = 0xFF,
};

// Types of the Common class.
enum EnumCommonMessageType : std::uint8_t {
    kCommonMessage_EnableEvents = 0x01,
    kCommonMessage_Error = 0xFF,
};

constexpr std::uint32_t kMessageMagic = 0x44332211;
constexpr std::size_t kMessageHeaderSize = 16;
// Replies and the camera's own notifications carry this bit in their type.
constexpr std::uint8_t kMessageTypeReplyBit = 0x80;

struct MessageHeader {
    std::uint32_t magic = kMessageMagic;
    std::uint8_t messageClass = 0;
    std::uint8_t messageType = 0;
    // The whole header of the message, these 16 bytes included.
    std::uint16_t headerSize = kMessageHeaderSize;
    // The whole message, header and payload.
    std::uint64_t messageSize = kMessageHeaderSize;

    // Reads the 16 bytes at `bytes` (all fields little-endian).
    static MessageHeader Parse(const std::uint8_t* bytes);
    // Writes the 16 header bytes to `bytes`.
    void Pack(std::uint8_t* bytes) const;
};

} // namespace Simulator
} // namespace Quon
