#include "VrexPendingRequests.h"

#include "QuonPlatformGeneral_Win.h"

namespace Quon {
namespace Vrex {

namespace {

// How long after the newest request the open ones still tell what a reply answers.
const std::uint32_t kExpiryMs = 1000;

} // namespace

void PendingRequests::Sent(bool change)
{
    ++m_count;
    if (change)
        m_throughNewestChange = m_count;
    m_lastSentTick = Platform::GetTickMilliseconds();
}

bool PendingRequests::ReplyPredatesAChange()
{
    if (m_count == 0)
        return false;
    if (Platform::GetTickMilliseconds() >= ExpiryTick()) {
        // Requests that went unanswered this long no longer tell what a reply answers.
        *this = PendingRequests();
        return false;
    }
    --m_count;
    if (m_throughNewestChange > 0)
        --m_throughNewestChange;
    return m_throughNewestChange > 0;
}

std::uint64_t PendingRequests::ExpiryTick() const
{
    return m_lastSentTick + kExpiryMs + 1;
}

} // namespace Vrex
} // namespace Quon
