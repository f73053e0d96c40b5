#include "MessageBehaviour.h"

#include <utility>

namespace Quon {
namespace Simulator {

MessageBehaviour MessageBehaviour::Answer()
{
    return MessageBehaviour();
}

MessageBehaviour MessageBehaviour::Silent(std::uint32_t times)
{
    return MessageBehaviour{kMessageBehaviour_Silent, {}, times, std::nullopt};
}

MessageBehaviour MessageBehaviour::RawReply(std::vector<std::uint8_t> bytes, std::uint32_t times)
{
    return MessageBehaviour{kMessageBehaviour_RawReply, std::move(bytes), times, std::nullopt};
}

MessageBehaviour MessageBehaviour::For(std::uint32_t firstFieldValue) const
{
    MessageBehaviour behaviour = *this;
    behaviour.firstField = firstFieldValue;
    return behaviour;
}

} // namespace Simulator
} // namespace Quon
