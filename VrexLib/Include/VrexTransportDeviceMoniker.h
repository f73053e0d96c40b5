#pragma once
// The name of one camera, whether it is open or not, over either transport: the device manager
// lists them, the SDK shows them to clients and opens cameras from them, and the transport
// devices are created from them. A plain value, copied with its texts.

#include "QuonPlatformUsbDeviceMoniker_Win.h"
#include "VrexTransportTcpMoniker.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Transport {

enum EnumDeviceType : std::uint32_t {
    kDeviceType_Usb = 1,
    kDeviceType_Tcp = 2,
};

struct DeviceMoniker {
    // EnumDeviceType.
    std::uint32_t m_type = 0;
    // Empty for TCP.
    Platform::Usb::DeviceMoniker_Win m_usb;
    // Empty for USB.
    TcpMoniker m_tcp;

    // USB monikers are equal when their device interface paths are, TCP monikers when their TCP
    // parts are; monikers of different or unknown types never are.
    bool operator==(const DeviceMoniker& other) const;
    bool operator!=(const DeviceMoniker& other) const { return !(*this == other); }
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
