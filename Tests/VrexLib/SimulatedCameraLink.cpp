/*
 * Builds the fixture's host-to-camera link. The constructor starts a camera simulator and either
 * attaches it to the virtual USB bus or has it listen on a loopback TCP port, then wraps the host
 * side in a transport device and a channel transport on the default pipe. Connect opens both of
 * these, and AddChannel adds started channels that the link owns. Close and the destructor stop
 * channels, then transport, then device, before the simulator stops. The device's disconnect
 * callback bumps an atomic counter that WaitForDisconnects polls, and the free helpers build USB
 * monikers, waiting reads, zeroed raw packets and little-endian field reads.
 */
#include "SimulatedCameraLink.h"

#include "QuonPlatformSha256.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "QuonUniversalModuleError.h"
#ifndef _WIN32
#include "QuonPlatformUsbDeviceEnumerator_Win.h"
#include "UsbTransport.h"
#include "VrexTransportUsbCameraIds.h"

#include <objbase.h>
#endif

#include <stdexcept>

#include <chrono>
#include <cstring>
#include <thread>

namespace Quon {
namespace Test {

namespace {
const std::uint32_t kLoopback = 0x7F000001u;
} // namespace

#ifndef _WIN32
// The description carries the camera's vendor and product ids and one interface class, parsed from
// the enumerator's default class string. If CLSIDFromString does not return S_OK, this throws
// logic_error instead of attaching a device.
Platform::Win32Posix::VirtualUsbDeviceDescription UsbCameraDescription()
{
    Platform::Win32Posix::VirtualUsbDeviceDescription description;
    description.vendorId = Vrex::Transport::kCameraVendorId;
    description.productId = Vrex::Transport::kCameraProductId;
    GUID usbDeviceClass{};
    if (CLSIDFromString(const_cast<wchar_t*>(Platform::Usb::DeviceEnumerator_Win::kDefaultInterfaceClass),
                        &usbDeviceClass) != S_OK)
        throw std::logic_error("the general USB device class does not parse");
    description.interfaceClasses.push_back(usbDeviceClass);
    return description;
}

// Names the device by the path of its interface 0. The wide path is narrowed one character at a
// time, which keeps the text intact only for ASCII.
Vrex::Transport::DeviceMoniker UsbMoniker(const Platform::Win32Posix::VirtualUsbDevice& device)
{
    Vrex::Transport::DeviceMoniker moniker;
    moniker.m_type = Vrex::Transport::kDeviceType_Usb;
    const std::wstring path = device.InterfacePath(0);
    // Interface paths are ASCII.
    moniker.m_usb.m_devicePath = std::string(path.begin(), path.end()).c_str();
    return moniker;
}
#endif

// m_camera is built in the initializer, so the device can be made from it. ListenTcp with port 0
// returns the port it got, and the loopback moniker uses it. The callback is set before the
// transport exists, and m_transport holds m_device by reference. Member order makes destruction
// run channels, transport, device, camera.
SimulatedCameraLink::SimulatedCameraLink(const Simulator::SimulatorConfig& config, EnumLinkKind kind)
    : m_camera(new Simulator::CameraSimulator(config))
{
    if (kind == kLink_Usb) {
#ifdef _WIN32
        throw std::logic_error("the virtual USB bus exists on Linux only");
#else
        m_device.reset(new Vrex::Transport::UsbDevice(UsbMoniker(*m_camera->AttachUsb(UsbCameraDescription()).Device())));
#endif
    } else {
        m_device.reset(new Vrex::Transport::TcpDevice(LoopbackMoniker(m_camera->ListenTcp("127.0.0.1", 0))));
    }
    m_device->SetDisconnectCallback(
        Universal::MemberFunctionObject0<SimulatedCameraLink, void>(this, &SimulatedCameraLink::OnDisconnect));
    m_transport.reset(new Vrex::ChannelTransport(*m_device, Vrex::Transport::kDefaultPipeId));
}

// Close runs while the simulator is still running, so the host side stops first; Stop then ends
// the simulator.
SimulatedCameraLink::~SimulatedCameraLink()
{
    Close();
    m_camera->Stop();
}

Vrex::Transport::DeviceMoniker SimulatedCameraLink::LoopbackMoniker(std::uint16_t port)
{
    Vrex::Transport::DeviceMoniker moniker;
    moniker.m_type = Vrex::Transport::kDeviceType_Tcp;
    moniker.m_tcp.m_name = "Simulated camera";
    moniker.m_tcp.m_host = "127.0.0.1";
    moniker.m_tcp.m_ipAddress = kLoopback;
    moniker.m_tcp.m_port = port;
    return moniker;
}

// The && short-circuits, so the transport starts only after the device opened; there is no cleanup
// here on failure.
bool SimulatedCameraLink::Connect()
{
    return m_device->Open() == Vrex::Transport::kTransfer_Done &&
           m_transport->Start() == Vrex::Transport::kTransfer_Done;
}

Vrex::Channel& SimulatedCameraLink::AddChannel(std::uint8_t channel, std::uint8_t subChannel,
                                               const std::string& authCode)
{
    // Channels are held through unique_ptr, so a returned reference stays valid as more are added,
    // until Close clears the vector. An empty authCode sets no digest.
    m_channels.emplace_back(new Vrex::Channel(channel, subChannel, *m_transport));
    Vrex::Channel& added = *m_channels.back();
    if (!authCode.empty())
        added.SetAuthDigest(Platform::Sha256::Hash(authCode));
    added.Start();
    return added;
}

// Each channel is stopped and destroyed before the transport it uses stops, and the transport
// stops before the device closes.
void SimulatedCameraLink::Close()
{
    for (auto& channel : m_channels)
        channel->Stop();
    m_channels.clear();
    m_transport->Stop();
    m_device->Close();
}

std::uint32_t SimulatedCameraLink::ConnectionId() const
{
    // The last accepted connection is taken as this link's; the result is 0 while none has been
    // accepted.
    const Simulator::ActivityRecord record = m_camera->Record();
    return record.connectionsAccepted.empty() ? 0 : record.connectionsAccepted.back();
}

// The simulator re-tests whole records, and `match` runs over every packet recorded so far, so a
// packet that came before this call also satisfies the wait.
bool SimulatedCameraLink::WaitForPacket(const std::function<bool(const Simulator::ReceivedPacket&)>& match,
                                        std::chrono::milliseconds timeout) const
{
    return m_camera->WaitFor(
        [&](const Simulator::ActivityRecord& record) {
            for (const Simulator::ReceivedPacket& packet : record.packets) {
                if (match(packet))
                    return true;
            }
            return false;
        },
        timeout);
}

// Polls the atomic counter every 5 ms; any count at or above `count` succeeds. A 10 s time-out
// allows about 2000 polls.
bool SimulatedCameraLink::WaitForDisconnects(std::uint32_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_disconnects < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::future<std::int32_t> StartWaitingRead(Vrex::Channel& channel, std::uint8_t* buffer, std::uint32_t size,
                                           std::uint32_t timeoutMs)
{
    // The waiting read retries when it meets one of the probes below, so whichever starts
    // first, a probe eventually meets the waiting read and is refused.
    std::future<std::int32_t> pending = std::async(std::launch::async, [&channel, buffer, size, timeoutMs] {
        for (;;) {
            try {
                return channel.Read(buffer, size, {}, nullptr, timeoutMs);
            } catch (const Universal::ModuleError&) {
            }
        }
    });
    // Probes use time-out 0. TimedOut means the probe found the channel free, so it tries again.
    // Any other status, or a ModuleError, ends the loop. The async lambda holds `channel` and
    // `buffer` by reference, so both must outlive the future.
    for (;;) {
        try {
            std::uint8_t probe = 0;
            if (channel.Read(&probe, 1, {}, nullptr, 0) != Vrex::Transport::kTransfer_TimedOut)
                return pending;
        } catch (const Universal::ModuleError&) {
            return pending;
        }
    }
}

// The packet must be at least 12 bytes long, as the whole header array is copied in. After four
// fixed bytes come type, header length, channel, a zero, the payload length low byte first,
// padding length and sequence. A payload length of 0x0123 gives bytes 8 and 9 as 0x23 and 0x01.
std::vector<std::uint8_t> RawPacket(std::uint8_t type, std::uint8_t headerLength, std::uint8_t channel,
                                    std::uint16_t payloadLength, std::uint8_t paddingLength, std::uint8_t sequence)
{
    std::vector<std::uint8_t> packet(std::size_t{headerLength} + payloadLength + paddingLength, 0);
    const std::uint8_t header[12] = {0xAA, 0xBB, 0xCC, 0xDD, type, headerLength, channel, 0,
                                     static_cast<std::uint8_t>(payloadLength),
                                     static_cast<std::uint8_t>(payloadLength >> 8), paddingLength, sequence};
    std::memcpy(packet.data(), header, sizeof(header));
    return packet;
}

// Bytes past the end of the packet count as zero, so a short packet gives a partial value instead
// of throwing. For bytes {0x34, 0x12} at offset 0 with width 2 the result is 0x1234.
std::uint32_t FieldOf(const Simulator::ReceivedPacket& packet, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width && offset + i < packet.bytes.size(); ++i)
        value |= std::uint32_t{packet.bytes[offset + i]} << (8 * i);
    return value;
}

} // namespace Test
} // namespace Quon
