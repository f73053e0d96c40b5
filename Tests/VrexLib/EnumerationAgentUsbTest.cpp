// The enumeration agent against a simulated camera on the virtual USB bus: a camera of
// enumeration version 1 is never asked for a channel list and gets the built-in one; a camera of
// version 2 lists its channels on USB endpoints.

#include "MessageTestSupport.h"
#include "SimulatedCameraLink.h"
#include "VrexEnumerationAgent.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace Quon {
namespace Test {
namespace {

using Vrex::Enumeration::ChannelDescriptorList;
using Vrex::Enumeration::UsbChannelDescriptor;

// One USB descriptor in a line: channel, versions, flags, endpoint and burst-IN.
std::string Describe(const ChannelDescriptorList& list)
{
    std::ostringstream text;
    for (const auto& descriptor : list) {
        const auto* usb = dynamic_cast<const UsbChannelDescriptor*>(descriptor.get());
        if (usb == nullptr) {
            text << "not USB; ";
            continue;
        }
        text << unsigned(usb->channel) << "." << unsigned(usb->subChannel) << " v" << unsigned(usb->majorVersionMin)
             << "-" << unsigned(usb->majorVersionMax) << " flags " << usb->channelFlags << " ep "
             << unsigned(usb->usbEndpoint) << " pipe " << usb->GetPipeId() << " burst " << usb->enableBurstIn << "; ";
    }
    return text.str();
}

// Enumerates a camera of the given enumeration versions on the USB bus; `record` receives what the
// camera saw, `pipeId` the pipe of the host's first transport.
ChannelDescriptorList EnumerateUsbCamera(std::uint8_t versionMax, Simulator::ActivityRecord& record,
                                         std::uint32_t& pipeId)
{
    Simulator::SimulatorConfig config;
    config.deviceInfo.enumerationMajorVersionMax = versionMax;
    SimulatedCameraLink link(config, kLink_Usb);
    ChannelDescriptorList list;
    EXPECT_TRUE(link.Connect());
    pipeId = link.Transport().GetPipeId();
    {
        Vrex::EnumerationAgent agent(link.Transport());
        EXPECT_TRUE(agent.OpenChannel());
        Vrex::Enumeration::DeviceInfo info;
        EXPECT_TRUE(agent.GetDeviceInfo(info));
        EXPECT_EQ(versionMax, info.enumerationMajorVersionMax);
        EXPECT_TRUE(agent.GetChannelList(list));
    }
    record = link.Camera().Record();
    return list;
}

TEST(EnumerationAgentUsbTest, CameraOfVersion1GetsTheBuiltInListWithoutBeingAsked)
{
    const LogCapture log;
    Simulator::ActivityRecord record;
    std::uint32_t pipeId = 0;
    const ChannelDescriptorList list = EnumerateUsbCamera(1, record, pipeId);
    EXPECT_EQ("0.0 v1-1 flags 0 ep 1 pipe 1 burst 0; 1.0 v1-2 flags 0 ep 1 pipe 1 burst 0; "
              "2.0 v1-1 flags 0 ep 1 pipe 1 burst 0; 4.1 v1-1 flags 0 ep 1 pipe 1 burst 0; "
              "4.2 v1-1 flags 0 ep 2 pipe 2 burst 1; ",
              Describe(list));
    EXPECT_EQ(1u, record.MessagesOf(0x64, 0x01).size());
    EXPECT_EQ(0u, record.MessagesOf(0x64, 0x02).size());
    EXPECT_EQ(std::vector<std::wstring>{L"I Vrex ch0 using default channel list"},
              LinesWith(log, L"default channel list"));
    EXPECT_EQ(0u, log.Count(L"sending msg: GetChannelList"));
    EXPECT_EQ(5u, log.Count(L"- USB endpoint        = "));
    EXPECT_EQ(1u, log.Count(L"- USB enable burst IN = 1"));
}

TEST(EnumerationAgentUsbTest, CameraOfVersion2ListsItsUsbChannels)
{
    Simulator::ActivityRecord record;
    std::uint32_t pipeId = 0;
    const ChannelDescriptorList list = EnumerateUsbCamera(2, record, pipeId);
    // Every channel on the endpoint the host wrote to.
    const std::string ep = std::to_string(pipeId);
    std::string channels;
    for (const char* channel : {"0.0 v1-1", "1.0 v1-2", "2.0 v1-1", "4.1 v1-1", "4.2 v1-1", "5.1 v1-1", "5.2 v1-1",
                                "255.0 v1-1"})
        channels += std::string(channel) + " flags 0 ep " + ep + " pipe " + ep + " burst 0; ";
    EXPECT_EQ(channels, Describe(list));
    EXPECT_EQ(1u, record.MessagesOf(0x64, 0x02).size());
    EXPECT_TRUE(record.faults.empty());
}

} // namespace
} // namespace Test
} // namespace Quon
