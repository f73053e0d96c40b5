#pragma once
// DeviceInterface: one USB device opened for bulk transfers. The close event is set while the
// device is not open, the disconnect event also once the device is gone; endpoints and their
// readers wait on both.

#include "QuonPlatformSync_Win.h"
#include "QuonPlatformUsbDeviceMoniker_Win.h"

#include <cstdint>

namespace Quon {
namespace Platform {
namespace Usb {

class DeviceInterface {
public:
    enum EnumConnectionType { kConnection_Unknown = 0, kConnection_Usb2 = 1, kConnection_Usb3 = 2 };

    // Returns an EnumIoStatus; 0 when open.
    virtual std::int32_t Open(const DeviceMoniker_Win& device, std::uint8_t alternateSetting) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsConnected() = 0;
    virtual EventCondition_Win& GetCloseEvent() = 0;
    virtual EventCondition_Win& GetDisconnectEvent() = 0;
    virtual const DeviceMoniker_Win& GetDeviceMoniker() const = 0;
    virtual std::uint8_t GetAlternateSetting() const = 0;
    // Non-zero: a lost device is reported as status 4 instead of thrown.
    virtual void SetReturnStatusOnDisconnect(std::uint32_t value) = 0;
    virtual std::uint32_t GetReturnStatusOnDisconnect() const = 0;
    // The default return-status-on-time-out of every endpoint opened afterwards.
    virtual void SetSettingB(std::uint32_t value) = 0;
    virtual std::uint32_t GetSettingB() const = 0;
    virtual std::uint32_t GetConnectionType() const = 0;
    virtual ~DeviceInterface() {}
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
