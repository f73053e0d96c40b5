#pragma once
// Helpers shared by the tests of the virtual USB bus: device descriptions and a clean bus per test.

#ifndef _WIN32

#include "Win32PosixVirtualUsbBus.h"

#include <gtest/gtest.h>

namespace VirtualUsbTestSupport {

using namespace Quon::Platform::Win32Posix;

// {6C8C5B2E-0E3B-4A8E-9D5A-1F2E3D4C5B6A}: a maker's own interface class.
constexpr GUID kCameraClass = {0x6C8C5B2E, 0x0E3B, 0x4A8E, {0x9D, 0x5A, 0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A}};
// GUID_DEVINTERFACE_USB_DEVICE.
constexpr GUID kUsbDeviceClass = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

inline VirtualUsbDeviceDescription Camera(USHORT vendor, USHORT product, const std::wstring& serial)
{
    VirtualUsbDeviceDescription description;
    description.vendorId = vendor;
    description.productId = product;
    description.serial = serial;
    description.manufacturer = L"Quon";
    description.friendlyName = L"Quon Camera " + serial;
    description.interfaceClasses = {kCameraClass};
    return description;
}

// Leaves the bus empty and without faults after each test.
class VirtualUsbTest : public ::testing::Test {
protected:
    void TearDown() override { VirtualUsbBus::Reset(); }
};

} // namespace VirtualUsbTestSupport

#endif
