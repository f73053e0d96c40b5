#pragma once
// A channel stream whose reads all end by one deadline, for a synchronous request that must not
// wait for ever on a camera that stops in the middle of its reply. Every read through it is
// handed to the channel with at most the time left (a read asked for without a limit included),
// and with 0 once none is left, so that the channel reports it as timed out; a channel in debug
// mode, which has no time-outs, still waits on. It counts the bytes read, so that a reader can
// tell how much of a message remains. Writes pass through unchanged.
//
// The stream it wraps is not owned and must outlive it. Use from one thread at a time.

#include "VrexChannelStreamInterface.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class DeadlineChannelStream : public ChannelStreamInterface {
public:
    // The deadline lies `timeoutMs` from now.
    DeadlineChannelStream(ChannelStreamInterface& channel, std::uint32_t timeoutMs);

    // Moves the deadline to `timeoutMs` (as given at construction) from now and counts from 0.
    void Restart();
    // Bytes read since construction or the last Restart, those of failed reads included.
    std::uint64_t BytesRead() const { return m_bytesRead; }

    std::int32_t Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override;
    std::int32_t Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                       std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;

private:
    ChannelStreamInterface& m_channel;
    const std::uint32_t m_timeoutMs;
    std::uint64_t m_deadlineMs = 0;
    std::uint64_t m_bytesRead = 0;
};

} // namespace Vrex
} // namespace Quon
