#pragma once
// One entry of the channel list the simulated camera sends: a channel, the versions it speaks
// and where the host reaches it (a TCP port or a USB endpoint). A plain value.

#include <cstdint>

namespace Quon {
namespace Simulator {

enum EnumChannelTransport : std::uint8_t {
    kChannelTransport_Usb = 1,
    kChannelTransport_Tcp = 2,
};

struct ChannelDescriptor {
    // 1 USB, 2 TCP; any other value makes a descriptor without the transport's four bytes.
    std::uint8_t transportType = kChannelTransport_Tcp;
    std::uint8_t channel = 0;
    std::uint8_t subChannel = 0;
    std::uint8_t majorVersionMin = 1;
    std::uint8_t majorVersionMax = 1;
    std::uint32_t flags = 0;
    std::uint16_t tcpPort = 0;    // TCP only
    std::uint8_t usbEndpoint = 1; // USB only
    bool usbBurstIn = false;      // USB only
};

} // namespace Simulator
} // namespace Quon
