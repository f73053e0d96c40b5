#pragma once
// Lets tests make the simulated camera send the Data of a channel slowly but steadily, as over a
// weak link: packets of at most a given payload, each followed by a pause. Shared by every
// connection of a simulator; a connection that is dropped is woken from its pause through
// WakeAll, with its own stop flag set. Thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace Quon {
namespace Simulator {

class SendPace {
public:
    struct Pace {
        std::size_t bytesPerPacket = 0; // 0: as large as the host allows
        std::chrono::milliseconds pause{0};
    };

    // The pace of every sub-channel of `channel`; a pace of {0, 0} sends at full speed again.
    void Set(std::uint8_t channel, const Pace& pace);
    Pace Of(std::uint8_t channel);
    // Sleeps `pause`; returns early once `stopping` is set.
    void Pause(std::chrono::milliseconds pause, const std::atomic<bool>& stopping);
    // Wakes every pause so that it looks at its stop flag.
    void WakeAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint8_t, Pace> m_paces;
};

} // namespace Simulator
} // namespace Quon
