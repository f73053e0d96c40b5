#pragma once
// DeviceManager: finds cameras and keeps the current list of them, over USB (the platform's USB
// device monitor with the maker's filter list), over TCP (TcpMonitor, plus a static list of
// cameras that the client configures) or both. It tells one callback which cameras were removed
// and then which were added, by comparing whole lists rather than passing single events on, and
// creates the transport device for a moniker.
//
// Owns both monitors, the list, the static configuration and a clone of the callback. Callbacks
// run on the monitors' threads, or on the caller's in Start and the static configuration calls,
// under the callback mutex; a callback may create devices but must not call the manager
// otherwise (setting the callback waits for it; starting, stopping or listing may wait for the
// very thread it runs on).
// Locks: the main mutex before the list mutex; the list mutex is released before callbacks run.

#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformUsbDeviceMonitor_Win.h"
#include "QuonUniversalFunPtr_Template.h"
#include "VrexTransportDeviceInterface.h"
#include "VrexTransportDeviceMoniker.h"
#include "VrexTransportTcpMonitor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quon {
namespace Vrex {
namespace Transport {

// Which transports a device manager watches.
enum EnumTransportSelection : std::uint32_t {
    kTransports_UsbAndTcp = 0,
    kTransports_UsbOnly = 1,
    kTransports_TcpOnly = 2,
};

class DeviceManager {
public:
    enum EnumNotify { kNotify_Arrived = 0, kNotify_Removed = 1 };
    using NotifyCallback = Universal::FunctionInterface2<void, EnumNotify, const DeviceMoniker*>;

    // An unknown selection is logged and leaves both transports off.
    explicit DeviceManager(std::uint32_t transportSelection);
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Keeps a clone (none when null or empty).
    void SetNotifyCallback(const NotifyCallback* callback);
    // Clears the list and starts the monitors; the first TCP list is reported at once, the first
    // USB list from the USB monitor's thread. Without a callback throws ModuleError 0x650066. A
    // failing USB side only costs USB, unless USB is the only transport. Does nothing while the
    // USB monitor runs.
    void Start();
    void Stop();
    // The current list. A started manager waits up to a second for the USB monitor's first
    // list; one not started lists USB and TCP now, without telling the callback.
    void EnumerateDevices(std::vector<DeviceMoniker>& devices);
    // A new, closed transport device for the moniker, owned by the caller. A moniker of unknown
    // type throws ModuleError 0x650002.
    static DeviceInterface* CreateDevice(const DeviceMoniker& moniker);
    // Replace the static list of TCP cameras with the parsed text or file (see
    // VrexTransportStaticIpConfiguration.h) and report the difference. A malformed configuration
    // throws and changes nothing.
    void SetStaticIpConfiguration(const char* text);
    void SetStaticIpConfigurationFile(const char* path);

private:
    bool IsUsbEnabled() const;
    bool IsTcpEnabled() const;
    void StartMonitors();
    void StartUsbMonitor();
    void ReplaceStaticList(std::vector<TcpMoniker>& monikers);
    void UpdateUsb(bool fresh, bool notify);
    void UpdateTcp(bool notify);
    // Brings the known entries of `type` in line with `fresh`, then (with `notify`) reports the
    // removed entries and then the added ones.
    void ApplyList(std::uint32_t type, const std::vector<DeviceMoniker>& fresh, bool notify);
    void Notify(EnumNotify kind, const DeviceMoniker& moniker);
    void OnUsbNotify(Platform::Usb::DeviceMonitorInterface::EnumNotify kind,
                     const Platform::Usb::DeviceMoniker_Win* device);
    void OnTcpNotify(TcpMonitor::EnumNotify kind, const TcpMoniker* moniker);

    Platform::Mutex_Win m_mutex;
    Platform::Mutex_Win m_callbackMutex;
    std::unique_ptr<NotifyCallback> m_callback;
    Platform::Mutex_Win m_listMutex;
    std::vector<DeviceMoniker> m_devices;
    Platform::Usb::DeviceMonitor_Win m_usbMonitor;
    TcpMonitor m_tcpMonitor;
    Platform::Mutex_Win m_staticListMutex;
    std::vector<TcpMoniker> m_staticList;
    const std::uint32_t m_transportSelection;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
