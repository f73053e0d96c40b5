// A channel over the bulk pipes of a simulated camera on the virtual USB bus: open with the
// code's digest, a ping, and data both ways; the camera is one the device manager finds.

#include "QuonPlatformSha256.h"
#include "SimulatedCameraLink.h"
#include "VrexTransportDeviceManager.h"
#include "VrexTransport_UsbDevice.h"
#include "UsbTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

TEST(UsbLink, ChannelOpensPingsAndCarriesDataBothWays)
{
    Simulator::SimulatorConfig config;
    config.authCode = "usb code";
    config.alignment = 0x32;
    SimulatedCameraLink link(config, kLink_Usb);
    ASSERT_TRUE(link.Connect());
    EXPECT_TRUE(link.Transport().IsUsb());
    EXPECT_EQ(1u, link.Transport().GetPipeId());
    EXPECT_EQ(static_cast<std::uint32_t>(Vrex::Transport::kConnection_Usb2), link.Device().GetConnectionType());
    // The simulated camera is one that the device manager finds as the maker's.
    std::vector<Vrex::Transport::DeviceMoniker> found;
    Vrex::Transport::DeviceManager(Vrex::Transport::kTransports_UsbOnly).EnumerateDevices(found);
    const std::string path = link.Device().GetMoniker().m_usb.m_devicePath.GetString();
    EXPECT_EQ(1, std::count_if(found.begin(), found.end(), [&](const Vrex::Transport::DeviceMoniker& moniker) {
                  return path == moniker.m_usb.m_devicePath.GetString();
              }));
    Vrex::Channel& channel = link.AddChannel(4, 1, "usb code");
    ASSERT_EQ(0, channel.Open());

    const Simulator::ActivityRecord opened = link.Camera().Record();
    const auto requests = opened.PacketsOfType(0, 4, 1);
    ASSERT_EQ(1u, requests.size());
    const Platform::Sha256::Digest digest = Platform::Sha256::Hash(std::string("usb code"));
    EXPECT_EQ(0, std::memcmp(digest.data(), requests.front()->bytes.data() + 34, 32));

    ASSERT_TRUE(link.Camera().SendPing(link.ConnectionId(), 4, 1, 0x5C));
    EXPECT_TRUE(link.WaitForPacket([](const Simulator::ReceivedPacket& p) {
        return p.packetType == 0x83 && p.bytes.size() == 24 && p.bytes[16] == 0x5C;
    }));

    link.Camera().SetDataMode(Simulator::kDataMode_Echo);
    link.Camera().SetRecordData(false);
    std::vector<std::uint8_t> sent(300000);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    std::vector<std::uint8_t> echoed(sent.size());
    auto reader = std::async(std::launch::async, [&] {
        return channel.Read(echoed.data(), static_cast<std::uint32_t>(echoed.size()), {}, nullptr, 20000);
    });
    ASSERT_EQ(0, channel.Write(sent.data(), static_cast<std::uint32_t>(sent.size()), {}, nullptr, 20000));
    EXPECT_EQ(0, reader.get());
    EXPECT_EQ(sent, echoed);
    EXPECT_TRUE(link.Camera().Record().faults.empty());
    link.Close();
    EXPECT_EQ(0u, link.Disconnects());
}


// Starting the transport empties the pipe of stale data with large reads; afterwards the pipe
// reads as it was set to before the start: one packet at a time, or in bursts.
TEST(UsbLink, StartingTheTransportKeepsTheBurstInSettingItFound)
{
    for (const bool burstIn : {false, true}) {
        SCOPED_TRACE(burstIn);
        Simulator::CameraSimulator camera{Simulator::SimulatorConfig()};
        const std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> usb =
            camera.AttachUsb(UsbCameraDescription()).Device();
        Vrex::Transport::UsbDevice device(UsbMoniker(*usb));
        ASSERT_EQ(0u, device.Open());
        Vrex::ChannelTransport transport(device, Vrex::Transport::kDefaultPipeId);
        transport.SetUsbBurstIn(burstIn);
        ASSERT_EQ(0u, transport.Start());
        const std::size_t readsBeforeOpen = usb->PipeCounters(0x81).readLengths.size();
        Vrex::Channel channel(4, 1, transport);
        channel.Start();
        ASSERT_EQ(0, channel.Open());
        const std::vector<ULONG> lengths = usb->PipeCounters(0x81).readLengths;
        ASSERT_LT(readsBeforeOpen, lengths.size()) << "the OpenReply was read";
        EXPECT_EQ(burstIn, lengths.back() > 512u);
        channel.Close();
        channel.Stop();
        transport.Stop();
        device.Close();
    }
}

} // namespace
} // namespace Test
} // namespace Quon
