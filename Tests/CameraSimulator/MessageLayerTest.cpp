// The message layer every channel with a service shares: messages joined from Data packets,
// the Common class, unknown and malformed messages, and the raw Data modes beside it.

#include "HostMessages.h"
#include "MessageTestFixture.h"
#include "TcpHostLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <numeric>

using namespace Quon::Simulator;
using namespace SimulatorTests;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class MessageLayerTest : public MessageTest {};

TEST_F(MessageLayerTest, UnknownMessagesAreAnsweredWithACommonErrorNamingThem)
{
    Start();
    auto host = Connect(2, 0);
    ASSERT_TRUE(host->Open(0, 0));
    const struct {
        const char* what;
        std::uint8_t channel;
        Bytes message;
    } rows[] = {
        // With a payload, so that a camera which did not take the whole message would misread the next.
        {"unknown class", 2, Message(0x42, 0x01, 16, Bytes(84, 0x42))},
        {"unknown type of the channel's class", 2, Message(0x66, 0x0B, 20, Bytes(10, 0x66))},
        {"a Common message the camera does not take", 2, Message(0x01, 0x02, 16)},
        {"another channel's class", 2, GetDeviceInfo()},
        {"device control on the enumeration channel", 0, GetPropList()},
        {"EnableEvents on the enumeration channel", 0, EnableEvents(1)},
        {"a reply type from the host", 0, Message(0x64, 0x81, 288)},
    };
    for (const auto& row : rows) {
        host->Send(row.channel, 0, row.message);
        const auto error = ParseCommonError(host->Read(row.channel, 0));
        ASSERT_TRUE(error) << row.what;
        EXPECT_EQ(error->errorId, 0x01000001u) << row.what;
        EXPECT_EQ(error->answeredClass, row.message[4]) << row.what;
        EXPECT_EQ(error->answeredType, row.message[5]) << row.what;
        EXPECT_THAT(Faults(), Contains(HasSubstr(error->text))) << row.what;
        // The whole message was taken: the next one is answered as usual.
        const Bytes next = row.channel == 0 ? GetDeviceInfo() : GetPropList();
        host->Send(row.channel, 0, next);
        EXPECT_EQ(host->Read(row.channel, 0).at(5), next[5] | 0x80) << row.what;
    }
    EXPECT_THAT(Faults(), Contains(HasSubstr("channel 2.0: unknown message class 0x42 type 0x01")));
}

TEST_F(MessageLayerTest, ACommonErrorFromTheHostIsRecordedAndNeverAnswered)
{
    Start();
    auto host = Connect(2, 0);
    Bytes error = Message(0x01, 0xFF, 28, {'o', 'o', 'p', 's'});
    Put32(error, 16, 0x01000001);
    error[20] = 0x66;
    error[21] = 0x83;
    Put16(error, 24, 4);
    Put16(error, 26, 28);
    host->Send(2, 0, error);
    host->Send(2, 0, GetPropList());
    EXPECT_EQ(host->Read(2, 0).at(5), 0x82) << "the first answer is the list's";
    const ActivityRecord record = m_simulator->Record();
    ASSERT_EQ(record.MessagesOf(0x01, 0xFF).size(), 1u);
    EXPECT_EQ(record.MessagesOf(0x01, 0xFF)[0]->bytes, error);
    EXPECT_TRUE(record.faults.empty());
}

TEST_F(MessageLayerTest, HeadersThatBreakTheStreamAreAnsweredAndTheChannelIgnoredUntilReopened)
{
    Start();
    Bytes headerTooSmall = Message(0x66, 0x02, 16);
    Put16(headerTooSmall, 6, 12);
    Bytes sizeBelowHeader = Message(0x66, 0x03, 24);
    Put64(sizeBelowHeader, 8, 20);
    Bytes tooLarge = Message(0x66, 0x05, 24);
    Put64(tooLarge, 8, 0x100000000ull + 24); // only the high half is wrong
    const struct {
        const char* what;
        Bytes message;
        const char* fault;
    } rows[] = {
        {"header size 12", headerTooSmall, "message header size 12 is below 16"},
        {"message size 20 with header size 24", sizeBelowHeader, "message size 20 is below its header size 24"},
        {"message size above 4 GiB", tooLarge, "message size 4294967320 is above the camera's largest"},
    };
    for (const auto& row : rows) {
        auto host = Connect(2, 0);
        host->Send(2, 0, row.message);
        const auto error = ParseCommonError(host->Read(2, 0));
        ASSERT_TRUE(error) << row.what;
        EXPECT_EQ(error->errorId, 0x01000002u) << row.what;
        EXPECT_EQ(error->answeredClass, 0x66) << row.what;
        EXPECT_EQ(error->answeredType, row.message[5]) << row.what;
        EXPECT_THAT(Faults(), Contains(HasSubstr(row.fault))) << row.what;

        // Nothing after it can be cut into messages: a whole request goes unanswered until the
        // channel is opened again, and the first answer is the list's.
        host->Send(2, 0, GetPropDesc(kProperty_Sharpness));
        ASSERT_TRUE(host->Open(2, 0)) << row.what;
        host->Send(2, 0, GetPropList());
        EXPECT_EQ(host->Read(2, 0).at(5), 0x82) << row.what;
    }
}

TEST_F(MessageLayerTest, AMessageTooShortForItsFieldsIsMalformedAndTheStreamGoesOn)
{
    Start();
    auto host = Connect(2, 0);
    const Bytes rows[] = {Message(0x66, 0x03, 16), Message(0x66, 0x05, 20, Bytes(4, 0)), Message(0x66, 0x0A, 24),
                          Message(0x01, 0x01, 17)};
    for (const Bytes& message : rows) {
        host->Send(2, 0, message);
        const auto error = ParseCommonError(host->Read(2, 0));
        ASSERT_TRUE(error) << int(message[5]);
        EXPECT_EQ(error->errorId, 0x01000002u);
        EXPECT_EQ(error->answeredType, message[5]);
    }
    // SetPropValue whose value is longer than the message.
    Bytes shortValue = SetPropValue(kProperty_Sharpness, 2, {7});
    Put16(shortValue, 20, 2);
    host->Send(2, 0, shortValue);
    EXPECT_EQ(ParseCommonError(host->Read(2, 0)).value_or(CommonErrorFields{}).errorId, 0x01000002u);
    host->Send(2, 0, GetPropList());
    EXPECT_EQ(host->Read(2, 0).at(5), 0x82);
}

TEST_F(MessageLayerTest, MessagesAreJoinedAcrossPacketsAndSeveralTravelInOne)
{
    Start();
    auto host = Connect(2, 0);
    // One request cut into three packets, then two requests in one packet.
    const Bytes request = GetPropDesc(kProperty_Aperture);
    Bytes packets;
    for (const auto& piece : {std::make_pair(0, 5), std::make_pair(5, 12), std::make_pair(12, 20)}) {
        const Bytes payload(request.begin() + piece.first, request.begin() + piece.second);
        const Bytes packet = Packet(0x02, 2, 0, payload, 0);
        packets.insert(packets.end(), packet.begin(), packet.end());
    }
    Bytes both = GetPropState(kProperty_Aperture);
    const Bytes list = GetPropList();
    both.insert(both.end(), list.begin(), list.end());
    const Bytes packet = Packet(0x02, 2, 0, both, 0);
    packets.insert(packets.end(), packet.begin(), packet.end());
    host->Link().Send(packets);

    EXPECT_EQ(host->Read(2, 0).at(5), 0x83);
    EXPECT_EQ(host->Read(2, 0).at(5), 0x84);
    EXPECT_EQ(host->Read(2, 0).at(5), 0x82);
    EXPECT_TRUE(Faults().empty());
}

TEST_F(MessageLayerTest, AServiceSendsAMessageFromSeveralPartsInPacketsOfTheHostsMaximum)
{
    SimulatorConfig config;
    config.alignment = 0x03; // the camera pads its packets to 8 bytes
    Start(config);
    Bytes payload(1002);
    std::iota(payload.begin(), payload.end(), std::uint8_t(0));
    // Owned by the handler: the camera may still be in its last write when the host has read it all.
    const auto message = std::make_shared<const Bytes>(Message(0x66, 0xF0, 40, payload));
    const Bytes& whole = *message;
    // A header, an empty part, a block and a tail, sent from where they lie.
    m_simulator->DeviceControl().SetCommandHandler([message](const MessageEndpoint& from, std::uint32_t,
                                                             std::uint32_t, std::uint32_t) {
        const Bytes& bytes = *message;
        const ConstBuffer parts[] = {{bytes.data(), 40}, {nullptr, 0}, {bytes.data() + 40, 1000},
                                     {bytes.data() + 1040, 2}};
        from.Send(parts, 4);
    });
    TcpHostLink link(m_port);
    link.Send(OpenRequest(2, 0, Digest{}, 100));
    ASSERT_EQ(link.ReadPacket().at(34), 0);
    link.Send(Packet(0x02, 2, 0, ExecuteCmd(1, 0, 0), 0));
    Bytes received;
    for (std::size_t packets = 0; received.size() < whole.size(); ++packets) {
        const Bytes packet = link.ReadPacket();
        ASSERT_EQ(packet.size() % 8, 0u);
        ASSERT_EQ(packet.at(4), 0x02);
        ASSERT_LE(Get16(packet, 8), 100);
        received.insert(received.end(), packet.begin() + 16, packet.begin() + 16 + Get16(packet, 8));
        ASSERT_LT(packets, 11u);
    }
    EXPECT_EQ(received, whole);
}

TEST_F(MessageLayerTest, RawDataModesLeaveMessagesUnreadAndOtherChannelsOnlyCount)
{
    Start();
    auto host = Connect(2, 0);
    ASSERT_TRUE(host->Open(7, 0));
    m_simulator->SetDataMode(kDataMode_Echo);
    host->Send(2, 0, GetPropList());
    EXPECT_EQ(host->Read(2, 0), GetPropList()) << "echoed, not answered";

    m_simulator->SetDataMode(kDataMode_Message);
    host->Send(7, 0, GetPropList()); // channel 7.0 has no service
    host->Send(2, 0, GetPropList());
    EXPECT_EQ(host->Read(2, 0).at(5), 0x82);
    EXPECT_TRUE(m_simulator->WaitFor([](const ActivityRecord& r) { return r.dataBytesReceived == 48; }, 5s));
    const ActivityRecord record = m_simulator->Record();
    ASSERT_EQ(record.messages.size(), 1u);
    EXPECT_EQ(record.messages[0].channelNumber, 2);
    // Anything sent on 7.0 would have come before the list's answer.
    EXPECT_TRUE(host->Read(7, 0, 0ms).empty());
}

} // namespace
