/*
 * Stores one behaviour per channel key and hands one out for each OpenRequest. A limited behaviour
 * is removed once its count is used up.
 */
#include "ChannelScript.h"

#include "PacketHeader.h"

namespace Quon {
namespace Simulator {

void ChannelScript::Set(std::uint8_t channel, std::uint8_t subChannel, const ChannelBehaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier behaviour for the pair, together with its remaining count.
    m_behaviours[PacketHeader::ChannelKey(channel, subChannel)] = behaviour;
}

ChannelBehaviour ChannelScript::TakeForOpen(std::uint8_t channel, std::uint8_t subChannel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_behaviours.find(PacketHeader::ChannelKey(channel, subChannel));
    if (found == m_behaviours.end())
        return ChannelBehaviour::Accept();
    ChannelBehaviour behaviour = found->second;
    // With times 2, the first open gets it and the count drops to 1, the second gets it and it is
    // erased, and the third accepts.
    if (found->second.times > 0 && --found->second.times == 0)
        m_behaviours.erase(found);
    return behaviour;
}

} // namespace Simulator
} // namespace Quon
