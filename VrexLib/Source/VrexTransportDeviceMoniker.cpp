/*
 * Compares device monikers: different type tags never match, USB entries match by
 * Platform::Usb::IsSameEntry, and TCP ones by TcpMoniker::operator==.
 */
#include "VrexTransportDeviceMoniker.h"

#include "QuonUniversalLogMsg.h"

namespace Quon {
namespace Vrex {
namespace Transport {

bool DeviceMoniker::operator==(const DeviceMoniker& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case kDeviceType_Usb:
        return Platform::Usb::IsSameEntry(m_usb, other.m_usb);
    case kDeviceType_Tcp:
        return m_tcp == other.m_tcp;
    default:
        // An unknown type logs and never matches, not even itself.
        Universal::LogInternalError(L"Unknown type in Vrex DeviceMoniker.", QUON_SOURCE_LOCATION);
        return false;
    }
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
