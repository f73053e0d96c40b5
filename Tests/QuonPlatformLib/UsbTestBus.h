#pragma once
// Shared by the USB tests over the virtual bus: the interface classes they use, a device
// description helper and a fixture that leaves a clean bus before and after each test.

#ifndef _WIN32

#include "QuonPlatformUsbDeviceMoniker_Win.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "Win32PosixVirtualUsbBus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UsbTest {

using Quon::Platform::Win32Posix::VirtualUsbBus;
using Quon::Platform::Win32Posix::VirtualUsbDevice;
using Quon::Platform::Win32Posix::VirtualUsbDeviceDescription;

// USB devices in general, the class a filter without a class text searches.
const GUID kUsbDeviceClass = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const wchar_t* const kUsbDeviceClassText = L"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
// A camera maker's own device-interface class.
const GUID kCameraClass = {0x5E1F4C2A, 0x7B3D, 0x4E8F, {0x9A, 0x10, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70}};
const wchar_t* const kCameraClassText = L"{5E1F4C2A-7B3D-4E8F-9A10-2B3C4D5E6F70}";

inline VirtualUsbDeviceDescription Describe(USHORT vendorId, USHORT productId, const wchar_t* serial,
                                            const GUID& interfaceClass = kUsbDeviceClass)
{
    VirtualUsbDeviceDescription description;
    description.vendorId = vendorId;
    description.productId = productId;
    description.serial = serial;
    description.interfaceClasses = {interfaceClass};
    return description;
}

inline std::string Utf8(const std::wstring& text)
{
    return Quon::Universal::CharString(text.c_str(), Quon::Universal::kEncodingUtf8).GetString();
}

// The record that enumeration gives for the device's first interface.
inline Quon::Platform::Usb::DeviceMoniker_Win MonikerOf(const VirtualUsbDevice& device)
{
    Quon::Platform::Usb::DeviceMoniker_Win moniker;
    moniker.m_devicePath = Utf8(device.InterfacePath(0)).c_str();
    return moniker;
}

class UsbBusTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualUsbBus::Reset(); }
    void TearDown() override { VirtualUsbBus::Reset(); }
};

} // namespace UsbTest

#endif
