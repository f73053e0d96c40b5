// The simulated camera as a device on the virtual USB bus, played by WinUSB calls.

#include "CameraSimulator.h"
#include "HostPackets.h"
#include "PacketHeader.h"
#include "QuonPlatformSha256.h"
#include "UsbHostLink.h"
#include "UsbTransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Quon::Simulator;
using namespace Quon::Platform::Win32Posix;
using namespace SimulatorTests;
using namespace std::chrono_literals;

namespace {

// {3F1C2B7A-5D4E-4C3B-9A8F-7E6D5C4B3A29}: the camera's interface class on the bus.
constexpr GUID kCameraInterface = {0x3F1C2B7A, 0x5D4E, 0x4C3B, {0x9A, 0x8F, 0x7E, 0x6D, 0x5C, 0x4B, 0x3A, 0x29}};

// Without pipes, no alternate setting is given and the device keeps its defaults. The
// pending-write test below waits on OUT pipe 0x01 of such a device.
VirtualUsbDeviceDescription CameraDevice(std::vector<VirtualUsbPipe> pipes = {})
{
    VirtualUsbDeviceDescription description;
    description.vendorId = 0xC5A1; // the maker's own vendor id, as the host's device manager expects
    description.productId = 0x0C01;
    description.serial = L"SIM0001";
    description.interfaceClasses = {kCameraInterface};
    if (!pipes.empty())
        description.alternateSettings = {VirtualUsbAlternateSetting{pipes}};
    return description;
}

class UsbTransportTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The simulator is destroyed first, so its device is gone before the bus is cleared.
        m_simulator.reset();
        VirtualUsbBus::Reset();
    }

    UsbTransport& Attach(const SimulatorConfig& config, const VirtualUsbDeviceDescription& description)
    {
        // Replaces any earlier simulator, which detaches its device.
        m_simulator = std::make_unique<CameraSimulator>(config);
        return m_simulator->AttachUsb(description);
    }

    // The connection of the last OpenRequest the camera recorded for the channel, on a link
    // newer than `olderLink`. The camera records a packet after answering it, so a host that
    // has its reply may still find only an earlier link's request in the record.
    std::uint32_t ConnectionOpening(std::uint8_t channel, std::uint8_t subChannel, std::uint32_t olderLink = 0)
    {
        std::uint32_t connection = 0;
        EXPECT_TRUE(m_simulator->WaitFor(
            [&](const ActivityRecord& record) {
                const auto packets = record.PacketsOfType(kPacketType_OpenRequest, channel, subChannel);
                // The last recorded request gives the newest connection; 0 means none has been
                // recorded yet.
                connection = packets.empty() ? 0 : packets.back()->connectionId;
                // The wait passes only once a newer connection than `olderLink` shows up. On
                // timeout, the expectation fails and the last value seen is returned.
                return connection > olderLink;
            },
            5s));
        return connection;
    }

    std::unique_ptr<CameraSimulator> m_simulator;
};

TEST_F(UsbTransportTest, EachPairOfBulkPipesCarriesItsOwnPacketStream)
{
    SimulatorConfig config;
    config.authCode = "usb";
    config.alignment = 0x22;
    // Two pipe pairs, 0x01/0x81 and 0x02/0x82. Each link opens with its OUT pipe and reads the
    // matching IN pipe.
    UsbTransport& usb = Attach(config, CameraDevice({{0x01}, {0x81}, {0x02}, {0x82}}));
    // In echo mode, the camera sends data packets back on the stream they came from.
    m_simulator->SetDataMode(kDataMode_Echo);
    UsbHostLink first(usb.Device()->InterfacePath(), 0x01);
    UsbHostLink second(usb.Device()->InterfacePath(), 0x02);
    // Each OpenRequest carries the SHA-256 digest of the configured auth code "usb".
    const Digest digest = Quon::Platform::Sha256::Hash(std::string("usb"));

    first.Send(OpenRequest(2, 0, digest));
    // Both replies carry the configured alignment 0x22 and differ only in channel and subchannel.
    EXPECT_EQ(first.ReadPacket(), ExpectedOpenReply(2, 0, 0, 0xFFFF, 0x22, 10000, 0));
    second.Send(OpenRequest(4, 1, digest));
    EXPECT_EQ(second.ReadPacket(), ExpectedOpenReply(4, 1, 0, 0xFFFF, 0x22, 10000, 0));

    // 19 bytes padded to 20 both ways.
    second.Send(Packet(kPacketType_Data, 4, 1, {1, 2, 3}, 1));
    // The echo comes back on the second pipe pair only.
    EXPECT_EQ(second.ReadPacket(), Packet(kPacketType_Data, 4, 1, {1, 2, 3}, 1));
    // A ping started by the camera on the connection of channel 2 arrives on the first pipe pair,
    // where its value 9 sits at offset 16.
    ASSERT_TRUE(m_simulator->SendPing(ConnectionOpening(2, 0), 2, 0, 9));
    EXPECT_EQ(first.ReadPacket().at(16), 9);
    // One connection per pipe pair, with no faults recorded.
    EXPECT_EQ(m_simulator->Record().connectionsAccepted.size(), 2u);
    EXPECT_TRUE(m_simulator->Record().faults.empty());
}

TEST_F(UsbTransportTest, HostWritesStayPendingWhileTheCameraDoesNotRead)
{
    SimulatorConfig config;
    m_simulator = std::make_unique<CameraSimulator>(config);
    // Reading is paused before attaching, so the camera never takes the host's write.
    m_simulator->SetReadPaused(true);
    UsbTransport& usb = m_simulator->AttachUsb(CameraDevice());
    UsbHostLink host(usb.Device()->InterfacePath());

    // Send waits until the camera takes the write, so it runs on its own thread while the test
    // checks that the write is pending.
    std::thread writer([&] { host.Send(OpenRequest(1, 0, Digest{})); });
    EXPECT_TRUE(usb.Device()->WaitForPipe(0x01, [](const VirtualUsbPipeCounters& c) { return c.pendingWrites == 1; },
                                          5000));
    // Resuming reads lets the pending write complete, so the join returns and the reply can be
    // read.
    m_simulator->SetReadPaused(false);
    writer.join();
    EXPECT_EQ(host.ReadPacket(), ExpectedOpenReply(1, 0, 0, 0xFFFF, 0, 10000, 0));
}

TEST_F(UsbTransportTest, DetachEndsTheLinkAndReattachServesANewOne)
{
    UsbTransport& usb = Attach(SimulatorConfig(), CameraDevice());
    const std::wstring path = usb.Device()->InterfacePath();
    // Holds the first link's connection id for the checks after detaching and reattaching.
    std::uint32_t detached = 0;
    {
        UsbHostLink host(path);
        host.Send(OpenRequest(1, 0, Digest{}));
        // Reading the reply ensures the request was answered before the record is searched.
        host.ReadPacket();
        detached = ConnectionOpening(1, 0);
        usb.Detach();
        // Exactly one connection ended, and it is the detached one.
        EXPECT_TRUE(m_simulator->WaitFor(
            [&](const ActivityRecord& r) { return r.connectionsEnded == std::vector<std::uint32_t>{detached}; }, 5s));
        // A read on a detached device fails at once with ERROR_DEVICE_NOT_CONNECTED instead of
        // waiting.
        EXPECT_TRUE(host.ReadPacket(1s).empty());
        EXPECT_EQ(host.LastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    }

    // Reattaching serves the same interface path again, so a new link opens it.
    usb.Reattach();
    UsbHostLink host(path);
    host.Send(OpenRequest(1, 0, Digest{}));
    EXPECT_EQ(host.ReadPacket(), ExpectedOpenReply(1, 0, 0, 0xFFFF, 0, 10000, 0));
    // Dropping a USB link unplugs the device.
    ASSERT_TRUE(m_simulator->Drop(ConnectionOpening(1, 0, detached), kDropMode_Rst));
    EXPECT_FALSE(usb.Device()->IsAttached());
    // The detached connection and the dropped one.
    EXPECT_EQ(m_simulator->Record().connectionsEnded.size(), 2u);
}

} // namespace
