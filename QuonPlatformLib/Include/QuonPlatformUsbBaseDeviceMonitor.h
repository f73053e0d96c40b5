#pragma once
// BaseDeviceMonitor: the USB device-list monitor (thread "USB device refresh"). It refreshes on
// request and signals every completed enumeration through the enumerated event. A start empties
// the list and clears the event again, so that a waiter waits for the first list of the new run
// instead of taking the empty one. The platform subclass supplies the enumerator and the hot-plug
// trigger, and must Stop in its destructor.

#include "QuonPlatformDeviceEnumMonitorCore.h"
#include "QuonPlatformUsbDeviceMonitorInterface.h"

namespace Quon {
namespace Platform {
namespace Usb {

class BaseDeviceMonitor
    : public DeviceEnum::MonitorCore<DeviceMonitorInterface, DeviceMoniker_Win, DeviceEnumFilter_Win> {
public:
    EventCondition_Win& GetEnumeratedEvent() override { return m_enumeratedEvent; }

protected:
    BaseDeviceMonitor();
    void OnEnumerated() override { m_enumeratedEvent.Set(); }
    void OnListCleared() override { m_enumeratedEvent.Reset(); }

private:
    EventCondition_Win m_enumeratedEvent;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
