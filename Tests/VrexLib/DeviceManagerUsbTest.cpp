// The device manager over the virtual USB bus: the maker's cameras, and only they, are announced
// as they are plugged in and out, and the device made from an announced camera opens; a manager
// not started lists both transports on request without calling back; a camera whose record
// changed but kept its path stays as first seen; a started manager waits for the first USB list,
// but not for ever.

#include "CameraSimulator.h"
#include "DeviceManagerRecorder.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "UsbTransport.h"
#include "VrexTransportUsbCameraIds.h"
#include "Win32PosixVirtualUsbBus.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Platform::Win32Posix::EnumVirtualUsbCall;
using Platform::Win32Posix::VirtualUsbBus;
using Platform::Win32Posix::VirtualUsbDevice;
using Platform::Win32Posix::VirtualUsbDeviceDescription;
using Vrex::Transport::DeviceManager;
using Vrex::Transport::DeviceMoniker;

// USB devices in general: the class through which whole-device cameras are found.
const GUID kUsbDeviceClass = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

GUID CameraInterfaceClass()
{
    GUID interfaceClass{};
    EXPECT_EQ(S_OK, CLSIDFromString(const_cast<wchar_t*>(Vrex::Transport::kCameraInterfaceClass), &interfaceClass));
    return interfaceClass;
}

VirtualUsbDeviceDescription Describe(std::uint16_t vendorId, std::uint16_t productId, const wchar_t* serial)
{
    VirtualUsbDeviceDescription description;
    description.vendorId = vendorId;
    description.productId = productId;
    description.serial = serial;
    description.interfaceClasses = {kUsbDeviceClass};
    return description;
}

// A camera whose camera function is one function of a composite device.
VirtualUsbDeviceDescription DescribeComposite(std::uint16_t productId, const wchar_t* serial)
{
    VirtualUsbDeviceDescription description = Describe(Vrex::Transport::kCameraVendorId, productId, serial);
    description.composite = true;
    description.interfaceClasses = {CameraInterfaceClass()};
    return description;
}

std::string PathOf(const VirtualUsbDevice& device)
{
    return Universal::CharString(device.InterfacePath(0).c_str(), Universal::kEncodingUtf8).GetString();
}

class DeviceManagerUsbTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualUsbBus::Reset(); }
    void TearDown() override { VirtualUsbBus::Reset(); }
};

TEST_F(DeviceManagerUsbTest, CamerasPluggedInAndOutAreAnnounced)
{
    const std::shared_ptr<VirtualUsbDevice> secondVendor =
        VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraSecondVendorId, Vrex::Transport::kCameraProductId, L"V2"));
    VirtualUsbBus::Attach(Describe(0x1111, Vrex::Transport::kCameraProductId, L"FOREIGN"));
    VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraVendorId, 4, L"OTHERPRODUCT"));
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbAndTcp);
    recorder.Attach(manager);
    manager.Start();
    ASSERT_EQ(recorder.WaitFor(1), std::vector<std::string>{"+" + PathOf(*secondVendor)});

    Simulator::CameraSimulator camera;
    Simulator::UsbTransport& simulated = camera.AttachUsb(
        Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"SIMULATED"));
    const std::string simulatedPath = PathOf(*simulated.Device());
    ASSERT_EQ(recorder.WaitFor(2).back(), "+" + simulatedPath);
    const std::shared_ptr<VirtualUsbDevice> composite = VirtualUsbBus::Attach(DescribeComposite(12, L"COMPOSITE"));
    ASSERT_EQ(recorder.WaitFor(3).back(), "+" + PathOf(*composite));
    // A composite camera is named by its parent device.
    EXPECT_STREQ(recorder.MonikerOf(PathOf(*composite)).m_usb.m_serial.GetString(), "COMPOSITE");

    std::unique_ptr<Vrex::Transport::DeviceInterface> device(
        DeviceManager::CreateDevice(recorder.MonikerOf(simulatedPath)));
    ASSERT_EQ(0u, device->Open());
    EXPECT_TRUE(device->IsConnected());
    device->Close();

    simulated.Detach();
    EXPECT_EQ(recorder.WaitFor(4).back(), "-" + simulatedPath);
    manager.Stop();
    camera.Stop();
    EXPECT_EQ(recorder.Events().size(), 4u);
}

TEST_F(DeviceManagerUsbTest, NotStartedItListsBothTransportsWithoutCallingBack)
{
    const std::shared_ptr<VirtualUsbDevice> first =
        VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"ONE"));
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbAndTcp);
    manager.SetStaticIpConfiguration("cam|10.0.0.5");
    recorder.Attach(manager);

    // The list keeps the order in which cameras became known: the configured one first.
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(DeviceManagerRecorder::Label(devices[0]), "cam");
    EXPECT_EQ(DeviceManagerRecorder::Label(devices[1]), PathOf(*first));
    EXPECT_EQ(devices[1].m_usb.m_vendorId, Vrex::Transport::kCameraVendorId);

    const std::shared_ptr<VirtualUsbDevice> second =
        VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"TWO"));
    manager.EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(DeviceManagerRecorder::Label(devices[2]), PathOf(*second));
    EXPECT_TRUE(recorder.Events().empty());
}

// Cameras are the same when their interface paths are: a changed record keeps the first one.
TEST_F(DeviceManagerUsbTest, ARecordChangedUnderTheSamePathIsKeptAsFirstSeen)
{
    VirtualUsbDeviceDescription description =
        Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"SAME");
    description.friendlyName = L"First name";
    const std::shared_ptr<VirtualUsbDevice> before = VirtualUsbBus::Attach(description);
    DeviceManager manager(Vrex::Transport::kTransports_UsbOnly);
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), 1u);

    before->Detach();
    description.friendlyName = L"Second name";
    const std::shared_ptr<VirtualUsbDevice> after = VirtualUsbBus::Attach(description);
    ASSERT_EQ(PathOf(*after), PathOf(*before));
    manager.EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_STREQ(devices[0].m_usb.m_friendlyName.GetString(), "First name");
}

TEST_F(DeviceManagerUsbTest, AStartedManagerWaitsForTheFirstUsbList)
{
    const std::shared_ptr<VirtualUsbDevice> camera =
        VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"CAM"));
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbOnly);
    recorder.Attach(manager);
    manager.Start();
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(DeviceManagerRecorder::Label(devices[0]), PathOf(*camera));
}

// A restart starts the lists afresh: the restarted manager waits for its new first USB list, as
// after its first start, instead of returning the empty list it has at once.
TEST_F(DeviceManagerUsbTest, ARestartedManagerWaitsForItsNewFirstUsbList)
{
    const std::shared_ptr<VirtualUsbDevice> camera =
        VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"CAM"));
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbOnly);
    recorder.Attach(manager);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        manager.Start();
        std::vector<DeviceMoniker> devices;
        manager.EnumerateDevices(devices);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(DeviceManagerRecorder::Label(devices[0]), PathOf(*camera));
        manager.Stop();
    }
}

// A USB list that does not come in a second is not waited for any longer: the list known so far
// is returned, with a warning.
TEST_F(DeviceManagerUsbTest, AStalledUsbListIsGivenUpAfterASecond)
{
    LogCapture log;
    VirtualUsbBus::Attach(Describe(Vrex::Transport::kCameraVendorId, Vrex::Transport::kCameraProductId, L"CAM"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    VirtualUsbBus::InjectHold(EnumVirtualUsbCall::kSetupDiGetClassDevs, [released] {
        released.wait_for(std::chrono::seconds(30));
    });
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbOnly);
    recorder.Attach(manager);
    manager.Start();
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    release.set_value();
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(1u, log.Count(L"VrexLib EnumerateDevices gave up waiting on USB enumeration to finish, after 1 sec."));
    EXPECT_EQ(recorder.WaitFor(1).size(), 1u);
}

} // namespace
} // namespace Test
} // namespace Quon
