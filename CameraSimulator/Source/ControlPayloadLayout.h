#pragma once
// Where the fields of the OpenRequest and OpenReply payloads lie, counted from the first
// payload byte (the packet offset minus 16 with the usual 16-byte header). The camera writes
// and reads them at these places only.

#include <cstddef>

namespace Quon {
namespace Simulator {
namespace ControlPayloadLayout {

// Both control payloads are this long; 190 bytes of padding make them 256-byte packets.
constexpr std::size_t kLength = 50;
constexpr std::size_t kFlags = 0; // u32, bit 0: debug mode
constexpr std::size_t kMaxPayload = 4; // u16
constexpr std::size_t kVersion = 6; // u8, the channel protocol version: 1
constexpr std::size_t kAlignment = 7; // u8, high nibble host-to-camera shift, low nibble camera-to-host
constexpr std::size_t kTimeout = 8; // u32, milliseconds
constexpr std::size_t kRequestDigest = 18; // 32 bytes, in the OpenRequest
constexpr std::size_t kReplyStatus = 18; // u8, in the OpenReply: 0 accepted, 1 to 6 refused

} // namespace ControlPayloadLayout
} // namespace Simulator
} // namespace Quon
