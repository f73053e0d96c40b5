/*
 * Keeps every virtual USB device ever attached, in attach order, and announces arrivals and
 * removals. Attach completes the description, gives the device node numbers and instance ids under
 * m_mutex, and connects it. It then broadcasts arrival outside the lock. Detach and Reattach
 * broadcast only when the device's Disconnect or Connect returns true. Detached devices stay in
 * m_devices until Reset, so they can be reattached with the same identity. Node lookups rebuild
 * the tree of present nodes under the root hub on each call.
 */
#include "Win32PosixUsbBus.h"

#include "Win32PosixDeviceNotificationRegistry.h"
#include "Win32PosixGuidText.h"
#include "Win32PosixUsbDescriptors.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

#include <dbt.h>

#include <algorithm>
#include <cwchar>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

constexpr DWORD kRootHubNode = 1;
const wchar_t* const kRootHubInstanceId = L"USB\\ROOT_HUB30\\4&2A1B3C4D&0&0";

std::wstring MadeUpInstanceSuffix(unsigned level, unsigned number)
{
    wchar_t text[32];
    // The last field cycles from 1 to 16: number 16 gives 1 and number 17 gives 2.
    std::swprintf(text, 32, L"%u&%08X&0&%u", level, 0x1D7E3B00u + number, number % 16 + 1);
    return text;
}

} // namespace

UsbBus& UsbBus::Instance()
{
    // Never destroyed: device threads may still use the bus while the process exits.
    static UsbBus* const bus = new UsbBus();
    return *bus;
}

std::shared_ptr<UsbDevice> UsbBus::Attach(const VirtualUsbDeviceDescription& description)
{
    const VirtualUsbDeviceDescription complete = CompleteDescription(description);
    std::shared_ptr<UsbDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        UsbDevice::Identity identity;
        wchar_t prefix[64];
        std::swprintf(prefix, 64, L"USB\\VID_%04X&PID_%04X", complete.vendorId, complete.productId);
        // Counted on every attach, whether or not a serial is given, so made-up suffixes differ
        // between attaches.
        const unsigned number = ++m_madeUpSerials;
        // Node numbers are never reused: a composite first device takes 2 and 3, and the next
        // device starts at 4.
        identity.topNode = m_nextNode++;
        identity.topInstanceId =
            std::wstring(prefix) + L"\\" + (complete.serial.empty() ? MadeUpInstanceSuffix(5, number) : complete.serial);
        if (complete.composite) {
            identity.functionNode = m_nextNode++;
            identity.functionInstanceId = std::wstring(prefix) + L"&MI_00\\" + MadeUpInstanceSuffix(6, number);
        }
        device = std::make_shared<UsbDevice>(complete, std::move(identity));
        device->Connect();
        m_devices.push_back(device);
    }
    // Broadcast only after m_mutex is released.
    Announce(*device, DBT_DEVICEARRIVAL);
    return device;
}

void UsbBus::Detach(const std::shared_ptr<UsbDevice>& device, DWORD error)
{
    // The device stays in m_devices, so Reattach can connect it again with the same node numbers
    // and instance ids.
    if (device->Disconnect(error))
        Announce(*device, DBT_DEVICEREMOVECOMPLETE);
}

void UsbBus::Reattach(const std::shared_ptr<UsbDevice>& device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Devices forgotten by Reset are ignored.
        if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
            return;
    }
    if (device->Connect())
        Announce(*device, DBT_DEVICEARRIVAL);
}

void UsbBus::Reset()
{
    std::vector<std::shared_ptr<UsbDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The list is emptied first, so Reattach refuses these devices and each Detach runs
        // without m_mutex.
        devices.swap(m_devices);
    }
    for (const std::shared_ptr<UsbDevice>& device : devices)
        Detach(device, ERROR_DEVICE_NOT_CONNECTED);
    VirtualUsbDiagnostics::Instance().Clear();
}

std::vector<std::shared_ptr<UsbDevice>> UsbBus::PresentDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<UsbDevice>> present;
    for (const std::shared_ptr<UsbDevice>& device : m_devices) {
        if (device->IsAttached())
            present.push_back(device);
    }
    return present;
}

std::shared_ptr<UsbConnection> UsbBus::FindInterface(const std::wstring& path) const
{
    // Works on a snapshot, so m_mutex is not held while paths are compared; the first match in
    // attach order wins.
    for (const std::shared_ptr<UsbDevice>& device : PresentDevices()) {
        for (size_t i = 0; i < device->Description().interfaceClasses.size(); ++i) {
            if (SameTextIgnoringCase(device->InterfacePath(i), path))
                return device->Connection();
        }
    }
    return nullptr;
}

std::vector<UsbBus::Node> UsbBus::PresentNodesLocked() const
{
    // Rebuilt on every call: one attached composite device with nodes 2 and 3 yields {1,0}, {2,1}
    // and {3,2}.
    std::vector<Node> nodes = {{kRootHubNode, 0, kRootHubInstanceId}};
    for (const std::shared_ptr<UsbDevice>& device : m_devices) {
        if (!device->IsAttached())
            continue;
        const UsbDevice::Identity& ids = device->Ids();
        nodes.push_back({ids.topNode, kRootHubNode, ids.topInstanceId});
        if (ids.functionNode != 0)
            nodes.push_back({ids.functionNode, ids.topNode, ids.functionInstanceId});
    }
    return nodes;
}

bool UsbBus::FindNode(DWORD id, Node& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Node& present : PresentNodesLocked()) {
        if (present.id == id) {
            node = present;
            return true;
        }
    }
    return false;
}

bool UsbBus::LocateNode(const std::wstring& instanceId, Node& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Node& present : PresentNodesLocked()) {
        if (SameTextIgnoringCase(present.instanceId, instanceId)) {
            node = present;
            return true;
        }
    }
    return false;
}

void UsbBus::Announce(const UsbDevice& device, WPARAM event) const
{
    const std::vector<GUID>& classes = device.Description().interfaceClasses;
    for (size_t i = 0; i < classes.size(); ++i)
        DeviceNotificationRegistry::Instance().Broadcast(event, classes[i], device.NotificationName(i));
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
