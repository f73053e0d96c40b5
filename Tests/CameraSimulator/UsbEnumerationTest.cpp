// Enumeration over the virtual USB bus: a camera of version 1 sends no channel list, one of
// version 2 lists its channels on the endpoint the host writes to.

#include "CameraSimulator.h"
#include "HostMessages.h"
#include "HostMessenger.h"
#include "UsbHostLink.h"
#include "UsbTransport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Quon::Simulator;
using namespace Quon::Platform::Win32Posix;
using namespace SimulatorTests;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// {0B6E3D52-21A4-4F7C-8E19-3C5D7A9B1E64}
constexpr GUID kCameraInterface = {0x0B6E3D52, 0x21A4, 0x4F7C, {0x8E, 0x19, 0x3C, 0x5D, 0x7A, 0x9B, 0x1E, 0x64}};

class UsbEnumerationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_simulator.reset();
        VirtualUsbBus::Reset();
    }

    // A camera with the given enumeration versions and a host on its enumeration channel.
    std::unique_ptr<HostMessenger> Attach(std::uint8_t versionMax)
    {
        SimulatorConfig config;
        config.deviceInfo.enumerationMajorVersionMax = versionMax;
        m_simulator = std::make_unique<CameraSimulator>(config);
        VirtualUsbDeviceDescription description;
        description.vendorId = 0xC5A1; // the maker's own vendor id, as the host's device manager expects
        description.productId = 0x0C02;
        description.interfaceClasses = {kCameraInterface};
        description.alternateSettings = {VirtualUsbAlternateSetting{{{0x03}, {0x83}}}};
        const std::wstring path = m_simulator->AttachUsb(description).Device()->InterfacePath();
        auto host = std::make_unique<HostMessenger>(std::make_unique<UsbHostLink>(path, 0x03));
        EXPECT_TRUE(host->Open(0, 0));
        return host;
    }

    std::unique_ptr<CameraSimulator> m_simulator;
};

TEST_F(UsbEnumerationTest, AVersion1CameraAnswersGetChannelListAsAnUnknownMessage)
{
    auto host = Attach(1);
    host->Send(0, 0, GetDeviceInfo());
    const Bytes info = host->Read(0, 0);
    ASSERT_EQ(info.size(), 288u);
    EXPECT_EQ(info[17], 1);
    EXPECT_EQ(info[18], 1);

    // A host that knows its protocol never asks; this one is told the camera does not know it.
    host->Send(0, 0, GetChannelList());
    const auto error = ParseCommonError(host->Read(0, 0));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorId, 0x01000001u);
    EXPECT_EQ(error->answeredClass, 0x64);
    EXPECT_EQ(error->answeredType, 0x02);
    EXPECT_THAT(m_simulator->Record().faults, Contains(HasSubstr("unknown message class 0x64 type 0x02")));
}

TEST_F(UsbEnumerationTest, AVersion2CameraListsItsChannelsOnTheEndpointTheHostUses)
{
    auto host = Attach(2);
    host->Send(0, 0, GetChannelList());
    const Bytes list = host->Read(0, 0);
    ASSERT_EQ(list.size(), 20u + 8 * 16);
    for (std::size_t entry = 20; entry < list.size(); entry += 16) {
        EXPECT_EQ(list[entry + 2], 1) << "USB";
        EXPECT_EQ(list[entry + 12], 3) << "endpoint";
        EXPECT_EQ(list[entry + 13], 0) << "burst IN";
    }
    EXPECT_TRUE(m_simulator->Record().faults.empty());
}

} // namespace
