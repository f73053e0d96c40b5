#pragma once
// The records of USB enumeration: DeviceEnumFilter_Win says which devices to list (vendor,
// product, device-interface class, composite parent) and DeviceMoniker_Win describes one device
// found, with the interface path that Device_Win::Open opens. Plain values, freely copied.

#include "QuonUniversalString.h"

#include <cstdint>

namespace Quon {
namespace Platform {
namespace Usb {

struct DeviceEnumFilter_Win {
    std::uint16_t m_vendorId = 0;     // 0: any vendor
    std::uint16_t m_productId = 0;    // 0: any product
    std::uint8_t m_composite = 0;     // non-zero: report the parent of the matching function
    Quon::Universal::WCharString m_interfaceClassGuid;  // "{...}"; empty: USB devices in general
};

struct DeviceMoniker_Win {
    std::uint16_t m_vendorId = 0;     // 0 when the hardware id does not yield it
    std::uint16_t m_productId = 0;
    // All texts UTF-8.
    Quon::Universal::CharString m_manufacturer;
    Quon::Universal::CharString m_friendlyName;
    Quon::Universal::CharString m_serial;              // last segment of the device instance id
    Quon::Universal::CharString m_devicePath;          // interface path; identifies the device
    Quon::Universal::CharString m_interfaceClassGuid;  // the class searched for
};

// Two records name the same device when their interface paths are equal byte strings.
bool IsSameEntry(const DeviceMoniker_Win& first, const DeviceMoniker_Win& second);

} // namespace Usb
} // namespace Platform
} // namespace Quon
