#include "TransactionWaits.h"

#include "CoreNotifications.h"

#include <vector>

namespace Quon {
namespace CameraSdk {

bool TransactionWaits::Add(std::uint32_t listenerId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) {
        return false;
    }
    m_listenerIds.insert(listenerId);
    return true;
}

void TransactionWaits::Remove(std::uint32_t listenerId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listenerIds.erase(listenerId);
}

void TransactionWaits::EndAll()
{
    std::vector<std::uint32_t> listenerIds;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        listenerIds.assign(m_listenerIds.begin(), m_listenerIds.end());
    }
    // A shut-down queue ends a wait also when the transaction is only about to begin it.
    for (const std::uint32_t listenerId : listenerIds) {
        CameraSdkC::ShutDownListener(listenerId);
    }
}

} // namespace CameraSdk
} // namespace Quon
