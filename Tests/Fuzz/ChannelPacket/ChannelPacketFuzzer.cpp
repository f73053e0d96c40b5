// Fuzz target: one packet from the camera through the checks a channel applies to every packet it
// receives (its header, the length its type allows, the fields of an OpenReply, an ErrorReply or a
// PingRequest) and the choice of what the channel, in a given state, does with it. The checks run
// on exactly the bytes given, so AddressSanitizer sees any read beyond them.
//
// Beyond crashes, leaks and out-of-bounds reads, a broken property is a finding: a packet the
// channel goes on with must lie wholly within the bytes received, with the fields the channel
// reads inside its length and a length the packet layer lets through at the header, and a refusal
// must say why and carry the ErrorReply code that answers it.
//
// Input:
//   byte 0      the channel's state: byte % 7 (Offline to CloseReceive)
//   byte 1      the receive alignment shift the camera negotiated: byte % 9 (0 to 8)
//   bytes 2...  the packet as it lies in the channel's buffer: header, payload, padding

#include "FuzzInput.h"

#include "VrexChannel.h"
#include "VrexReceivedPacketCheck.h"

using namespace Quon;

namespace {

// Bytes behind the header that the channel reads from each type.
std::uint32_t FieldBytes(std::uint8_t packetType)
{
    switch (packetType) {
    case Vrex::kPacket_OpenReply:
        return 19; // up to the status at offset 34
    case Vrex::kPacket_ErrorReply:
        return 2; // code and sequence number
    case Vrex::kPacket_PingRequest:
        return 1; // ping id
    default:
        return 0;
    }
}

bool ClosesWithRefusal(std::uint32_t state)
{
    return state == Vrex::Channel::kChannelState_OpenSend || state == Vrex::Channel::kChannelState_Open;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    const std::uint32_t state = input.TakeByte() % 7u;
    const auto receiveShift = static_cast<std::uint8_t>(input.TakeByte() % 9u);

    const Vrex::ReceivedPacketVerdict verdict =
        Vrex::CheckReceivedPacket(input.Rest(), input.RestSize(), state, receiveShift);

    FUZZ_CHECK(verdict.withClose == ClosesWithRefusal(state));
    if (verdict.action == Vrex::kReceivedAction_Refuse) {
        FUZZ_CHECK(verdict.fault != Vrex::kReceivedFault_None);
        FUZZ_CHECK(verdict.refusalCode == Vrex::kErrorReply_InvalidHeader ||
                   verdict.refusalCode == Vrex::kErrorReply_UnsupportedType ||
                   verdict.refusalCode == Vrex::kErrorReply_InvalidTypeForState);
        return 0;
    }
    FUZZ_CHECK(verdict.fault == Vrex::kReceivedFault_None);
    const Vrex::CommonPacketHeader& header = verdict.header;
    FUZZ_CHECK(verdict.packetLength == header.PacketLength());
    FUZZ_CHECK(verdict.packetLength <= input.RestSize());
    FUZZ_CHECK(verdict.packetLength <= Vrex::kPacketBufferSize);
    FUZZ_CHECK(header.headerLength >= Vrex::kPacketHeaderSize);
    FUZZ_CHECK(header.headerLength + FieldBytes(header.packetType) <= verdict.packetLength);
    // The packet layer checks the length at the header and ends the link when it does not fit:
    // it must never end a link over a packet the channel would take.
    FUZZ_CHECK(Vrex::PacketLengthFitsType(header, receiveShift));
    if (verdict.action == Vrex::kReceivedAction_Deliver)
        FUZZ_CHECK(header.packetType == Vrex::kPacket_Data && state == Vrex::Channel::kChannelState_Open);
    if (verdict.action == Vrex::kReceivedAction_PingReply)
        FUZZ_CHECK(header.packetType == Vrex::kPacket_PingRequest &&
                   verdict.pingId == input.Rest()[header.headerLength]);
    if (verdict.action == Vrex::kReceivedAction_OpenReply)
        FUZZ_CHECK(header.packetType == Vrex::kPacket_OpenReply &&
                   verdict.openReply.status == input.Rest()[header.headerLength + 18]);
    return 0;
}
