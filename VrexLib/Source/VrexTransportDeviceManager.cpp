/*
 * Keeps one merged list of camera monikers found over USB, TCP or both, as the transport selection
 * chooses, and tells a client callback when entries arrive or leave. Each monitor's change notice
 * leads to UpdateUsb or UpdateTcp, which build a full list for one type and hand it to ApplyList.
 * ApplyList diffs that list against m_devices under m_listMutex and then calls Notify outside that
 * lock. Start needs a notify callback set first, and EnumerateDevices works whether or not the
 * monitors run. m_mutex orders start, stop and enumeration, and m_staticListMutex guards the
 * static TCP list merged into every TCP update.
 */
#include "VrexTransportDeviceManager.h"

#include "QuonPlatformScopedLock.h"
#include "QuonPlatformUsbLinkException.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexTransportStaticIpConfiguration.h"
#include "VrexTransportTcpDevice.h"
#include "VrexTransportUsbCameraIds.h"
#include "VrexTransport_UsbDevice.h"

#include <exception>

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {

// How long EnumerateDevices waits for a running USB monitor's enumerated event before it copies
// whatever list it has.
const std::uint32_t kFirstUsbListTimeoutMs = 1000;

// Builds one vendor/product match; only a composite camera gets kCameraInterfaceClass as its
// interface class.
Platform::Usb::DeviceEnumFilter_Win CameraFilter(std::uint16_t vendorId, std::uint16_t productId, bool composite)
{
    Platform::Usb::DeviceEnumFilter_Win filter;
    filter.m_vendorId = vendorId;
    filter.m_productId = productId;
    filter.m_composite = composite ? 1 : 0;
    // A whole-device camera is found through the general USB device class (the empty text).
    if (composite)
        filter.m_interfaceClassGuid = kCameraInterfaceClass;
    return filter;
}

// Order: the plain camera id first, then each composite product id, then the same product id under
// the second vendor id.
std::vector<Platform::Usb::DeviceEnumFilter_Win> CameraFilters()
{
    std::vector<Platform::Usb::DeviceEnumFilter_Win> filters;
    filters.push_back(CameraFilter(kCameraVendorId, kCameraProductId, false));
    for (std::uint16_t productId : kCompositeCameraProductIds)
        filters.push_back(CameraFilter(kCameraVendorId, productId, true));
    filters.push_back(CameraFilter(kCameraSecondVendorId, kCameraProductId, false));
    return filters;
}

// Linear search with DeviceMoniker::operator==, so a moniker of unknown type is never found.
bool Contains(const std::vector<DeviceMoniker>& monikers, const DeviceMoniker& moniker)
{
    for (const DeviceMoniker& candidate : monikers) {
        if (candidate == moniker)
            return true;
    }
    return false;
}

void ReportCallbackException(const Universal::UniversalError& error)
{
    Universal::LogUniversalError(error, L"Vrex device manager: ignoring exception thrown from notify callback.");
}

} // namespace

// With neither transport selected the manager only logs and sets up no monitor; Start then starts
// nothing.
DeviceManager::DeviceManager(std::uint32_t transportSelection) : m_transportSelection(transportSelection)
{
    if (!IsUsbEnabled() && !IsTcpEnabled()) {
        Universal::LogError(L"DeviceManager cannot handled Transport layer selection!");
        return;
    }
    if (IsTcpEnabled()) {
        // The handler routes the TCP monitor's change notices to OnTcpNotify on this object.
        Universal::MemberFunctionObject2<DeviceManager, void, TcpMonitor::EnumNotify, const TcpMoniker*> handler(
            this, &DeviceManager::OnTcpNotify);
        m_tcpMonitor.SetNotifyCallback(&handler);
    }
    if (IsUsbEnabled()) {
        // The filter is set before the callback and before any Start, so the monitor's first
        // enumeration already uses the camera matches.
        m_usbMonitor.SetFilter(CameraFilters());
        Universal::MemberFunctionObject2<DeviceManager, void, Platform::Usb::DeviceMonitorInterface::EnumNotify,
                                         const Platform::Usb::DeviceMoniker_Win*>
            handler(this, &DeviceManager::OnUsbNotify);
        m_usbMonitor.SetNotifyCallback(&handler);
    }
}

DeviceManager::~DeviceManager()
{
    Stop();
}

bool DeviceManager::IsUsbEnabled() const
{
    return m_transportSelection == kTransports_UsbAndTcp || m_transportSelection == kTransports_UsbOnly;
}

bool DeviceManager::IsTcpEnabled() const
{
    return m_transportSelection == kTransports_UsbAndTcp || m_transportSelection == kTransports_TcpOnly;
}

// Keeps a clone of the callback, and a null or empty one clears it. The callback mutex makes this
// wait for any Notify in progress.
void DeviceManager::SetNotifyCallback(const NotifyCallback* callback)
{
    Platform::ScopedLock lock(m_callbackMutex);
    m_callback.reset(callback && !callback->IsEmpty() ? callback->Clone() : nullptr);
}

// Returns at once only when the USB monitor already runs. Otherwise any leftover monitors are
// stopped, and a missing callback throws an invalid-state error. A failure inside StartMonitors
// stops both monitors again before the exception goes on.
void DeviceManager::Start()
{
    Platform::ScopedLock lock(m_mutex);
    if (m_usbMonitor.IsRunning())
        return;
    Stop();
    {
        Platform::ScopedLock callbackLock(m_callbackMutex);
        if (!m_callback)
            Universal::LogAndThrowModuleError(
                Universal::ModuleError(Universal::kErrorInvalidState, L"Vrex device manager: notify callback not set."),
                nullptr);
    }
    try {
        StartMonitors();
    } catch (...) {
        Stop();
        throw;
    }
}

// Clearing the list first means the TCP update that follows reports every TCP device as arrived.
void DeviceManager::StartMonitors()
{
    {
        Platform::ScopedLock listLock(m_listMutex);
        m_devices.clear();
    }
    if (IsUsbEnabled())
        StartUsbMonitor();
    if (IsTcpEnabled()) {
        m_tcpMonitor.Start();
        UpdateTcp(true);
    }
}

// A standard exception from the USB start is rewrapped as a UniversalError. With TCP also enabled
// that error is only logged as a warning, so TCP still starts; otherwise it is rethrown.
void DeviceManager::StartUsbMonitor()
{
    try {
        try {
            m_usbMonitor.Start();
        } catch (const std::exception& exception) {
            throw Universal::StdExceptionError(exception);
        }
    } catch (const Universal::UniversalError& error) {
        if (!IsTcpEnabled())
            throw;
        Universal::LogWarning(L"USB subsystem failed: %ls", error.GetDescription().GetString());
    }
}

// Called from Start, the destructor and clients alike; a monitor outside the selection is left
// alone.
void DeviceManager::Stop()
{
    Platform::ScopedLock lock(m_mutex);
    if (IsUsbEnabled())
        m_usbMonitor.Stop();
    if (IsTcpEnabled())
        m_tcpMonitor.Stop();
}

// Without a running USB monitor it enumerates USB afresh and rebuilds the TCP list, both without
// notifying. With a running monitor it only waits, up to kFirstUsbListTimeoutMs, for the first USB
// enumeration. Either way it then returns a copy of m_devices.
void DeviceManager::EnumerateDevices(std::vector<DeviceMoniker>& devices)
{
    Platform::ScopedLock lock(m_mutex);
    devices.clear();
    if (!m_usbMonitor.IsRunning()) {
        UpdateUsb(true, false);
        UpdateTcp(false);
    } else if (IsUsbEnabled() && !Platform::Wait(&m_usbMonitor.GetEnumeratedEvent(), kFirstUsbListTimeoutMs)) {
        Universal::LogWarning(L"VrexLib EnumerateDevices gave up waiting on USB enumeration to finish, after 1 sec.");
    }
    Platform::ScopedLock listLock(m_listMutex);
    devices = m_devices;
}

// The caller owns the returned device, whose class follows the moniker's type tag.
DeviceInterface* DeviceManager::CreateDevice(const DeviceMoniker& moniker)
{
    switch (moniker.m_type) {
    case kDeviceType_Usb:
        return new UsbDevice(moniker);
    case kDeviceType_Tcp:
        return new TcpDevice(moniker);
    default:
        Universal::ThrowInternalError(
            Universal::ModuleError(Universal::kErrorInvalidDataType,
                                   L"Vrex device manager: cannot create device of unknown type."),
            QUON_SOURCE_LOCATION, nullptr);
    }
}

// A malformed line throws while parsing, before the current static list is touched.
void DeviceManager::SetStaticIpConfiguration(const char* text)
{
    Universal::LogInfo(L"Vrex - setting static IP configuration");
    std::vector<TcpMoniker> monikers = ParseStaticIpConfiguration(text);
    ReplaceStaticList(monikers);
}

void DeviceManager::SetStaticIpConfigurationFile(const char* path)
{
    Universal::LogInfo(L"Vrex - setting static IP configuration file");
    std::vector<TcpMoniker> monikers = ReadStaticIpConfigurationFile(path);
    ReplaceStaticList(monikers);
}

// Swaps rather than copies, so the caller's vector ends up holding the old list. The TCP list is
// then rebuilt with notifications, so static entries that were removed or added reach the client.
void DeviceManager::ReplaceStaticList(std::vector<TcpMoniker>& monikers)
{
    {
        Platform::ScopedLock lock(m_staticListMutex);
        m_staticList.swap(monikers);
    }
    UpdateTcp(true);
}

// fresh asks the USB monitor to enumerate now; otherwise its current list is taken, which is what
// the notification handler uses. notify false keeps the client callback quiet.
void DeviceManager::UpdateUsb(bool fresh, bool notify)
{
    if (!IsUsbEnabled())
        return;
    try {
        std::vector<Platform::Usb::DeviceMoniker_Win> records;
        if (fresh)
            m_usbMonitor.EnumerateDevices(records);
        else
            m_usbMonitor.GetDevices(records);
        std::vector<DeviceMoniker> monikers(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            monikers[i].m_type = kDeviceType_Usb;
            monikers[i].m_usb = records[i];
        }
        ApplyList(kDeviceType_Usb, monikers, notify);
    } catch (const Platform::Usb::LinkException&) {
        throw;
    } catch (const std::exception& exception) {
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void DeviceManager::UpdateTcp(bool notify)
{
    // Static entries go first and discovered ones are appended. When a discovered service equals a
    // static entry (same name, host, address and port), ApplyList keeps only the static copy.
    std::vector<TcpMoniker> found;
    {
        Platform::ScopedLock lock(m_staticListMutex);
        found = m_staticList;
    }
    m_tcpMonitor.EnumerateDevices(found);
    std::vector<DeviceMoniker> monikers(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        monikers[i].m_type = kDeviceType_Tcp;
        monikers[i].m_tcp = found[i];
    }
    ApplyList(kDeviceType_Tcp, monikers, notify);
}

// Only entries of the given type change. Example: m_devices {usb A, tcp B} and fresh tcp {C}
// remove B and append C, giving {usb A, tcp C}; Removed B and then Arrived C are sent. A duplicate
// in fresh is added once, since the first copy is already in m_devices when the second is checked.
void DeviceManager::ApplyList(std::uint32_t type, const std::vector<DeviceMoniker>& fresh, bool notify)
{
    std::vector<DeviceMoniker> removed;
    std::vector<DeviceMoniker> added;
    {
        Platform::ScopedLock lock(m_listMutex);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (it->m_type == type && !Contains(fresh, *it)) {
                removed.push_back(*it);
                it = m_devices.erase(it);
            } else {
                ++it;
            }
        }
        for (const DeviceMoniker& moniker : fresh) {
            if (moniker.m_type == type && !Contains(m_devices, moniker)) {
                m_devices.push_back(moniker);
                added.push_back(moniker);
            }
        }
    }
    // Notifications run after m_listMutex is released, so the client callback does not hold up the
    // list lock.
    if (!notify)
        return;
    for (const DeviceMoniker& moniker : removed)
        Notify(kNotify_Removed, moniker);
    for (const DeviceMoniker& moniker : added)
        Notify(kNotify_Arrived, moniker);
}

// Holds m_callbackMutex for the whole call, so the callback cannot be replaced or freed while it
// runs.
void DeviceManager::Notify(EnumNotify kind, const DeviceMoniker& moniker)
{
    Platform::ScopedLock lock(m_callbackMutex);
    if (!m_callback || m_callback->IsEmpty())
        return;
    // The callback is the client's; whatever it throws must not end a monitor's thread.
    try {
        m_callback->Invoke(kind, &moniker);
    } catch (const Universal::UniversalError& error) {
        ReportCallbackException(error);
    } catch (const std::exception& exception) {
        ReportCallbackException(Universal::ModuleError(Universal::kErrorUnexpectedException,
                                                       Universal::StdExceptionError(exception).GetDescription().GetString()));
    } catch (...) {
        ReportCallbackException(Universal::ModuleError(Universal::kErrorUnexpectedException));
    }
}

// Only arrival and removal are acted on. The device itself is not used: the whole USB list is
// re-read from the monitor and diffed.
void DeviceManager::OnUsbNotify(Platform::Usb::DeviceMonitorInterface::EnumNotify kind,
                                const Platform::Usb::DeviceMoniker_Win* device)
{
    if (kind != Platform::Usb::DeviceMonitorInterface::kNotify_Arrived &&
        kind != Platform::Usb::DeviceMonitorInterface::kNotify_Removed) {
        Universal::LogError(L"Vrex device manager: unrecognized notification from USB device monitor.");
        return;
    }
    if (device == nullptr) {
        Universal::LogError(L"Vrex device manager: undefined moniker in notification from USB device monitor.");
        return;
    }
    UpdateUsb(false, true);
}

// The TCP monitor passes no moniker, so every notice rebuilds the full TCP list.
void DeviceManager::OnTcpNotify(TcpMonitor::EnumNotify, const TcpMoniker*)
{
    UpdateTcp(true);
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
