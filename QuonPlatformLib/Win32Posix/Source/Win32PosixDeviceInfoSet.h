#pragma once
// Win32Posix internal: a SetupAPI device information set (HDEVINFO): a snapshot of the present
// devices of the virtual USB bus that expose an interface of one class, with their properties
// and interfaces. The process's table of sets owns them from SetupDiGetClassDevsW to
// SetupDiDestroyDeviceInfoList.

#include "Win32PosixHandleRegistry.h"

#include <setupapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class DeviceInfoSet {
public:
    struct Interface {
        GUID interfaceClass;
        std::wstring path;
    };
    struct Device {
        DWORD node = 0;
        std::wstring instanceId;
        std::vector<std::wstring> hardwareIds;
        std::optional<std::wstring> manufacturer;
        std::optional<std::wstring> friendlyName;
        std::vector<Interface> interfaces; // of the set's class only
    };

    // `enumerator` (may be null): only devices whose instance id begins with it and a backslash.
    DeviceInfoSet(const GUID& interfaceClass, const WCHAR* enumerator);

    const std::vector<Device>& Devices() const { return m_devices; }

    // The device a caller's record names, or null with the last error set.
    const Device* DeviceOf(const SP_DEVINFO_DATA* data) const;
    void Describe(size_t deviceIndex, SP_DEVINFO_DATA& data) const;

    // The interface a caller's record names, or null with the last error set.
    const Interface* InterfaceOf(const SP_DEVICE_INTERFACE_DATA* data, size_t& deviceIndex) const;
    // The member'th interface of the class, of one device or of the whole set; false with
    // ERROR_NO_MORE_ITEMS past the end.
    bool EnumerateInterface(const Device* device, const GUID& interfaceClass, DWORD member,
                            SP_DEVICE_INTERFACE_DATA& data) const;

    static HDEVINFO Insert(std::shared_ptr<DeviceInfoSet> set);
    // Null with ERROR_INVALID_HANDLE for a value that is not an open set.
    static std::shared_ptr<DeviceInfoSet> Find(HDEVINFO handle);
    static bool Destroy(HDEVINFO handle);

private:
    static HandleRegistry<DeviceInfoSet>& Registry();

    std::vector<Device> m_devices;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
