// USB enumeration over the virtual bus: which devices each filter lists and what their records
// hold (ids, texts, serial, interface path), including composite devices, malformed hardware ids,
// absent properties and interfaces whose detail cannot be had.

#ifndef _WIN32

#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformUsbDeviceEnumerator_Win.h"
#include "QuonTestLogCapture.h"
#include "UsbTestBus.h"

#include <cfgmgr32.h>

#include <memory>
#include <string>
#include <vector>

using Quon::Platform::Usb::DeviceEnumerator_Win;
using Quon::Platform::Usb::DeviceEnumFilter_Win;
using Quon::Platform::Usb::DeviceMoniker_Win;
using Quon::Platform::Win32Posix::EnumVirtualUsbCall;
using Quon::Platform::Win32Posix::VirtualUsbFault;
using namespace UsbTest;

namespace {

// Builds one enumeration filter. The cases below expect a zero vendor or product id to match any
// id, and an empty class text to search the general USB device class.
DeviceEnumFilter_Win Filter(USHORT vendorId, USHORT productId, bool composite = false, const wchar_t* classText = L"")
{
    DeviceEnumFilter_Win filter;
    filter.m_vendorId = vendorId;
    filter.m_productId = productId;
    // The flag is stored as 1 or 0, not as a bool.
    filter.m_composite = composite ? 1 : 0;
    filter.m_interfaceClassGuid = classText;
    return filter;
}

// Keeps enumeration order, so comparing with an expected list also checks order and duplicates.
std::vector<std::string> Serials(const std::vector<DeviceMoniker_Win>& devices)
{
    std::vector<std::string> serials;
    for (const DeviceMoniker_Win& device : devices)
        serials.push_back(device.m_serial.GetString());
    return serials;
}

// The bus is reset by UsbBusTest, then seven devices are attached in a fixed order. Tests reach
// devices by index into m_devices, so [0] is SN1, [2] is SN3 and [3] is PARENT4.
class UsbEnumerationTest : public UsbBusTest {
protected:
    void SetUp() override
    {
        UsbBusTest::SetUp();
        // SN1 is the only device with a manufacturer and a friendly name. The accented character
        // checks the UTF-8 conversion that RecordsCarryIdsTextsAndPath expects.
        VirtualUsbDeviceDescription plain = Describe(0x1111, 0x0001, L"SN1");
        plain.manufacturer = L"Maker \u00e9";
        plain.friendlyName = L"Camera One";
        Keep(plain);
        Keep(Describe(0x2222, 0x0002, L"SN2"));  // no manufacturer, no friendly name
        // SN3 and PARENT4 expose only camera-class interfaces, so filters without a class text
        // never list them. SN3 gets a second camera interface.
        VirtualUsbDeviceDescription twoInterfaces = Describe(0x1111, 0x0003, L"SN3", kCameraClass);
        twoInterfaces.interfaceClasses.push_back(kCameraClass);
        Keep(twoInterfaces);
        // PARENT4 is reported under its parent when the filter asks for composite devices.
        VirtualUsbDeviceDescription composite = Describe(0x1111, 0x0004, L"PARENT4", kCameraClass);
        composite.composite = true;
        Keep(composite);
        // Ids that must not be read: too few digits, and a fifth hex digit.
        VirtualUsbDeviceDescription shortVendor = Describe(0x1111, 0x0001, L"BAD5");
        shortVendor.hardwareId = L"USB\\VID_111&PID_0001";
        Keep(shortVendor);
        // BAD5 and BAD6 keep the default class, so Filter(0, 0) still lists them, with both ids
        // left 0.
        VirtualUsbDeviceDescription longVendor = Describe(0x1111, 0x0001, L"BAD6");
        longVendor.hardwareId = L"USB\\VID_11112&PID_0001";
        Keep(longVendor);
        // Read in upper case.
        VirtualUsbDeviceDescription lowerCase = Describe(0x1111, 0x0007, L"SN7");
        lowerCase.hardwareId = L"usb\\vid_1111&pid_0007&rev_0100";
        Keep(lowerCase);
    }

    // Holds each attached device for the life of the fixture, in attach order, which the index
    // lookups rely on.
    void Keep(const VirtualUsbDeviceDescription& description)
    {
        m_devices.push_back(VirtualUsbBus::Attach(description));
    }

    // Each call fills a new vector, so one enumeration's results never carry into the next.
    std::vector<DeviceMoniker_Win> Enumerate(const std::vector<DeviceEnumFilter_Win>& filters)
    {
        std::vector<DeviceMoniker_Win> devices;
        m_enumerator.Enumerate(devices, filters);
        return devices;
    }

    DeviceEnumerator_Win m_enumerator;
    std::vector<std::shared_ptr<VirtualUsbDevice>> m_devices;
};

TEST_F(UsbEnumerationTest, FiltersSelectDevices)
{
    struct Case {
        const char* what;
        std::vector<DeviceEnumFilter_Win> filters;
        std::vector<std::string> serials;
    };
    // Expected serials follow attach order. "by vendor" leaves out SN3 and PARENT4 because their
    // class differs, and BAD5 and BAD6 because their ids cannot be read.
    const Case cases[] = {
        {"no filters", {}, {}},
        {"every device of the default class", {Filter(0, 0)}, {"SN1", "SN2", "BAD5", "BAD6", "SN7"}},
        {"by vendor (unread ids never match)", {Filter(0x1111, 0)}, {"SN1", "SN7"}},
        {"by vendor and product", {Filter(0x1111, 0x0001)}, {"SN1"}},
        {"by product alone", {Filter(0, 0x0002)}, {"SN2"}},
        {"by class", {Filter(0x1111, 0x0003, false, kCameraClassText)}, {"SN3"}},
        {"composite parent", {Filter(0x1111, 0x0004, true, kCameraClassText)}, {"PARENT4"}},
        {"a device matching two filters is listed twice", {Filter(0x2222, 0), Filter(0, 0x0002)}, {"SN2", "SN2"}},
        {"nothing of the class from that vendor", {Filter(0x2222, 0, false, kCameraClassText)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Serials(Enumerate(c.filters)), c.serials) << c.what;
}

TEST_F(UsbEnumerationTest, RecordsCarryIdsTextsAndPath)
{
    const std::vector<DeviceMoniker_Win> plain = Enumerate({Filter(0x1111, 0x0001)});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].m_vendorId, 0x1111);
    EXPECT_EQ(plain[0].m_productId, 0x0001);
    EXPECT_STREQ(plain[0].m_manufacturer.GetString(), "Maker \xc3\xa9");
    EXPECT_STREQ(plain[0].m_friendlyName.GetString(), "Camera One");
    // The path is the UTF-8 form of the device's first interface path.
    EXPECT_EQ(plain[0].m_devicePath.GetString(), Utf8(m_devices[0]->InterfacePath(0)));
    // With no class text in the filter, the record reports the general USB class.
    EXPECT_EQ(plain[0].m_interfaceClassGuid.GetString(), Utf8(kUsbDeviceClassText));

    const std::vector<DeviceMoniker_Win> bare = Enumerate({Filter(0x2222, 0)});
    ASSERT_EQ(bare.size(), 1u);
    // Missing properties come back as empty strings, not as an error.
    EXPECT_STREQ(bare[0].m_manufacturer.GetString(), "");
    EXPECT_STREQ(bare[0].m_friendlyName.GetString(), "");

    const std::vector<DeviceMoniker_Win> unread = Enumerate({Filter(0, 0)});
    ASSERT_EQ(unread.size(), 5u);
    // Filter(0, 0) lists SN1, SN2, BAD5, BAD6 and SN7 in that order, so index 2 is BAD5, whose
    // three-digit vendor field is unreadable.
    EXPECT_EQ(unread[2].m_vendorId, 0) << "an id that cannot be read leaves both ids 0";
    EXPECT_EQ(unread[2].m_productId, 0);

    // A device with two interfaces of the class is reached through its first.
    const std::vector<DeviceMoniker_Win> twoInterfaces = Enumerate({Filter(0, 0x0003, false, kCameraClassText)});
    ASSERT_EQ(twoInterfaces.size(), 1u);
    EXPECT_EQ(twoInterfaces[0].m_devicePath.GetString(), Utf8(m_devices[2]->InterfacePath(0)));
    EXPECT_EQ(twoInterfaces[0].m_interfaceClassGuid.GetString(), Utf8(kCameraClassText));

    // Without the composite flag the function's own instance id gives the serial.
    const std::vector<DeviceMoniker_Win> function = Enumerate({Filter(0, 0x0004, false, kCameraClassText)});
    ASSERT_EQ(function.size(), 1u);
    const std::wstring functionId = m_devices[3]->InstanceId();
    // The serial is the part of PARENT4's function instance id after its last backslash.
    EXPECT_EQ(function[0].m_serial.GetString(), Utf8(functionId.substr(functionId.rfind(L'\\') + 1)));
}

// The injected detail failure, with a reported size of 0, makes the first camera interface be
// passed over with one log line. SN3 is then reached through its second interface.
TEST_F(UsbEnumerationTest, InterfaceWithoutDetailIsPassedOver)
{
    Quon::Test::LogCapture log;
    VirtualUsbFault fault;
    fault.call = EnumVirtualUsbCall::kSetupDiGetDeviceInterfaceDetail;
    fault.error = ERROR_INSUFFICIENT_BUFFER;
    fault.reportedSize = 0;
    VirtualUsbBus::InjectFault(fault);
    const std::vector<DeviceMoniker_Win> devices = Enumerate({Filter(0, 0x0003, false, kCameraClassText)});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].m_devicePath.GetString(), Utf8(m_devices[2]->InterfacePath(1)));
    EXPECT_EQ(log.Count(L"Device interface detail size is 0."), 1u);
    // After enumeration no device-information set is left open.
    EXPECT_EQ(VirtualUsbBus::Counters().openDeviceInfoSets, 0u);
}

TEST_F(UsbEnumerationTest, CompositeWithoutParentIsSkipped)
{
    Quon::Test::LogCapture log;
    VirtualUsbFault fault;
    fault.call = EnumVirtualUsbCall::kCmGetParent;
    fault.error = CR_NO_SUCH_DEVNODE;
    VirtualUsbBus::InjectFault(fault);
    // A failed parent lookup drops the composite device instead of failing the whole enumeration.
    EXPECT_TRUE(Enumerate({Filter(0, 0x0004, true, kCameraClassText)}).empty());
    EXPECT_EQ(log.Count(L"Warning: Failed to obtain parent node for child in composite device, with path: "), 1u);
}

TEST_F(UsbEnumerationTest, FailuresAreThrownAndGiveBackTheDeviceSet)
{
    // A class text that is not a GUID makes enumeration throw.
    EXPECT_THROW(Enumerate({Filter(0, 0, false, L"{not-a-guid}")}), Quon::Platform::SystemError_Win);

    VirtualUsbFault fault;
    fault.call = EnumVirtualUsbCall::kSetupDiEnumDeviceInfo;
    fault.nth = 2;
    fault.error = ERROR_GEN_FAILURE;
    VirtualUsbBus::InjectFault(fault);
    EXPECT_THROW(Enumerate({Filter(0, 0)}), Quon::Platform::SystemError_Win);
    // Enumeration throws partway through the walk, yet the device-information set is still
    // released.
    EXPECT_EQ(VirtualUsbBus::Counters().openDeviceInfoSets, 0u);

    // A class whose device set cannot be had is passed over.
    fault.call = EnumVirtualUsbCall::kSetupDiGetClassDevs;
    fault.nth = 1;
    VirtualUsbBus::InjectFault(fault);
    // Only one SN2 comes back, so the filter whose class set failed was skipped without a throw.
    EXPECT_EQ(Serials(Enumerate({Filter(0, 0x0002), Filter(0x2222, 0)})), std::vector<std::string>{"SN2"});
}

} // namespace

#endif
