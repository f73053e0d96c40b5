#pragma once
// The interfaces of USB device enumeration and monitoring: DeviceEnumeratorInterface lists the
// present devices that match a filter list; DeviceMonitorInterface keeps the current list,
// refreshes it on its own thread and notifies one callback of removed and added devices.

#include "QuonPlatformSync_Win.h"
#include "QuonPlatformUsbDeviceMoniker_Win.h"
#include "QuonUniversalFunPtr_Template.h"

#include <vector>

namespace Quon {
namespace Platform {
namespace Usb {

class DeviceEnumeratorInterface {
public:
    virtual void Enumerate(std::vector<DeviceMoniker_Win>& devices,
                           const std::vector<DeviceEnumFilter_Win>& filters) = 0;
    virtual ~DeviceEnumeratorInterface() {}
};

class DeviceMonitorInterface {
public:
    enum EnumNotify { kNotify_Arrived = 0, kNotify_Removed = 1 };
    using NotifyCallback = Quon::Universal::FunctionInterface2<void, EnumNotify, const DeviceMoniker_Win*>;
    using Enumerator = DeviceEnumeratorInterface;

    virtual void SetNotifyCallback(const NotifyCallback* callback) = 0;
    virtual void SetFilter(const std::vector<DeviceEnumFilter_Win>& filters) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
    virtual void GetDevices(std::vector<DeviceMoniker_Win>& devices) = 0;
    virtual void EnumerateDevices(std::vector<DeviceMoniker_Win>& devices) = 0;
    virtual void Refresh() = 0;
    virtual ~DeviceMonitorInterface() {}
    // Set after every completed enumeration and reset when Start empties the list: wait on it for
    // the first list of a run.
    virtual EventCondition_Win& GetEnumeratedEvent() = 0;
    virtual DeviceEnumeratorInterface& GetEnumerator() = 0;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
