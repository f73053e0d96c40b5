/*
 * Two monikers name the same entry exactly when their device path strings compare equal, whatever
 * their other fields hold.
 */
#include "QuonPlatformUsbDeviceMoniker_Win.h"

#include <cstring>

namespace Quon {
namespace Platform {
namespace Usb {

bool IsSameEntry(const DeviceMoniker_Win& first, const DeviceMoniker_Win& second)
{
    return std::strcmp(first.m_devicePath.GetString(), second.m_devicePath.GetString()) == 0;
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
