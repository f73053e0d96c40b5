#pragma once
// The requests for one value that the camera has not answered yet, reads and changes, counted so
// that a reply can be told to answer a request older than the newest change: a camera answers its
// requests in order, so each reply answers the oldest request still open. Such a reply tells a
// value that the newest change may already have replaced, and its owner keeps the newer value.
//
// The requests expire a second after the newest was sent, since a camera may leave a request
// unanswered: a reply after that counts as answering none of them.
//
// A plain value without a lock of its own: its owner guards it with the lock of the value it
// counts for.

#include <cstdint>

namespace Quon {
namespace Vrex {

class PendingRequests {
public:
    // A request for the value was sent; `change` when it changes the value, not only reads it.
    void Sent(bool change);
    // Counts one reply off; true when a change newer than the request it answers is still to be
    // answered, so that the reply tells an out-of-date value.
    bool ReplyPredatesAChange();
    // The tick (Platform::GetTickMilliseconds) from which the open requests have expired.
    std::uint64_t ExpiryTick() const;

private:
    std::uint32_t m_count = 0;
    // Of those, the ones up to and including the newest change.
    std::uint32_t m_throughNewestChange = 0;
    std::uint64_t m_lastSentTick = 0;
};

} // namespace Vrex
} // namespace Quon
