// The SetupAPI functions over the virtual USB bus.

#include <setupapi.h>

#include "Win32PosixDeviceInfoSet.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

#include <cstddef>
#include <cstring>

namespace Win32Posix = Quon::Platform::Win32Posix;
using Win32Posix::DeviceInfoSet;
using Win32Posix::EnumVirtualUsbCall;
using Win32Posix::VirtualUsbDiagnostics;

namespace {

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// A fault injected into a size query: the size it reports and the error it fails with.
bool FailsWithSize(EnumVirtualUsbCall call, PDWORD requiredSize)
{
    // When a fault is set for this call, its reported size is written only if the caller gave
    // somewhere to put it, and the call then fails with the fault's error.
    const std::optional<Quon::Platform::Win32Posix::VirtualUsbFault> fault = VirtualUsbDiagnostics::Instance().TakeFault(call);
    if (!fault)
        return false;
    if (fault->reportedSize && requiredSize != nullptr)
        *requiredSize = *fault->reportedSize;
    SetLastError(fault->error);
    return true;
}

// Copies a text of `bytes` bytes out, as the registry and instance-id queries do.
BOOL CopyOut(const void* data, DWORD bytes, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize)
{
    // The required size is reported even on failure, so a caller can query with a null buffer
    // first and then retry with a buffer of this many bytes.
    if (requiredSize != nullptr)
        *requiredSize = bytes;
    if (buffer == nullptr || bufferSize < bytes)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, data, bytes);
    return TRUE;
}

// The device a caller's record names in an open set; null with the last error set. `set` keeps
// the set alive while the device is used.
const DeviceInfoSet::Device* FindDevice(HDEVINFO handle, const SP_DEVINFO_DATA* data,
                                        std::shared_ptr<DeviceInfoSet>& set)
{
    set = DeviceInfoSet::Find(handle);
    // A handle that names no open set gives null; otherwise DeviceOf resolves the caller's record
    // within the set.
    return set ? set->DeviceOf(data) : nullptr;
}

} // namespace

extern "C" HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND /*hwndParent*/,
                                                DWORD Flags)
{
    // An injected failure ends the call before any argument is checked.
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kSetupDiGetClassDevs))
        return INVALID_HANDLE_VALUE;
    // Only this exact flag combination is accepted; any other, including a subset, fails with
    // ERROR_INVALID_FLAGS.
    if (Flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    if (ClassGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The new set is registered and its handle returned; the Enumerator is handed to the set
    // unchanged.
    return DeviceInfoSet::Insert(std::make_shared<DeviceInfoSet>(*ClassGuid, Enumerator));
}

extern "C" BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO hDevInfo, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kSetupDiEnumDeviceInfo))
        return FALSE;
    const std::shared_ptr<Win32Posix::DeviceInfoSet> set = DeviceInfoSet::Find(hDevInfo);
    if (!set)
        return FALSE;
    // cbSize must equal this build's structure size exactly; a larger or smaller record is
    // rejected.
    if (DeviceInfoData == nullptr || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Indices run from 0 to the device count minus one; the index equal to the count ends
    // enumeration with ERROR_NO_MORE_ITEMS.
    if (MemberIndex >= set->Devices().size())
        return Fail(ERROR_NO_MORE_ITEMS);
    set->Describe(MemberIndex, *DeviceInfoData);
    return TRUE;
}

extern "C" BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO hDevInfo, PSP_DEVINFO_DATA DeviceInfoData,
                                                         DWORD Property, PDWORD PropertyRegDataType,
                                                         PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                         PDWORD RequiredSize)
{
    if (FailsWithSize(EnumVirtualUsbCall::kSetupDiGetDeviceRegistryProperty, RequiredSize))
        return FALSE;
    std::shared_ptr<Win32Posix::DeviceInfoSet> set;
    const Win32Posix::DeviceInfoSet::Device* device = FindDevice(hDevInfo, DeviceInfoData, set);
    if (device == nullptr)
        return FALSE;
    std::wstring value; // with its terminating nulls
    DWORD type = REG_SZ;
    if (Property == SPDRP_HARDWAREID) {
        type = REG_MULTI_SZ;
        // Each id is followed by its own null, then one more null closes the list. Ids A and BC
        // give A\0BC\0\0, which is 6 characters; no ids give a single null.
        for (const std::wstring& id : device->hardwareIds)
            value += id + L'\0';
        value += L'\0';
    } else if (Property == SPDRP_MFG && device->manufacturer) {
        value = *device->manufacturer + L'\0';
    } else if (Property == SPDRP_FRIENDLYNAME && device->friendlyName) {
        value = *device->friendlyName + L'\0';
    } else {
        // Windows reports a property the device does not have as invalid data.
        return Fail(ERROR_INVALID_DATA);
    }
    // The type is written before the copy, so the caller learns it even when the buffer is too
    // small.
    if (PropertyRegDataType != nullptr)
        *PropertyRegDataType = type;
    // Sizes here are in bytes, the character count times sizeof(WCHAR), unlike the instance id,
    // which is counted in characters.
    return CopyOut(value.data(), static_cast<DWORD>(value.size() * sizeof(WCHAR)), PropertyBuffer, PropertyBufferSize,
                   RequiredSize);
}

extern "C" BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO hDevInfo, PSP_DEVINFO_DATA DeviceInfoData,
                                                   const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kSetupDiEnumDeviceInterfaces))
        return FALSE;
    const std::shared_ptr<Win32Posix::DeviceInfoSet> set = DeviceInfoSet::Find(hDevInfo);
    if (!set)
        return FALSE;
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (InterfaceClassGuid == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const Win32Posix::DeviceInfoSet::Device* device = nullptr;
    // A null record passes a null device to EnumerateInterface; a non-null record must name a
    // device of this set, or the call fails.
    if (DeviceInfoData != nullptr && (device = set->DeviceOf(DeviceInfoData)) == nullptr)
        return FALSE;
    return set->EnumerateInterface(device, *InterfaceClassGuid, MemberIndex, *DeviceInterfaceData) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO hDevInfo,
                                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                                        DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                        PSP_DEVINFO_DATA DeviceInfoData)
{
    if (FailsWithSize(EnumVirtualUsbCall::kSetupDiGetDeviceInterfaceDetail, RequiredSize))
        return FALSE;
    const std::shared_ptr<Win32Posix::DeviceInfoSet> set = DeviceInfoSet::Find(hDevInfo);
    if (!set)
        return FALSE;
    size_t deviceIndex = 0;
    // InterfaceOf also reports the index of the interface's device, which is used below to
    // describe that device.
    const Win32Posix::DeviceInfoSet::Interface* found = set->InterfaceOf(DeviceInterfaceData, deviceIndex);
    if (found == nullptr)
        return FALSE;
    const size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    // The fixed head up to DevicePath is added to the path and its null, so a 10-character path
    // needs pathOffset + 11 * sizeof(WCHAR) bytes.
    const DWORD required = static_cast<DWORD>(pathOffset + (found->path.size() + 1) * sizeof(WCHAR));
    if (RequiredSize != nullptr)
        *RequiredSize = required;
    if (DeviceInterfaceDetailData == nullptr)
        return Fail(DeviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    // cbSize must be the fixed structure's size, not the buffer size; it is checked before the
    // buffer size is compared.
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceDetailDataSize < required)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInterfaceDetailData->DevicePath, found->path.c_str(), (found->path.size() + 1) * sizeof(WCHAR));
    // The device record is checked only after the path has been copied, and its cbSize must match
    // exactly.
    if (DeviceInfoData != nullptr) {
        if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        set->Describe(deviceIndex, *DeviceInfoData);
    }
    return TRUE;
}

extern "C" BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO hDevInfo, PSP_DEVINFO_DATA DeviceInfoData,
                                                   PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                   PDWORD RequiredSize)
{
    if (FailsWithSize(EnumVirtualUsbCall::kSetupDiGetDeviceInstanceId, RequiredSize))
        return FALSE;
    std::shared_ptr<Win32Posix::DeviceInfoSet> set;
    const Win32Posix::DeviceInfoSet::Device* device = FindDevice(hDevInfo, DeviceInfoData, set);
    if (device == nullptr)
        return FALSE;
    // Sizes in characters, with the terminating null.
    const DWORD required = static_cast<DWORD>(device->instanceId.size() + 1);
    if (RequiredSize != nullptr)
        *RequiredSize = required;
    // The count is in characters with the null, so an id of 20 characters needs 21; a null buffer
    // fails the same way as a short one.
    if (DeviceInstanceId == nullptr || DeviceInstanceIdSize < required)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInstanceId, device->instanceId.c_str(), required * sizeof(WCHAR));
    return TRUE;
}

extern "C" BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO hDevInfo)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kSetupDiDestroyDeviceInfoList))
        return FALSE;
    // FALSE whenever Destroy reports failure for this handle.
    return DeviceInfoSet::Destroy(hDevInfo) ? TRUE : FALSE;
}
