/*
 * Named constructors for scripted reactions to a message. Answer is the default-constructed
 * behaviour, and each other factory sets the kind together with its bytes, delay or remaining
 * count. For returns a copy limited to messages whose first 32-bit field after the header equals
 * the given value.
 */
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
    MessageBehaviour behaviour;
    behaviour.kind = kMessageBehaviour_Silent;
    behaviour.times = times;
    return behaviour;
}

MessageBehaviour MessageBehaviour::RawReply(std::vector<std::uint8_t> bytes, std::uint32_t times)
{
    MessageBehaviour behaviour;
    behaviour.kind = kMessageBehaviour_RawReply;
    behaviour.bytes = std::move(bytes);
    behaviour.times = times;
    return behaviour;
}

MessageBehaviour MessageBehaviour::Delayed(std::chrono::milliseconds delay, std::uint32_t times)
{
    MessageBehaviour behaviour;
    behaviour.kind = kMessageBehaviour_Delayed;
    behaviour.delay = delay;
    behaviour.times = times;
    return behaviour;
}

MessageBehaviour MessageBehaviour::AnswerFollowedBy(std::vector<std::uint8_t> bytes, std::uint32_t times)
{
    // The same bytes and count as a raw reply; only where the bytes go differs.
    MessageBehaviour behaviour = RawReply(std::move(bytes), times);
    behaviour.kind = kMessageBehaviour_AnswerFollowedBy;
    return behaviour;
}

MessageBehaviour MessageBehaviour::For(std::uint32_t firstFieldValue) const
{
    // Kind, bytes, delay and count are kept; only the first-field condition is added.
    MessageBehaviour behaviour = *this;
    behaviour.firstField = firstFieldValue;
    return behaviour;
}

} // namespace Simulator
} // namespace Quon
