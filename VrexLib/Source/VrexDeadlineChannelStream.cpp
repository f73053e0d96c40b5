/*
 * Wraps a channel stream so that its reads share one deadline. Restart sets the deadline to the
 * current tick plus the timeout and zeroes the byte count. Each Read then cuts its own timeout
 * down to what is left. Writes pass straight through to the channel.
 */
#include "VrexDeadlineChannelStream.h"

#include "QuonPlatformGeneral_Win.h"

#include <algorithm>

namespace Quon {
namespace Vrex {

DeadlineChannelStream::DeadlineChannelStream(ChannelStreamInterface& channel, std::uint32_t timeoutMs)
    : m_channel(channel), m_timeoutMs(timeoutMs)
{
    Restart();
}

void DeadlineChannelStream::Restart()
{
    m_deadlineMs = Platform::GetTickMilliseconds() + m_timeoutMs;
    m_bytesRead = 0;
}

std::int32_t DeadlineChannelStream::Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                                         std::uint32_t* bytesRead, std::uint32_t timeoutMs)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    // A zero-size read is done at once, without touching the channel.
    if (size == 0)
        return Transport::kTransfer_Done;
    const std::uint64_t nowMs = Platform::GetTickMilliseconds();
    // Never more than the caller asked for, nor than is left before the deadline.
    const std::uint64_t askedMs = std::min(timeoutMs, m_timeoutMs);
    // Example: a 5000 ms timeout, a caller asking 3000 ms and 1200 ms left before the deadline
    // give a 1200 ms limit; once the deadline has passed, the limit is 0.
    const auto limitMs = static_cast<std::uint32_t>(nowMs < m_deadlineMs ? std::min(askedMs, m_deadlineMs - nowMs) : 0);
    std::uint32_t count = 0;
    const std::int32_t status = m_channel.Read(buffer, size, abort, &count, limitMs);
    // Adds up the bytes of every read since the last Restart.
    m_bytesRead += count;
    if (bytesRead != nullptr)
        *bytesRead = count;
    return status;
}

std::int32_t DeadlineChannelStream::Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                                          std::uint32_t* bytesWritten, std::uint32_t timeoutMs)
{
    return m_channel.Write(data, size, abort, bytesWritten, timeoutMs);
}

} // namespace Vrex
} // namespace Quon
