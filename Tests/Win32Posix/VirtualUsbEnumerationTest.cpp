// Enumeration over the virtual USB bus through SetupAPI and the configuration manager, as the
// platform library does it, plus CreateFileW on the interface paths; and CLSIDFromString, which
// the enumeration's filters go through.

#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both constants are compared byte for byte with the braced strings parsed below. kMakerClass's
// string is written in lower case, so parsing must not depend on letter case.
constexpr GUID kUsbDeviceClass = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID kMakerClass = {0x6C8C5B2E, 0x0E3B, 0x4A8E, {0x9D, 0x5A, 0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A}};

// Only the braced form, 32 hex digits plus 4 dashes plus 2 braces (38 characters), is accepted.
// The bad inputs have no braces, are one digit short, have an extra character, use '+' in place of
// '-', or contain a non-hex letter; each must give CO_E_CLASSSTRING.
TEST(GuidTextTest, ClsidFromStringReadsOnlyBracedGuids)
{
    GUID guid{};
    EXPECT_EQ(NOERROR, CLSIDFromString(L"{A5DCBF10-6530-11D2-901F-00C04FB951ED}", &guid));
    EXPECT_EQ(0, std::memcmp(&guid, &kUsbDeviceClass, sizeof(GUID)));
    EXPECT_EQ(NOERROR, CLSIDFromString(L"{6c8c5b2e-0e3b-4a8e-9d5a-1f2e3d4c5b6a}", &guid));
    EXPECT_EQ(0, std::memcmp(&guid, &kMakerClass, sizeof(GUID)));

    for (const wchar_t* bad : {L"A5DCBF10-6530-11D2-901F-00C04FB951ED", L"{A5DCBF10-6530-11D2-901F-00C04FB951E}",
                               L"{A5DCBF10-6530-11D2-901F-00C04FB951EDX}", L"{A5DCBF10+6530-11D2-901F-00C04FB951ED}",
                               L"{G5DCBF10-6530-11D2-901F-00C04FB951ED}"}) {
        EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(bad, &guid)) << bad;
    }
}

} // namespace

#ifndef _WIN32

#include "VirtualUsbTestSupport.h"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace VirtualUsbTestSupport;

// Holds one device as Enumerate sees it. The optional fields are empty when the property is
// absent, paths has one entry per matching interface, and node is the devnode passed to the CM_
// calls.
struct Found {
    std::wstring firstHardwareId;
    std::optional<std::wstring> manufacturer;
    std::optional<std::wstring> friendlyName;
    std::wstring instanceId;
    std::vector<std::wstring> paths;
    DEVINST node = 0;
};

// A null-buffer call first asks for the size and must fail. ERROR_INVALID_DATA is treated as an
// absent property and yields nullopt; otherwise the reported byte count sizes a WCHAR buffer, for
// example 62 bytes gives 31 entries. For REG_MULTI_SZ only the first string survives, because the
// wstring stops at the first null.
std::optional<std::wstring> ReadProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, DWORD expectedType)
{
    DWORD type = 0;
    DWORD size = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, nullptr, 0, &size)) {
        ADD_FAILURE() << "a size query must fail";
        return std::nullopt;
    }
    if (GetLastError() == ERROR_INVALID_DATA)
        return std::nullopt;
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    std::vector<WCHAR> buffer(size / sizeof(WCHAR));
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                                  reinterpret_cast<PBYTE>(buffer.data()), size, &size));
    EXPECT_EQ(expectedType, type);
    return std::wstring(buffer.data());
}

// Everything SetupAPI tells about the present devices of a class.
std::vector<Found> Enumerate(const GUID& interfaceClass)
{
    std::vector<Found> found;
    // Only present devices that expose interfaceClass are listed. If the set cannot be created, an
    // empty vector is returned after the failure has been recorded.
    HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(INVALID_HANDLE_VALUE, set);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    // The loop ends when SetupDiEnumDeviceInfo fails. The check after the loop requires that
    // failure to be ERROR_NO_MORE_ITEMS, not some other error. The same info struct is reused for
    // every index, with cbSize set once.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        Found device;
        device.node = info.DevInst;
        device.firstHardwareId = ReadProperty(set, info, SPDRP_HARDWAREID, REG_MULTI_SZ).value_or(L"");
        device.manufacturer = ReadProperty(set, info, SPDRP_MFG, REG_SZ);
        device.friendlyName = ReadProperty(set, info, SPDRP_FRIENDLYNAME, REG_SZ);
        DWORD length = 0;
        // The size query must fail and report the length in characters including the terminator,
        // and the vector is sized to that length.
        EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &info, nullptr, 0, &length));
        std::vector<WCHAR> id(length);
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &info, id.data(), length, &length));
        device.instanceId = id.data();
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        // Each interface of the class on this device adds one path, and this loop must also end on
        // ERROR_NO_MORE_ITEMS.
        for (DWORD member = 0; SetupDiEnumDeviceInterfaces(set, &info, &interfaceClass, member, &interfaceData);
             ++member) {
            DWORD size = 0;
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr));
            EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
            std::vector<BYTE> buffer(size);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
            // cbSize is the fixed struct size, not the buffer size. The buffer itself is the
            // reported size, and DevicePath is read in place from its tail.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, &size, nullptr));
            device.paths.push_back(detail->DevicePath);
        }
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, GetLastError());
        found.push_back(device);
    }
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, GetLastError());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return found;
}

// CM_Get_Device_ID_Size reports the length without the terminator, hence the length + 1 buffer;
// for example, a 23-character id needs 24 WCHARs.
std::wstring ParentInstanceId(DEVINST node)
{
    DEVINST parent = 0;
    EXPECT_EQ(CR_SUCCESS, CM_Get_Parent(&parent, node, 0));
    ULONG length = 0;
    EXPECT_EQ(CR_SUCCESS, CM_Get_Device_ID_Size(&length, parent, 0));
    std::vector<WCHAR> id(length + 1);
    EXPECT_EQ(CR_SUCCESS, CM_Get_Device_IDW(parent, id.data(), length + 1, 0));
    return id.data();
}

using VirtualUsbEnumerationTest = VirtualUsbTest;

// Four devices are attached, but other's interface classes are replaced by kUsbDeviceClass alone,
// leaving three that match kCameraClass. The checks rely on devices being listed in attach order.
// The malformed hardware id, with only three vendor digits, is still listed and kept exactly as
// written.
TEST_F(VirtualUsbEnumerationTest, ListsPresentDevicesOfTheClassWithTheirIdentity)
{
    VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"SN0001"));
    VirtualUsbDeviceDescription other = Camera(0x1234, 0x0002, L"OTHER");
    other.interfaceClasses = {kUsbDeviceClass};
    VirtualUsbBus::Attach(other);
    VirtualUsbDeviceDescription composite = Camera(0x04B4, 0x00F2, L"COMP7");
    composite.composite = true;
    composite.manufacturer.reset();
    composite.friendlyName.reset();
    VirtualUsbBus::Attach(composite);
    VirtualUsbDeviceDescription malformed = Camera(0x04B4, 0x00F3, L"BAD");
    malformed.hardwareId = L"USB\\VID_04B&PID_00F3";
    VirtualUsbBus::Attach(malformed);

    const std::vector<Found> found = Enumerate(kCameraClass);
    ASSERT_EQ(3u, found.size());

    EXPECT_EQ(L"USB\\VID_04B4&PID_00F1&REV_0100", found[0].firstHardwareId);
    EXPECT_EQ(L"Quon", found[0].manufacturer.value_or(L"-"));
    EXPECT_EQ(L"Quon Camera SN0001", found[0].friendlyName.value_or(L"-"));
    EXPECT_EQ(L"USB\\VID_04B4&PID_00F1\\SN0001", found[0].instanceId);
    ASSERT_EQ(1u, found[0].paths.size());
    EXPECT_EQ(L"\\\\?\\usb#vid_04b4&pid_00f1#sn0001#{6c8c5b2e-0e3b-4a8e-9d5a-1f2e3d4c5b6a}", found[0].paths[0]);

    // The function of a composite device carries the interface; its parent has the serial.
    EXPECT_EQ(L"USB\\VID_04B4&PID_00F2&REV_0100&MI_00", found[1].firstHardwareId);
    EXPECT_FALSE(found[1].manufacturer);
    EXPECT_FALSE(found[1].friendlyName);
    // Only the prefix up to the MI_00 part is fixed; whatever follows it is not checked.
    EXPECT_EQ(0u, found[1].instanceId.find(L"USB\\VID_04B4&PID_00F2&MI_00\\"));
    EXPECT_EQ(L"USB\\VID_04B4&PID_00F2\\COMP7", ParentInstanceId(found[1].node));
    ULONG status = 0;
    // problem starts at 99, so a call that left it untouched would fail the zero check.
    ULONG problem = 99;
    EXPECT_EQ(CR_SUCCESS, CM_Get_DevNode_Status(&status, &problem, found[1].node, 0));
    EXPECT_NE(0u, status & DN_STARTED);
    EXPECT_EQ(0u, problem);
    DEVINST located = 0;
    std::wstring childId = found[1].instanceId;
    // CM_Locate_DevNodeW takes a non-const wide string, so the id is copied into a mutable wstring
    // first.
    EXPECT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&located, childId.data(), CM_LOCATE_DEVNODE_NORMAL));
    EXPECT_EQ(found[1].node, located);

    EXPECT_EQ(L"USB\\VID_04B&PID_00F3", found[2].firstHardwareId);
}

// The camera class appears twice among the interfaces, so Enumerate reports one device with two
// distinct paths. kUsbDeviceClass appears once and lists that same device once.
TEST_F(VirtualUsbEnumerationTest, DeviceWithTwoInterfacesOfTheClassListsBothPaths)
{
    VirtualUsbDeviceDescription twice = Camera(0x04B4, 0x00F1, L"TWO");
    twice.interfaceClasses = {kCameraClass, kUsbDeviceClass, kCameraClass};
    VirtualUsbBus::Attach(twice);

    const std::vector<Found> found = Enumerate(kCameraClass);
    ASSERT_EQ(1u, found.size());
    ASSERT_EQ(2u, found[0].paths.size());
    EXPECT_NE(found[0].paths[0], found[0].paths[1]);
    ASSERT_EQ(1u, Enumerate(kUsbDeviceClass).size());
}

// Opening the interface path raises openDeviceHandles to 1, and closing it brings the count back
// to 0. After Detach the device is missing from enumeration, from CM_Locate_DevNodeW, and from
// CreateFileW. Reattach restores the same path.
TEST_F(VirtualUsbEnumerationTest, DetachedDeviceDisappearsAndComesBackOnReattach)
{
    std::shared_ptr<VirtualUsbDevice> device = VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"SN1"));
    std::wstring instanceId = device->InstanceId();
    const std::wstring path = device->InterfacePath();

    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(1u, VirtualUsbBus::Counters().openDeviceHandles);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(0u, VirtualUsbBus::Counters().openDeviceHandles);

    device->Detach();
    EXPECT_TRUE(Enumerate(kCameraClass).empty());
    DEVINST node = 0;
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Locate_DevNodeW(&node, instanceId.data(), CM_LOCATE_DEVNODE_NORMAL));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_OVERLAPPED, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    device->Reattach();
    const std::vector<Found> found = Enumerate(kCameraClass);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(path, found[0].paths.at(0));
    // Interface paths are names of the object manager: case does not matter.
    std::wstring upper = path;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    file = CreateFileW(upper.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(CloseHandle(file));
}

// Faults are keyed by call kind and ordinal. The second SetupDiGetClassDevs call fails with
// ERROR_NOT_ENOUGH_MEMORY and, as the counter shows, is not counted as an enumeration; the first
// call succeeds.
TEST_F(VirtualUsbEnumerationTest, InjectedFaultsHitTheNthCallOnly)
{
    VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"SN1"));
    VirtualUsbBus::InjectFault({EnumVirtualUsbCall::kSetupDiGetClassDevs, 2, ERROR_NOT_ENOUGH_MEMORY, {}});
    VirtualUsbBus::InjectFault({EnumVirtualUsbCall::kSetupDiGetDeviceInterfaceDetail, 1, ERROR_INSUFFICIENT_BUFFER, 0});

    const size_t before = VirtualUsbBus::Counters().enumerations;
    HDEVINFO first = SetupDiGetClassDevsW(&kCameraClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              SetupDiGetClassDevsW(&kCameraClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_EQ(before + 1, VirtualUsbBus::Counters().enumerations);

    // A detail size query that reports 0, then the real size.
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(first, nullptr, &kCameraClass, 0, &interfaceData));
    DWORD size = 1234;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(first, &interfaceData, nullptr, 0, &size, nullptr));
    // The injected fault makes the first size query write 0 over the 1234 placed there beforehand.
    // The next query reports a size larger than the fixed struct.
    EXPECT_EQ(0u, size);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(first, &interfaceData, nullptr, 0, &size, nullptr));
    EXPECT_GT(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(first));
    // Destroying the same set a second time fails with ERROR_INVALID_HANDLE, and the counter must
    // show that no device info set is left open.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(first));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(0u, VirtualUsbBus::Counters().openDeviceInfoSets);

    VirtualUsbBus::InjectFault({EnumVirtualUsbCall::kCmGetParent, 1, CR_FAILURE, {}});
    DEVINST parent = 0;
    // CM_ calls return their CONFIGRET code directly, so the injected CR_FAILURE appears as the
    // return value of this first CM_Get_Parent call, made with devnode 1.
    EXPECT_EQ(CR_FAILURE, CM_Get_Parent(&parent, 1, 0));
}

} // namespace

#endif
