/*
 * Lists the present devices that expose a device interface class, one class per filter, and builds
 * a moniker for each device that passes the filter. For each device, EnumerateClass reads the
 * vendor and product ids from the hardware id and applies the filter's ids. It then reads the
 * first interface path and the instance id; for composite filters it uses the parent's instance id
 * instead. Devices missing any of these are skipped rather than reported. Enumerate clears the
 * output and runs EnumerateClass once per filter, so results from several filters are appended in
 * filter order.
 */
#include "QuonPlatformUsbDeviceEnumerator_Win.h"

#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <windows.h>
#include <objbase.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <cwctype>
#include <exception>
#include <string>

namespace Quon {
namespace Platform {
namespace Usb {

using Quon::Universal::CharString;
using Quon::Universal::ModuleError;

const wchar_t* const DeviceEnumerator_Win::kDefaultInterfaceClass = L"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";

namespace {


// Takes GetLastError() on entry, so it must run right after the failing call; any Windows call in
// between could overwrite the code it logs and throws.
[[noreturn]] void ThrowLastError(const wchar_t* message)
{
    SystemError_Win error(GetLastError(), nullptr);
    LogAndThrowSystemError(error, L"%ls", message);
}

// Reads "<tag>" followed by exactly four hexadecimal digits and then a non-hex character or the
// end; anything else leaves the id unread.
bool ReadHexId(const std::wstring& id, const wchar_t* tag, std::uint16_t& value)
{
    // Matches the first occurrence of the tag only. Example: in "USB\VID_04B4&PID_00F1" with tag
    // "VID_", at is 4 and digits is 8, "04B4" parses to 1204, and '&' ends it; "VID_04B4A" is
    // rejected because a fifth hex digit follows.
    const std::wstring::size_type at = id.find(tag);
    if (at == std::wstring::npos)
        return false;
    const std::wstring::size_type digits = at + std::wcslen(tag);
    if (id.size() < digits + 4)
        return false;
    std::uint32_t parsed = 0;
    for (std::wstring::size_type i = digits; i < digits + 4; ++i) {
        if (!std::iswxdigit(id[i]))
            return false;
        const wchar_t c = id[i];
        // Lowercase hex is handled by setting the ASCII case bit: 'B' becomes 'b', giving 'b' -
        // 'a' + 10 = 11. Four digits cap the value at 0xFFFF, so the narrowing at the end loses
        // nothing.
        parsed = parsed * 16 + static_cast<std::uint32_t>(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
    }
    if (id.size() > digits + 4 && std::iswxdigit(id[digits + 4]))
        return false;
    value = static_cast<std::uint16_t>(parsed);
    return true;
}

// A text property of the device (the first text of a list); empty when absent.
std::wstring ReadProperty(HDEVINFO deviceSet, SP_DEVINFO_DATA& device, DWORD property)
{
    DWORD size = 0;
    // Sizing call with no buffer: its result is ignored, and only the reported byte size is used.
    // A size of 0 means the property is absent.
    SetupDiGetDeviceRegistryPropertyW(deviceSet, &device, property, nullptr, nullptr, 0, &size);
    if (size == 0)
        return std::wstring();
    // The byte size is turned into characters with two extra zeros, so a value the registry stored
    // without a terminator still ends in one. For example, 40 bytes gives 22 characters.
    std::wstring buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(deviceSet, &device, property, nullptr,
                                           reinterpret_cast<BYTE*>(&buffer[0]), size, nullptr))
        return std::wstring();
    // Constructing from c_str() stops at the first null, which keeps only the first string of a
    // multi-string property such as the hardware id list.
    return std::wstring(buffer.c_str());
}

// The path of the device's first interface of the class whose detail can be read; empty when
// it has none.
std::wstring ReadInterfacePath(HDEVINFO deviceSet, SP_DEVINFO_DATA& device, const GUID& interfaceClass)
{
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(deviceSet, &device, &interfaceClass, index, &interfaceData);
         ++index) {
        DWORD size = 0;
        // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER while reporting the
        // size; any other failure throws instead of skipping the interface.
        if (!SetupDiGetDeviceInterfaceDetailW(deviceSet, &interfaceData, nullptr, 0, &size, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            ThrowLastError(L"SetupDiGetDeviceInterfaceDetail() failed.");
        if (size == 0) {
            Quon::Universal::LogUniversalError(ModuleError(Quon::Universal::kErrorUnexpectedResult), L"Device interface detail size is 0.");
            continue;
        }
        // A vector of 64-bit words gives the detail structure 8-byte alignment. The +1 rounds the
        // byte size up, so 90 bytes becomes 12 words (96 bytes).
        std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize must be the fixed size of the structure, not the size of the buffer, or the
        // detail call fails.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(deviceSet, &interfaceData, detail, size, nullptr, nullptr))
            ThrowLastError(L"SetupDiGetDeviceInterfaceDetail() failed.");
        return std::wstring(detail->DevicePath);
    }
    return std::wstring();
}

// The device's instance id; empty (after a warning) when it cannot be read.
std::wstring ReadInstanceId(HDEVINFO deviceSet, SP_DEVINFO_DATA& device, std::uint16_t vendorId,
                            std::uint16_t productId)
{
    DWORD size = 0;
    SetupDiGetDeviceInstanceIdW(deviceSet, &device, nullptr, 0, &size);
    if (size == 0) {
        Quon::Universal::LogWarning(L"The USB deviceInstanceId is zero length for VID: %d and PID: %d!", vendorId,
                                    productId);
        return std::wstring();
    }
    // The reported size counts characters including the terminator; one more zero is added as a
    // margin, and c_str() trims the result at the first null.
    std::wstring buffer(size + 1, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(deviceSet, &device, &buffer[0], size, nullptr)) {
        Quon::Universal::LogWarning(L"Failed to get the DeviceInstanceID for VID: %d, PID: %d", vendorId, productId);
        return std::wstring();
    }
    return std::wstring(buffer.c_str());
}

// The instance id of the composite device that the function `childInstanceId` belongs to;
// empty (after a warning) when the parent cannot be found.
std::wstring ReadParentInstanceId(const std::wstring& childInstanceId, const std::wstring& path)
{
    DEVINST child = 0;
    // Each step needs the node from the one before. Any failure logs the interface path, since the
    // ids alone may not identify the device, and returns empty so the caller skips the device.
    if (CM_Locate_DevNodeW(&child, const_cast<wchar_t*>(childInstanceId.c_str()), CM_LOCATE_DEVNODE_NORMAL) !=
        CR_SUCCESS) {
        Quon::Universal::LogWarning(L"Failed to obtain DEVINST for child in composite device, with path: %ls",
                                    path.c_str());
        return std::wstring();
    }
    ULONG status = 0;
    ULONG problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, child, 0) != CR_SUCCESS) {
        Quon::Universal::LogWarning(L"Failed to obtain DevNode status for child in composite device, with path: %ls",
                                    path.c_str());
        return std::wstring();
    }
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, child, 0) != CR_SUCCESS) {
        Quon::Universal::LogWarning(L"Failed to obtain parent node for child in composite device, with path: %ls",
                                    path.c_str());
        return std::wstring();
    }
    ULONG length = 0;
    std::wstring parentId;
    if (CM_Get_Device_ID_Size(&length, parent, 0) == CR_SUCCESS) {
        // The reported length excludes the terminator, so one more character is allocated and
        // passed.
        parentId.assign(length + 1, L'\0');
        if (CM_Get_Device_IDW(parent, &parentId[0], length + 1, 0) != CR_SUCCESS)
            parentId.clear();
    }
    // Covers both a failed size query, where parentId stays empty, and a zero-length id, where
    // only the terminator was written.
    if (parentId.empty() || parentId[0] == L'\0') {
        Quon::Universal::LogWarning(L"Failed to get the instance ID for composite device, with child path: %ls",
                                    path.c_str());
        return std::wstring();
    }
    return std::wstring(parentId.c_str());
}

void EnumerateClass(std::vector<DeviceMoniker_Win>& devices, const DeviceEnumFilter_Win& filter,
                    const wchar_t* classText)
{
    GUID interfaceClass{};
    // A malformed class text throws, ending the whole enumeration, not just this filter.
    const HRESULT parsed = CLSIDFromString(const_cast<wchar_t*>(classText), &interfaceClass);
    if (FAILED(parsed)) {
        SystemError_Win error(static_cast<std::uint32_t>(parsed), L"DeviceEnumerator filter list.");
        LogAndThrowSystemError(error, L"CLSIDFromString()");
    }
    // DIGCF_PRESENT limits the set to attached devices. If the set cannot be created, the class
    // adds nothing and no error is raised.
    const HDEVINFO deviceSet =
        SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (deviceSet == INVALID_HANDLE_VALUE)
        return;

    try {
        // The same structure is reused for each index; cbSize only needs setting once.
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        // The loop ends only on ERROR_NO_MORE_ITEMS; any other enumeration failure throws.
        for (DWORD index = 0;; ++index) {
            if (!SetupDiEnumDeviceInfo(deviceSet, index, &device)) {
                if (GetLastError() == ERROR_NO_MORE_ITEMS)
                    break;
                ThrowLastError(L"SetupDiEnumDeviceInfo() failed.");
            }

            std::wstring hardwareId = ReadProperty(deviceSet, device, SPDRP_HARDWAREID);
            // Uppercasing lets the tags "VID_" and "PID_" match whatever case the hardware id
            // uses.
            for (wchar_t& c : hardwareId)
                c = static_cast<wchar_t>(std::towupper(c));
            std::uint16_t vendorId = 0;
            std::uint16_t productId = 0;
            const bool identified =
                ReadHexId(hardwareId, L"VID_", vendorId) && ReadHexId(hardwareId, L"PID_", productId);
            // A filter id of 0 places no constraint. A nonzero id also rejects devices whose ids
            // could not be read. Example: vendor 0x04B4 with product 0 keeps every product of that
            // vendor.
            if ((filter.m_vendorId != 0 && (!identified || vendorId != filter.m_vendorId)) ||
                (filter.m_productId != 0 && (!identified || productId != filter.m_productId)))
                continue;
            // A vendor id may have been stored before the product id failed to parse, so both are
            // zeroed to report an unidentified device consistently.
            if (!identified)
                vendorId = productId = 0;

            const std::wstring path = ReadInterfacePath(deviceSet, device, interfaceClass);
            if (path.empty())
                continue;
            std::wstring instanceId = ReadInstanceId(deviceSet, device, vendorId, productId);
            if (instanceId.empty())
                continue;
            // For composite filters the function's instance id is replaced by its parent's, so the
            // serial below comes from the composite device.
            if (filter.m_composite != 0) {
                instanceId = ReadParentInstanceId(instanceId, path);
                if (instanceId.empty())
                    continue;
            }

            DeviceMoniker_Win moniker;
            moniker.m_vendorId = vendorId;
            moniker.m_productId = productId;
            moniker.m_manufacturer = CharString(ReadProperty(deviceSet, device, SPDRP_MFG).c_str(), Quon::Universal::kEncodingUtf8);
            moniker.m_friendlyName = CharString(ReadProperty(deviceSet, device, SPDRP_FRIENDLYNAME).c_str(), Quon::Universal::kEncodingUtf8);
            // The serial is the text after the last backslash. With no backslash, rfind gives
            // npos, and npos + 1 wraps to 0, keeping the whole id.
            moniker.m_serial = CharString(instanceId.substr(instanceId.rfind(L'\\') + 1).c_str(), Quon::Universal::kEncodingUtf8);
            moniker.m_devicePath = CharString(path.c_str(), Quon::Universal::kEncodingUtf8);
            // Records the class text actually enumerated, which is the default one when the filter
            // named none.
            moniker.m_interfaceClassGuid = CharString(classText, Quon::Universal::kEncodingUtf8);
            devices.push_back(moniker);
        }
    } catch (...) {
        // Frees the device set on any exception before rethrowing. The normal path frees it below
        // and throws if that fails.
        SetupDiDestroyDeviceInfoList(deviceSet);
        throw;
    }
    if (!SetupDiDestroyDeviceInfoList(deviceSet))
        ThrowLastError(L"SetupDiDestroyDeviceInfoList() failed.");
}

} // namespace

// Enumerates devices for every filter into the output list. An empty filter list gives an empty
// list. A device matching several filters appears once per filter.
void DeviceEnumerator_Win::Enumerate(std::vector<DeviceMoniker_Win>& devices,
                                     const std::vector<DeviceEnumFilter_Win>& filters)
{
    devices.clear();
    try {
        for (const DeviceEnumFilter_Win& filter : filters) {
            const wchar_t* classText = filter.m_interfaceClassGuid.GetString();
            // An empty class text in a filter selects kDefaultInterfaceClass.
            EnumerateClass(devices, filter, *classText ? classText : kDefaultInterfaceClass);
        }
    } catch (const std::exception& exception) {
        Quon::Universal::ThrowInternalError(Quon::Universal::StdExceptionError(exception, nullptr), QUON_SOURCE_LOCATION, nullptr);
    }
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
