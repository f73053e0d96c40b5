#pragma once
// Test fixture: a simulated camera on a loopback TCP port or on the virtual USB bus, and the
// host's side of one link to it (transport device, channel transport on the device's default
// pipe, and channels on demand), torn down in the order a camera closes them. Counts the
// device's disconnect callbacks.

#include "CameraSimulator.h"
#ifndef _WIN32
#include "Win32PosixVirtualUsbBus.h"
#endif
#include "VrexChannel.h"
#include "VrexChannelTransport.h"
#include "VrexTransportTcpDevice.h"
#include "VrexTransport_UsbDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

enum EnumLinkKind { kLink_Tcp, kLink_Usb };

// The module errors a camera's refusal of an OpenRequest becomes at the host: the connection
// limit (status 5) and a wrong authentication code (status 6).
constexpr std::uint32_t kCameraRefusal_ConnectionLimit = 0x15E000Fu;
constexpr std::uint32_t kCameraRefusal_AuthenticationCode = 0x15E0010u;

class SimulatedCameraLink {
public:
    explicit SimulatedCameraLink(const Simulator::SimulatorConfig& config = Simulator::SimulatorConfig(),
                                 EnumLinkKind kind = kLink_Tcp);
    ~SimulatedCameraLink();

    // Opens the device and starts the transport; false when either fails.
    bool Connect();
    // A started channel carrying the digest of `authCode`; owned by the link.
    Vrex::Channel& AddChannel(std::uint8_t channel, std::uint8_t subChannel, const std::string& authCode = "");
    // Stops channels, transport and device, as a camera closes.
    void Close();

    // The camera's connection id of this link (the last one accepted).
    std::uint32_t ConnectionId() const;
    // Waits until the camera has recorded a packet for which `match` holds.
    bool WaitForPacket(const std::function<bool(const Simulator::ReceivedPacket&)>& match,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the device reported a lost link `count` times (or more).
    bool WaitForDisconnects(std::uint32_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::uint32_t Disconnects() const { return m_disconnects; }

    Simulator::CameraSimulator& Camera() { return *m_camera; }
    Vrex::Transport::DeviceInterface& Device() { return *m_device; }
    Vrex::ChannelTransport& Transport() { return *m_transport; }
    static Vrex::Transport::DeviceMoniker LoopbackMoniker(std::uint16_t port);

private:
    void OnDisconnect() { ++m_disconnects; }

    std::unique_ptr<Simulator::CameraSimulator> m_camera;
    std::unique_ptr<Vrex::Transport::DeviceInterface> m_device;
    std::unique_ptr<Vrex::ChannelTransport> m_transport;
    std::vector<std::unique_ptr<Vrex::Channel>> m_channels;
    std::atomic<std::uint32_t> m_disconnects{0};
};

#ifndef _WIN32
// The simulated camera as one of the maker's whole-device cameras on the virtual USB bus: their
// vendor and product ids and an interface of the general USB device class (pipes: the bus's
// default pair 0x01 and 0x81).
Platform::Win32Posix::VirtualUsbDeviceDescription UsbCameraDescription();
// The moniker of a device on the bus by its first interface.
Vrex::Transport::DeviceMoniker UsbMoniker(const Platform::Win32Posix::VirtualUsbDevice& device);
#endif

// Starts a Read of `size` bytes into `buffer` on another thread and returns once it is waiting
// in the channel (a second Read is then refused). The future gives the read's status.
std::future<std::int32_t> StartWaitingRead(Vrex::Channel& channel, std::uint8_t* buffer, std::uint32_t size,
                                           std::uint32_t timeoutMs = 60000);

// A packet of the camera's as its header describes it: the header's first 12 bytes set, every
// other byte (the rest of the header, payload and padding) zero.
std::vector<std::uint8_t> RawPacket(std::uint8_t type, std::uint8_t headerLength, std::uint8_t channel,
                                    std::uint16_t payloadLength, std::uint8_t paddingLength, std::uint8_t sequence = 0);

// Bytes of a packet field in the camera's record, little-endian.
std::uint32_t FieldOf(const Simulator::ReceivedPacket& packet, std::size_t offset, std::size_t width);

} // namespace Test
} // namespace Quon
