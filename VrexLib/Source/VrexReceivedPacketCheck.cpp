/*
 * Checks one packet received on a channel and decides what the channel does with it.
 * CheckReceivedPacket copies the common header and refuses packets that are shorter than a header,
 * have a header length below 16, carry an unknown type, or have a length that does not fit the
 * type or the bytes received. It then asks ActionFor what a channel in the given state does with
 * that type. The returned verdict holds the action, plus either the fault and error-reply code of
 * a refusal or the fields that the action needs: the ping id, the error code, or the OpenReply
 * fields with their checked maximum payload.
 */
#include "VrexReceivedPacketCheck.h"

#include "VrexChannel.h"

#include <algorithm>
#include <cstring>

namespace Quon {
namespace Vrex {

namespace {

// The smallest maximum payload a channel works with.
const std::uint16_t kSmallestMaxPayload = 240;
const std::uint8_t kProtocolVersion = 1;
const std::uint8_t kLargestAlignmentShift = 8;

// Bytes behind the header that the channel reads: an OpenReply up to its status at offset 34,
// the ErrorReply's code and sequence number, the ping id. They are read by their place in the
// packet, so they must lie inside its length; whether the camera counts them as payload or as
// padding does not matter.
const std::uint32_t kOpenReplyFieldBytes = 19;
const std::uint32_t kErrorReplyFieldBytes = 2;
const std::uint32_t kPingFieldBytes = 1;

// A field given at its offset in a packet with a 16-byte header; a longer header moves it.
template <typename T>
T ReadField(const std::uint8_t* packet, const CommonPacketHeader& header, std::uint32_t offset)
{
    T value;
    // The offset is rebased past the real header: offset 16 in a packet whose headerLength is 20
    // reads byte 20. memcpy keeps unaligned fields readable. Callers must first have shown that
    // headerLength plus the field's end lies within the packet.
    std::memcpy(&value, packet + header.headerLength + (offset - kPacketHeaderSize), sizeof(T));
    return value;
}

// A ping padded to the camera's alignment, as a camera that asked for more than 8 bytes sends
// it. Unpadded 24-byte pings are taken as well.
std::uint32_t PaddedPingLength(std::uint8_t receiveShift)
{
    // The shift is capped at 8 so the mask is at most 255. With shift 5 the mask is 31 and 24
    // becomes (24 + 31) & ~31 = 32; with shift 3 the mask is 7 and 24 stays 24.
    const std::uint32_t mask = (1u << std::min(receiveShift, kLargestAlignmentShift)) - 1;
    return (kPingPacketSize + mask) & ~mask;
}

// The verdict is taken by value, so the header and length already filled in stay in the refusal
// that is returned.
ReceivedPacketVerdict Refusal(ReceivedPacketVerdict verdict, EnumReceivedPacketFault fault, std::uint8_t code)
{
    verdict.action = kReceivedAction_Refuse;
    verdict.fault = fault;
    verdict.refusalCode = code;
    return verdict;
}

// What a channel in `state` does with a packet of `packetType` that passed the checks.
EnumReceivedPacketAction ActionFor(std::uint32_t state, std::uint8_t packetType, EnumReceivedPacketFault& fault)
{
    // The fault is preset to WrongState, so every Refuse returned from inside the switch carries
    // it. Only the fall-through path below changes it.
    fault = kReceivedFault_WrongState;
    switch (state) {
    case Channel::kChannelState_Closed:
        switch (packetType) {
        case kPacket_CloseRequest:
            return kReceivedAction_CloseReply;
        case kPacket_Data:
        case kPacket_PingRequest:
        case kPacket_OpenReply:
        case kPacket_PingReply:
            return kReceivedAction_Refuse;
        case kPacket_Null:
        case kPacket_CloseReply:
        case kPacket_ErrorReply:
            return kReceivedAction_Ignore;
        }
        break;
    case Channel::kChannelState_OpenSend:
        switch (packetType) {
        case kPacket_OpenReply:
            return kReceivedAction_OpenReply;
        case kPacket_ErrorReply:
            return kReceivedAction_ErrorReply;
        case kPacket_CloseRequest:
            return kReceivedAction_CloseReceive;
        case kPacket_Null:
            return kReceivedAction_Ignore;
        case kPacket_Data:
        case kPacket_PingRequest:
        case kPacket_CloseReply:
        case kPacket_PingReply:
            return kReceivedAction_Refuse;
        }
        break;
    case Channel::kChannelState_Open:
        switch (packetType) {
        case kPacket_Data:
            return kReceivedAction_Deliver;
        case kPacket_PingRequest:
            return kReceivedAction_PingReply;
        case kPacket_Null:
        case kPacket_PingReply:
            return kReceivedAction_Ignore;
        case kPacket_CloseRequest:
            return kReceivedAction_CloseReceive;
        case kPacket_OpenReply:
        case kPacket_CloseReply:
            return kReceivedAction_Refuse;
        case kPacket_ErrorReply:
            return kReceivedAction_ErrorReply;
        }
        break;
    case Channel::kChannelState_CloseSend:
        switch (packetType) {
        case kPacket_CloseReply:
            return kReceivedAction_EnterClosed;
        case kPacket_CloseRequest:
            return kReceivedAction_CloseReply;
        case kPacket_Data:
        case kPacket_PingRequest:
        case kPacket_Null:
        case kPacket_OpenReply:
        case kPacket_PingReply:
        case kPacket_ErrorReply:
            return kReceivedAction_Ignore;
        }
        break;
    }
    // An OpenRequest (which only a host sends), or a state that takes no packets.
    fault = kReceivedFault_UnsupportedType;
    return kReceivedAction_Refuse;
}

void ReadOpenReply(const std::uint8_t* packet, ReceivedPacketVerdict& verdict)
{
    OpenReplyFields& reply = verdict.openReply;
    reply.flags = ReadField<std::uint32_t>(packet, verdict.header, 16);
    reply.maxPayload = ReadField<std::uint16_t>(packet, verdict.header, 20);
    reply.version = ReadField<std::uint8_t>(packet, verdict.header, 22);
    reply.alignment = ReadField<std::uint8_t>(packet, verdict.header, 23);
    reply.timeoutMs = ReadField<std::uint32_t>(packet, verdict.header, 24);
    reply.status = ReadField<std::uint8_t>(packet, verdict.header, 34);
    // The payload is rounded down to the transmit alignment: 1000 with shift 4 gives 1000 & ~15 =
    // 992. Only the first failing check is recorded, in the order version, alignment, payload.
    verdict.maxPayload = static_cast<std::uint16_t>(reply.maxPayload & ~((1u << reply.TransmitShift()) - 1));
    if (reply.version != kProtocolVersion)
        verdict.openReplyFault = kOpenReplyFault_ProtocolVersion;
    else if (reply.TransmitShift() > kLargestAlignmentShift || reply.ReceiveShift() > kLargestAlignmentShift)
        verdict.openReplyFault = kOpenReplyFault_Alignment;
    else if (verdict.maxPayload < kSmallestMaxPayload)
        verdict.openReplyFault = kOpenReplyFault_MaximumPayload;
}

} // namespace

// Control packets must be exactly kControlPacketSize long. Pings may be 24 bytes or padded to the
// receive alignment. Data and Null packets may be any length from a bare header up to the buffer
// size.
bool PacketLengthFitsType(const CommonPacketHeader& header, std::uint8_t receiveShift)
{
    const std::uint32_t length = header.PacketLength();
    switch (header.packetType) {
    case kPacket_OpenRequest:
    case kPacket_CloseRequest:
    case kPacket_OpenReply:
    case kPacket_CloseReply:
    case kPacket_ErrorReply:
        return length == kControlPacketSize;
    case kPacket_PingRequest:
    case kPacket_PingReply:
        return length == kPingPacketSize || length == PaddedPingLength(receiveShift);
    default:
        return length >= kPacketHeaderSize && length <= kPacketBufferSize;
    }
}

ReceivedPacketVerdict CheckReceivedPacket(const std::uint8_t* packet, std::size_t size, std::uint32_t state,
                                          std::uint8_t receiveShift)
{
    ReceivedPacketVerdict verdict;
    // withClose is set only for the OpenSend and Open states, and it is set before any refusal so
    // that every verdict carries it.
    verdict.withClose = state == Channel::kChannelState_OpenSend || state == Channel::kChannelState_Open;
    if (size < kPacketHeaderSize)
        return Refusal(verdict, kReceivedFault_PacketLength, kErrorReply_InvalidHeader);
    std::memcpy(&verdict.header, packet, kPacketHeaderSize);
    const CommonPacketHeader& header = verdict.header;
    verdict.packetLength = header.PacketLength();
    // A header length below 16 would make ReadField's rebased offsets point back into the header.
    if (header.headerLength < kPacketHeaderSize)
        return Refusal(verdict, kReceivedFault_HeaderLength, kErrorReply_InvalidHeader);

    const std::uint32_t length = verdict.packetLength;
    // fieldBytes counts the bytes behind the header that are read later. Types not listed in the
    // switch are refused here, before the state is looked at.
    std::uint32_t fieldBytes = 0;
    switch (header.packetType) {
    case kPacket_OpenReply:
        fieldBytes = kOpenReplyFieldBytes;
        break;
    case kPacket_ErrorReply:
        fieldBytes = kErrorReplyFieldBytes;
        break;
    case kPacket_PingRequest:
        fieldBytes = kPingFieldBytes;
        break;
    case kPacket_OpenRequest:
    case kPacket_CloseRequest:
    case kPacket_CloseReply:
    case kPacket_Data:
    case kPacket_Null:
    case kPacket_PingReply:
        break;
    default:
        return Refusal(verdict, kReceivedFault_UnknownType, kErrorReply_UnsupportedType);
    }
    // The packet's declared length must suit its type, must not exceed the bytes actually
    // received, and must hold the header plus the fields read. For example, an OpenReply with a
    // 16-byte header needs a length of at least 16 + 19 = 35, which covers the status at offset
    // 34.
    if (!PacketLengthFitsType(header, receiveShift) || length > size || header.headerLength + fieldBytes > length)
        return Refusal(verdict, kReceivedFault_PacketLength, kErrorReply_InvalidHeader);

    // The error code is read whatever action follows, so the verdict holds it even when the state
    // ignores the reply.
    if (header.packetType == kPacket_ErrorReply)
        verdict.errorReplyCode = ReadField<std::uint8_t>(packet, header, 16);
    EnumReceivedPacketFault stateFault = kReceivedFault_None;
    verdict.action = ActionFor(state, header.packetType, stateFault);
    switch (verdict.action) {
    case kReceivedAction_Refuse:
        // The refusal code tells the camera whether the type was wrong for the state or not
        // supported at all.
        return Refusal(verdict, stateFault,
                       stateFault == kReceivedFault_WrongState ? kErrorReply_InvalidTypeForState
                                                               : kErrorReply_UnsupportedType);
    case kReceivedAction_PingReply:
        // The ping id is read only when a reply is due, which happens only in the Open state.
        verdict.pingId = ReadField<std::uint8_t>(packet, header, 16);
        break;
    case kReceivedAction_OpenReply:
        ReadOpenReply(packet, verdict);
        break;
    default:
        break;
    }
    return verdict;
}

} // namespace Vrex
} // namespace Quon
