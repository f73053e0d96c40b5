#pragma once
// How the simulated camera answers the OpenRequests of one channel, as a test scripts it.
// A plain value; the simulator keeps a copy per channel and sub-channel.

#include <cstdint>
#include <vector>

namespace Quon {
namespace Simulator {

enum EnumOpenBehaviour {
    kOpenBehaviour_Accept,     // OpenReply status 0 (after the digest check)
    kOpenBehaviour_Refuse,     // OpenReply with the refusal status `code`
    kOpenBehaviour_ErrorReply, // ErrorReply with `code` instead of an OpenReply
    kOpenBehaviour_Silent,     // no answer at all
    kOpenBehaviour_RawReply,   // `rawReply` written unchanged, whatever it holds
};

struct ChannelBehaviour {
    EnumOpenBehaviour kind = kOpenBehaviour_Accept;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> rawReply;
    // Number of OpenRequests this answers before the channel accepts again; 0 means all.
    std::uint32_t times = 0;

    static ChannelBehaviour Accept();
    // Throws std::invalid_argument for status 0, which would be an acceptance.
    static ChannelBehaviour Refuse(std::uint8_t status, std::uint32_t times = 0);
    static ChannelBehaviour ErrorReply(std::uint8_t code, std::uint32_t times = 0);
    static ChannelBehaviour Silent(std::uint32_t times = 0);
    static ChannelBehaviour RawReply(std::vector<std::uint8_t> bytes, std::uint32_t times = 0);
};

} // namespace Simulator
} // namespace Quon
