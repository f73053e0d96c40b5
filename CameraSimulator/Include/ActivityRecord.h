#pragma once
// What the simulated camera has seen, for tests to inspect: every packet received with its raw
// bytes, every message its services were handed, every protocol fault it noticed in the host's
// packets and messages, the data transfers it sent and how each ended, and the connections that
// came and went. A plain value; the simulator hands out copies.

#include "TransferOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

struct ReceivedPacket {
    std::uint32_t connectionId = 0;
    std::uint8_t packetType = 0;
    std::uint8_t channelNumber = 0;
    std::uint8_t subChannelNumber = 0;
    // The whole packet as it came off the wire: header, payload and padding.
    std::vector<std::uint8_t> bytes;
};

// One whole message received on a channel that has a service, before the service handles it.
struct ReceivedMessage {
    std::uint32_t connectionId = 0;
    std::uint8_t channelNumber = 0;
    std::uint8_t subChannelNumber = 0;
    std::uint8_t messageClass = 0;
    std::uint8_t messageType = 0;
    // The whole message: header and payload.
    std::vector<std::uint8_t> bytes;
};

enum EnumTransferOutcome {
    kTransferOutcome_Completed,     // the host acknowledged the end
    kTransferOutcome_AbortedByHost, // the host sent DataAbort for it
    kTransferOutcome_ErrorFromHost, // the host sent DataError for it
    kTransferOutcome_EndedByCamera, // a scripted fault: the camera dropped the link, aborted or sent an error
    kTransferOutcome_LinkLost,      // a channel it used closed, or the link ended
    kTransferOutcome_Stopped,       // the simulator stopped
};

// One data object the camera sent (an image, a live-view frame, a log), once its transfer ended.
struct SentTransfer {
    std::uint32_t connectionId = 0;
    std::uint8_t channelNumber = 0;
    std::uint8_t subChannelNumber = 0; // of its begin and end
    std::uint32_t dataId = 0;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t bytesSent = 0; // in blocks written to the link
    EnumTransferFault fault = kTransferFault_None;
    EnumTransferOutcome outcome = kTransferOutcome_Completed;
    std::uint32_t hostErrorId = 0; // of the host's DataError
};

struct ActivityRecord {
    // Transfers kept in `transfers`: a benchmark's stream of frames must not grow the record.
    static constexpr std::size_t kTransfersKept = 256;

    std::vector<ReceivedPacket> packets;
    // Kept also while Data packets are not recorded; those of the data-transfer class only while
    // transfer messages are recorded.
    std::vector<ReceivedMessage> messages;
    // One line per deviation from the protocol seen in the host's packets and messages (wrong
    // fixed fields, non-zero padding, an unexpected PingReply, an unknown or malformed message,
    // ...). A correct host leaves this empty.
    std::vector<std::string> faults;
    std::vector<std::uint32_t> connectionsAccepted;
    std::vector<std::uint32_t> connectionsEnded;
    // Payload bytes of every Data packet received, also while Data packets are not recorded.
    std::uint64_t dataBytesReceived = 0;
    // Every message handed to a service, also those not kept.
    std::uint64_t messagesReceived = 0;
    // The last kTransfersKept transfers the camera sent, in the order they ended.
    std::vector<SentTransfer> transfers;
    // Every transfer that ended, also those no longer kept.
    std::uint64_t transfersEnded = 0;

    // Packets of one type (and channel, when given), in order of arrival.
    std::vector<const ReceivedPacket*> PacketsOfType(std::uint8_t packetType) const;
    std::vector<const ReceivedPacket*> PacketsOfType(std::uint8_t packetType, std::uint8_t channel,
                                                     std::uint8_t subChannel) const;
    // Messages of one class and type, in order of arrival.
    std::vector<const ReceivedMessage*> MessagesOf(std::uint8_t messageClass, std::uint8_t messageType) const;
};

} // namespace Simulator
} // namespace Quon
