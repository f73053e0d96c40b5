// The checks a channel applies to a received packet, run directly on byte vectors: what each
// state does with each packet, the refusals of packets that break their own rules (pings padded
// to the camera's alignment among them), and the fields read from OpenReply, ErrorReply and
// PingRequest.

#include "VrexChannel.h"
#include "VrexReceivedPacketCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using namespace Vrex;

// Short names for the four channel states each case is checked in.
const std::uint32_t kClosed = Channel::kChannelState_Closed;
const std::uint32_t kOpenSend = Channel::kChannelState_OpenSend;
const std::uint32_t kOpen = Channel::kChannelState_Open;
const std::uint32_t kCloseSend = Channel::kChannelState_CloseSend;

// Builds a zero-filled packet of headerLength + payloadLength + paddingLength bytes. Its first 11
// bytes are the header: four fixed leading bytes, the type at offset 4, the header length at 5,
// bytes 2 and 0 at 6 and 7, the payload length little-endian at 8 and 9, and the padding length at
// 10. Header bytes from 11 up to headerLength stay zero, so Packet(kPacket_Data, 16, 5, 3) is 24
// bytes with 0x05 0x00 at offsets 8 and 9.
std::vector<std::uint8_t> Packet(std::uint8_t type, std::uint8_t headerLength, std::uint16_t payloadLength,
                                 std::uint8_t paddingLength)
{
    std::vector<std::uint8_t> packet(std::size_t{headerLength} + payloadLength + paddingLength, 0);
    const std::uint8_t header[11] = {0xAA, 0xBB, 0xCC, 0xDD, type, headerLength, 2, 0,
                                     static_cast<std::uint8_t>(payloadLength),
                                     static_cast<std::uint8_t>(payloadLength >> 8), paddingLength};
    // Copying no more than the packet's size means a packet shorter than 11 bytes gets only the
    // first part of the header.
    std::memcpy(packet.data(), header, std::min(packet.size(), sizeof(header)));
    return packet;
}

// A 256-byte OpenReply with its fields behind a header of `headerLength` bytes.
std::vector<std::uint8_t> OpenReply(std::uint8_t version, std::uint8_t alignment, std::uint16_t maxPayload,
                                    std::uint8_t status = 0, std::uint8_t headerLength = 16)
{
    // The padding makes every reply 256 bytes: 256 - 16 - 50 = 190 with the default header, or 182
    // with a 24-byte one.
    std::vector<std::uint8_t> reply =
        Packet(kPacket_OpenReply, headerLength, 50, static_cast<std::uint8_t>(256 - headerLength - 50));
    // Field offsets count from headerLength, not from 16, and the 24-byte-header test relies on
    // this.
    std::uint8_t* const payload = reply.data() + headerLength;
    payload[0] = 1; // flags: debug
    payload[4] = static_cast<std::uint8_t>(maxPayload);
    payload[5] = static_cast<std::uint8_t>(maxPayload >> 8);
    payload[6] = version;
    // The alignment byte carries two shifts: as the cases below show, 0x30 reads as transmit shift
    // 3 and receive shift 0, 0x90 as transmit shift 9, and 0x09 as receive shift 9.
    payload[7] = alignment;
    payload[8] = 0x88; // time-out 5000 ms
    payload[9] = 0x13;
    // status sits at payload offset 18, so this builder needs a payload reaching at least 19
    // bytes.
    payload[18] = status;
    return reply;
}

// Takes the packet by value and returns the changed copy, so calls nest, as in
// WithByte(WithByte(...), 8, 0), to corrupt one header field at a time.
std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> packet, std::size_t offset, std::uint8_t value)
{
    packet[offset] = value;
    return packet;
}

// Resizes the bytes without touching the header's length fields, so those fields then disagree
// with the real size.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> packet, std::size_t size)
{
    packet.resize(size);
    return packet;
}

TEST(ReceivedPacketCheck, EachStateTakesRefusesOrIgnoresEachPacket)
{
    // Each case gives the bytes, the state they arrive in and the verdict expected.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t state;
        EnumReceivedPacketAction action;
        EnumReceivedPacketFault fault;
        std::uint8_t refusalCode;
        // Defaults to 0, and only the ping-alignment cases set it, as a power of two (5 for 32, 8
        // for 256). A PingRequest passes at 24 bytes or padded to exactly 1 << receiveShift: 32
        // bytes passes with shift 5 but is refused with shift 6 or 3. A 24-byte header is refused
        // both with no payload (24 bytes) and with 8 payload bytes (32).
        std::uint8_t receiveShift = 0;
    };
    // Cases with two problems show which check wins: a 264-byte CloseReply while open is a length
    // fault rather than wrong state, and type 0x42 while closed is UnknownType. Refusal codes
    // follow the fault group: 1 for header and length faults, 2 for type faults, 3 for wrong
    // state.
    const Case cases[] = {
        {"Data while open", Packet(kPacket_Data, 16, 5, 3), kOpen, kReceivedAction_Deliver, kReceivedFault_None, 0},
        {"Data while closed", Packet(kPacket_Data, 16, 5, 3), kClosed, kReceivedAction_Refuse,
         kReceivedFault_WrongState, 3},
        {"Data while opening", Packet(kPacket_Data, 16, 5, 3), kOpenSend, kReceivedAction_Refuse,
         kReceivedFault_WrongState, 3},
        {"Data while closing", Packet(kPacket_Data, 16, 5, 3), kCloseSend, kReceivedAction_Ignore,
         kReceivedFault_None, 0},
        {"PingRequest while open", Packet(kPacket_PingRequest, 16, 8, 0), kOpen, kReceivedAction_PingReply,
         kReceivedFault_None, 0},
        {"PingRequest while closed", Packet(kPacket_PingRequest, 16, 8, 0), kClosed, kReceivedAction_Refuse,
         kReceivedFault_WrongState, 3},
        {"PingReply while open", Packet(kPacket_PingReply, 16, 8, 0), kOpen, kReceivedAction_Ignore,
         kReceivedFault_None, 0},
        {"Null while opening", Packet(kPacket_Null, 16, 0, 0), kOpenSend, kReceivedAction_Ignore,
         kReceivedFault_None, 0},
        {"CloseRequest while open", Packet(kPacket_CloseRequest, 16, 0, 240), kOpen, kReceivedAction_CloseReceive,
         kReceivedFault_None, 0},
        {"CloseRequest while closed", Packet(kPacket_CloseRequest, 16, 0, 240), kClosed, kReceivedAction_CloseReply,
         kReceivedFault_None, 0},
        {"CloseRequest while closing", Packet(kPacket_CloseRequest, 16, 0, 240), kCloseSend,
         kReceivedAction_CloseReply, kReceivedFault_None, 0},
        {"CloseReply while closing", Packet(kPacket_CloseReply, 16, 0, 240), kCloseSend,
         kReceivedAction_EnterClosed, kReceivedFault_None, 0},
        {"CloseReply while open", Packet(kPacket_CloseReply, 16, 0, 240), kOpen, kReceivedAction_Refuse,
         kReceivedFault_WrongState, 3},
        {"OpenReply while opening", OpenReply(1, 0, 0xFFFF), kOpenSend, kReceivedAction_OpenReply,
         kReceivedFault_None, 0},
        {"OpenReply while open", OpenReply(1, 0, 0xFFFF), kOpen, kReceivedAction_Refuse, kReceivedFault_WrongState,
         3},
        {"ErrorReply while opening", Packet(kPacket_ErrorReply, 16, 2, 238), kOpenSend, kReceivedAction_ErrorReply,
         kReceivedFault_None, 0},
        {"ErrorReply while closed", Packet(kPacket_ErrorReply, 16, 2, 238), kClosed, kReceivedAction_Ignore,
         kReceivedFault_None, 0},
        {"OpenRequest while open", Packet(kPacket_OpenRequest, 16, 50, 190), kOpen, kReceivedAction_Refuse,
         kReceivedFault_UnsupportedType, 2},
        {"OpenRequest while closing", Packet(kPacket_OpenRequest, 16, 50, 190), kCloseSend, kReceivedAction_Refuse,
         kReceivedFault_UnsupportedType, 2},
        {"unknown type 0x42", Packet(0x42, 16, 0, 0), kClosed, kReceivedAction_Refuse, kReceivedFault_UnknownType,
         2},
        {"header of 8 bytes", WithByte(Packet(kPacket_Data, 16, 0, 0), 5, 8), kOpen, kReceivedAction_Refuse,
         kReceivedFault_HeaderLength, 1},
        {"PingRequest behind a 24-byte header", Packet(kPacket_PingRequest, 24, 8, 0), kOpen,
         kReceivedAction_Refuse, kReceivedFault_PacketLength, 1},
        {"CloseReply of 264 bytes", Packet(kPacket_CloseReply, 16, 8, 240), kOpen, kReceivedAction_Refuse,
         kReceivedFault_PacketLength, 1},
        {"OpenReply with payload length 0", WithByte(WithByte(OpenReply(1, 0, 0xFFFF), 8, 0), 10, 240), kOpenSend,
         kReceivedAction_OpenReply, kReceivedFault_None, 0},
        {"ErrorReply with payload length 0", Packet(kPacket_ErrorReply, 16, 0, 240), kOpen,
         kReceivedAction_ErrorReply, kReceivedFault_None, 0},
        {"PingRequest with payload length 0", Packet(kPacket_PingRequest, 16, 0, 8), kOpen,
         kReceivedAction_PingReply, kReceivedFault_None, 0},
        {"PingRequest padded to 32 bytes for a camera aligned to 32", Packet(kPacket_PingRequest, 16, 8, 8), kOpen,
         kReceivedAction_PingReply, kReceivedFault_None, 0, 5},
        {"PingRequest of 24 bytes for a camera aligned to 32", Packet(kPacket_PingRequest, 16, 8, 0), kOpen,
         kReceivedAction_PingReply, kReceivedFault_None, 0, 5},
        {"PingRequest padded to 256 bytes for a camera aligned to 256", Packet(kPacket_PingRequest, 16, 8, 232),
         kOpen, kReceivedAction_PingReply, kReceivedFault_None, 0, 8},
        {"PingReply padded to 32 bytes for a camera aligned to 32", Packet(kPacket_PingReply, 16, 8, 8), kOpen,
         kReceivedAction_Ignore, kReceivedFault_None, 0, 5},
        {"PingRequest padded to 32 bytes for a camera aligned to 64", Packet(kPacket_PingRequest, 16, 8, 8), kOpen,
         kReceivedAction_Refuse, kReceivedFault_PacketLength, 1, 6},
        {"PingRequest padded to 32 bytes for a camera aligned to 8", Packet(kPacket_PingRequest, 16, 8, 8), kOpen,
         kReceivedAction_Refuse, kReceivedFault_PacketLength, 1, 3},
        {"PingRequest of 24 bytes behind a 24-byte header", Packet(kPacket_PingRequest, 24, 0, 0), kOpen,
         kReceivedAction_Refuse, kReceivedFault_PacketLength, 1},
        {"OpenReply whose header leaves no room for its fields", Packet(kPacket_OpenReply, 248, 8, 0), kOpenSend,
         kReceivedAction_Refuse, kReceivedFault_PacketLength, 1},
        {"fewer bytes than a header", Truncated(Packet(kPacket_Data, 16, 0, 0), 10), kOpen, kReceivedAction_Refuse,
         kReceivedFault_PacketLength, 1},
        {"header longer than the bytes given", WithByte(Packet(kPacket_Data, 16, 5, 3), 8, 6), kOpen,
         kReceivedAction_Refuse, kReceivedFault_PacketLength, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the bytes and their count reach the check, so length fields that disagree with the
        // count are length faults. Examples are payload length 6 giving 16 + 6 + 3 = 25 against 24
        // bytes, a packet cut to 10 bytes, and a 248-byte header leaving 8 bytes for OpenReply
        // fields that reach offset 18.
        const ReceivedPacketVerdict verdict = CheckReceivedPacket(c.bytes.data(), c.bytes.size(), c.state, c.receiveShift);
        EXPECT_EQ(c.action, verdict.action);
        EXPECT_EQ(c.fault, verdict.fault);
        // withClose is checked for every case, Deliver included, so it follows the state alone,
        // whatever the action.
        EXPECT_EQ(c.refusalCode, verdict.refusalCode);
        // Refusals close the channel only while it opens or is open.
        EXPECT_EQ(c.state == kOpenSend || c.state == kOpen, verdict.withClose);
    }
}

TEST(ReceivedPacketCheck, ReadsTheFieldsFromBehindTheHeader)
{
    // The ping id is read from the first payload byte, offset 16 behind a 16-byte header.
    std::vector<std::uint8_t> ping = Packet(kPacket_PingRequest, 16, 8, 0);
    ping[16] = 7;
    EXPECT_EQ(7, CheckReceivedPacket(ping.data(), ping.size(), kOpen, 0).pingId);

    // The error code is read even while closed, where the action for an ErrorReply is Ignore.
    std::vector<std::uint8_t> error = Packet(kPacket_ErrorReply, 16, 2, 238);
    error[16] = 5;
    EXPECT_EQ(5, CheckReceivedPacket(error.data(), error.size(), kClosed, 0).errorReplyCode);

    // A longer header moves the fields; its own bytes are skipped.
    std::vector<std::uint8_t> reply = OpenReply(1, 0x30, 247, 0, 24);
    // Filling offsets 16 to 23, inside the 24-byte header, with 0xEE shows that the fields are
    // taken from offset 24.
    std::memset(reply.data() + 16, 0xEE, 8);
    const ReceivedPacketVerdict verdict = CheckReceivedPacket(reply.data(), reply.size(), kOpenSend, 0);
    // ASSERT stops the test here unless the reply is accepted, so the field checks below run only
    // on an OpenReply verdict.
    ASSERT_EQ(kReceivedAction_OpenReply, verdict.action);
    EXPECT_TRUE(verdict.openReply.CameraDebug());
    EXPECT_EQ(247, verdict.openReply.maxPayload);
    EXPECT_EQ(240, verdict.maxPayload); // rounded down to the 8-byte transmit alignment
    // 0x30 gives transmit shift 3, an 8-byte transmit alignment, and this is what rounds 247 down
    // to 240 above.
    EXPECT_EQ(3, verdict.openReply.TransmitShift());
    EXPECT_EQ(0, verdict.openReply.ReceiveShift());
    // The bytes 0x88 0x13, read little-endian, are 5000.
    EXPECT_EQ(5000u, verdict.openReply.timeoutMs);
    EXPECT_EQ(0, verdict.openReply.status);
    EXPECT_EQ(kOpenReplyFault_None, verdict.openReplyFault);
}

TEST(ReceivedPacketCheck, OpenRepliesTheHostCannotUseAreFaultedInTheChannelsOrder)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        EnumOpenReplyFault fault;
    };
    // Faults are reported in check order: version comes before alignment (version 2 with shift 9
    // and payload 0), and alignment comes before maximum payload (shift 9 with payload 0). Status
    // 6 is no open-reply fault. Payload 239 under shift 3 is faulted, while 511 under shift 8
    // passes.
    const Case cases[] = {
        {"refused with status 6", OpenReply(1, 0, 0xFFFF, 6), kOpenReplyFault_None},
        {"protocol version 2", OpenReply(2, 0x90, 0), kOpenReplyFault_ProtocolVersion},
        {"transmit shift 9", OpenReply(1, 0x90, 0), kOpenReplyFault_Alignment},
        {"receive shift 9", OpenReply(1, 0x09, 0xFFFF), kOpenReplyFault_Alignment},
        {"maximum payload 239 with shift 3", OpenReply(1, 0x30, 239), kOpenReplyFault_MaximumPayload},
        {"maximum payload 511 with shift 8 (256)", OpenReply(1, 0x88, 511), kOpenReplyFault_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReceivedPacketVerdict verdict = CheckReceivedPacket(c.reply.data(), c.reply.size(), kOpenSend, 0);
        // Each reply here is still handed over as OpenReply, with the fault carried in
        // openReplyFault rather than turned into a refusal.
        ASSERT_EQ(kReceivedAction_OpenReply, verdict.action);
        EXPECT_EQ(c.fault, verdict.openReplyFault);
    }
}

} // namespace
} // namespace Test
} // namespace Quon
