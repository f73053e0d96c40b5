#pragma once
// Test fixture: the camera's side of channels 4 and 5 played by the test over a simulated camera
// link. Every message the host writes is put together again from the camera's Data packets, per
// channel and sub-channel, and kept; the test waits for the host's messages and sends the
// camera's own (built with MessageBytes) on the sub-channel it chooses. Used for the agents'
// threads until the simulator speaks the data-transfer messages itself.

#include "MessageTestSupport.h"
#include "SimulatedCameraLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Quon {
namespace Test {

class ScriptedDataCamera {
public:
    struct HostMessage {
        std::uint8_t channel = 0;
        std::uint8_t subChannel = 0;
        std::vector<std::uint8_t> bytes;

        std::uint8_t Class() const { return bytes.at(4); }
        std::uint8_t Type() const { return bytes.at(5); }
        // A little-endian field of the message.
        std::uint32_t Field(std::size_t offset, std::size_t width) const;
    };

    // Takes over the Data packets of the link's camera.
    explicit ScriptedDataCamera(SimulatedCameraLink& link);
    ~ScriptedDataCamera();
    ScriptedDataCamera(const ScriptedDataCamera&) = delete;
    ScriptedDataCamera& operator=(const ScriptedDataCamera&) = delete;

    // Waits for the next host message of that class and type that no earlier wait took, and
    // takes it; false after the time-out.
    bool WaitForMessage(std::uint8_t messageClass, std::uint8_t messageType, HostMessage* message = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Every host message so far, in order.
    std::vector<HostMessage> Messages();
    // Sends a whole message, or its first `length` bytes, as the camera.
    bool Send(std::uint8_t channel, std::uint8_t subChannel, const MessageBytes& message,
              std::size_t length = static_cast<std::size_t>(-1));

private:
    void OnData(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel, const std::uint8_t* data,
                std::size_t size);

    SimulatedCameraLink& m_link;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::uint8_t>> m_partial;
    std::vector<HostMessage> m_messages;
    std::vector<bool> m_taken;
};

} // namespace Test
} // namespace Quon
