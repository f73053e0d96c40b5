// Losing the link to the camera end to end over loopback TCP: an orderly close and a reset by
// the camera are each reported once, wake a blocked read, and leave a link that closes cleanly
// and connects again; a close on purpose reports nothing.

#include "SimulatedCameraLink.h"

#include <gtest/gtest.h>

#include <future>

namespace Quon {
namespace Test {
namespace {

using Vrex::Channel;

TEST(LinkLoss, CameraDropIsReportedOnceWakesTheReaderAndClosesCleanly)
{
    struct Case {
        const char* what;
        EnumLinkKind kind;
        Simulator::EnumDropMode mode;
    };
    const Case cases[] = {{"TCP FIN", kLink_Tcp, Simulator::kDropMode_Fin},
                          {"TCP RST", kLink_Tcp, Simulator::kDropMode_Rst},
                          {"USB detach", kLink_Usb, Simulator::kDropMode_Fin}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCameraLink link(Simulator::SimulatorConfig(), c.kind);
        ASSERT_TRUE(link.Connect());
        Channel& channel = link.AddChannel(2, 0);
        ASSERT_EQ(0, channel.Open());
        std::uint8_t received = 0;
        auto reader = StartWaitingRead(channel, &received, 1);
        ASSERT_TRUE(link.Camera().Drop(link.ConnectionId(), c.mode));
        EXPECT_TRUE(link.WaitForDisconnects(1));
        EXPECT_EQ(Vrex::Transport::kTransfer_Disconnected, static_cast<std::uint32_t>(reader.get()));
        EXPECT_FALSE(link.Device().IsConnected());
        std::uint8_t byte = 0;
        EXPECT_NE(0, channel.Write(&byte, 1, {}, nullptr, 1000));

        link.Close();
        EXPECT_EQ(1u, link.Disconnects());
        if (c.kind == kLink_Tcp) {
            // The camera takes a new connection: the same objects open the link again.
            ASSERT_TRUE(link.Connect());
            Channel& again = link.AddChannel(2, 0);
            EXPECT_EQ(0, again.Open());
            link.Close();
            EXPECT_EQ(1u, link.Disconnects());
        }
    }
}

TEST(LinkLoss, CloseOnPurposeReportsNoDisconnect)
{
    SimulatedCameraLink link;
    ASSERT_TRUE(link.Connect());
    Channel& channel = link.AddChannel(2, 0);
    ASSERT_EQ(0, channel.Open());
    link.Close();
    EXPECT_EQ(1u, link.Camera().Record().PacketsOfType(1, 2, 0).size()); // its CloseRequest
    EXPECT_EQ(0u, link.Disconnects());
    EXPECT_FALSE(link.Device().IsOpen());
}

} // namespace
} // namespace Test
} // namespace Quon
