#pragma once
// The fields the camera reads from a host's OpenRequest payload. A plain value.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Quon {
namespace Simulator {

struct OpenRequestFields {
    std::uint32_t flags = 0; // bit 0: the host is in debug mode
    std::uint16_t maxPayload = 0;
    std::uint8_t version = 0;
    std::uint32_t timeoutMs = 0;
    std::array<std::uint8_t, 32> authDigest = {};

    // Reads the fields from the ControlPayloadLayout::kLength bytes at `payload` (right behind
    // the header, however long the header is).
    static OpenRequestFields Parse(const std::uint8_t* payload);
};

} // namespace Simulator
} // namespace Quon
