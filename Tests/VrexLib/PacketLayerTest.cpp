// The packet layer and open channels end to end against the simulated camera over loopback TCP:
// pings, packets for channels that are not open, malformed packets from the camera, framing and
// padding of writes, the byte stream of reads, and two channels sharing one pipe.

#include "OpenReplyBytes.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalModuleError.h"
#include "SimulatedCameraLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <numeric>
#include <thread>

namespace Quon {
namespace Test {
namespace {

using Simulator::ReceivedPacket;
using Vrex::Channel;

const std::uint8_t kOpenRequest = 0;
const std::uint8_t kCloseRequest = 1;
const std::uint8_t kData = 2;
const std::uint8_t kCloseReply = 0x81;
const std::uint8_t kPingReply = 0x83;
const std::uint8_t kErrorReply = 0xFF;

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

std::int32_t ReadAll(Channel& channel, std::vector<std::uint8_t>& into, std::uint32_t timeoutMs = 10000)
{
    std::uint32_t bytesRead = 0;
    return channel.Read(into.data(), static_cast<std::uint32_t>(into.size()), {}, &bytesRead, timeoutMs);
}

bool IsErrorReply(const ReceivedPacket& packet, std::uint8_t channel, std::uint8_t code)
{
    return packet.packetType == kErrorReply && packet.channelNumber == channel && packet.bytes.size() == 256 &&
           packet.bytes[16] == code;
}

class OpenChannelTest : public ::testing::Test {
protected:
    explicit OpenChannelTest(const Simulator::SimulatorConfig& config = Simulator::SimulatorConfig()) : m_link(config)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_link.Connect());
        m_channel = &m_link.AddChannel(2, 0);
        ASSERT_EQ(0, m_channel->Open());
        m_connection = m_link.ConnectionId();
    }

    LogCapture m_log;
    SimulatedCameraLink m_link;
    Channel* m_channel = nullptr;
    std::uint32_t m_connection = 0;
};

TEST_F(OpenChannelTest, PingIsAnsweredWithTheRequestsIdOnlyWhileOpen)
{
    ASSERT_TRUE(m_link.Camera().SendPing(m_connection, 2, 0, 7));
    ASSERT_TRUE(m_link.WaitForPacket([](const ReceivedPacket& p) { return p.packetType == kPingReply; }));
    const Simulator::ActivityRecord record = m_link.Camera().Record();
    const auto replies = record.PacketsOfType(kPingReply, 2, 0);
    ASSERT_EQ(1u, replies.size());
    const std::vector<std::uint8_t>& reply = replies.front()->bytes;
    ASSERT_EQ(24u, reply.size());
    EXPECT_EQ(8, reply[8]);
    EXPECT_EQ(7, reply[16]);
    EXPECT_TRUE(std::all_of(reply.begin() + 17, reply.end(), [](std::uint8_t b) { return b == 0; }));

    // A started channel that is not open answers a ping with ErrorReply 3.
    m_link.AddChannel(3, 0);
    ASSERT_TRUE(m_link.Camera().SendPing(m_connection, 3, 0, 9));
    EXPECT_TRUE(m_link.WaitForPacket([](const ReceivedPacket& p) { return IsErrorReply(p, 3, 3); }));
    EXPECT_TRUE(m_link.Camera().Record().PacketsOfType(kPingReply, 3, 0).empty());
}

// A ping's id is read from the fixed 24 bytes, also when the camera counts it as padding.
TEST_F(OpenChannelTest, PingWhosePayloadLengthLeavesTheIdInThePaddingIsAnswered)
{
    std::vector<std::uint8_t> ping = RawPacket(3, 16, 2, 0, 8);
    ping[16] = 11;
    ASSERT_TRUE(m_link.Camera().InjectRaw(m_connection, ping.data(), ping.size()));
    ASSERT_TRUE(m_link.WaitForPacket([](const ReceivedPacket& p) { return p.packetType == kPingReply; }));
    const Simulator::ActivityRecord record = m_link.Camera().Record();
    EXPECT_EQ(11, record.PacketsOfType(kPingReply, 2, 0).front()->bytes[16]);
    EXPECT_TRUE(record.PacketsOfType(kErrorReply, 2, 0).empty());
    EXPECT_TRUE(m_channel->IsOpen());
}

TEST_F(OpenChannelTest, PacketsForUnknownChannelsAreDrainedAndAnsweredOnceWithoutLosingTheStream)
{
    std::vector<std::uint8_t> data = RawPacket(kData, 16, 9, 5, 3, 0x2A);
    std::vector<std::uint8_t> errorReply = RawPacket(kErrorReply, 16, 9, 2, 238);
    errorReply[16] = 5;
    std::vector<std::uint8_t> both = data;
    both.insert(both.end(), errorReply.begin(), errorReply.end());
    ASSERT_TRUE(m_link.Camera().InjectRaw(m_connection, both.data(), both.size()));
    const std::vector<std::uint8_t> payload = Pattern(300, 1);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, payload.data(), payload.size()));

    ASSERT_TRUE(m_link.Camera().SendPing(m_connection, 2, 0, 1));
    std::vector<std::uint8_t> received(payload.size());
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(payload, received);
    // The host answers in the order the packets came: its PingReply follows any ErrorReply.
    ASSERT_TRUE(m_link.WaitForPacket([](const ReceivedPacket& p) { return p.packetType == kPingReply; }));
    const Simulator::ActivityRecord record = m_link.Camera().Record();
    const auto replies = record.PacketsOfType(kErrorReply, 9, 0);
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(4, replies.front()->bytes[16]);
    EXPECT_EQ(0x2A, replies.front()->bytes[17]);
    EXPECT_EQ(1u, m_log.Count(L"Vrex channel transport discarding 8 bytes."));
}

TEST_F(OpenChannelTest, PacketsThatBreakTheRulesOfTheOpenStateAreAnsweredAndClosed)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"unknown type 0x42", RawPacket(0x42, 16, 2, 0, 0), 2},
        {"OpenReply while open", RawPacket(0x80, 16, 2, 50, 190), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_link.Camera().ClearRecord();
        ASSERT_TRUE(m_link.Camera().InjectRaw(m_connection, c.packet.data(), c.packet.size()));
        EXPECT_TRUE(m_link.WaitForPacket([&](const ReceivedPacket& p) { return IsErrorReply(p, 2, c.code); }));
        EXPECT_TRUE(m_link.WaitForPacket([](const ReceivedPacket& p) {
            return p.packetType == kCloseRequest && p.channelNumber == 2;
        }));
        // The channel is back in Closed; open it again for the next case.
        m_channel->Close();
        ASSERT_EQ(0, m_channel->Open());
    }
    EXPECT_EQ(0u, m_link.Disconnects());
}

TEST_F(OpenChannelTest, DataBehindALongerHeaderIsReadFromItsPayload)
{
    std::vector<std::uint8_t> packet = RawPacket(kData, 24, 2, 3, 5);
    std::memset(packet.data() + 16, 0xEE, 8); // header bytes beyond 16 are skipped
    std::memcpy(packet.data() + 24, "abc", 3);
    ASSERT_TRUE(m_link.Camera().InjectRaw(m_connection, packet.data(), packet.size()));
    std::vector<std::uint8_t> received(3);
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(0, std::memcmp("abc", received.data(), 3));
}

TEST_F(OpenChannelTest, ReadsTakeTheStreamAcrossPacketBoundariesAndOnlyOneReadMayWait)
{
    const std::vector<std::uint8_t> first = Pattern(60, 10);
    const std::vector<std::uint8_t> second = Pattern(60, 90);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, first.data(), first.size()));
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, second.data(), second.size()));
    std::vector<std::uint8_t> hundred(100);
    std::vector<std::uint8_t> twenty(20);
    ASSERT_EQ(0, ReadAll(*m_channel, hundred));
    ASSERT_EQ(0, ReadAll(*m_channel, twenty));
    std::vector<std::uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    hundred.insert(hundred.end(), twenty.begin(), twenty.end());
    EXPECT_EQ(expected, hundred);

    // A Data packet without payload is dropped at once and holds nothing up.
    const std::vector<std::uint8_t> empty = RawPacket(kData, 16, 2, 0, 0);
    ASSERT_TRUE(m_link.Camera().InjectRaw(m_connection, empty.data(), empty.size()));

    // While one read waits, a second one is refused.
    auto pending = StartWaitingRead(*m_channel, twenty.data(), 20);
    std::uint8_t byte = 0;
    try {
        m_channel->Read(&byte, 1, {}, nullptr, 0);
        ADD_FAILURE() << "a second read was accepted";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x650067u, error.GetCode());
    }
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, first.data(), 20));
    EXPECT_EQ(0, pending.get());
}

// Data for a waiting Read is copied on the pipe's reader thread, but never ahead of a packet
// that changes the state: behind a CloseRequest or an ErrorReply it is not Open's to deliver.
// The Read is told of the close even when the channel has opened again before the Read thread
// reaches its wait (the state thread reopens at once after an ErrorReply): a race, so the test
// goes round several times.
TEST_F(OpenChannelTest, DataBehindAPacketThatClosesTheChannelNeverReachesTheWaitingRead)
{
    std::vector<std::uint8_t> errorReply = RawPacket(kErrorReply, 16, 2, 2, 238);
    errorReply[16] = 5;
    const struct {
        const char* what;
        std::vector<std::uint8_t> ahead;
    } cases[] = {{"CloseRequest", RawPacket(kCloseRequest, 16, 2, 0, 240)}, {"ErrorReply 5", errorReply}};
    std::vector<std::uint8_t> data = RawPacket(kData, 16, 2, 100, 0);
    const std::vector<std::uint8_t> payload = Pattern(100, 0x31);
    std::copy(payload.begin(), payload.end(), data.begin() + 16);
    for (int round = 0; round < 10; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", round " << round);
            std::vector<std::uint8_t> received(payload.size(), 0);
            auto reader =
                StartWaitingRead(*m_channel, received.data(), static_cast<std::uint32_t>(received.size()), 10000);
            std::vector<std::uint8_t> both = c.ahead;
            both.insert(both.end(), data.begin(), data.end());
            ASSERT_TRUE(m_link.Camera().InjectRaw(m_connection, both.data(), both.size()));
            ASSERT_EQ(Vrex::Transport::kTransfer_Closed, reader.get());
            EXPECT_TRUE(std::all_of(received.begin(), received.end(), [](std::uint8_t b) { return b == 0; }));
            m_channel->Close();
            ASSERT_EQ(0, m_channel->Open());
        }
    }
}

// Data is delivered on the pipe's reader thread to the Read that waits for it, or kept for the
// next Reads when none does (Data that comes before its Read, the rest of a packet that completed
// a Read); Data behind a packet for the state thread (a ping here) is delivered by the state
// thread, and Data behind that waits its turn. The stream keeps its order throughout.
TEST_F(OpenChannelTest, ReadsOfEverySizeKeepTheStreamInOrderAcrossBothWaysOfDelivery)
{
    const struct {
        std::uint32_t readSize;
        std::vector<std::uint32_t> before; // packets sent before the Read starts
        bool pingFirst;                    // a ping ahead of the packets sent after
        std::vector<std::uint32_t> after;
    } steps[] = {
        {10, {1000, 1000, 1000}, false, {}}, // no Read waits: they are kept
        {3990, {}, false, {1000}},           // their rest, and what comes meanwhile after it
        {10, {}, false, {1000}},             // the rest of the packet is kept
        {2490, {}, true, {1000, 1000}},      // that rest, then Data behind a ping, and behind that
        {1, {}, false, {}},
        {3499, {}, false, {3000}},
    };
    const std::vector<std::uint8_t> stream = Pattern(10000, 0x55);
    std::vector<std::uint8_t> received;
    std::size_t sent = 0;
    const auto send = [&](const std::vector<std::uint32_t>& packets) {
        for (const std::uint32_t size : packets) {
            ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, stream.data() + sent, size));
            sent += size;
        }
    };
    for (const auto& step : steps) {
        send(step.before);
        std::vector<std::uint8_t> buffer(step.readSize, 0);
        // A Read is seen waiting only while nothing is pending: a probe would take a byte.
        auto reader = sent > received.size()
                          ? std::async(std::launch::async, [&] { return ReadAll(*m_channel, buffer); })
                          : StartWaitingRead(*m_channel, buffer.data(), step.readSize);
        if (step.pingFirst) {
            ASSERT_TRUE(m_link.Camera().SendPing(m_connection, 2, 0, 3));
        }
        send(step.after);
        ASSERT_EQ(0, reader.get());
        received.insert(received.end(), buffer.begin(), buffer.end());
    }
    ASSERT_EQ(stream.size(), sent);
    EXPECT_EQ(stream, received);
    EXPECT_TRUE(m_link.WaitForPacket([](const ReceivedPacket& p) { return p.packetType == kPingReply; }));
}

// The rest of a packet that completed a Read waits for the next Read without holding up the
// packets of another channel behind it, and a Close drops it: the channel opened again reads
// only what the camera sends from then on.
TEST_F(OpenChannelTest, TheRestOfAPacketWaitsForTheNextReadAsideAndGoesWithAClose)
{
    Channel& other = m_link.AddChannel(3, 0);
    ASSERT_EQ(0, other.Open());
    const std::vector<std::uint8_t> old = Pattern(1000, 0x11);
    std::vector<std::uint8_t> first(10, 0);
    auto reader = StartWaitingRead(*m_channel, first.data(), 10);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, old.data(), old.size()));
    ASSERT_EQ(0, reader.get());
    EXPECT_EQ(std::vector<std::uint8_t>(old.begin(), old.begin() + 10), first);

    const std::vector<std::uint8_t> behind = Pattern(300, 0x42);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 3, 0, behind.data(), behind.size()));
    std::vector<std::uint8_t> otherReceived(behind.size());
    ASSERT_EQ(0, ReadAll(other, otherReceived));
    EXPECT_EQ(behind, otherReceived);

    m_channel->Close();
    EXPECT_EQ(0u, m_log.Count(L"timeout waiting for close-reply"));
    ASSERT_EQ(0, m_channel->Open());
    const std::vector<std::uint8_t> fresh = Pattern(100, 0x77);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, fresh.data(), fresh.size()));
    std::vector<std::uint8_t> received(fresh.size());
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(fresh, received);
}

// Data that no Read wants yet is kept up to a limit; beyond it the channel holds up the pipe, so
// a packet of another channel behind waits, until Reads take the kept Data. Nothing is lost.
TEST_F(OpenChannelTest, DataBeyondWhatAChannelKeepsHoldsUpThePipeUntilItIsRead)
{
    m_link.Camera().SetRecordData(false);
    Channel& other = m_link.AddChannel(3, 0);
    ASSERT_EQ(0, other.Open());
    const std::vector<std::uint8_t> lots = Pattern(1 << 20, 0x21);
    const std::vector<std::uint8_t> behind = Pattern(100, 0x43);
    auto camera = std::async(std::launch::async, [&] {
        return m_link.Camera().SendData(m_connection, 2, 0, lots.data(), lots.size()) &&
               m_link.Camera().SendData(m_connection, 3, 0, behind.data(), behind.size());
    });
    std::vector<std::uint8_t> otherReceived(behind.size());
    std::uint32_t otherRead = 0;
    EXPECT_EQ(Vrex::Transport::kTransfer_TimedOut,
              other.Read(otherReceived.data(), static_cast<std::uint32_t>(otherReceived.size()), {}, &otherRead, 300));
    EXPECT_EQ(0u, otherRead);

    std::vector<std::uint8_t> received(lots.size());
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(lots, received);
    EXPECT_TRUE(camera.get());
    ASSERT_EQ(0, ReadAll(other, otherReceived));
    EXPECT_EQ(behind, otherReceived);
}

// The camera's CloseRequest behind Data that no Read has taken yet waits for that Data to be
// read, as it would behind a Data packet that waits for a Read: the Data is not lost to the close.
TEST_F(OpenChannelTest, ACloseRequestBehindKeptDataTakesEffectOnceTheDataIsRead)
{
    const std::vector<std::uint8_t> payload = Pattern(100, 0x65);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, payload.data(), payload.size()));
    ASSERT_TRUE(m_link.Camera().SendCloseRequest(m_connection, 2, 0));
    const auto closeReply = [](const ReceivedPacket& p) { return p.packetType == kCloseReply && p.channelNumber == 2; };
    EXPECT_FALSE(m_link.WaitForPacket(closeReply, std::chrono::milliseconds(300)));
    EXPECT_TRUE(m_channel->IsOpen());

    std::vector<std::uint8_t> received(payload.size());
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(payload, received);
    EXPECT_TRUE(m_link.WaitForPacket(closeReply));
}

// The camera closes the channel while no Read waits, and the channel, still asked to be open,
// opens again by itself before the owner reads: the owner must still learn that the stream
// started over, once. An owner that closes and opens the channel itself has nothing to learn.
TEST_F(OpenChannelTest, ACloseAndReopenBetweenTwoReadsIsReportedToTheNextReadOnce)
{
    const auto reopenedByItself = [&](std::size_t openRequests) {
        const bool requested = m_link.Camera().WaitFor(
            [&](const Simulator::ActivityRecord& record) {
                return record.PacketsOfType(kOpenRequest, 2, 0).size() >= openRequests;
            },
            std::chrono::seconds(10));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (requested && !m_channel->IsOpen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return requested && m_channel->IsOpen();
    };
    ASSERT_TRUE(m_link.Camera().SendCloseRequest(m_connection, 2, 0));
    ASSERT_TRUE(reopenedByItself(2));
    std::uint8_t byte = 0;
    std::uint32_t bytesRead = 99;
    EXPECT_EQ(Vrex::Transport::kTransfer_Closed, m_channel->Read(&byte, 1, {}, &bytesRead, 2000));
    EXPECT_EQ(0u, bytesRead);
    const std::vector<std::uint8_t> fresh = Pattern(100, 0x31);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, fresh.data(), fresh.size()));
    std::vector<std::uint8_t> received(fresh.size());
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(fresh, received);

    ASSERT_TRUE(m_link.Camera().SendCloseRequest(m_connection, 2, 0));
    ASSERT_TRUE(reopenedByItself(3));
    m_channel->Close();
    ASSERT_EQ(0, m_channel->Open());
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, fresh.data(), fresh.size()));
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(fresh, received);
}

// A long stream in packets of uneven size, read in Reads of uneven size, some smaller than a
// packet and some larger than everything a channel keeps: what no Read wanted yet is kept, taken
// in pieces while more arrives, and wraps around where it is kept many times over. Every byte
// arrives once and in order.
TEST_F(OpenChannelTest, AStreamReadInUnevenPiecesArrivesWholeWhileMoreIsKeptBehindIt)
{
    m_link.Camera().SetRecordData(false);
    const std::vector<std::uint8_t> stream = Pattern(6 << 20, 0x19);
    const std::size_t packetSizes[] = {65535, 1, 40000, 65535, 12345, 300};
    auto camera = std::async(std::launch::async, [&] {
        bool sent = true;
        for (std::size_t at = 0, i = 0; sent && at < stream.size(); at += packetSizes[i++ % 6]) {
            const std::size_t size = std::min(packetSizes[i % 6], stream.size() - at);
            sent = m_link.Camera().SendData(m_connection, 2, 0, stream.data() + at, size);
        }
        return sent;
    });
    const std::uint32_t readSizes[] = {1, 70001, 4096, 300000, 65535, 17};
    std::vector<std::uint8_t> received(stream.size(), 0);
    for (std::size_t at = 0, i = 0; at < received.size(); at += readSizes[i++ % 6]) {
        const std::uint32_t size =
            static_cast<std::uint32_t>(std::min<std::size_t>(readSizes[i % 6], received.size() - at));
        std::uint32_t bytesRead = 0;
        ASSERT_EQ(0, m_channel->Read(received.data() + at, size, {}, &bytesRead, 10000)) << "at " << at;
        ASSERT_EQ(size, bytesRead);
    }
    EXPECT_TRUE(camera.get());
    EXPECT_TRUE(stream == received);
}

TEST_F(OpenChannelTest, ASecondPacketRequestBesideTheReceiveThreadsIsRefusedAndDisturbsNothing)
{
    // The open channel's receive thread keeps a request for its next packet placed.
    std::vector<std::uint8_t> buffer(Vrex::kPacketBufferSize);
    try {
        m_link.Transport().RequestPacket(2, 0, buffer.data());
        ADD_FAILURE() << "a second packet request was accepted";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x650067u, error.GetCode());
    }
    // The refused request disturbed nothing: the stream flows as before.
    const std::vector<std::uint8_t> sent = Pattern(300, 7);
    ASSERT_TRUE(m_link.Camera().SendData(m_connection, 2, 0, sent.data(), sent.size()));
    std::vector<std::uint8_t> received(sent.size());
    ASSERT_EQ(0, ReadAll(*m_channel, received));
    EXPECT_EQ(sent, received);
}

class AlignedCameraTest : public OpenChannelTest {
protected:
    static Simulator::SimulatorConfig Config()
    {
        Simulator::SimulatorConfig config;
        config.alignment = 0x30;
        config.maxPayload = 1000;
        return config;
    }
    AlignedCameraTest() : OpenChannelTest(Config()) {}
};

TEST_F(AlignedCameraTest, WritesAreSplitAtTheMaximumPayloadAndPaddedToTheAlignment)
{
    m_link.Camera().SetDataMode(Simulator::kDataMode_Echo);
    const std::vector<std::uint8_t> sent = Pattern(2500, 3);
    std::uint32_t written = 0;
    ASSERT_EQ(0, m_channel->Write(sent.data(), static_cast<std::uint32_t>(sent.size()), {}, &written, 10000));
    EXPECT_EQ(2500u, written);
    std::vector<std::uint8_t> echoed(sent.size());
    ASSERT_EQ(0, ReadAll(*m_channel, echoed));
    EXPECT_EQ(sent, echoed);

    const Simulator::ActivityRecord record = m_link.Camera().Record();
    const auto packets = record.PacketsOfType(kData, 2, 0);
    ASSERT_EQ(3u, packets.size());
    const std::uint32_t payloads[] = {1000, 1000, 500};
    const std::uint32_t paddings[] = {0, 0, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(payloads[i], FieldOf(*packets[i], 8, 2));
        EXPECT_EQ(paddings[i], FieldOf(*packets[i], 10, 1));
        EXPECT_EQ(0u, packets[i]->bytes.size() % 8);
    }
    EXPECT_TRUE(record.faults.empty()) << record.faults.front();
}

// A camera whose alignment is above 8 bytes pads its pings like its other packets, and expects
// the host's replies padded to the host's alignment: 256 and 32 bytes here.
TEST(PacketLayer, PingsArePaddedToTheAlignmentOfEachDirection)
{
    Simulator::SimulatorConfig config;
    config.alignment = 0x58;
    SimulatedCameraLink link(config);
    ASSERT_TRUE(link.Connect());
    Channel& channel = link.AddChannel(2, 0);
    ASSERT_EQ(0, channel.Open());
    for (const std::uint8_t id : {7, 8}) {
        ASSERT_TRUE(link.Camera().SendPing(link.ConnectionId(), 2, 0, id));
        ASSERT_TRUE(link.WaitForPacket([&](const ReceivedPacket& p) {
            return p.packetType == kPingReply && p.bytes.size() > 16 && p.bytes[16] == id;
        }));
    }
    const Simulator::ActivityRecord record = link.Camera().Record();
    for (const ReceivedPacket* reply : record.PacketsOfType(kPingReply, 2, 0)) {
        EXPECT_EQ(32u, reply->bytes.size());
        EXPECT_EQ(8u, FieldOf(*reply, 8, 2));
        EXPECT_EQ(8u, FieldOf(*reply, 10, 1));
    }
    EXPECT_TRUE(record.PacketsOfType(kErrorReply, 2, 0).empty());
    EXPECT_TRUE(record.faults.empty()) << record.faults.front();
    EXPECT_TRUE(channel.IsOpen());
}

TEST_F(OpenChannelTest, WithShift8SmallPacketsArePaddedTo256AndControlPacketsGoOutUnchanged)
{
    Channel& wide = m_link.AddChannel(5, 0);
    m_link.Camera().SetChannelBehaviour(5, 0, Simulator::ChannelBehaviour::RawReply(OpenReplyBytes(5, 0xFF00, 1, 0x80)));
    ASSERT_EQ(0, wide.Open());
    const char data[5] = {'v', 'r', 'e', 'x', '!'};
    ASSERT_EQ(0, wide.Write(data, sizeof(data), {}, nullptr, 10000));
    wide.Close();
    const Simulator::ActivityRecord record = m_link.Camera().Record();
    const auto packets = record.PacketsOfType(kData, 5, 0);
    ASSERT_EQ(1u, packets.size());
    ASSERT_EQ(256u, packets.front()->bytes.size());
    EXPECT_EQ(5u, FieldOf(*packets.front(), 8, 2));
    EXPECT_EQ(235u, FieldOf(*packets.front(), 10, 1));
    EXPECT_EQ(0, std::memcmp(data, packets.front()->bytes.data() + 16, 5));
    const auto closes = record.PacketsOfType(kCloseRequest, 5, 0);
    ASSERT_EQ(1u, closes.size());
    EXPECT_EQ(240u, FieldOf(*closes.front(), 10, 1));
    EXPECT_EQ(0u, m_log.Count(L"misaligned"));
}

TEST_F(OpenChannelTest, StartingARunningTransportIsRefused)
{
    try {
        m_link.Transport().Start();
        ADD_FAILURE() << "a second start was accepted";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x65006Cu, error.GetCode());
    }
    EXPECT_TRUE(m_channel->IsOpen());
}

TEST_F(OpenChannelTest, TwoChannelsShareThePipeWithoutLosingAByte)
{
    Channel& other = m_link.AddChannel(4, 1);
    ASSERT_EQ(0, other.Open());
    m_link.Camera().SetDataMode(Simulator::kDataMode_Echo);
    m_link.Camera().SetRecordData(false);
    const auto roundTrip = [](Channel& channel, std::uint8_t seed) {
        const std::vector<std::uint8_t> sent = Pattern(3 << 20, seed);
        std::vector<std::uint8_t> echoed(sent.size());
        auto reader = std::async(std::launch::async, [&] { return ReadAll(channel, echoed, 30000); });
        std::uint32_t written = 0;
        const std::int32_t writeStatus =
            channel.Write(sent.data(), static_cast<std::uint32_t>(sent.size()), {}, &written, 30000);
        return writeStatus == 0 && reader.get() == 0 && echoed == sent;
    };
    auto first = std::async(std::launch::async, roundTrip, std::ref(*m_channel), 1);
    auto second = std::async(std::launch::async, roundTrip, std::ref(other), 2);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
}

TEST_F(OpenChannelTest, ALargeWriteToASlowReaderArrivesWhole)
{
    m_link.Camera().SetRecordData(false);
    m_link.Camera().SetSlowReading(16384, std::chrono::milliseconds(1));
    const std::vector<std::uint8_t> sent = Pattern(4 << 20, 5);
    std::uint32_t written = 0;
    ASSERT_EQ(0, m_channel->Write(sent.data(), static_cast<std::uint32_t>(sent.size()), {}, &written, 30000));
    EXPECT_EQ(sent.size(), written);
    EXPECT_TRUE(m_link.Camera().WaitFor(
        [&](const Simulator::ActivityRecord& record) { return record.dataBytesReceived == sent.size(); },
        std::chrono::seconds(20)));
}

// A header that cannot be trusted ends the link: a bad magic or header length, and a packet of a
// fixed size (256 or 24 bytes) whose header gives another length, which is answered with
// ErrorReply 1 first. Nothing behind such a header can be found again, and waiting for the bytes
// a length promises could wait for ever.
TEST(PacketLayer, BadHeadersFromTheCameraEndTheLinkAsALoss)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const wchar_t* logLine;
        bool errorReply;
    };
    std::vector<std::uint8_t> badMagic = RawPacket(kData, 16, 2, 0, 0);
    badMagic[0] = 0xAB;
    std::vector<std::uint8_t> longOpenReply = RawPacket(0x80, 16, 2, 0xFFFE, 0);
    longOpenReply.resize(256);
    const Case cases[] = {
        {"bad magic", badMagic, L"Bad channel packet header: ", false},
        {"header length 20", RawPacket(kData, 20, 2, 0, 4), L"Bad channel packet header: ", false},
        {"OpenReply whose length runs long", longOpenReply,
         L"Vrex channel 2.0 received invalid packet length 65550 for type 0x80.", true},
        {"CloseReply of 264 bytes", RawPacket(kCloseReply, 16, 2, 8, 240),
         L"Vrex channel 2.0 received invalid packet length 264 for type 0x81.", true},
        {"PingRequest with a 24-byte header", RawPacket(3, 24, 2, 8, 0),
         L"Vrex channel 2.0 received invalid packet length 32 for type 0x3.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        SimulatedCameraLink link;
        ASSERT_TRUE(link.Connect());
        Channel& channel = link.AddChannel(2, 0);
        ASSERT_EQ(0, channel.Open());
        std::uint8_t byte = 0;
        auto reader = StartWaitingRead(channel, &byte, 1);
        ASSERT_TRUE(link.Camera().InjectRaw(link.ConnectionId(), c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(link.WaitForDisconnects(1));
        EXPECT_NE(0, reader.get());
        EXPECT_TRUE(log.WaitFor(c.logLine));
        EXPECT_FALSE(link.Transport().IsOpen());
        link.Close();
        EXPECT_EQ(1u, link.Disconnects());
        if (c.errorReply) {
            EXPECT_TRUE(link.WaitForPacket([](const ReceivedPacket& p) { return IsErrorReply(p, 2, 1); }));
        }
        EXPECT_EQ(c.errorReply ? 1u : 0u, link.Camera().Record().PacketsOfType(kErrorReply, 2, 0).size());
    }
}

} // namespace
} // namespace Test
} // namespace Quon
