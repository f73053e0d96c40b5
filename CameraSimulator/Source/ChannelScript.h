#pragma once
// The scripted answers to OpenRequests, per channel and sub-channel, that tests set on the
// simulator. Channels without a script accept. Thread-safe; owns copies of the behaviours.

#include "ChannelBehaviour.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace Quon {
namespace Simulator {

class ChannelScript {
public:
    void Set(std::uint8_t channel, std::uint8_t subChannel, const ChannelBehaviour& behaviour);
    // The behaviour that answers the channel's next OpenRequest; a limited one counts down and
    // gives way to acceptance once used up.
    ChannelBehaviour TakeForOpen(std::uint8_t channel, std::uint8_t subChannel);

private:
    std::mutex m_mutex;
    std::map<std::uint16_t, ChannelBehaviour> m_behaviours;
};

} // namespace Simulator
} // namespace Quon
