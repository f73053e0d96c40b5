/*
 * Holds the pause before a channel is opened again. Each failed open lengthens the pause. LinkUp
 * records when a link came up, and LinkDown clears the pause after a link that stayed up for
 * kSteadyLinkMs or longer, or lengthens it otherwise. WaitOut sleeps through the pause unless the
 * stop object ends it.
 */
#include "VrexReopenBackOff.h"

#include "QuonPlatformWait.h"
#include "QuonUniversalLogMsg.h"

#include <algorithm>

namespace Quon {
namespace Vrex {

ReopenBackOff::ReopenBackOff(const wchar_t* prefix, const wchar_t* channels) : m_prefix(prefix), m_channels(channels)
{
}

bool ReopenBackOff::WaitOut(Platform::BaseWaitObject& stop) const
{
    if (m_delayMs == 0)
        return true;
    Universal::LogWarning(L"%lslink is down; opening its %ls again in %u ms.", m_prefix.GetString(),
                          m_channels.GetString(), m_delayMs);
    return !Platform::Wait(&stop, m_delayMs);
}

void ReopenBackOff::OpenFailed()
{
    Lengthen();
}

void ReopenBackOff::LinkUp(std::uint64_t nowTick)
{
    m_upSinceTick = nowTick;
}

void ReopenBackOff::LinkDown(std::uint64_t nowTick)
{
    if (nowTick - m_upSinceTick >= kSteadyLinkMs)
        m_delayMs = 0;
    else
        Lengthen();
}

void ReopenBackOff::Lengthen()
{
    // The pause starts at kFirstDelayMs, then doubles on each call, and is capped at
    // kLongestDelayMs.
    m_delayMs = m_delayMs == 0 ? kFirstDelayMs : std::min(m_delayMs * 2, kLongestDelayMs);
}

} // namespace Vrex
} // namespace Quon
