// Losing the link to the camera end to end over loopback TCP: an orderly close and a reset by
// the camera are each reported once, wake a blocked read, and leave a link that closes cleanly
// and connects again; a close on purpose reports nothing; a channel in debug mode awaiting a
// reply gives up when the link goes; a packet or a packet header whose rest stops coming loses
// the link once overdue, whatever time-out the camera asked for.

#include "QuonTestLogCapture.h"
#include "SimulatedCameraLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
#ifdef _WIN32
        if (c.kind == kLink_Usb)
            continue; // the virtual USB bus exists on Linux only
#endif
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

// In debug mode the channel waits for the camera's OpenReply and CloseReply without limit; a link
// lost meanwhile must still end Open and Close, since no reply can come any more.
TEST(LinkLoss, DebugModeOpenAndCloseEndWhenTheLinkIsLostWhileAwaitingTheReply)
{
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "awaiting the CloseReply" : "awaiting the OpenReply");
        SimulatedCameraLink link;
        ASSERT_TRUE(link.Connect());
        Channel& channel = link.AddChannel(2, 0);
        channel.SetDebug(true);
        std::future<std::int32_t> waiting;
        // The camera stays silent or stops reading, and debug mode waits for its reply without
        // limit: should an assertion end the case early, only the lost link ends that wait. So
        // the link is dropped on every way out, before the waiting Open or Close is joined.
        struct DropOnExit {
            SimulatedCameraLink& link;
            ~DropOnExit() { link.Camera().Drop(link.ConnectionId(), Simulator::kDropMode_Rst); }
        } dropOnExit{link};
        if (closing) {
            ASSERT_EQ(0, channel.Open());
            // The camera stops reading once it has handled a byte of data: its reader pauses
            // reading itself, so it reads nothing after that byte, wherever it was when the
            // byte came, and the CloseRequest behind it stays unanswered.
            link.Camera().SetDataMode(Simulator::kDataMode_Handler,
                                      [&](std::uint32_t, std::uint8_t, std::uint8_t, const std::uint8_t*, std::size_t) {
                                          link.Camera().SetReadPaused(true);
                                      });
            const std::uint8_t byte = 1;
            ASSERT_EQ(0, channel.Write(&byte, 1, {}, nullptr, 1000));
            ASSERT_TRUE(link.Camera().WaitFor(
                [](const Simulator::ActivityRecord& record) { return record.dataBytesReceived == 1; },
                std::chrono::seconds(10)));
            waiting = std::async(std::launch::async, [&] {
                channel.Close();
                return 0;
            });
            ASSERT_TRUE(link.Transport().IsOpen());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (channel.GetState() != Channel::kChannelState_CloseSend &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(Channel::kChannelState_CloseSend, channel.GetState());
        } else {
            link.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Silent());
            waiting = std::async(std::launch::async, [&] { return channel.Open(); });
            ASSERT_TRUE(link.WaitForPacket([](const Simulator::ReceivedPacket& p) { return p.packetType == 0; }));
        }
        ASSERT_TRUE(link.Camera().Drop(link.ConnectionId(), Simulator::kDropMode_Rst));
        // Far beyond the reply time-outs that debug mode switches off.
        ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(30)));
        EXPECT_EQ(closing ? 0 : 4, waiting.get());
        EXPECT_FALSE(channel.IsOpen());
        EXPECT_TRUE(link.WaitForDisconnects(1));
        link.Close();
        EXPECT_EQ(1u, link.Disconnects());
    }
}

// A Data packet for channel 2.0 whose header announces `payloadLength` bytes, followed by the
// first `sent` of them.
std::vector<std::uint8_t> DataPacket(std::uint16_t payloadLength, std::size_t sent)
{
    std::vector<std::uint8_t> packet = RawPacket(2, 16, 2, payloadLength, 0);
    packet.resize(16 + sent);
    return packet;
}

// A camera sends every packet whole, so the rest of a packet that stops coming means a length
// that runs long or a camera that is gone: once it is overdue by twice the longest time-out the
// channels negotiated, the link counts as lost. Here the channel is started but not opened, so it
// has the 1 s time-out of a channel awaiting its camera's OpenReply and the bound is 2 s. An idle
// link, and a packet that takes a while but completes within the bound, lose nothing.
TEST(LinkLoss, APacketWhoseRestStopsComingLosesTheLinkOnceOverdue)
{
    using namespace std::chrono;
    const struct {
        const char* what;
        EnumLinkKind kind;
        bool idleAndSlowFirst;
    } cases[] = {{"TCP", kLink_Tcp, true}, {"USB", kLink_Usb, false}};
    for (const auto& c : cases) {
#ifdef _WIN32
        if (c.kind == kLink_Usb)
            continue; // the virtual USB bus exists on Linux only
#endif
        SCOPED_TRACE(c.what);
        LogCapture log;
        SimulatedCameraLink link(Simulator::SimulatorConfig(), c.kind);
        ASSERT_TRUE(link.Connect());
        link.AddChannel(2, 0);
        if (c.idleAndSlowFirst) {
            std::this_thread::sleep_for(milliseconds(2500));
            const std::vector<std::uint8_t> slow = DataPacket(40, 40);
            ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), slow.data(), 20));
            std::this_thread::sleep_for(milliseconds(1000));
            ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), slow.data() + 20, slow.size() - 20));
            // Read whole: the closed channel answers the Data with ErrorReply 3.
            EXPECT_TRUE(link.WaitForPacket([](const Simulator::ReceivedPacket& p) {
                return p.packetType == 0xFF && p.channelNumber == 2 && p.bytes.size() == 256 && p.bytes[16] == 3;
            }));
            EXPECT_EQ(0u, link.Disconnects()) << "an idle link or a slow packet is not a lost link";
        }
        const std::vector<std::uint8_t> runsLong = DataPacket(65534, 40);
        const auto sent = steady_clock::now();
        ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), runsLong.data(), runsLong.size()));
        EXPECT_TRUE(link.WaitForDisconnects(1));
        EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - sent).count(), 1900) << "not before the bound";
        EXPECT_EQ(1u, log.Count(L"Vrex channel 2.0 packet incomplete after 2000 ms (65494 of 65534 bytes missing)"));
        EXPECT_FALSE(link.Transport().IsOpen());
        link.Close();
        EXPECT_EQ(1u, link.Disconnects());
    }
}

// A header cut short: the camera sends part of a header and falls silent, its link up. Once a
// header has begun, its rest is bound as the rest of a packet is (2 s here, as above): the link
// is lost no sooner than that, and within one and a half times it and a margin, since the
// reader, waiting for the first byte of a header without limit, looks again every half bound.
// A header whose rest comes within the bound, after such a look, is read whole: a timed read of
// either pipe loses no byte.
class HeaderCutShortTest : public testing::TestWithParam<EnumLinkKind> {};

TEST_P(HeaderCutShortTest, LosesTheLinkOnceOverdueWhileAHeaderInTwoPiecesIsReadWhole)
{
    using namespace std::chrono;
    LogCapture log;
    SimulatedCameraLink link(Simulator::SimulatorConfig(), GetParam());
    ASSERT_TRUE(link.Connect());
    link.AddChannel(2, 0);
    // Bytes go on a link the camera has taken.
    ASSERT_TRUE(link.Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) { return !record.connectionsAccepted.empty(); }, seconds(10)));

    // Each packet read whole: the closed channel answers its Data with ErrorReply 3.
    const auto answered = [&](std::size_t packets) {
        return link.Camera().WaitFor(
            [&](const Simulator::ActivityRecord& record) {
                std::size_t errorReplies3 = 0;
                for (const Simulator::ReceivedPacket* reply : record.PacketsOfType(0xFF, 2, 0))
                    errorReplies3 += reply->bytes.size() == 256 && reply->bytes[16] == 3 ? 1 : 0;
                return errorReplies3 == packets;
            },
            seconds(10));
    };
    // The wait for the first header began before the channel was there, under another bound: a
    // whole packet first, so that the next wait begins under the channel's.
    const std::vector<std::uint8_t> split = DataPacket(40, 40);
    ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), split.data(), split.size()));
    ASSERT_TRUE(answered(1));
    ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), split.data(), 8));
    std::this_thread::sleep_for(milliseconds(1200));
    ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), split.data() + 8, split.size() - 8));
    EXPECT_TRUE(answered(2));
    EXPECT_EQ(0u, link.Disconnects());

    const auto sent = steady_clock::now();
    ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), split.data(), 8));
    EXPECT_TRUE(link.WaitForDisconnects(1));
    const auto elapsedMs = duration_cast<milliseconds>(steady_clock::now() - sent).count();
    EXPECT_GE(elapsedMs, 1900) << "not before the bound";
    EXPECT_LT(elapsedMs, 6000) << "within one and a half times the bound and a margin";
    EXPECT_EQ(1u, log.Count(L"Vrex channel transport packet header incomplete after 2000 ms (8 of 16 bytes "
                            L"missing); the link is lost."));
    EXPECT_FALSE(link.Transport().IsOpen());
    link.Close();
    EXPECT_EQ(1u, link.Disconnects());
}

INSTANTIATE_TEST_SUITE_P(Links, HeaderCutShortTest,
#ifdef _WIN32
                         testing::Values(kLink_Tcp), // the virtual USB bus exists on Linux only
#else
                         testing::Values(kLink_Tcp, kLink_Usb),
#endif
                         [](const testing::TestParamInfo<EnumLinkKind>& info) {
                             return std::string(info.param == kLink_Tcp ? "Tcp" : "Usb");
                         });

// The bound is about a packet's bytes, which a camera writes whole, not about how long the
// camera takes to answer: twice the longest time-out an open channel negotiated, but at most
// 60 s, also for a camera that asked for no limit or for a very long time, and for a pipe with
// no channel open. Only the host's own debug mode switches it off.
TEST(LinkLoss, TheIncompletePacketBoundIsTwiceTheLongestTimeOutUpToItsLimit)
{
    SimulatedCameraLink link;
    Vrex::ChannelTransport& transport = link.Transport();
    EXPECT_EQ(60000u, transport.IncompletePacketTimeout()) << "no channel open";
    const struct {
        const char* what;
        std::uint32_t timeoutMs;
        bool hostDebug;
        std::uint32_t expected;
    } cases[] = {
        {"awaiting an OpenReply", 1000, false, 2000},
        {"a camera's 10 s", 20000, false, 40000},
        {"a camera's 20 s", 30000, false, 60000},
        {"a camera's 50 s", 60000, false, 60000},
        {"a very long time-out", 0xFFFFFFFEu, false, 60000},
        {"no limit", Vrex::Transport::kNoTimeout, false, 60000},
        {"host debug mode", 20000, true, Vrex::Transport::kNoTimeout},
    };
    transport.SetChannelOpen(2, 0, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        transport.SetTimeout(2, 0, c.timeoutMs);
        transport.SetDebug(2, 0, c.hostDebug);
        EXPECT_EQ(c.expected, transport.IncompletePacketTimeout());
    }
    transport.SetDebug(2, 0, false);
    // The longest time-out of the open channels counts.
    transport.SetTimeout(2, 0, 20000);
    transport.SetChannelOpen(3, 0, true);
    transport.SetTimeout(3, 0, 1000);
    EXPECT_EQ(40000u, transport.IncompletePacketTimeout());
    transport.SetChannelOpen(2, 0, false);
    EXPECT_EQ(2000u, transport.IncompletePacketTimeout());
    transport.SetIncompletePacketLimitForTesting(1500);
    EXPECT_EQ(1500u, transport.IncompletePacketTimeout());
}

// A camera whose OpenReply asked for no limit and that stops inside a packet loses its link all
// the same, once the limit has passed (shortened here from its 60 s).
TEST(LinkLoss, ACameraThatAskedForNoLimitAndStopsMidPacketLosesTheLink)
{
    using namespace std::chrono;
    LogCapture log;
    Simulator::SimulatorConfig config;
    config.timeoutMs = Vrex::Transport::kNoTimeout;
    SimulatedCameraLink link(config);
    ASSERT_TRUE(link.Connect());
    link.Transport().SetIncompletePacketLimitForTesting(1500);
    Channel& channel = link.AddChannel(2, 0);
    ASSERT_EQ(0, channel.Open());

    const std::vector<std::uint8_t> runsLong = DataPacket(65534, 40);
    const auto sent = steady_clock::now();
    ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), runsLong.data(), runsLong.size()));
    EXPECT_TRUE(link.WaitForDisconnects(1));
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - sent).count(), 1400) << "not before the bound";
    EXPECT_EQ(1u, log.Count(L"Vrex channel 2.0 packet incomplete after 1500 ms (65494 of 65534 bytes missing)"));
    link.Close();
    EXPECT_EQ(1u, link.Disconnects());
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
