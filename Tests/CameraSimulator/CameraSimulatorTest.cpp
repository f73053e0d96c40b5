/*
 * Tests the camera simulator over loopback TCP. Each fixture test builds a CameraSimulator from a
 * SimulatorConfig and listens on a port the system picks. TcpHostLink clients then send hand-built
 * packets and read the camera's answers byte for byte. The simulator's ActivityRecord is the
 * second source of evidence: tests copy it through Record or poll it through WaitFor. It holds the
 * packets the host sent, the faults the camera found in them, and the connections accepted and
 * ended. The record fills as the camera works, so tests wait for a packet to appear in it before
 * they check counts or faults. Scripted channel behaviours, data modes, pauses, drops and
 * camera-side sends steer the camera, and the last test covers settings the constructor refuses.
 */
#include "CameraSimulator.h"
#include "HostPackets.h"
#include "PacketHeader.h"
#include "QuonPlatformSha256.h"
#include "QuonTestWine.h"
#include "TcpHostLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Quon::Simulator;
using namespace SimulatorTests;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Default digest of Open; the open test shows which channels accept it while a code is set and
// which refuse it.
const Digest kZeroDigest = {};

// SHA-256 of the code's text, the digest an open request must carry on a channel that checks the
// camera's code.
Digest DigestOf(const std::string& code)
{
    return Quon::Platform::Sha256::Hash(code);
}

// Joins packets into one buffer, so a single Send puts them on the wire back to back and the
// camera has to split several packets out of one read.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Owns one simulator at a time. Start must run before any helper, because every helper reaches the
// camera through m_simulator.
class CameraSimulatorTest : public ::testing::Test {
protected:
    // Replaces any simulator from an earlier Start, so a test that loops over cases gets a fresh
    // camera and an empty record for each case. Port 0 lets the system choose a free port, and
    // ListenTcp returns it for the clients.
    void Start(const SimulatorConfig& config = SimulatorConfig())
    {
        m_simulator = std::make_unique<CameraSimulator>(config);
        m_port = m_simulator->ListenTcp("127.0.0.1", 0);
    }

    // Waits until the camera has recorded `count` packets of the type on the channel and
    // returns the connection of the last of them (0 when they do not come).
    std::uint32_t WaitForPacket(std::uint8_t type, std::uint8_t channel, std::uint8_t subChannel,
                                std::size_t count = 1)
    {
        std::uint32_t connection = 0;
        EXPECT_TRUE(m_simulator->WaitFor(
            [&](const ActivityRecord& record) {
                const auto packets = record.PacketsOfType(type, channel, subChannel);
                if (packets.size() < count)
                    return false;
                // Takes the count-th packet of that type. For example, count 3 reads packets[2],
                // the third PingReply the ping test waits for.
                connection = packets[count - 1]->connectionId;
                return true;
            },
            5s))
            << PacketHeader::TypeName(type) << " on " << int(channel) << "." << int(subChannel);
        return connection;
    }

    // Sends one open request and returns the camera's next packet, whatever it is. By default it
    // asks with a zero digest and the largest 16-bit payload.
    Bytes Open(HostLink& client, std::uint8_t channel, std::uint8_t subChannel,
               const Digest& digest = kZeroDigest, std::uint16_t hostMaxPayload = 0xFFFF)
    {
        client.Send(OpenRequest(channel, subChannel, digest, hostMaxPayload));
        return client.ReadPacket();
    }

    // A copy of the fault texts at this moment. Tests first wait for the packet that causes a
    // fault, then read them.
    std::vector<std::string> Faults() const { return m_simulator->Record().faults; }

    std::unique_ptr<CameraSimulator> m_simulator;
    std::uint16_t m_port = 0;
};

TEST_F(CameraSimulatorTest, OpenReplyCarriesTheConfigurationAndChecksTheDigest)
{
    const struct {
        const char* what;
        std::uint8_t channel;
        std::uint8_t subChannel;
        const char* code;
        Digest digest;
        std::uint8_t status;
    } cases[] = {
        {"digest of the code", 5, 3, "secret", DigestOf("secret"), 0},
        {"zeros although a code is set", 5, 3, "secret", kZeroDigest, 6},
        {"digest of another code", 5, 3, "secret", DigestOf("Secret"), 6},
        {"zeros for a missing code", 5, 3, "", kZeroDigest, 0},
        // A missing code is 32 zero bytes, not the digest of the empty text.
        {"empty-text digest for a missing code", 5, 3, "", DigestOf(""), 6},
        // Enumeration and development are opened without the code, whatever the camera's code.
        {"zeros on enumeration", 0, 0, "secret", kZeroDigest, 0},
        {"the code on enumeration", 0, 0, "secret", DigestOf("secret"), 6},
        {"zeros on development", 255, 0, "secret", kZeroDigest, 0},
        {"the code on development", 255, 0, "secret", DigestOf("secret"), 6},
        {"zeros on 0.1, which carries the code", 0, 1, "secret", kZeroDigest, 6},
        {"the code on device control", 2, 0, "secret", DigestOf("secret"), 0},
    };
    // Each case starts its own simulator, so the record checked below holds only this case's open.
    for (const auto& c : cases) {
        SimulatorConfig config;
        config.authCode = c.code;
        // Values away from the defaults show that the reply takes them from the configuration:
        // this reply carries 0x1234, 0x21 and 70000, where tests with the default configuration
        // see 0xFFFF, 0 and 10000.
        config.maxPayload = 0x1234;
        config.alignment = 0x21;
        config.timeoutMs = 70000;
        config.debug = true;
        Start(config);
        TcpHostLink client(m_port);
        // A refused digest (status 6) still gets a full reply with the configuration in it.
        EXPECT_EQ(Open(client, c.channel, c.subChannel, c.digest),
                  ExpectedOpenReply(c.channel, c.subChannel, 1, 0x1234, 0x21, 70000, c.status))
            << c.what;
        // The record is read only once the request shows in it, so the count below does not depend
        // on timing.
        WaitForPacket(kPacketType_OpenRequest, c.channel, c.subChannel);
        const ActivityRecord record = m_simulator->Record();
        // One packet: the record keeps what the host sent, not the camera's OpenReply.
        ASSERT_EQ(record.packets.size(), 1u) << c.what;
        EXPECT_EQ(record.packets[0].bytes, OpenRequest(c.channel, c.subChannel, c.digest)) << c.what;
        // A wrong digest is answered with a status, not logged as a fault of the host.
        EXPECT_TRUE(record.faults.empty()) << c.what;
    }
}

TEST_F(CameraSimulatorTest, ScriptedOpenAnswers)
{
    Start();
    TcpHostLink client(m_port);
    // Channels 1 to 6 are refused with statuses 1 to 6. Each reply carries the default
    // configuration and the scripted status.
    for (std::uint8_t status = 1; status <= 6; ++status) {
        m_simulator->SetChannelBehaviour(status, 0, ChannelBehaviour::Refuse(status));
        EXPECT_EQ(Open(client, status, 0), ExpectedOpenReply(status, 0, 0, 0xFFFF, 0, 10000, status));
    }
    // A refused channel is not open.
    client.Send(Packet(kPacketType_Data, 1, 0, {7}, 0));
    // Error code 5 answers data on a channel that is not open, the same code the malformed-packet
    // table gives a channel never opened.
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(1, 0, 5, 0));

    // An ErrorReply answers one open, echoing the request's sequence number; the next is accepted.
    m_simulator->SetChannelBehaviour(10, 1, ChannelBehaviour::ErrorReply(3, 1));
    // The fifth argument is the protocol version (the malformed table's version-2 row uses the
    // same slot) and the sixth is the sequence number 0x2A, which the ErrorReply echoes.
    client.Send(OpenRequest(10, 1, kZeroDigest, 0xFFFF, 1, 0x2A));
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(10, 1, 3, 0x2A));
    EXPECT_EQ(Open(client, 10, 1), ExpectedOpenReply(10, 1, 0, 0xFFFF, 0, 10000, 0));

    // Two requests go unanswered; the third is the first reply on the wire.
    m_simulator->SetChannelBehaviour(11, 0, ChannelBehaviour::Silent(2));
    client.Send(OpenRequest(11, 0, kZeroDigest));
    client.Send(OpenRequest(11, 0, kZeroDigest));
    EXPECT_EQ(Open(client, 11, 0), ExpectedOpenReply(11, 0, 0, 0xFFFF, 0, 10000, 0));

    // A raw reply goes out unchanged, even one the camera would never build itself.
    const Bytes raw = ExpectedOpenReply(12, 0, 0, 239, 0x90, 10000, 0);
    m_simulator->SetChannelBehaviour(12, 0, ChannelBehaviour::RawReply(raw));
    EXPECT_EQ(Open(client, 12, 0), raw);
    EXPECT_EQ(Open(client, 12, 0), raw) << "an unlimited behaviour stays";

    // The camera then holds the host to what the raw reply announced, not to its configuration.
    m_simulator->SetChannelBehaviour(13, 0, ChannelBehaviour::RawReply(ExpectedOpenReply(13, 0, 0, 300, 0x20, 10000, 0)));
    // The reply is not checked here; only the limits it announced matter below.
    Open(client, 13, 0);
    client.Send(Packet(kPacketType_Data, 13, 0, Bytes(296, 1), 0, 1)); // accepted without an answer
    // 296 bytes stay under the 300 announced, while 304 go over them. They get error code 8 with
    // sequence 2, the code the malformed table gives a payload above the maximum. Five bytes get
    // code 6, its code for data that is not padded.
    client.Send(Packet(kPacketType_Data, 13, 0, Bytes(304, 1), 0, 2));
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(13, 0, 8, 2));
    client.Send(Packet(kPacketType_Data, 13, 0, Bytes(5, 1), 0, 3));
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(13, 0, 6, 3));
}

TEST_F(CameraSimulatorTest, PingIsSentOnRequestAndItsReplyChecked)
{
    Start();
    TcpHostLink client(m_port);
    Open(client, 2, 0);
    // The record supplies the id of the connection the open came on, and the camera-side calls
    // below address the host by it.
    const std::uint32_t connection = WaitForPacket(kPacketType_OpenRequest, 2, 0);

    // Id 7 travels as an 8-byte payload after the 16-byte header, with first byte 7 and the rest
    // zero.
    ASSERT_TRUE(m_simulator->SendPing(connection, 2, 0, 7));
    EXPECT_EQ(client.ReadPacket(),
              (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0x03, 16, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
    client.Send(PingReply(2, 0, 7));
    // Faults are read only after the reply shows in the record, so an empty list means the reply
    // was judged and passed.
    WaitForPacket(kPacketType_PingReply, 2, 0);
    EXPECT_TRUE(Faults().empty());

    // A wrong id and a reply to no request are faults of the host.
    ASSERT_TRUE(m_simulator->SendPing(connection, 2, 0, 8));
    // The PingRequest itself is skipped; only the replies that follow are under test.
    client.ReadPacket();
    client.Send(PingReply(2, 0, 9));
    client.Send(PingReply(2, 0, 8));
    // Three replies so far: 7, then 9, then 8. Reply 9 used up the outstanding request for 8,
    // which is why the later 8 answers no request. Waiting for the third makes sure both faults
    // are logged.
    WaitForPacket(kPacketType_PingReply, 2, 0, 3);
    EXPECT_THAT(Faults(), Contains(HasSubstr("ping id 9, the PingRequest had 8")));
    EXPECT_THAT(Faults(), Contains(HasSubstr("ping id 8 answers no PingRequest")));

    // Arguments are connection, channel, subchannel, error code and sequence number, as in the
    // expected reply. No host packet is needed to cause it.
    ASSERT_TRUE(m_simulator->SendErrorReply(connection, 2, 0, 7, 0x11));
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(2, 0, 7, 0x11));

    // Raw bytes go out as they are.
    const Bytes raw = {0xAA, 0xBB, 0xCC, 0xDD, 0x42, 1, 2, 3};
    // InjectRaw skips framing: these bytes are no valid packet (0x42 is the unknown type of the
    // malformed table), so the client reads an exact byte count instead of a packet.
    ASSERT_TRUE(m_simulator->InjectRaw(connection, raw.data(), raw.size()));
    EXPECT_EQ(client.ReadBytes(raw.size(), 5s), raw);
}

// Pings are padded like every other packet: the camera's to its own alignment, the host's replies
// to the host's.
TEST_F(CameraSimulatorTest, PingsArePaddedToTheAlignmentOfTheirDirection)
{
    SimulatorConfig config;
    config.alignment = 0x58; // the host pads to 32 bytes, the camera to 256
    Start(config);
    TcpHostLink client(m_port);
    Open(client, 2, 0);
    const std::uint32_t connection = WaitForPacket(kPacketType_OpenRequest, 2, 0);

    // A 16-byte header, 8-byte payload and 232 bytes of padding make the 256 the camera pads to.
    ASSERT_TRUE(m_simulator->SendPing(connection, 2, 0, 7));
    Bytes payload(8, 0);
    payload[0] = 7;
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_PingRequest, 2, 0, payload, 232));
    // 16 + 8 + 8 = 32, the host's own alignment.
    client.Send(Packet(kPacketType_PingReply, 2, 0, payload, 8));
    WaitForPacket(kPacketType_PingReply, 2, 0);
    EXPECT_TRUE(Faults().empty());

    // An unpadded reply breaks the alignment the camera asked for.
    ASSERT_TRUE(m_simulator->SendPing(connection, 2, 0, 8));
    client.ReadPacket();
    // A PingReply without padding is 24 bytes, not a multiple of 32, so the camera sends error
    // code 1 and logs the length.
    client.Send(PingReply(2, 0, 8));
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(2, 0, 1, 0));
    EXPECT_THAT(Faults(), Contains(HasSubstr("invalid packet length 24")));
}

TEST_F(CameraSimulatorTest, DataIsEchoedInPacketsOfTheHostsMaximumPaddedToTheAlignment)
{
    SimulatorConfig config;
    config.alignment = 0x33;
    Start(config);
    m_simulator->SetDataMode(kDataMode_Echo);
    TcpHostLink client(m_port);
    // The host accepts at most 1000 payload bytes per packet. The camera's own maximum in the
    // reply stays 0xFFFF.
    EXPECT_EQ(Open(client, 4, 1, kZeroDigest, 1000), ExpectedOpenReply(4, 1, 0, 0xFFFF, 0x33, 10000, 0));

    // 16 + 5 bytes, padded by the host to 24, come back padded the same way.
    client.Send(Packet(kPacketType_Data, 4, 1, {1, 2, 3, 4, 5}, 3));
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_Data, 4, 1, {1, 2, 3, 4, 5}, 3));

    // A camera-side send is cut at the 1000 bytes the host accepts.
    Bytes data(2500);
    // The values count up from 0 and wrap at 256, so a wrongly placed cut would show as wrong
    // content.
    std::iota(data.begin(), data.end(), std::uint8_t(0));
    const std::uint32_t connection = WaitForPacket(kPacketType_OpenRequest, 4, 1);
    // The 2500 bytes go out as 1000, 1000 and 500. Each 1016-byte packet is already a multiple of
    // the 8 the echo showed. The last is 16 + 500 = 516 and takes 4 bytes of padding to reach 520.
    ASSERT_TRUE(m_simulator->SendData(connection, 4, 1, data.data(), data.size()));
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_Data, 4, 1, Bytes(data.begin(), data.begin() + 1000), 0));
    EXPECT_EQ(client.ReadPacket(),
              Packet(kPacketType_Data, 4, 1, Bytes(data.begin() + 1000, data.begin() + 2000), 0));
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_Data, 4, 1, Bytes(data.begin() + 2000, data.end()), 4));
    // Null packets are padded alike.
    ASSERT_TRUE(m_simulator->SendNull(connection, 4, 1, 5));
    // 16 + 5 + 3 = 24, padded like the echoed data.
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_Null, 4, 1, Bytes(5, 0), 3));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(CameraSimulatorTest, DataIsHandedToTheTestAndCountedWithoutBeingRecorded)
{
    Start();
    std::mutex mutex;
    std::map<int, Bytes> received;
    // Data is keyed by channel * 256 + subChannel, so 4.1 is 1025 and 5.2 is 1282. The handler and
    // the test both touch the map, so both take the mutex.
    m_simulator->SetDataMode(kDataMode_Handler, [&](std::uint32_t, std::uint8_t channel, std::uint8_t subChannel,
                                                     const std::uint8_t* data, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        received[channel * 256 + subChannel].insert(received[channel * 256 + subChannel].end(), data, data + size);
    });
    m_simulator->SetRecordData(false);
    TcpHostLink client(m_port);
    Open(client, 4, 1);
    Open(client, 5, 2);
    // Interleaved packets of two channels, sent in one go.
    client.Send(Concat({Packet(kPacketType_Data, 4, 1, {1, 2, 3}, 0), Packet(kPacketType_Data, 5, 2, {9}, 0),
                        Packet(kPacketType_Data, 4, 1, {4}, 0)}));
    // Five payload bytes in all: 3 + 1 on 4.1 and 1 on 5.2. The count keeps rising while recording
    // is off.
    EXPECT_TRUE(m_simulator->WaitFor([](const ActivityRecord& r) { return r.dataBytesReceived == 5; }, 5s));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(received[4 * 256 + 1], (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(received[5 * 256 + 2], (Bytes{9}));
    }
    // SetRecordData(false) keeps data packets out of the record, though the byte count above still
    // includes them.
    EXPECT_TRUE(m_simulator->Record().PacketsOfType(kPacketType_Data).empty());

    // A handler that throws ends its link, not the process.
    m_simulator->SetDataMode(kDataMode_Handler, [](std::uint32_t, std::uint8_t, std::uint8_t, const std::uint8_t*,
                                                   std::size_t) { throw std::runtime_error("handler failed"); });
    // One byte is enough to reach the throwing handler. The camera then closes only that link, in
    // order with a FIN, and logs the exception text.
    client.Send(Packet(kPacketType_Data, 4, 1, {1}, 0));
    EXPECT_EQ(client.WaitForLinkEnd(), kLinkEnd_Fin);
    EXPECT_THAT(Faults(), Contains(HasSubstr("reader stopped: handler failed")));
}

TEST_F(CameraSimulatorTest, ChannelsCloseFromEitherSide)
{
    Start();
    TcpHostLink client(m_port);
    Open(client, 1, 0);
    Open(client, 2, 0);
    const std::uint32_t connection = WaitForPacket(kPacketType_OpenRequest, 2, 0);

    // The 256-byte CloseReply has a 16-byte header, no payload and 240 bytes of padding.
    client.Send(CloseRequest(1, 0));
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_CloseReply, 1, 0, {}, 240));
    client.Send(Packet(kPacketType_Data, 1, 0, {7}, 0));
    // Once closed, the channel rejects data with code 5, like one never opened.
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(1, 0, 5, 0));

    ASSERT_TRUE(m_simulator->SendCloseRequest(connection, 2, 0));
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_CloseRequest, 2, 0, {}, 240));
    // The host's CloseReply completes a close the camera began. The data sent right after it is
    // already refused, which shows the camera takes the two in order.
    client.Send(CloseReply(2, 0));
    client.Send(Packet(kPacketType_Data, 2, 0, {7}, 0));
    EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(2, 0, 5, 0));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(CameraSimulatorTest, MalformedPacketsAreAnsweredAndTheStreamGoesOn)
{
    SimulatorConfig config;
    config.alignment = 0x30; // the host pads to 8 bytes
    config.maxPayload = 64;
    Start(config);
    TcpHostLink client(m_port);
    Open(client, 1, 0);
    // Each row gives the code the camera must answer with and, where the host is at fault, a fault
    // text. Each row has its own sequence number, so every ErrorReply can be matched to its
    // packet.
    const struct {
        const char* what;
        Bytes packet;
        std::uint8_t code;
        const char* fault; // null: not a fault of the host
    } rows[] = {
        {"unknown type", Packet(0x42, 1, 0, {}, 0, 0x31), 2, "unknown packet type 0x42"},
        {"CloseRequest of 24 bytes", Packet(0x01, 1, 0, {}, 8, 0x32), 1, "invalid packet length 24"},
        {"PingReply of 256 bytes", Packet(0x83, 1, 0, Bytes(8, 0), 232, 0x33), 1, "invalid packet length 256"},
        {"Data not padded to 8 bytes", Packet(0x02, 1, 0, Bytes(5, 1), 0, 0x34), 6, "not a multiple of 8"},
        {"Data above the maximum payload", Packet(0x02, 1, 0, Bytes(72, 1), 0, 0x35), 8, "payload 72 above"},
        {"OpenReply from the host", Packet(0x80, 1, 0, Bytes(50, 0), 190, 0x36), 2, "camera-to-host packet type"},
        {"OpenRequest of version 2", OpenRequest(1, 0, kZeroDigest, 0xFFFF, 2, 0x37), 8, "protocol version 2"},
        {"Data on a channel never opened", Packet(0x02, 9, 0, Bytes(8, 1), 0, 0x38), 5, nullptr},
    };
    for (const auto& row : rows) {
        client.Send(row.packet);
        // Byte 6 of a packet is its channel and byte 11 its sequence number, both echoed in the
        // ErrorReply. Every row is on subchannel 0.
        EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(row.packet[6], 0, row.code, row.packet[11])) << row.what;
    }
    // Null packets and ErrorReplies of the host are never answered. Still on a packet boundary,
    // the CloseRequest behind them is, though its padding is not zero.
    Bytes dirtyPadding = CloseRequest(1, 0);
    // Setting the last byte dirties the CloseRequest's padding without changing its length.
    dirtyPadding.back() = 1;
    // The Null packet is 16 + 3 + 5 = 24 bytes, which keeps the host's 8-byte alignment, so the
    // CloseRequest behind it starts on a boundary.
    client.Send(Concat({Packet(kPacketType_Null, 1, 0, Bytes(3, 0), 5), ExpectedErrorReply(1, 0, 8, 0), dirtyPadding}));
    EXPECT_EQ(client.ReadPacket(), Packet(kPacketType_CloseReply, 1, 0, {}, 240));
    // Once the CloseRequest is in the record, the two packets before it have been read too.
    WaitForPacket(kPacketType_CloseRequest, 1, 0);
    // The record holds only host packets. So the single ErrorReply on 1.0 is the host's own,
    // although the camera sent seven there, one for each of the first seven rows.
    EXPECT_EQ(m_simulator->Record().PacketsOfType(kPacketType_ErrorReply, 1, 0).size(), 1u);
    EXPECT_THAT(Faults(), Contains(HasSubstr("non-zero padding")));
    // 49 is 0x31, the sequence number of the first row. The camera logs a fault for a non-zero
    // sequence as well as answering the packet.
    EXPECT_THAT(Faults(), Contains(HasSubstr("sequence number 49, the host always sends 0")));
    for (const auto& row : rows) {
        if (row.fault) {
            EXPECT_THAT(Faults(), Contains(HasSubstr(row.fault))) << row.what;
        }
    }
}

TEST_F(CameraSimulatorTest, BrokenFramingIsAnsweredAndEndsTheLink)
{
    Start();
    // A Data packet with an empty payload and its first magic byte changed.
    Bytes badMagic = Packet(kPacketType_Data, 1, 0, {}, 0);
    badMagic[0] = 0xAB;
    // Header length byte (offset 5) raised from 16 to 20 on a packet of 20 bytes.
    Bytes headerLength20 = Packet(kPacketType_Data, 1, 0, Bytes(4, 0), 0);
    headerLength20[5] = 20;
    const struct {
        const char* what;
        Bytes packet;
        const char* fault;
    } cases[] = {
        {"bad magic", badMagic, "bad packet header AB BB CC DD 02 10 01 00"},
        {"header length 20", headerLength20, "bad packet header AA BB CC DD 02 14 01 00"},
    };
    // A new client per case, because each broken header ends its link.
    for (const auto& c : cases) {
        TcpHostLink client(m_port);
        client.Send(c.packet);
        // Error code 1 on 1.0 with sequence 0. The fault texts give the first eight header bytes
        // in hex, where 10 and 14 are the header lengths 16 and 20.
        EXPECT_EQ(client.ReadPacket(), ExpectedErrorReply(1, 0, 1, 0)) << c.what;
        EXPECT_EQ(client.WaitForLinkEnd(), kLinkEnd_Fin) << c.what;
        EXPECT_THAT(Faults(), Contains(HasSubstr(c.fault))) << c.what;
    }
}

TEST_F(CameraSimulatorTest, DroppedLinksEndWithFinOrResetAndOthersCarryOn)
{
    Start();
    TcpHostLink other(m_port);
    Open(other, 0, 0);
    const std::uint32_t otherConnection = WaitForPacket(kPacketType_OpenRequest, 0, 0);
    // Gives the camera 20 ms to show that no link has ended yet.
    EXPECT_FALSE(m_simulator->WaitFor([](const ActivityRecord& r) { return !r.connectionsEnded.empty(); }, 20ms));

    const struct {
        EnumDropMode mode;
        EnumLinkEnd end;
    } cases[] = {{kDropMode_Fin, kLinkEnd_Fin}, {kDropMode_Rst, kLinkEnd_Reset}};
    // Connection ids follow order of arrival: other is 1, the two dropped clients are 2 and 3,
    // late is 4 and ended is 5. The checks below rely on this order.
    std::uint8_t channel = 1;
    for (const auto& c : cases) {
        TcpHostLink client(m_port);
        Open(client, channel, 0);
        const std::uint32_t connection = WaitForPacket(kPacketType_OpenRequest, channel, 0);
        ASSERT_TRUE(m_simulator->Drop(connection, c.mode));
        // Windows resets the link on an abortive close; Wine closes it in order even with a zero
        // linger time, as the Winsock tests of Win32Posix note as well.
        const EnumLinkEnd expected = c.mode == kDropMode_Rst && Quon::Test::RunningUnderWine() ? kLinkEnd_Fin : c.end;
        EXPECT_EQ(client.WaitForLinkEnd(), expected) << "drop mode " << c.mode;
        EXPECT_THAT(m_simulator->Record().connectionsEnded, Contains(connection));
        // A send to an ended connection returns false.
        EXPECT_FALSE(m_simulator->SendPing(connection, channel, 0, 1)) << "the link has ended";

        ASSERT_TRUE(m_simulator->SendPing(otherConnection, 0, 0, channel));
        // Byte 16 is the first payload byte, the ping id. It is set to the round's channel number,
        // so each round's ping can be told apart.
        EXPECT_EQ(other.ReadPacket().at(16), channel) << "the other link carries on";
        ++channel;
    }
    // A new connection after the drops is served like the first.
    TcpHostLink late(m_port);
    EXPECT_EQ(Open(late, 0, 0), ExpectedOpenReply(0, 0, 0, 0xFFFF, 0, 10000, 0));
    // Four accepted: other, the two dropped clients and late.
    EXPECT_EQ(m_simulator->Record().connectionsAccepted.size(), 4u);

    // A camera that ends each link as it takes it, until it no longer does.
    m_simulator->SetLinksEndedOnArrival(true);
    TcpHostLink ended(m_port);
    EXPECT_EQ(ended.WaitForLinkEnd(), kLinkEnd_Fin);
    EXPECT_TRUE(m_simulator->WaitFor(
        [](const ActivityRecord& r) {
            // ended is the fifth connection, so id 5 must appear exactly once among the ended
            // ones.
            return r.connectionsAccepted.size() == 5 &&
                   std::count(r.connectionsEnded.begin(), r.connectionsEnded.end(), 5u) == 1;
        },
        5s))
        << "taken, and ended";
    m_simulator->SetLinksEndedOnArrival(false);
    TcpHostLink served(m_port);
    EXPECT_EQ(Open(served, 0, 0), ExpectedOpenReply(0, 0, 0, 0xFFFF, 0, 10000, 0));
}

TEST_F(CameraSimulatorTest, PausedReadingHoldsTheHostBackUntilResumed)
{
    Start();
    m_simulator->SetRecordData(false);
    TcpHostLink client(m_port);
    // A channel without a service: its data is only counted.
    Open(client, 3, 0);
    m_simulator->SetReadPaused(true);

    // Each packet carries 65000 payload bytes. Only payload counts toward dataBytesReceived, not
    // the 16-byte headers.
    const Bytes packet = Packet(kPacketType_Data, 3, 0, Bytes(65000, 0x5A), 0);
    std::size_t packets = 0;
    std::size_t partial = 0;
    bool pipeFull = false;
    // Sends until SendSome reports no room, with a cap of 256 MiB in case the camera keeps
    // reading. partial is the offset into the packet being sent, and a packet counts only once it
    // is complete.
    for (std::size_t sent = 0; sent < 256u * 1024 * 1024 && !pipeFull;) {
        const std::size_t n = client.SendSome(packet.data() + partial, packet.size() - partial);
        pipeFull = n == 0;
        sent += n;
        partial += n;
        if (partial == packet.size()) {
            ++packets;
            partial = 0;
        }
    }
    EXPECT_TRUE(pipeFull) << "the camera went on reading";
    // At most the one read that was already waiting when the pause began.
    EXPECT_LE(m_simulator->Record().dataBytesReceived, 1024u * 1024);

    m_simulator->SetReadPaused(false);
    // The half-sent packet is completed, so the stream ends on a packet boundary and it counts as
    // one more packet.
    if (partial > 0) {
        client.Send(Bytes(packet.begin() + std::ptrdiff_t(partial), packet.end()));
        ++packets;
    }
    // For example, 100 whole packets must show as 6,500,000 bytes once the camera has read
    // everything.
    const std::uint64_t expected = packets * 65000u;
    EXPECT_TRUE(m_simulator->WaitFor([&](const ActivityRecord& r) { return r.dataBytesReceived == expected; }, 10s));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(CameraSimulatorTest, SlowReadingCutsPacketsAcrossReads)
{
    SimulatorConfig config;
    config.alignment = 0x33;
    // Packets of 24, 40 and 320 bytes: 16-byte header, then payload, then padding.
    const Bytes packets[] = {Packet(kPacketType_Data, 3, 0, {1}, 7), Packet(kPacketType_Data, 3, 0, Bytes(20, 2), 4),
                             Packet(kPacketType_Data, 3, 0, Bytes(300, 3), 4)};
    // Reads that end inside headers, payloads and padding.
    for (const std::size_t bytesPerRead : {1, 7, 37}) {
        // A fresh simulator for each read size, with slow reading set before the client connects.
        Start(config);
        m_simulator->SetSlowReading(bytesPerRead, 0ms);
        m_simulator->SetDataMode(kDataMode_Echo);
        TcpHostLink client(m_port);
        EXPECT_EQ(Open(client, 3, 0), ExpectedOpenReply(3, 0, 0, 0xFFFF, 0x33, 10000, 0)) << bytesPerRead;
        client.Send(Concat({packets[0], packets[1], packets[2]}));
        // Echo must rebuild each packet whole, although reads of 1, 7 or 37 bytes cut them at
        // every kind of point.
        for (const Bytes& expected : packets)
            EXPECT_EQ(client.ReadPacket(), expected) << bytesPerRead;
    }
}

TEST_F(CameraSimulatorTest, StopWakesBlockedReadersAndWriters)
{
    Start();
    TcpHostLink client(m_port); // never reads what the camera sends
    Open(client, 1, 0);
    const std::uint32_t connection = WaitForPacket(kPacketType_OpenRequest, 1, 0);
    TcpHostLink idle(m_port);
    // Both links are taken before the pause, so Stop faces one link with a blocked writer and one
    // with nothing to do.
    ASSERT_TRUE(m_simulator->WaitFor([](const ActivityRecord& r) { return r.connectionsAccepted.size() == 2; }, 5s));
    m_simulator->SetReadPaused(true);

    // More than the loopback socket buffers hold, so the send cannot finish.
    std::atomic<bool> sent{true};
    std::thread sender([&] {
        const Bytes data(64u * 1024 * 1024, 0x11);
        sent = m_simulator->SendData(connection, 1, 0, data.data(), data.size());
    });
    // Stop runs while the sender may be blocked in SendData; join returns only once Stop has let
    // it go.
    m_simulator->Stop();
    sender.join();
    EXPECT_FALSE(sent);
    // Both links end in order with a FIN: the one whose writer was blocked and the idle one.
    EXPECT_EQ(client.WaitForLinkEnd(), kLinkEnd_Fin);
    EXPECT_EQ(idle.WaitForLinkEnd(), kLinkEnd_Fin);
}

TEST(CameraSimulatorSetupTest, RejectsSettingsTheProtocolCannotCarry)
{
    // The constructor refuses each of these alignment bytes, while 0x88 below is the largest it
    // accepts.
    for (const std::uint8_t alignment : {0x90, 0x09, 0xFF}) {
        SimulatorConfig config;
        config.alignment = alignment;
        EXPECT_THROW(CameraSimulator simulator(config), std::invalid_argument) << int(alignment);
    }
    SimulatorConfig largest;
    largest.alignment = 0x88;
    EXPECT_NO_THROW(CameraSimulator simulator(largest));
    // Status 0 is the success status of an open reply, so a refusal cannot use it.
    EXPECT_THROW(ChannelBehaviour::Refuse(0), std::invalid_argument);
    CameraSimulator simulator;
    // Handler mode without a handler is refused.
    EXPECT_THROW(simulator.SetDataMode(kDataMode_Handler), std::invalid_argument);
    // An address with three parts is refused as invalid input.
    EXPECT_THROW(simulator.ListenTcp("127.0.0", 0), std::invalid_argument);
}

} // namespace
