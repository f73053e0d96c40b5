#pragma once
// The camera's sending side of the data-transfer messages. It moves one data object at a time
// to a host from the calling thread (a service's worker): DataBegin, then, once the host's
// DataBeginAck has come, the blocks, then DataEnd and the wait for DataEndAck; and it plays the
// fault a test scripted into the transfer. The host's acknowledgements, aborts and errors reach
// it from the links' reader threads; a channel that closes, or Stop, ends a transfer that waits.
// Thread-safe. It keeps no object bytes: the caller's stay where they lie until Send returns.

#include "ActivityRecord.h"
#include "DataTransferMessages.h"
#include "MessageEndpoint.h"
#include "MessageServiceInterface.h"
#include "TransferOptions.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace Quon {
namespace Simulator {

struct SimulatorContext;

// One object to send: what its DataBegin says (the maximum size is the object's size) and its
// bytes, the parts one after the other.
struct OutgoingObject {
    DataTransferMessages::BeginFields begin;
    std::array<ConstBuffer, 2> parts = {};
    std::size_t partCount = 0;

    std::uint64_t Size() const;
};

class DataTransferSender {
public:
    explicit DataTransferSender(SimulatorContext& context);

    // Sends `object` to `to` in blocks of at most `blockSize` bytes (at least 1) and returns once
    // the transfer has ended, one way or another, with what became of it: the caller puts that
    // into the record once its own state shows the end.
    SentTransfer Send(const MessageEndpoint& to, const OutgoingObject& object, std::uint32_t blockSize,
                      const TransferFault& fault);
    // A DataBeginAck, DataEndAck, DataAbort or DataError from the host; an acknowledgement that
    // fits no transfer is answered with DataError and noted as the host's fault. Other types are
    // unknown here.
    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message);
    // Whether `dataId` is the object being sent on that link and channel.
    bool IsSending(const MessageEndpoint& from, std::uint32_t dataId) const;
    void EndpointClosed(const MessageEndpoint& endpoint);
    // Ends a transfer in progress, and every later one at once.
    void Stop();

private:
    enum EnumPhase {
        kPhase_WaitingForBeginAck,
        kPhase_Sending,
        kPhase_WaitingForEndAck,
        kPhase_Acknowledged,
        kPhase_WaitingForHost, // after a stall or a bad block: only the host's answer ends it
    };

    struct Transfer {
        MessageEndpoint to;
        MessageEndpoint blocksTo;
        std::uint32_t dataId;
        // What the begin named: the object's id, unless a fault named another.
        std::uint32_t announcedId;
        EnumPhase phase;
        std::optional<EnumTransferOutcome> verdict;
        std::uint32_t hostErrorId;
    };

    // Waits until the phase is `phase` or a verdict comes; the verdict, when one came.
    std::optional<EnumTransferOutcome> WaitFor(EnumPhase phase);
    EnumTransferOutcome WaitForVerdict();
    std::optional<EnumTransferOutcome> Verdict() const;
    void SetPhase(EnumPhase phase);
    using BlockHeadBytes = std::array<std::uint8_t, DataTransferMessages::kDataBlockHeaderSize>;
    // Writes `head` and behind it the object's bytes [position, position + size) and `extraBytes`
    // zero bytes: one DataBlock, unless the head announces more or other than that.
    static bool SendBlock(const MessageEndpoint& to, const OutgoingObject& object, std::uint64_t position,
                          std::uint64_t size, const BlockHeadBytes& head, std::size_t extraBytes = 0);
    // Plays a fault that strikes at a position; the outcome when it ends the transfer.
    std::optional<EnumTransferOutcome> PlayFault(const MessageEndpoint& to, const MessageEndpoint& blocksTo,
                                                 const OutgoingObject& object, std::uint64_t position,
                                                 const TransferFault& fault, std::uint32_t blockSize,
                                                 SentTransfer& record);
    SentTransfer Finish(SentTransfer& record, EnumTransferOutcome outcome);
    bool Matches(const MessageEndpoint& from, std::uint32_t dataId) const;
    // Whether `dataId` is the other id that the transfer's begin named in place of its own; the
    // camera passes over the host's acknowledgements of it. m_mutex held.
    bool AnnouncedInstead(const MessageEndpoint& from, std::uint32_t dataId) const;
    void Refuse(const MessageEndpoint& from, const MessageHeader& header, std::uint32_t dataId,
                std::uint32_t errorId, const std::string& fault);
    void Log(const MessageEndpoint& endpoint, const std::string& text) const;

    SimulatorContext& m_context;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Transfer> m_transfer;
    bool m_stopping = false;
};

} // namespace Simulator
} // namespace Quon
