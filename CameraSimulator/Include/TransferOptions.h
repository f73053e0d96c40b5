#pragma once
// How the simulated camera sends a data object (an image file, a live-view frame, a log) with
// the data-transfer messages: on which sub-channel of channels 4 and 5, and the fault a test
// scripts into a transfer. Plain values.

#include "ByteStreamInterface.h"

#include <cstdint>
#include <string>

namespace Quon {
namespace Simulator {

// Which sub-channel carries a transfer on channels 4 and 5; a transfer stays on the one it begins on.
enum EnumTransferSubChannels {
    kSubChannels_First,     // x.1
    kSubChannels_Second,    // x.2
    kSubChannels_Alternate, // objects of odd number on x.1, of even number on x.2
};

// The sub-channel (1 or 2) that carries object `number`.
inline std::uint8_t SubChannelFor(EnumTransferSubChannels choice, std::uint32_t number)
{
    switch (choice) {
    case kSubChannels_First: return 1;
    case kSubChannels_Second: return 2;
    default: return number % 2 == 1 ? 1 : 2;
    }
}

enum EnumTransferFault {
    kTransferFault_None,
    // The camera ends the link once `afterBytes` of the object are sent (FIN or RST; on USB
    // either unplugs the device).
    kTransferFault_DropLink,
    // The camera sends DataAbort once `afterBytes` are sent and gives the object up.
    kTransferFault_Abort,
    // The camera sends DataError (`errorId`, `errorText`) once `afterBytes` are sent and gives
    // the object up.
    kTransferFault_Error,
    // The camera sends nothing more once `afterBytes` are sent; the transfer waits for the host
    // to abort it or for its channel to close.
    kTransferFault_Stall,
    // Once `afterBytes` are sent, one block that carries the rest of the object and one byte more,
    // beyond the announced maximum; then the camera waits as in a stall for the host's answer.
    kTransferFault_OversizeBlock,
    // Once `afterBytes` are sent, one block whose blockSize claims one byte more than its message
    // carries; then the camera waits as in a stall.
    kTransferFault_MalformedBlock,
    // The begin and the end go on the transfer's sub-channel, the blocks on the other one
    // (channels 4 and 5 only).
    kTransferFault_CrossSubChannel,
    // DataEnd names `endDataId` in place of the object's own id; then the camera waits for the
    // object's DataEndAck as usual, until the host aborts the object or its channel closes.
    kTransferFault_WrongEndId,
    // The begin goes on the transfer's sub-channel, the blocks and the end on sub-channel 3, which
    // the host has not opened (channels 4 and 5 only); then the camera waits for the DataEndAck.
    kTransferFault_UnknownSubChannel,
    // Once `afterBytes` are sent, one block whose message stops halfway through the bytes it
    // announces, at a packet boundary; then the camera waits as in a stall.
    kTransferFault_StallInBlock,
    // The DataBegin stops halfway through the bytes its header announces, at a packet boundary;
    // then the camera waits for its acknowledgement as in a stall.
    kTransferFault_BeginCutShort,
    // DataBegin goes out with `beginClass` and `beginType` in place of its own class and type
    // (the message magic intact), so that the host skips it as a message it does not know; then
    // the camera waits for the object's DataBeginAck as usual, until its channel closes.
    kTransferFault_DamagedBegin,
    // DataBegin goes on sub-channel 3, which the host has not opened (channels 4 and 5 only);
    // then the camera waits for the object's DataBeginAck.
    kTransferFault_BeginOnUnknownSubChannel,
    // DataBegin names `beginDataId` in place of the object's own id; then the camera waits for
    // the object's DataBeginAck and passes over the host's acknowledgement and abort of the id it
    // named, as a camera that keeps to its own id would.
    kTransferFault_WrongBeginId,
};

struct TransferFault {
    EnumTransferFault kind = kTransferFault_None;
    // Counted in bytes of the object; a fault at or beyond its size strikes before DataEnd.
    std::uint64_t afterBytes = 0;
    EnumDropMode dropMode = kDropMode_Fin;
    std::uint32_t errorId = 0x02000001;
    std::string errorText;
    std::uint32_t endDataId = 0;
    std::uint8_t beginClass = 0x02;
    std::uint8_t beginType = 0x01;
    std::uint32_t beginDataId = 0;

    static TransferFault DropLink(std::uint64_t afterBytes, EnumDropMode mode);
    static TransferFault Abort(std::uint64_t afterBytes);
    static TransferFault Error(std::uint64_t afterBytes, std::uint32_t errorId, std::string text);
    static TransferFault Stall(std::uint64_t afterBytes);
    static TransferFault OversizeBlock(std::uint64_t afterBytes);
    static TransferFault MalformedBlock(std::uint64_t afterBytes);
    static TransferFault CrossSubChannel();
    static TransferFault WrongEndId(std::uint32_t endDataId);
    static TransferFault UnknownSubChannel();
    static TransferFault StallInBlock(std::uint64_t afterBytes);
    static TransferFault BeginCutShort();
    static TransferFault DamagedBegin(std::uint8_t beginClass, std::uint8_t beginType);
    static TransferFault BeginOnUnknownSubChannel();
    static TransferFault WrongBeginId(std::uint32_t beginDataId);
};

} // namespace Simulator
} // namespace Quon
