#pragma once
// Win32Posix internal: the defaults of a virtual USB device description and the standard
// descriptors the device reports.

#include "Win32PosixVirtualUsbBus.h"

#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

// Fills what the description leaves empty: one alternate setting with the bulk pipes 0x01 and
// 0x81 of 512 bytes, and the configuration descriptor built from the settings.
VirtualUsbDeviceDescription CompleteDescription(VirtualUsbDeviceDescription description);

std::vector<UCHAR> BuildDeviceDescriptor(const VirtualUsbDeviceDescription& description);
std::vector<UCHAR> BuildConfigurationDescriptor(const VirtualUsbDeviceDescription& description);

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
