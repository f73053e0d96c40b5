#pragma once
// The scripted answers to messages, per channel, message class and type, that tests set on the
// simulator. Messages without a script are answered by their service. Thread-safe; owns copies
// of the behaviours.

#include "MessageBehaviour.h"
#include "MessageHeader.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Quon {
namespace Simulator {

class MessageScript {
public:
    // Replaces the behaviour set before for the same messages (and the same first field);
    // MessageBehaviour::Answer removes it.
    void Set(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t messageClass, std::uint8_t messageType,
             const MessageBehaviour& behaviour);
    // The behaviour for this message: one for its first field before one for all; a limited
    // one counts down and gives way once used up.
    MessageBehaviour TakeFor(std::uint8_t channel, std::uint8_t subChannel, const MessageHeader& header,
                             const std::uint8_t* message);

private:
    static std::uint32_t KeyOf(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t messageClass,
                               std::uint8_t messageType);

    std::mutex m_mutex;
    std::map<std::uint32_t, std::vector<MessageBehaviour>> m_behaviours;
};

} // namespace Simulator
} // namespace Quon
