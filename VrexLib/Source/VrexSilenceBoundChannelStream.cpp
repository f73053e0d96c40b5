/*
 * Wraps a channel stream so that reading the rest of a message fails with a timeout error once no
 * byte has arrived for boundMs, whatever timeout the caller gave. Reads are cut into waits of at
 * most m_waitMs. Before each wait the silence since the last byte is checked first, then the
 * caller's deadline. Silence is counted from construction until the first byte arrives. Writes
 * pass straight through.
 */
#include "VrexSilenceBoundChannelStream.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"

#include <algorithm>

namespace Quon {
namespace Vrex {

namespace {

// How many waits a bound is cut into: the silence is found at most this fraction of the bound
// late, and a read that takes longer than the bound wakes its thread this often.
const std::uint32_t kWaitsPerBound = 8;

} // namespace

SilenceBoundChannelStream::SilenceBoundChannelStream(ChannelStreamInterface& channel, std::uint32_t boundMs,
                                                     const CommonMessageHeader& message,
                                                     const wchar_t* channelPrefix)
    : m_channel(channel), m_boundMs(boundMs), m_waitMs(std::max<std::uint32_t>(boundMs / kWaitsPerBound, 1)),
      m_messageClass(message.messageClass), m_messageType(message.messageType),
      m_prefix(channelPrefix != nullptr ? channelPrefix : L""), m_lastHeardMs(Platform::GetTickMilliseconds())
{
}

std::int32_t SilenceBoundChannelStream::Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                                             std::uint32_t* bytesRead, std::uint32_t timeoutMs)
{
    // A bound of kNoTimeout turns the silence check off entirely.
    if (m_boundMs == Transport::kNoTimeout)
        return m_channel.Read(buffer, size, abort, bytesRead, timeoutMs);
    if (bytesRead != nullptr)
        *bytesRead = 0;
    auto* const destination = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t startMs = Platform::GetTickMilliseconds();
    const std::uint64_t callerDeadlineMs = timeoutMs == Transport::kNoTimeout ? UINT64_MAX : startMs + timeoutMs;
    std::uint32_t done = 0;
    for (;;) {
        const std::uint64_t nowMs = Platform::GetTickMilliseconds();
        // This guards against a current tick that lies behind m_lastHeardMs, which would wrap the
        // unsigned difference.
        const std::uint64_t silentMs = nowMs > m_lastHeardMs ? nowMs - m_lastHeardMs : 0;
        // Silence is checked before the caller's deadline, so when both have passed, the read
        // throws rather than timing out.
        if (silentMs >= m_boundMs)
            ThrowSilent(silentMs);
        if (nowMs >= callerDeadlineMs)
            return Transport::kTransfer_TimedOut;
        const auto waitMs = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({m_waitMs, m_boundMs - silentMs, callerDeadlineMs - nowMs}));
        std::uint32_t count = 0;
        const std::int32_t status = m_channel.Read(destination + done, size - done, abort, &count, waitMs);
        if (count > 0) {
            done += count;
            // Only received bytes restart the silence clock; an empty wait does not.
            m_lastHeardMs = Platform::GetTickMilliseconds();
        }
        if (bytesRead != nullptr)
            *bytesRead = done;
        // A slice that times out starts another pass. Any other status, such as done, aborted or
        // failed, is returned with the bytes counted so far.
        if (status != Transport::kTransfer_TimedOut)
            return status;
    }
}

std::int32_t SilenceBoundChannelStream::Write(const void* data, std::uint32_t size,
                                              const Transport::WaitObjectList& abort, std::uint32_t* bytesWritten,
                                              std::uint32_t timeoutMs)
{
    return m_channel.Write(data, size, abort, bytesWritten, timeoutMs);
}

void SilenceBoundChannelStream::ThrowSilent(std::uint64_t silentMs) const
{
    const Universal::FormatString context(L"%lsmessage from the camera.", m_prefix);
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorTimeout, context.GetString()),
                                      L"The rest of a message of class %u type 0x%02X has not come in %llu ms.",
                                      static_cast<unsigned>(m_messageClass), static_cast<unsigned>(m_messageType),
                                      static_cast<unsigned long long>(silentMs));
}

} // namespace Vrex
} // namespace Quon
