#pragma once
// A camera's OpenReply as raw bytes, for the tests that script a channel's answer with fields of
// their own choosing (ChannelBehaviour::RawReply): the protocol library's tests and the SDK's
// end-to-end tests.

#include <cstdint>
#include <cstring>
#include <vector>

namespace Quon {
namespace Test {

// A 256-byte OpenReply (status 0, time-out 10000 ms) as a camera would send it.
inline std::vector<std::uint8_t> OpenReplyBytes(std::uint8_t channel, std::uint16_t maxPayload, std::uint8_t version,
                                                std::uint8_t alignment)
{
    std::vector<std::uint8_t> reply(256, 0);
    const std::uint8_t header[16] = {0xAA, 0xBB, 0xCC, 0xDD, 0x80, 16, channel, 0, 50, 0, 190, 0, 0, 0, 0, 0};
    std::memcpy(reply.data(), header, sizeof(header));
    reply[20] = static_cast<std::uint8_t>(maxPayload);
    reply[21] = static_cast<std::uint8_t>(maxPayload >> 8);
    reply[22] = version;
    reply[23] = alignment;
    reply[24] = 0x10; // time-out 10000 ms
    reply[25] = 0x27;
    return reply;
}

} // namespace Test
} // namespace Quon
