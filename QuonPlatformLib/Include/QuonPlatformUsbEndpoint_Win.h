#pragma once
// Endpoint_Win: what every endpoint of a Device_Win shares: the device it belongs to (not
// owned; it must outlive the endpoint), the endpoint's close event, its pipe ids and IN packet
// size, and the choice between status and exception on a time-out.

#include "QuonPlatformUsbDevice_Win.h"

#include <cstdint>

namespace Quon {
namespace Platform {
namespace Usb {

class Endpoint_Win {
public:
    explicit Endpoint_Win(Device_Win& device);
    virtual ~Endpoint_Win();
    Endpoint_Win(const Endpoint_Win&) = delete;
    Endpoint_Win& operator=(const Endpoint_Win&) = delete;

    virtual EventCondition_Win& GetEndpointCloseEvent() { return m_closeEvent; }
    virtual EventCondition_Win& GetDeviceDisconnectEvent() { return m_device.GetDisconnectEvent(); }

protected:
    bool IsEndpointOpen() { return m_device.IsOpen() && !m_closeEvent.IsSet(); }
    // Tested before each transfer: 3 when not open, 0 when connected, 4 when the device is gone
    // (or thrown without return-status-on-disconnect).
    std::int32_t GetLinkStatus();
    // Status 2, or thrown without return-status-on-time-out.
    std::int32_t TimeoutOutcome(const wchar_t* message);

    Device_Win& m_device;
    EventCondition_Win m_closeEvent;
    std::uint8_t m_outPipeId;
    std::uint8_t m_inPipeId;
    std::uint16_t m_inMaxPacketSize;
    std::uint32_t m_returnStatusOnTimeout;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
