#pragma once
// A simulated camera for the end-to-end tests: the camera simulator in this process, listening
// on the camera's port 7381 of a loopback address of its own (127.x.y.z, chosen at random until
// one is free), so tests run side by side, also in parallel processes. The SDK is opened once
// for the whole program and never closed by a test: a process opens it only once.

#include "CameraSimulator.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/ErrorCode.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/NotificationEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace EndToEnd {

constexpr std::uint16_t kCameraPort = 7381;

class SimulatedCamera {
public:
    explicit SimulatedCamera(const Quon::Simulator::SimulatorConfig& config = Quon::Simulator::SimulatorConfig());
    ~SimulatedCamera();

    const std::string& Address() const { return m_address; }
    Quon::Simulator::CameraSimulator& Simulator() { return *m_simulator; }
    // Opens the camera through the SDK with the simulator's code.
    Quon::CameraSdk::Camera Open();
    // Ends every link the camera accepted, as a pulled cable would.
    void DropAllLinks();

private:
    std::string m_authCode;
    std::unique_ptr<Quon::Simulator::CameraSimulator> m_simulator;
    std::string m_address;
};

// Waits up to timeoutMs for an event that passes the test; events that do not pass are skipped.
bool WaitForEvent(Quon::CameraSdk::Listener& listener,
                  const std::function<bool(const Quon::CameraSdk::NotificationEvent&)>& test, unsigned timeoutMs,
                  Quon::CameraSdk::NotificationEvent* found = nullptr);

// Whether `condition` holds within timeoutMs, checked every few milliseconds.
bool Eventually(const std::function<bool()>& condition, unsigned timeoutMs);

// The code and text of the SdkException that `call` throws; Success and "" when it throws none.
std::pair<Quon::CameraSdk::ErrorCode, std::string> ErrorOf(const std::function<void()>& call);

// The ids of the properties of `table` that the camera lists to a client, in the table's order:
// those of user level 0, or all once the client shows hidden properties.
std::vector<unsigned> VisibleIds(const std::vector<Quon::Simulator::SimulatedProperty>& table, bool showHidden);

// A device-control message (class 0x66) of `type` with the given header size and body, as a
// camera would send it; its message size counts the 16 bytes of the common header and the body.
std::vector<std::uint8_t> DeviceControlMessage(std::uint8_t type, std::uint16_t headerSize,
                                               const std::vector<std::uint8_t>& body);

} // namespace EndToEnd
