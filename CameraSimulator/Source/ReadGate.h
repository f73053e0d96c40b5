#pragma once
// Lets tests make the simulated camera read slowly or not at all, so that the host's writes
// meet a full pipe. Shared by every connection of a simulator; each connection passes its own
// stop flag and is woken through WakeAll when that flag is set.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Quon {
namespace Simulator {

class ReadGate {
public:
    void SetPaused(bool paused);
    // Each read takes at most `bytesPerRead` bytes (0: no limit) and is followed by `pause`.
    void SetSlowReading(std::size_t bytesPerRead, std::chrono::milliseconds pause);

    // Blocks while reading is paused; then returns how many bytes the next read may take, at
    // most `capacity`, or 0 once `stopping` is set.
    std::size_t WaitForTurn(std::size_t capacity, const std::atomic<bool>& stopping);
    // Sleeps the slow-reading pause, if any; returns early once `stopping` is set.
    void PauseAfterRead(const std::atomic<bool>& stopping);
    // Wakes every waiting connection so that it looks at its stop flag.
    void WakeAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    std::size_t m_bytesPerRead = 0;
    std::chrono::milliseconds m_pause{0};
};

} // namespace Simulator
} // namespace Quon
