#pragma once
// The programming channel 1.0 without its threads: the transfer record with its transfer state
// (disabled, receiving a log, sending a file) and data state (idle, begin, transfer, end, abort),
// the handling of every message the camera sends on the channel (the data-transfer messages of
// both directions, the GetLog acknowledgement, Common errors and messages of unknown class), and
// the steps of a download or an upload that change the record. One transfer at a time.
//
// The agent's receive thread hands it each message whose common header it has read; the thread
// that downloads or uploads calls the steps and waits on the data-state event in between. Tests
// and fuzz targets drive it the same way through a byte stream.
//
// Ownership: the send queue belongs to the agent and outlives this object; messages go into it only
// while `canSend` says the agent's send thread runs, and are dropped otherwise. The record owns the
// receive buffer of a download; a block being read holds its own reference to it, so that a reset
// during the read never frees the bytes under the reader, and a block whose transfer was reset
// meanwhile is not counted.
// Locks: the record mutex guards the record and is taken around every test and change of it, never
// while a channel read waits; it is taken before the send queue's mutex. The answer slot of the
// GetLog acknowledgement has its own mutex, taken alone.

#include "QuonPlatformBaseWaitObject.h"
#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalFormatString.h"
#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"
#include "VrexProgrammingMessages.h"
#include "VrexSendMessageCommand.h"
#include "VrexSendMessageQueue.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Quon {
namespace Vrex {

class ProgrammingTransfer {
public:
    enum EnumTransferState : std::uint32_t {
        kTransferState_Disabled = 0,
        kTransferState_Receiving = 1,
        kTransferState_Sending = 2,
    };
    enum EnumDataState : std::uint32_t {
        kDataState_Idle = 0,
        kDataState_Begin = 1,    // announced; waiting to be accepted
        kDataState_Transfer = 2, // accepted; blocks flow
        kDataState_End = 3,      // complete; waiting for the end to be acknowledged
        kDataState_Abort = 4,
    };
    enum EnumWaitResult {
        kWait_Done,
        kWait_TimedOut,
        kWait_Interrupted, // one of the caller's wait objects was signalled first
    };

    // The record's values, as the waiting thread sees them.
    struct Snapshot {
        std::uint32_t transferState = kTransferState_Disabled;
        std::uint32_t dataState = kDataState_Idle;
        std::uint32_t dataId = 0;
        std::uint64_t announcedSize = 0;
        std::uint32_t position = 0;
        std::uint32_t received = 0; // the highest position that a block read whole reached
        std::uint32_t timeoutMs = Transport::kNoTimeout;
        std::uint64_t beginTick = 0;
        bool endAcknowledged = false; // the camera acknowledged the end of an upload
    };

    // A downloaded log: `size` bytes at the start of `bytes` (null for an empty log).
    struct ReceivedData {
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::uint32_t size = 0;
    };

    // The largest log a download accepts.
    static constexpr std::uint32_t kLargestLog = 0x6400000;
    // Only when waits have no deadline.
    static constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};

    ProgrammingTransfer(SendMessageQueue& queue, std::function<bool()> canSend);
    ProgrammingTransfer(const ProgrammingTransfer&) = delete;
    ProgrammingTransfer& operator=(const ProgrammingTransfer&) = delete;

    // The receive thread: handles one message whose common header was read. True when the channel
    // may be read on; false when a read failed. Sizes that contradict each other throw ModuleError
    // 0x650003, after which the stream stands somewhere inside the message.
    bool HandleMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                       const Transport::WaitObjectList& waitObjects);

    // Back to disabled and idle with an empty record (every close of the connection).
    void Reset();
    // Aborts a transfer still under way (DataAbort to the camera), then Reset: the end of every
    // download and upload.
    void EndTransfer();

    Snapshot GetSnapshot();
    // Set at every change of the data state and at every reset.
    Platform::EventCondition_Win& GetDataStateEvent() { return m_dataStateEvent; }
    // Waits until `done` holds for the record, until the tick `deadlineTick` at the latest (or
    // without limit), or until one of `waitObjects` (null entries allowed) is signalled; `snapshot`
    // is the record as last seen. Only one thread waits at a time.
    EnumWaitResult WaitForRecord(const std::function<bool(const Snapshot&)>& done,
                                 const Transport::WaitObjectList& waitObjects, std::uint64_t deadlineTick,
                                 Snapshot& snapshot);

    // Download steps. StartDownload claims the record for receiving; ModuleError 0x650066 while
    // another transfer is active.
    void StartDownload();
    void SendGetLog(std::uint32_t logId);
    // The answer slot: the camera's last GetLog acknowledgement.
    void ClearGetLogAnswer();
    bool TakeGetLogAnswer(Programming::GetLogAckMessage& answer);
    Platform::EventCondition_Win& GetAnswerEvent() { return m_answerEvent; }
    // The camera has begun the log's transfer: it must carry the acknowledged data id (else
    // ModuleError 0x6500CC) and announce at most kLargestLog bytes (else 0x650067). Allocates the
    // buffer, moves to transfer and acknowledges the begin; false when the transfer ended meanwhile.
    bool AcceptLogBegin(std::uint32_t acknowledgedDataId);
    // The log is complete: acknowledges its end, takes its bytes and resets the record. False (and
    // nothing done) when the data state is not end.
    bool CompleteDownload(ReceivedData& data);

    // Upload steps. StartUpload claims the record for sending (ModuleError 0x650066 while another
    // transfer is active), takes the next data id (the first is 1) and announces the file with
    // DataBegin; the name is sent with one terminating zero byte, which its size counts.
    std::uint32_t StartUpload(std::uint32_t dataType, std::uint64_t fileSize, const char* name);
    // A DataBlock of `blockSize` bytes for the current upload; the caller fills the bytes behind
    // the 36-byte header.
    std::unique_ptr<SendMessageCommand> MakeBlockCommand(std::uint32_t blockSize);
    // Queues the block while the upload is in the transfer state; false otherwise.
    bool SubmitBlock(std::unique_ptr<SendMessageCommand> command);
    // Moves from transfer to end and announces the total size with DataEnd; false (nothing sent)
    // when the upload is no longer in transfer.
    bool FinishUpload(std::uint64_t totalSize);

    static const wchar_t* GetTransferStateName(std::uint32_t state);
    static const wchar_t* GetDataStateName(std::uint32_t state);

private:
    struct Record {
        std::uint32_t transferState = kTransferState_Disabled;
        std::uint32_t dataState = kDataState_Idle;
        std::uint32_t dataId = 0xFFFFFFFFu;
        std::uint64_t announcedSize = 0;
        std::uint32_t position = 0;
        std::uint32_t received = 0;
        Universal::CharString name;
        std::uint32_t timeoutMs = Transport::kNoTimeout;
        std::uint64_t beginTick = 0;
        bool endAcknowledged = false;
        std::shared_ptr<std::vector<std::uint8_t>> buffer;
        // Changes with every reset, so that a block read that outlives its transfer is not counted.
        std::uint64_t serial = 0;
    };

    bool HandleDataBegin(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleDataBeginAck(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                            const Transport::WaitObjectList& waitObjects);
    bool HandleDataBlock(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleDataEnd(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                       const Transport::WaitObjectList& waitObjects);
    bool HandleDataEndAck(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                          const Transport::WaitObjectList& waitObjects);
    bool HandleDataAbort(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleDataSeek(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                        const Transport::WaitObjectList& waitObjects);
    bool HandleDataError(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleGetLogAck(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    // Reads a block's bytes into the buffer range claimed for it and counts them when its transfer
    // is still the same; false when the read failed.
    bool ReadBlock(const std::shared_ptr<std::vector<std::uint8_t>>& buffer, std::uint32_t position,
                   std::uint32_t blockSize, std::uint64_t serial, ChannelStreamInterface& stream,
                   const Transport::WaitObjectList& waitObjects);

    // With the record mutex held.
    // The largest message the channel can carry now: only a log the camera sends comes in blocks
    // of its own (see MaxDataChannelMessageSize).
    std::uint64_t MessageSizeLimit() const;
    void SetTransferState(std::uint32_t state);
    void SetDataState(std::uint32_t state);
    // Empties the record but for the transfer state.
    void ClearRecord();
    void ResetRecord();
    // Throws ModuleError 0x650066 unless the record is free.
    void CheckNoTransferActive();
    // Aborts the current transfer unless it is idle or aborted already.
    void AbortCurrentTransfer();
    // Answers a refused message: DataError `errorId` and DataAbort for its data id; when that is
    // the id of the transfer under way, the transfer is aborted with it.
    void Refuse(std::uint32_t errorId, const CommonMessageHeader& commonHeader, std::uint32_t dataId);

    void QueueDataIdMessage(std::uint8_t messageType, std::uint32_t dataId, const wchar_t* name);
    void QueueDataError(std::uint32_t errorId, const CommonMessageHeader& causingHeader, std::uint32_t dataId);
    // Queues a copy of `size` bytes while the send thread runs.
    void Queue(const void* message, std::size_t size, const Universal::FormatString& description);
    void Submit(std::unique_ptr<SendMessageCommand> command);

    SendMessageQueue& m_queue;
    const std::function<bool()> m_canSend;

    Platform::Mutex_Win m_recordMutex;
    Platform::EventCondition_Win m_dataStateEvent;
    Record m_record;
    // The id of the last upload.
    std::uint32_t m_uploadId = 0;

    Platform::Mutex_Win m_answerMutex;
    Platform::EventCondition_Win m_answerEvent;
    std::unique_ptr<Programming::GetLogAckMessage> m_answer;
};

} // namespace Vrex
} // namespace Quon
