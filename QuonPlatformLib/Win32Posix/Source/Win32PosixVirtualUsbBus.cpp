// The test-control entry points of the virtual USB bus.

#include "Win32PosixVirtualUsbBus.h"

#include "Win32PosixDeviceNotificationRegistry.h"
#include "Win32PosixUsbBus.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

#include <utility>

namespace Quon {
namespace Platform {
namespace Win32Posix {

// Each entry point forwards to a process-wide singleton. Attach and Reset go to UsbBus,
// device-change broadcasts go to the notification registry, and faults, holds and counters go to
// VirtualUsbDiagnostics.
std::shared_ptr<VirtualUsbDevice> VirtualUsbBus::Attach(const VirtualUsbDeviceDescription& description)
{
    return UsbBus::Instance().Attach(description);
}

void VirtualUsbBus::InjectDeviceChange(WPARAM event, const GUID& interfaceClass, const std::wstring& name)
{
    DeviceNotificationRegistry::Instance().Broadcast(event, interfaceClass, name);
}

void VirtualUsbBus::InjectFault(const VirtualUsbFault& fault)
{
    VirtualUsbDiagnostics::Instance().Inject(fault);
}

void VirtualUsbBus::InjectHold(EnumVirtualUsbCall call, std::function<void()> hold)
{
    VirtualUsbDiagnostics::Instance().InjectHold(call, std::move(hold));
}

// Drops the pending holds as well as the pending faults.
void VirtualUsbBus::ClearFaults()
{
    VirtualUsbDiagnostics::Instance().Clear();
}

// Returns a snapshot in which each counter is read on its own, so the values may come from
// slightly different moments.
VirtualUsbBusCounters VirtualUsbBus::Counters()
{
    return VirtualUsbDiagnostics::Instance().Counters();
}

void VirtualUsbBus::Reset()
{
    UsbBus::Instance().Reset();
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
