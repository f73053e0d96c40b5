/*
 * Filters a record's packets and messages and returns pointers into its own vectors, in recorded
 * order, so the pointers stay valid only while this record lives and its vectors are not changed.
 */
#include "ActivityRecord.h"

namespace Quon {
namespace Simulator {

std::vector<const ReceivedPacket*> ActivityRecord::PacketsOfType(std::uint8_t packetType) const
{
    std::vector<const ReceivedPacket*> found;
    for (const ReceivedPacket& packet : packets)
        if (packet.packetType == packetType)
            found.push_back(&packet);
    return found;
}

// Reuses the type filter, then keeps a packet only when both its channel and its sub-channel
// match, so channel 4 with sub-channel 1 never matches a packet on 4.2.
std::vector<const ReceivedPacket*> ActivityRecord::PacketsOfType(std::uint8_t packetType,
                                                                 std::uint8_t channel,
                                                                 std::uint8_t subChannel) const
{
    std::vector<const ReceivedPacket*> found;
    for (const ReceivedPacket* packet : PacketsOfType(packetType))
        if (packet->channelNumber == channel && packet->subChannelNumber == subChannel)
            found.push_back(packet);
    return found;
}

// Both class and type must match; there is no wildcard.
std::vector<const ReceivedMessage*> ActivityRecord::MessagesOf(std::uint8_t messageClass,
                                                               std::uint8_t messageType) const
{
    std::vector<const ReceivedMessage*> found;
    for (const ReceivedMessage& message : messages)
        if (message.messageClass == messageClass && message.messageType == messageType)
            found.push_back(&message);
    return found;
}

} // namespace Simulator
} // namespace Quon
