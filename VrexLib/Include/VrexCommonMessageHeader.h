#pragma once
// The 16-byte header that starts every message of the camera protocol, in its wire layout
// (little-endian, as the host), with the message classes. A message is its header
// (`messageHeaderSize` bytes: this common header and the class- and type-specific fields)
// followed by its payload, `messageSize` bytes in all. Senders fill `messageSize` as 64 bits;
// receivers use its low 32 bits, since no message reaches 4 GiB.

#include <cstdint>

namespace Quon {
namespace Vrex {

constexpr std::uint32_t kMessageMagic = 0x44332211u;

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

// Requests from the library have types below 0x80; replies and the camera's own notifications
// have this bit set (as a rule the request's type plus 0x80).
constexpr std::uint8_t kMessageType_ReplyBit = 0x80;
// The error message of every class.
constexpr std::uint8_t kMessageType_Error = 0xFF;

#pragma pack(push, 1)
struct CommonMessageHeader {
    std::uint32_t magic;
    std::uint8_t messageClass;
    std::uint8_t messageType;
    std::uint16_t messageHeaderSize;
    std::uint64_t messageSize;

    // A header as the library sends it.
    static CommonMessageHeader Make(std::uint8_t messageClass, std::uint8_t messageType,
                                    std::uint16_t messageHeaderSize, std::uint64_t messageSize)
    {
        return CommonMessageHeader{kMessageMagic, messageClass, messageType, messageHeaderSize, messageSize};
    }

    // The size of the whole message as receivers take it.
    std::uint32_t ReceivedMessageSize() const { return static_cast<std::uint32_t>(messageSize); }
};
#pragma pack(pop)

static_assert(sizeof(CommonMessageHeader) == 16, "the common message header is 16 bytes");

} // namespace Vrex
} // namespace Quon
