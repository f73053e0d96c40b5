/*
 * Gates a simulated camera's reads for tests. The setters change the pause flag or the
 * slow-reading settings under one mutex and wake the shared condition variable. Each reader calls
 * WaitForTurn before a read and PauseAfterRead after it, passing its own stop flag as the wait
 * predicate.
 */
#include "ReadGate.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

void ReadGate::SetPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = paused;
    }
    m_changed.notify_all();
}

void ReadGate::SetSlowReading(std::size_t bytesPerRead, std::chrono::milliseconds pause)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytesPerRead = bytesPerRead;
        m_pause = pause;
    }
    m_changed.notify_all();
}

std::size_t ReadGate::WaitForTurn(std::size_t capacity, const std::atomic<bool>& stopping)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return stopping || !m_paused; });
    if (stopping)
        return 0;
    // A limit of 0 allows the whole capacity; with 100 and a capacity of 1024, the read takes 100
    // bytes.
    return m_bytesPerRead == 0 ? capacity : std::min(capacity, m_bytesPerRead);
}

void ReadGate::PauseAfterRead(const std::atomic<bool>& stopping)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pause.count() > 0)
        m_changed.wait_for(lock, m_pause, [&] { return stopping.load(); });
}

void ReadGate::WakeAll()
{
    // Taking the mutex orders this after a waiter's check of its stop flag.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

} // namespace Simulator
} // namespace Quon
