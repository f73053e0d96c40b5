/*
 * Wraps a platform USB device for the transport layer, and the constructor rejects any moniker
 * whose type is not USB. Open closes any earlier session, opens the device and, only when that
 * succeeds, starts a notifier that waits on the device's disconnect event. Close stops that
 * notifier around closing the device. Open and Close take the same mutex, and Open calls Close
 * while holding it. Pipes made here are numbered 1 to 15 and keep a reference to this device.
 */
#include "VrexTransport_UsbDevice.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexTransport_UsbPipe.h"

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {

const std::uint32_t kFirstPipeId = 1;
const std::uint32_t kLastPipeId = 15;

const DeviceMoniker& RequireUsb(const DeviceMoniker& moniker)
{
    if (moniker.m_type != kDeviceType_Usb)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidParameter, L"UsbDevice constructor"),
                                      QUON_SOURCE_LOCATION, nullptr);
    return moniker;
}

} // namespace

UsbDevice::UsbDevice(const DeviceMoniker& moniker) : m_moniker(RequireUsb(moniker)), m_notifier(L"UsbDevice notify")
{
    m_device.SetReturnStatusOnDisconnect(1);
    m_device.SetSettingB(1);
}

UsbDevice::~UsbDevice()
{
    // Closing here stops the notifier and closes the device before the members are destroyed.
    Close();
}

std::uint32_t UsbDevice::Open()
{
    Platform::ScopedLock lock(m_openCloseMutex);
    // Closing first makes a second Open drop the previous session and its notifier instead of
    // stacking a second one.
    Close();
    const std::uint32_t status = static_cast<std::uint32_t>(m_device.Open(m_moniker.m_usb, 0));
    // A device that did not open has no link whose loss could be reported.
    if (status == kTransfer_Done)
        m_notifier.Start(m_device.GetDisconnectEvent());
    return status;
}

void UsbDevice::Close()
{
    Platform::ScopedLock lock(m_openCloseMutex);
    // The stop is requested before the device closes and awaited only after, so the notifier is
    // already winding down while the device closes.
    m_notifier.RequestStop();
    m_device.Close();
    m_notifier.Stop();
}

PipeInterface* UsbDevice::CreatePipe(std::uint32_t pipeId)
{
    // The default ID maps to pipe 1. Any ID outside 1..15 throws, so the cast to 8 bits below
    // never truncates: CreatePipe(16) throws, and CreatePipe(15) gives pipe 15. The device does
    // not keep the new pipe.
    const std::uint32_t id = pipeId == kDefaultPipeId ? kFirstPipeId : pipeId;
    if (id < kFirstPipeId || id > kLastPipeId)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidParameter), QUON_SOURCE_LOCATION,
                                      L"Invalid USB pipe ID.");
    return new UsbPipe(*this, static_cast<std::uint8_t>(id));
}

std::uint32_t UsbDevice::GetConnectionType()
{
    const std::uint32_t type = m_device.GetConnectionType();
    // Only raw codes 0, 1 and 2 are known; any other code is logged and reported as unknown rather
    // than thrown.
    switch (type) {
    case 0:
        return kConnection_UsbUnknownSpeed;
    case 1:
        return kConnection_Usb2;
    case 2:
        return kConnection_Usb3;
    default:
        Universal::LogWarning(L"Unexpected connection-type reported by USB device: %d", static_cast<int>(type));
        return kConnection_Unknown;
    }
}

void UsbDevice::SetDisconnectCallback(const DisconnectCallback& callback)
{
    m_notifier.SetCallback(callback);
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
