// A camera on the virtual USB bus of Win32Posix, through the exported interface: found, listed,
// opened by its serial number or as the first one, and removed.

#include "CameraSimulator.h"
#include "UsbTransport.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/SdkException.h"

#include "SimulatedCamera.h"

#include "QuonPlatformUsbDeviceEnumerator_Win.h"
#include "VrexTransportUsbCameraIds.h"
#include "Win32PosixVirtualUsbBus.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>

using namespace Quon::CameraSdk;

namespace {

// The description carries the camera's vendor and product ids, the serial, and the enumerator's
// default interface class parsed into a GUID. If parsing fails, the failure is recorded and the
// description still returns, with a zeroed GUID.
Quon::Platform::Win32Posix::VirtualUsbDeviceDescription UsbCamera(const wchar_t* serial)
{
    Quon::Platform::Win32Posix::VirtualUsbDeviceDescription description;
    description.vendorId = Quon::Vrex::Transport::kCameraVendorId;
    description.productId = Quon::Vrex::Transport::kCameraProductId;
    description.serial = serial;
    GUID usbDeviceClass{};
    EXPECT_EQ(S_OK,
              CLSIDFromString(const_cast<wchar_t*>(Quon::Platform::Usb::DeviceEnumerator_Win::kDefaultInterfaceClass),
                              &usbDeviceClass));
    description.interfaceClasses.push_back(usbDeviceClass);
    return description;
}

// Matching the id, connection type 1 and the serial means events about any other camera are
// skipped by WaitForEvent.
bool IsUsbEvent(const NotificationEvent& event, SdkEventId id, const std::string& serial)
{
    return event.m_sdkEvent == id && event.m_cameraInfo.m_connectionType == 1 &&
           event.m_cameraInfo.m_serialNumber == serial;
}

} // namespace

TEST(EndToEndUsbCamera, FoundListedOpenedAndRemoved)
{
    EnsureOpen();
    Listener listener;
    // Notifications are enabled before the camera is attached, so the CameraFound event for it
    // cannot be missed.
    listener.EnableNotification(SdkEventId::CameraFound);
    listener.EnableNotification(SdkEventId::CameraRemoved);

    Quon::Simulator::CameraSimulator simulator;
    Quon::Simulator::UsbTransport& usb = simulator.AttachUsb(UsbCamera(L"USBSIM01"));
    ASSERT_TRUE(EndToEnd::WaitForEvent(
        listener, [](const NotificationEvent& event) { return IsUsbEvent(event, SdkEventId::CameraFound, "USBSIM01"); },
        5000));

    // The list is read only after CameraFound, so the attached camera is expected in it, not yet
    // open and without an IP address.
    const std::vector<CameraListElement> cameras = Camera::GetAvailableCameras();
    const auto listed = std::find_if(cameras.begin(), cameras.end(), [](const CameraListElement& camera) {
        return camera.m_serialNumber == "USBSIM01";
    });
    ASSERT_NE(listed, cameras.end());
    EXPECT_EQ(listed->m_connectionType, 1u);
    EXPECT_TRUE(listed->m_ipAddress.empty());
    EXPECT_FALSE(listed->m_open);

    // An unknown serial must throw SdkCameraNotFoundExc carrying CameraNotFound. A returned camera
    // is reported as a failure.
    try {
        Camera::OpenUsbCamera("NOSUCHSERIAL", "");
        ADD_FAILURE() << "opened a camera that is not there";
    } catch (const SdkCameraNotFoundExc& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::CameraNotFound);
    }
    {
        // Each opened camera lives only in its own block, so the open by serial ends before the
        // open with an empty serial, which takes the first camera.
        Camera bySerial = Camera::OpenUsbCamera("USBSIM01", "");
        const TetherConnection type = bySerial.GetConnectionType();
        EXPECT_TRUE(type == TetherConnection::Usb || type == TetherConnection::Usb2 || type == TetherConnection::Usb3);
        EXPECT_FALSE(bySerial.GetAllPropertyIds().empty());
    }
    {
        Camera first = Camera::OpenUsbCamera("", "");
        EXPECT_TRUE(first.IsOpen());
    }

    // Detaching the virtual device must bring a CameraRemoved event for the same serial within 5
    // s, before the simulator stops.
    usb.Detach();
    EXPECT_TRUE(EndToEnd::WaitForEvent(
        listener,
        [](const NotificationEvent& event) { return IsUsbEvent(event, SdkEventId::CameraRemoved, "USBSIM01"); }, 5000));
    simulator.Stop();
}
