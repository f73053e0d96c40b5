#pragma once
// The checks a channel applies to every packet it receives, apart from the channel's threads, so
// that a test or a fuzz target can run them directly on any bytes: the header, the length the
// packet's type allows, and the fields the channel reads from an OpenReply, an ErrorReply or a
// PingRequest, turned into what a channel in a given state does with the packet. Pure functions
// over the caller's bytes, which they only read; the channel itself logs, answers and changes
// state.

#include "VrexCommonPacketHeader.h"

#include <cstddef>
#include <cstdint>

namespace Quon {
namespace Vrex {

// What a channel does with a received packet.
enum EnumReceivedPacketAction : std::uint8_t {
    kReceivedAction_Refuse,       // answer with ErrorReply `refusalCode` (and a CloseRequest when `withClose`)
    kReceivedAction_Ignore,
    kReceivedAction_Deliver,      // Data: the payload goes to the channel's reader
    kReceivedAction_PingReply,    // answer with a PingReply carrying `pingId`
    kReceivedAction_CloseReply,   // answer the camera's CloseRequest; the state stays
    kReceivedAction_CloseReceive, // the camera closes the channel
    kReceivedAction_EnterClosed,  // the CloseReply the channel waited for
    kReceivedAction_OpenReply,    // the camera's answer to the open: `openReply`, `openReplyFault`
    kReceivedAction_ErrorReply,   // the camera's ErrorReply `errorReplyCode`
};

// Why a packet is refused. The first three fail the packet's own checks and each has its log
// line; the last two are packets the channel's state does not take.
enum EnumReceivedPacketFault : std::uint8_t {
    kReceivedFault_None,
    kReceivedFault_HeaderLength,    // a header shorter than 16 bytes: ErrorReply 1
    kReceivedFault_UnknownType,     // ErrorReply 2
    kReceivedFault_PacketLength,    // a length the type does not allow: ErrorReply 1
    kReceivedFault_WrongState,      // ErrorReply 3
    kReceivedFault_UnsupportedType, // a packet only a host sends: ErrorReply 2
};

// Why an OpenReply cannot be used; the channel answers it with ErrorReply 8 and a close.
enum EnumOpenReplyFault : std::uint8_t {
    kOpenReplyFault_None,
    kOpenReplyFault_ProtocolVersion, // not 1
    kOpenReplyFault_Alignment,       // a shift above 8
    kOpenReplyFault_MaximumPayload,  // below 240 once rounded down to the transmit alignment
};

// The fields of an OpenReply that the host reads.
struct OpenReplyFields {
    std::uint32_t flags = 0;      // bit 0: the camera is in debug mode
    std::uint16_t maxPayload = 0; // as the camera offers it
    std::uint8_t version = 0;
    std::uint8_t alignment = 0;   // high nibble: transmit shift; low nibble: receive shift
    std::uint32_t timeoutMs = 0;
    std::uint8_t status = 0;      // 0 accepted, 1 to 6 refused

    bool CameraDebug() const { return (flags & 1u) != 0; }
    std::uint8_t TransmitShift() const { return static_cast<std::uint8_t>(alignment >> 4); }
    std::uint8_t ReceiveShift() const { return static_cast<std::uint8_t>(alignment & 0x0F); }
};

// What a channel does with one received packet, and the fields it reads from it.
struct ReceivedPacketVerdict {
    EnumReceivedPacketAction action = kReceivedAction_Refuse;
    EnumReceivedPacketFault fault = kReceivedFault_None;
    // The host's ErrorReply code for a refusal; a refusal while opening or open also closes.
    std::uint8_t refusalCode = 0;
    bool withClose = false;
    // As received; all zero when fewer than 16 bytes were given.
    CommonPacketHeader header{};
    std::uint32_t packetLength = 0;
    // Read from every ErrorReply that passes the checks, in any state, for its log line.
    std::uint8_t errorReplyCode = 0;
    std::uint8_t pingId = 0;
    OpenReplyFields openReply;
    // The first check of a status-0 reply that fails, in the order the channel applies them.
    EnumOpenReplyFault openReplyFault = kOpenReplyFault_None;
    // The offered maximum payload rounded down to the transmit alignment.
    std::uint16_t maxPayload = 0;
};

// Whether the length a header gives (header, payload and padding) is one its packet type allows:
// 256 bytes for the open, close and error packets, 24 for pings (or a ping padded to the
// camera's 2^receiveShift bytes), 16 to 66048 for Data, Null and types the protocol does not
// know. The packet layer applies it as soon as a header arrives, before it waits for the rest.
bool PacketLengthFitsType(const CommonPacketHeader& header, std::uint8_t receiveShift);

// Checks the packet at `packet` as a channel in `state` (a Channel::EnumChannelState value)
// receives it, on a link where the camera pads its packets to 2^receiveShift bytes (the low
// nibble of its OpenReply's alignment, 0 to 8). `size` is the number of bytes readable there; a
// packet that is shorter than its header or than the length its header gives is refused as a
// bad length. Nothing beyond that length is read.
ReceivedPacketVerdict CheckReceivedPacket(const std::uint8_t* packet, std::size_t size, std::uint32_t state,
                                          std::uint8_t receiveShift);

} // namespace Vrex
} // namespace Quon
