/*
 * Implements the end-to-end test camera and its helpers. The constructor opens the SDK, then binds
 * the in-process simulator to a random loopback address. Open connects the SDK's camera to that
 * address with the simulator's code, and the destructor stops the simulator. The free functions
 * support test steps: bounded waits on listener events or on any condition, turning an
 * SdkException into its code and text, filtering a property table as a client sees it, and
 * building raw device-control messages.
 */
#include "SimulatedCamera.h"

#include "QuonCameraSdk/EnsureOpen.h"
#include "QuonCameraSdk/SdkException.h"

#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace EndToEnd {

SimulatedCamera::SimulatedCamera(const Quon::Simulator::SimulatorConfig& config)
    : m_authCode(config.authCode), m_simulator(new Quon::Simulator::CameraSimulator(config))
{
    // The SDK is opened before the simulator listens, so a test can open the camera as soon as
    // construction returns.
    Quon::CameraSdk::EnsureOpen();
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> octet(1, 254);
    // Each octet is drawn from 1 to 254, giving many candidate addresses. ListenTcp throws
    // std::system_error for one already in use, and after 100 failures construction throws.
    // m_address is set only once a listen succeeds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string address = "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) +
                                    "." + std::to_string(octet(random));
        try {
            m_simulator->ListenTcp(address, kCameraPort);
            m_address = address;
            return;
        } catch (const std::system_error&) {
            // Taken by another test; try the next.
        }
    }
    throw std::runtime_error("no free loopback address for the simulated camera");
}

SimulatedCamera::~SimulatedCamera()
{
    m_simulator->Stop();
}

Quon::CameraSdk::Camera SimulatedCamera::Open()
{
    return Quon::CameraSdk::Camera::OpenIpCamera(m_address, m_authCode, 0);
}

void SimulatedCamera::DropAllLinks()
{
    for (const std::uint32_t connection : m_simulator->Record().connectionsAccepted) {
        m_simulator->Drop(connection, Quon::Simulator::kDropMode_Rst);
    }
}

bool WaitForEvent(Quon::CameraSdk::Listener& listener,
                  const std::function<bool(const Quon::CameraSdk::NotificationEvent&)>& test, unsigned timeoutMs,
                  Quon::CameraSdk::NotificationEvent* found)
{
    // The remaining time is recomputed on each pass, so skipped events use up the same budget.
    // With timeoutMs 0, left is at most 0 and the function returns false without waiting at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        Quon::CameraSdk::NotificationEvent event;
        if (!listener.WaitForNotification(event, static_cast<unsigned>(left))) {
            return false;
        }
        if (test(event)) {
            // found is written only for a matching event; it is left untouched on timeout.
            if (found != nullptr) {
                *found = event;
            }
            return true;
        }
    }
}

bool Eventually(const std::function<bool()>& condition, unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is checked before the deadline, so it returns true even with timeoutMs 0 if it
    // already holds. It may overrun the deadline by one 5 ms sleep plus one check.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::pair<Quon::CameraSdk::ErrorCode, std::string> ErrorOf(const std::function<void()>& call)
{
    // Only SdkException is caught; any other exception propagates to the test.
    try {
        call();
    } catch (const Quon::CameraSdk::SdkException& error) {
        return {error.GetErrorCode(), error.what()};
    }
    return {Quon::CameraSdk::ErrorCode::Success, ""};
}

std::vector<unsigned> VisibleIds(const std::vector<Quon::Simulator::SimulatedProperty>& table, bool showHidden)
{
    std::vector<unsigned> ids;
    for (const Quon::Simulator::SimulatedProperty& property : table) {
        if (showHidden || property.userLevel == 0) {
            ids.push_back(property.id);
        }
    }
    return ids;
}

std::vector<std::uint8_t> DeviceControlMessage(std::uint8_t type, std::uint16_t headerSize,
                                               const std::vector<std::uint8_t>& body)
{
    // The 16 counts the eight bytes pushed first plus the eight size bytes. For example, a 4-byte
    // body and headerSize 0x0102 yield the bytes 0x02, 0x01, then size 20 as 20,0,0,0,0,0,0,0,
    // then the body.
    const std::uint64_t size = 16 + body.size();
    std::vector<std::uint8_t> message = {0x11, 0x22, 0x33, 0x44, 0x66, type,
                                         std::uint8_t(headerSize), std::uint8_t(headerSize >> 8)};
    for (int i = 0; i < 8; ++i) {
        message.push_back(std::uint8_t(size >> (8 * i)));
    }
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

} // namespace EndToEnd
