/*
 * Holds scripted behaviours per channel, subchannel, message class and type. Each list has at most
 * one entry per first-field value, counting "no value" as one. Set replaces the matching entry.
 * TakeFor prefers an entry whose first field matches the message, falls back to the one without a
 * value, and uses up one of the chosen entry's counted uses.
 */
#include "MessageScript.h"

#include "LittleEndian.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

void MessageScript::Set(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t messageClass,
                        std::uint8_t messageType, const MessageBehaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MessageBehaviour>& behaviours = m_behaviours[KeyOf(channel, subChannel, messageClass, messageType)];
    // Any entry with the same condition is removed first, so setting a plain Answer only clears
    // that entry.
    behaviours.erase(std::remove_if(behaviours.begin(), behaviours.end(),
                                    [&](const MessageBehaviour& b) { return b.firstField == behaviour.firstField; }),
                     behaviours.end());
    if (behaviour.kind != kMessageBehaviour_Answer)
        behaviours.push_back(behaviour);
}

MessageBehaviour MessageScript::TakeFor(std::uint8_t channel, std::uint8_t subChannel, const MessageHeader& header,
                                        const std::uint8_t* message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_behaviours.find(KeyOf(channel, subChannel, header.messageClass, header.messageType));
    if (found == m_behaviours.end())
        return MessageBehaviour::Answer();
    std::vector<MessageBehaviour>& behaviours = found->second;
    std::optional<std::uint32_t> firstField;
    if (header.messageSize >= kMessageHeaderSize + 4)
        firstField = LittleEndian::ReadU32(message + kMessageHeaderSize);
    auto chosen = std::find_if(behaviours.begin(), behaviours.end(), [&](const MessageBehaviour& b) {
        // An entry without a value never matches here, even against a message without a first
        // field.
        return b.firstField && b.firstField == firstField;
    });
    if (chosen == behaviours.end())
        chosen = std::find_if(behaviours.begin(), behaviours.end(),
                              [](const MessageBehaviour& b) { return !b.firstField; });
    if (chosen == behaviours.end())
        return MessageBehaviour::Answer();
    const MessageBehaviour behaviour = *chosen;
    // A count of 0 is never decremented, so that entry stays for good. A count of 2 serves two
    // messages and is then erased.
    if (chosen->times > 0 && --chosen->times == 0)
        behaviours.erase(chosen);
    return behaviour;
}

std::uint32_t MessageScript::KeyOf(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t messageClass,
                                   std::uint8_t messageType)
{
    // Each part fills one byte: channel 3, subchannel 1, class 0x10 and type 2 give 0x03011002.
    return (std::uint32_t(channel) << 24) | (std::uint32_t(subChannel) << 16) | (std::uint32_t(messageClass) << 8) |
           messageType;
}

} // namespace Simulator
} // namespace Quon
