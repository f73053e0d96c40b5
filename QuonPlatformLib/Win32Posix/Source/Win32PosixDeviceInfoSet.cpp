/*
 * Builds a device information set as a snapshot of the bus's present devices, filtered by
 * instance-id prefix and interface class, and then answers caller records against that snapshot.
 * Device records carry their index plus one in Reserved, and interface records pack the device
 * index plus one with the interface index, so a zeroed record names nothing; every lookup checks
 * these keys before returning an entry. Sets live in a process-wide handle registry from Insert to
 * Destroy, and those two keep the diagnostics counts of enumerations and open sets.
 */
#include "Win32PosixDeviceInfoSet.h"

#include "Win32PosixGuidText.h"
#include "Win32PosixUsbBus.h"
#include "Win32PosixVirtualUsbDiagnostics.h"


namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// The setup class of USB devices.
constexpr GUID kUsbSetupClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Interface records carry (device index + 1, interface index) in their Reserved field.
ULONG_PTR InterfaceKey(size_t deviceIndex, size_t interfaceIndex)
{
    // Device index 2 with interface 1 gives (3 << 32) | 1; the shift by 32 needs ULONG_PTR to be
    // 64 bits wide.
    return (static_cast<ULONG_PTR>(deviceIndex + 1) << 32) | static_cast<ULONG_PTR>(interfaceIndex);
}

} // namespace

DeviceInfoSet::DeviceInfoSet(const GUID& interfaceClass, const WCHAR* enumerator)
{
    // Enumerator "USB" gives the prefix "USB\", so "USB\X" matches and "USBSTOR\X" does not; a
    // null enumerator gives an empty prefix that every id matches.
    const std::wstring prefix = enumerator != nullptr ? std::wstring(enumerator) + L"\\" : std::wstring();
    for (const std::shared_ptr<UsbDevice>& device : UsbBus::Instance().PresentDevices()) {
        const VirtualUsbDeviceDescription& description = device->Description();
        Device entry;
        entry.node = device->InterfaceNode();
        entry.instanceId = device->InstanceId();
        // substr stops at the end of the id, so an id shorter than the prefix simply compares
        // unequal; case is ignored.
        if (!SameTextIgnoringCase(entry.instanceId.substr(0, prefix.size()), prefix))
            continue;
        entry.hardwareIds = device->HardwareIds();
        entry.manufacturer = description.manufacturer;
        entry.friendlyName = description.friendlyName;
        // Only interfaces of the requested class are kept, each with the path of its index on the
        // device, and a device with none of them is left out of the set.
        for (size_t i = 0; i < description.interfaceClasses.size(); ++i) {
            if (SameGuid(description.interfaceClasses[i], interfaceClass))
                entry.interfaces.push_back({interfaceClass, device->InterfacePath(i)});
        }
        if (!entry.interfaces.empty())
            m_devices.push_back(std::move(entry));
    }
}

const DeviceInfoSet::Device* DeviceInfoSet::DeviceOf(const SP_DEVINFO_DATA* data) const
{
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    // Besides the index range, the record's node must equal the entry's node, so a record whose
    // index fits but that names another node is refused.
    if (data->Reserved == 0 || data->Reserved > m_devices.size() || m_devices[data->Reserved - 1].node != data->DevInst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &m_devices[data->Reserved - 1];
}

void DeviceInfoSet::Describe(size_t deviceIndex, SP_DEVINFO_DATA& data) const
{
    data.ClassGuid = kUsbSetupClass;
    data.DevInst = m_devices[deviceIndex].node;
    data.Reserved = deviceIndex + 1;
}

const DeviceInfoSet::Interface* DeviceInfoSet::InterfaceOf(const SP_DEVICE_INTERFACE_DATA* data,
                                                          size_t& deviceIndex) const
{
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    const ULONG_PTR devicePart = data->Reserved >> 32;
    // The upper 32 bits are the device index plus one and the lower 32 the interface index:
    // 0x300000001 names interface 1 of device 2.
    const ULONG_PTR interfaceIndex = data->Reserved & 0xFFFFFFFFu;
    if (devicePart == 0 || devicePart > m_devices.size() ||
        interfaceIndex >= m_devices[devicePart - 1].interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    deviceIndex = devicePart - 1;
    return &m_devices[deviceIndex].interfaces[interfaceIndex];
}

bool DeviceInfoSet::EnumerateInterface(const Device* device, const GUID& interfaceClass, DWORD member,
                                       SP_DEVICE_INTERFACE_DATA& data) const
{
    DWORD seen = 0;
    for (size_t d = 0; d < m_devices.size(); ++d) {
        if (device != nullptr && device != &m_devices[d])
            continue;
        for (size_t i = 0; i < m_devices[d].interfaces.size(); ++i) {
            // `seen` goes up only for interfaces of the class, in device then interface order, so
            // members 0 to N-1 walk them; with a device given, only its own interfaces count.
            if (!SameGuid(m_devices[d].interfaces[i].interfaceClass, interfaceClass) || seen++ != member)
                continue;
            data.InterfaceClassGuid = interfaceClass;
            // Every interface in the set is reported as active.
            data.Flags = SPINT_ACTIVE;
            data.Reserved = InterfaceKey(d, i);
            return true;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return false;
}

HandleRegistry<DeviceInfoSet>& DeviceInfoSet::Registry()
{
    // Never destroyed: sets may still be destroyed while the process exits.
    static HandleRegistry<DeviceInfoSet>* const registry = new HandleRegistry<DeviceInfoSet>(0x70000);
    return *registry;
}

HDEVINFO DeviceInfoSet::Insert(std::shared_ptr<DeviceInfoSet> set)
{
    const uintptr_t value = Registry().Insert(std::move(set));
    // Each inserted set counts as one enumeration and one open set; Destroy lowers only the open
    // count.
    ++VirtualUsbDiagnostics::Instance().enumerations;
    ++VirtualUsbDiagnostics::Instance().openDeviceInfoSets;
    return reinterpret_cast<HDEVINFO>(value);
}

std::shared_ptr<DeviceInfoSet> DeviceInfoSet::Find(HDEVINFO handle)
{
    // The handle value is the registry key itself; a value not in the registry yields null and
    // ERROR_INVALID_HANDLE.
    std::shared_ptr<DeviceInfoSet> found = Registry().Find(reinterpret_cast<uintptr_t>(handle));
    if (!found)
        SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

bool DeviceInfoSet::Destroy(HDEVINFO handle)
{
    if (!Registry().Remove(reinterpret_cast<uintptr_t>(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    --VirtualUsbDiagnostics::Instance().openDeviceInfoSets;
    return true;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
