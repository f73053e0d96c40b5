#pragma once
// DeviceEnumerator_Win: lists the present USB devices that match a filter list, through SetupAPI
// and the configuration manager. Stateless; safe to call from any thread.

#include "QuonPlatformUsbDeviceMonitorInterface.h"

namespace Quon {
namespace Platform {
namespace Usb {

class DeviceEnumerator_Win : public DeviceEnumeratorInterface {
public:
    // The device-interface class of USB devices in general, used by filters without a class.
    static const wchar_t* const kDefaultInterfaceClass;

    // One record per matching device, filter by filter, in the system's order; a device that
    // matches several filters is listed once for each.
    void Enumerate(std::vector<DeviceMoniker_Win>& devices, const std::vector<DeviceEnumFilter_Win>& filters) override;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
