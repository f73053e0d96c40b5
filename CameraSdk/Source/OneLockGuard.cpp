/*
 * Counts per thread, in a thread_local, the guards the thread holds; the count rises only after
 * the lock is taken.
 */
#include "OneLockGuard.h"

#include <stdexcept>

namespace {

thread_local int t_heldGuards = 0;

} // namespace

OneLockGuard::OneLockGuard(std::mutex& mutex)
{
    if (t_heldGuards + 1 >= 2) {
        throw std::logic_error("Only one lock may be held by current thread");
    }
    m_lock = std::unique_lock<std::mutex>(mutex);
    ++t_heldGuards;
}

OneLockGuard::~OneLockGuard()
{
    Release();
}

void OneLockGuard::Release()
{
    if (m_lock.owns_lock()) {
        m_lock.unlock();
        --t_heldGuards;
    }
}
