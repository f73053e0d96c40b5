#pragma once
// How the camera reaches one of its channels: the transport (USB endpoint or TCP port), the
// channel and sub-channel, the protocol versions the channel speaks and its flags. The camera
// groups its channels by pipe (GetPipeId), creates one ChannelTransport per pipe and lets the
// descriptor adjust it (ApplyToTransport). A descriptor of a transport type the library does not
// know keeps its type and reaches pipe 0.
//
// Descriptors are owned one by one in a ChannelDescriptorList that the caller provides.

#include <cstdint>
#include <memory>
#include <vector>

namespace Quon {
namespace Vrex {

class ChannelTransport;

namespace Enumeration {

enum EnumTransportType : std::uint32_t {
    kTransportType_Usb = 1,
    kTransportType_Tcp = 2,
};

class ChannelDescriptor {
public:
    ChannelDescriptor() = default;
    explicit ChannelDescriptor(std::uint32_t type) : transportType(type) {}
    // The pipe identifier that the camera's transport device uses for this channel.
    virtual std::uint32_t GetPipeId() const { return 0; }
    // Adjusts the transport of this channel's pipe; nothing to do for most transports.
    virtual void ApplyToTransport(ChannelTransport& /*transport*/) const {}
    virtual ~ChannelDescriptor() = default;

    std::uint32_t transportType = 0;
    std::uint8_t channel = 0;
    std::uint8_t subChannel = 0;
    std::uint8_t majorVersionMin = 0;
    std::uint8_t majorVersionMax = 0;
    std::uint32_t channelFlags = 0;
};

// A channel on a USB bulk endpoint pair; its pipe is the endpoint number.
class UsbChannelDescriptor : public ChannelDescriptor {
public:
    UsbChannelDescriptor() : ChannelDescriptor(kTransportType_Usb) {}
    std::uint32_t GetPipeId() const override { return usbEndpoint; }
    // Switches a USB pipe's reading to large bursts when the channel asks for them.
    void ApplyToTransport(ChannelTransport& transport) const override;

    std::uint8_t usbEndpoint = 1;
    bool enableBurstIn = false;
};

// A channel on a TCP connection; a TCP pipe is identified by its port.
class TcpChannelDescriptor : public ChannelDescriptor {
public:
    TcpChannelDescriptor() : ChannelDescriptor(kTransportType_Tcp) {}
    std::uint32_t GetPipeId() const override { return tcpPort; }

    std::uint16_t tcpPort = 0;
};

using ChannelDescriptorList = std::vector<std::unique_ptr<ChannelDescriptor>>;

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
