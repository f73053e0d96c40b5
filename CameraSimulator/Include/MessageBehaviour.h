#pragma once
// How the simulated camera answers one kind of message on a channel, as a test scripts it:
// normally, not at all (a stalled reply), with bytes of the test's own (a malformed reply),
// normally after a pause (a camera slow to answer), or normally and then with bytes of the
// test's own (stray bytes between two messages). A plain value; the simulator keeps a copy per
// channel, message class and type.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Quon {
namespace Simulator {

enum EnumMessageBehaviour {
    kMessageBehaviour_Answer,   // the channel's service answers
    kMessageBehaviour_Silent,   // the message is recorded and otherwise ignored
    kMessageBehaviour_RawReply, // `bytes` go back in Data packets instead of the answer
    // The service answers after `delay`. The pause is taken on the link's reader, so the messages
    // the host sends after this one are handled after it, in order, as a camera that answers its
    // requests one by one handles them.
    kMessageBehaviour_Delayed,
    // The service answers; then `bytes` follow in Data packets of their own, behind what the
    // service sent while it handled the message and before its answer to the host's next one.
    kMessageBehaviour_AnswerFollowedBy,
};

struct MessageBehaviour {
    EnumMessageBehaviour kind = kMessageBehaviour_Answer;
    std::vector<std::uint8_t> bytes;
    // Number of messages this answers before the service answers again; 0 means all.
    std::uint32_t times = 0;
    // When set, only messages whose 32-bit field at offset 16 holds this value (the property id
    // of the device-control requests) are concerned.
    std::optional<std::uint32_t> firstField;
    std::chrono::milliseconds delay{0};

    static MessageBehaviour Answer();
    static MessageBehaviour Silent(std::uint32_t times = 0);
    static MessageBehaviour RawReply(std::vector<std::uint8_t> bytes, std::uint32_t times = 0);
    static MessageBehaviour Delayed(std::chrono::milliseconds delay, std::uint32_t times = 0);
    static MessageBehaviour AnswerFollowedBy(std::vector<std::uint8_t> bytes, std::uint32_t times = 0);
    // The same behaviour for messages with this first field only.
    MessageBehaviour For(std::uint32_t firstFieldValue) const;
};

} // namespace Simulator
} // namespace Quon
