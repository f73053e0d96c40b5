/*
 * Claim takes its id in its constructor through TryAdd and gives it back in its destructor only if
 * it got it, so a refused claim never frees the holder's id; both steps lock the set's mutex.
 */
#include "SingleWaiterSet.h"

namespace Quon {
namespace CameraSdkC {

SingleWaiterSet::Claim::Claim(SingleWaiterSet& set, std::uint64_t id)
    : m_set(set), m_id(id), m_held(set.TryAdd(id))
{
}

SingleWaiterSet::Claim::~Claim()
{
    if (m_held) {
        m_set.Remove(m_id);
    }
}

bool SingleWaiterSet::TryAdd(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // insert(...).second is false when the id is already in the set.
    return m_ids.insert(id).second;
}

void SingleWaiterSet::Remove(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ids.erase(id);
}

} // namespace CameraSdkC
} // namespace Quon
