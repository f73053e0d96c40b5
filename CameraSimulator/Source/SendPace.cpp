#include "SendPace.h"

namespace Quon {
namespace Simulator {

void SendPace::Set(std::uint8_t channel, const Pace& pace)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pace.bytesPerPacket == 0 && pace.pause.count() == 0)
        m_paces.erase(channel);
    else
        m_paces[channel] = pace;
}

SendPace::Pace SendPace::Of(std::uint8_t channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_paces.find(channel);
    return found == m_paces.end() ? Pace() : found->second;
}

void SendPace::Pause(std::chrono::milliseconds pause, const std::atomic<bool>& stopping)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, pause, [&] { return stopping.load(); });
}

void SendPace::WakeAll()
{
    // Taking the mutex orders this after a sleeper's check of its stop flag.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

} // namespace Simulator
} // namespace Quon
