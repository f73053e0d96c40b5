/*
 * Builds the USB device monitor base. It hands the shared monitor core its USB thread name and log
 * messages, and constructs the enumerated event with false.
 */
#include "QuonPlatformUsbBaseDeviceMonitor.h"

namespace Quon {
namespace Platform {
namespace Usb {

namespace {

const DeviceEnum::MonitorTexts kUsbMonitorTexts = {
    L"USB device refresh", L"USB device monitor: notify callback not set.",
    L"USB device refresh thread taking an unexpectedly long time to stop.",
    L"USB device monitor: Ignoring exception thrown from notify callback."};

} // namespace

BaseDeviceMonitor::BaseDeviceMonitor()
    : MonitorCore(kUsbMonitorTexts), m_enumeratedEvent(false)
{
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
