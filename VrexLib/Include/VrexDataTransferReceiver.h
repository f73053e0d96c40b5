#pragma once
// The receiving side of the data-transfer sub-protocol, shared by the image-transfer agent
// (channel 4) and the live-view agent (channel 5), together with everything else those agents
// read from their channels. It keeps the receiving state and the record of the current transfer,
// answers the camera's data-transfer messages, assembles each object in a buffer of the agent's
// pool (blocks are read straight into it) and queues every finished object as a package.
//
// It runs no thread and owns no channel: the agent's receive threads hand it each message whose
// common header they have read (HandleMessage), its control thread provides the buffer of an
// announced object, completes a finished one and ends one the camera leaves silent
// (ProvideBuffer, CompleteTransfer, EndSilentTransfer), and its delivery thread takes the
// packages. Tests and fuzz targets drive it the same way through a byte stream. Derived classes
// add the agent's own message class and what differs per channel.
//
// Ownership: the pool and the send queue belong to the agent and must outlive the receiver; the
// record holds one retain of its buffer, and each queued package one more.
// Locks: the state lock guards the state and the record and is taken around every test and change
// of them; block bytes are read outside it. It is taken before a derived class's own locks, the
// package queue's lock and the pool's lock.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalCharString.h"
#include "VrexAgentSendQueue.h"
#include "VrexBufferPool.h"
#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"
#include "VrexDataTransferMessages.h"
#include "VrexImageReceivePackage.h"
#include "VrexTransportPipeInterface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace Quon {
namespace Vrex {

// The current transfer.
struct DataTransferInfo {
    std::uint32_t dataId = kNoDataId;
    std::uint32_t maxSize = 0;
    std::uint32_t position = 0;      // where the next block lands
    std::uint32_t bytesReceived = 0; // the highest position reached by a block read whole
    BufferPtr buffer;
    std::uint64_t bufferSize = 0; // bytes the buffer is known to hold
    Universal::CharString name;   // as received (UTF-8)
    std::uint32_t beginSenderValue = 0xFFFFFFFFu;
    std::uint64_t beginTick = 0;
    std::uint32_t blockSenderValue = 0xFFFFFFFFu;
    std::uint64_t blockTick = 0;
    // Ticks for the transfer-time log line; the raw-data span covers the run of large blocks.
    std::uint64_t transferStartTick = 0;
    std::uint64_t rawStartTick = 0;
    std::uint64_t rawEndTick = 0;
    std::uint64_t transferEndTick = 0;
    bool rawTiming = false;
    // Changes with every reset, so that a block read that outlives its transfer is not counted.
    std::uint64_t serial = 0;
    // Blocks whose range is claimed but whose bytes are still being read.
    std::uint32_t blocksInFlight = 0;
};

class DataTransferReceiver {
public:
    enum EnumState : std::uint32_t {
        kState_Idle = 0,
        kState_Begin = 1,    // announced; waiting for a buffer
        kState_Transfer = 2, // buffer provided, begin acknowledged; blocks land
        kState_End = 3,      // complete; waiting to be handed on
        kState_Abort = 4,
    };

    enum EnumBufferResult {
        kBuffer_Provided,    // stored in the record; DataBeginAck queued
        kBuffer_Refused,     // the object cannot have a buffer; aborted with DataAbort
        kBuffer_NotWanted,   // no transfer waits for one (any more)
        kBuffer_Interrupted, // one of the wait objects was signalled first
    };

    enum EnumSilence {
        kSilence_None,  // nothing ended; look again after the time given
        kSilence_Ended, // the silent transfer was ended with DataAbort
    };

    virtual ~DataTransferReceiver() = default;
    DataTransferReceiver(const DataTransferReceiver&) = delete;
    DataTransferReceiver& operator=(const DataTransferReceiver&) = delete;

    // Handles one message whose common header has been read and checked: the Common error
    // message, the data-transfer class, the agent's own class; any other message is logged,
    // answered with CommonError and skipped. True when the channel may be read on; false when a
    // read failed or the camera sent a Common error. A message whose sizes contradict each other
    // throws ModuleError 0x650003, after which the stream position is undefined.
    bool HandleMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                       const Transport::WaitObjectList& waitObjects);

    // The control thread's steps. ProvideBuffer gets a buffer for the announced object, waiting on
    // `waitObjects` while every pool buffer is in use, and accepts the transfer with DataBeginAck
    // only when it is still the same one afterwards. CompleteTransfer queues the finished object's
    // package, acknowledges it with DataEndAck and returns to idle; false when none is finished.
    EnumBufferResult ProvideBuffer(const Transport::WaitObjectList& waitObjects);
    bool CompleteTransfer();
    // The control thread's bound on a camera that falls silent in a transfer it holds: one whose
    // DataBeginAck has been sent and whose blocks and end are awaited (not one whose
    // acknowledgement the host holds back while it waits for a buffer). Without it, a camera
    // whose end never comes (its DataEnd names another id, or takes a sub-channel the host does
    // not read) would hold the receiver in that transfer for good, refusing every later begin,
    // while it waits for the acknowledgement itself. A transfer of which nothing (no message, no
    // block) has come for `boundMs` up to `nowMs` is ended as a camera's abort ends it, and the
    // camera is told with DataAbort: its buffer goes back to the pool, the next begin is taken.
    // Not while one of its blocks is being read: the camera has fallen silent inside a message
    // then, which its reader finds itself (the stream it reads through bounds the silence) and
    // which costs the link. `nextCheckMs` is when to look again: kInfiniteTimeout while no
    // transfer is in the camera's hands or `boundMs` is kInfiniteTimeout (the next change of
    // state says when).
    EnumSilence EndSilentTransfer(std::uint64_t nowMs, std::uint32_t boundMs, std::uint32_t& nextCheckMs);
    // The control thread's bound on a camera that keeps back objects it has announced while no
    // transfer is in its hands: true when only a new link can set it going again, which the
    // caller must then bring about. `nextCheckMs` is lowered to when to look again. An agent
    // whose camera announces nothing ahead (live view) finds nothing.
    virtual bool IsCameraStuckBeforeBegin(std::uint64_t /*nowMs*/, std::uint32_t /*boundMs*/,
                                          std::uint32_t& /*nextCheckMs*/)
    {
        return false;
    }
    // Back to idle with an empty record (the agent's link reset and stop).
    void ResetTransfer();

    std::uint32_t GetState();
    // How long a begin for a new object that meets a transfer under way waits for it to end
    // before it is refused. A receiver driven from one thread (a fuzz target) sets 0: nothing
    // could end the transfer meanwhile.
    void SetBeginWaitMs(std::uint32_t waitMs) { m_beginWaitMs = waitMs; }
    // Set on every change of state, and by a derived class when what IsCameraStuckBeforeBegin
    // looks at changes; only the control thread resets it.
    Platform::EventCondition_Win& GetStateChangedEvent() { return m_stateChanged; }
    // A copy of the record (its buffer handle retains the buffer while the copy lives).
    DataTransferInfo GetTransferInfo();

    // The finished objects, oldest first; the event is set while any is queued.
    bool PopPackage(ImageReceivePackage& package);
    Platform::EventCondition_Win& GetPackageEvent() { return m_packageEvent; }
    void ClearPackages();

    // The agent's link came up (its channels are open and its send thread runs), or went down.
    virtual void OnLinkUp() = 0;
    virtual void OnLinkReset() = 0;

    const wchar_t* GetPrefix() const { return m_prefix.GetString(); }
    static const wchar_t* GetStateName(std::uint32_t state);

protected:
    // How a message for another data id than the current transfer's is answered.
    enum EnumForeignIdPolicy {
        // A DataBegin for another id is refused and the current transfer goes on; a DataAbort
        // for another id is answered with DataError.
        kForeignId_KeepsCurrentTransfer,
        // A DataBegin, DataBlock, DataSeek or DataEnd for another id also aborts the current
        // transfer; a DataAbort for another id is only logged.
        kForeignId_AbortsCurrentTransfer,
    };

    // `agentClass` is the message class of the agent's own messages; `prefix` starts every log
    // text ("Vrex ch4 ").
    DataTransferReceiver(EnumForeignIdPolicy policy, std::uint8_t agentClass, const wchar_t* prefix, BufferPool& pool,
                         AgentSendQueue& sendQueue);

    // What differs per agent. The hooks marked "locked" run under the state lock.
    virtual bool IsTransferEnabled() = 0;
    // The buffer an object of `maxSize` bytes gets.
    virtual std::uint64_t GetBufferSize(std::uint64_t maxSize) const = 0;
    // A message of the agent's own class; the same contract as HandleMessage.
    virtual bool HandleAgentMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                    const Transport::WaitObjectList& waitObjects) = 0;
    // Locked: a begin was accepted (the record holds its id, size and name).
    virtual void OnBeginAccepted(const DataTransferInfo&) {}
    // Locked: a block of `blockSize` bytes is about to be read.
    virtual void OnBlockClaimed(std::uint32_t) {}
    // Outside the lock: `count` more bytes of a block have been read into the buffer.
    virtual void OnBlockBytesRead(std::uint32_t) {}
    // Whether OnBlockStored is wanted; constant while the agent runs.
    virtual bool WantsBlocks() const { return false; }
    // Outside the lock: a whole block has been read.
    virtual void OnBlockStored(ImageChunkPackage&&) {}
    // Locked: DataEnd for the current transfer announced `endSize` bytes.
    virtual void OnEndReceived(std::uint64_t) {}
    // Locked: the finished object's package is about to be queued.
    virtual void OnTransferComplete(const ImageReceivePackage&) {}
    // Locked: the record is being reset.
    virtual void OnRecordReset() {}

    Platform::Mutex_Win& GetStateLock() { return m_stateLock; }
    // Whether a receive thread is inside a message (HandleMessage has its common header and has
    // not returned): a camera that stops there is that thread's to find.
    bool IsMessageInProgress() const { return m_messagesInProgress.load() > 0; }
    AgentSendQueue& GetSendQueue() { return m_sendQueue; }
    // Skips a message that the agent does not know, answering it with CommonError.
    bool SkipUnknownMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                            const Transport::WaitObjectList& waitObjects);
    // Reads a message of fixed size into `message` (pre-filled with defaults) and skips whatever
    // the camera sent beyond it. True when every read succeeded.
    bool ReadFixedMessage(void* message, std::uint32_t size, const CommonMessageHeader& commonHeader,
                          ChannelStreamInterface& stream, const Transport::WaitObjectList& waitObjects);

private:
    class BlockClaim;

    bool HandleDataBegin(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleDataBlock(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleDataSeek(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                        const Transport::WaitObjectList& waitObjects);
    bool HandleDataEnd(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                       const Transport::WaitObjectList& waitObjects);
    bool HandleDataAbort(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    bool HandleDataError(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);
    // Reads the text that follows a header; a text longer than the rest of the message throws
    // ModuleError 0x650003 with `context`. The rest of the message is skipped.
    bool ReadTrailingText(std::uint16_t textSize, const CommonMessageHeader& receivedHeader,
                          const wchar_t* context, const wchar_t* sizeField, std::vector<char>& text,
                          ChannelStreamInterface& stream, const Transport::WaitObjectList& waitObjects);
    // Under the state lock: the largest message the channel can carry now (a block of the transfer
    // under way, see MaxDataChannelMessageSize); a header that claims more is no message's.
    std::uint64_t MessageSizeLimit() const;
    // Reads a claimed block into its buffer range, in pieces of at most 1 MiB.
    bool ReadBlock(BlockClaim& claim, ChannelStreamInterface& stream, const Transport::WaitObjectList& waitObjects);

    // Locked helpers.
    void SetState(std::uint32_t state);
    void ResetRecord();
    // Sets the abort state and tells the camera, unless idle or aborted already.
    void AbortCurrentTransfer();
    // The answer to a message for another id while a transfer is under way (DataError with
    // 0x02000003 and DataAbort for that id).
    void RefuseForeignId(const CommonMessageHeader& commonHeader, std::uint32_t dataId, const wchar_t* what);
    void QueueDataIdMessage(std::uint8_t type, std::uint32_t dataId, const wchar_t* name);
    void QueueDataError(std::uint32_t errorId, const CommonMessageHeader& causingHeader, std::uint32_t dataId);

    const EnumForeignIdPolicy m_policy;
    const std::uint8_t m_agentClass;
    const Universal::WCharString m_prefix;
    BufferPool& m_pool;
    AgentSendQueue& m_sendQueue;

    Platform::Mutex_Win m_stateLock;
    Platform::EventCondition_Win m_stateChanged;
    std::uint32_t m_state = kState_Idle;
    // Set while no transfer is under way (idle or abort), so that a begin would be accepted; a
    // begin that met a transfer waits on it. Unlike the state-changed event it follows the state
    // itself, so any number of waiters can use it without taking the control thread's wake-up.
    Platform::EventCondition_Win m_transferEnded;
    std::uint32_t m_beginWaitMs;
    DataTransferInfo m_record;
    // When the last word of the current transfer (a message of it, or a piece of one of its
    // blocks) came from the camera; the reads of blocks store it without the state lock.
    std::atomic<std::uint64_t> m_lastHeardTick{0};
    // Set while no block of the current transfer is being read.
    Platform::EventCondition_Win m_blocksSettled;
    // The messages being handled, one at the most per receive thread.
    std::atomic<std::uint32_t> m_messagesInProgress{0};

    Platform::Mutex_Win m_packageLock;
    Platform::EventCondition_Win m_packageEvent;
    std::deque<ImageReceivePackage> m_packages;
};

} // namespace Vrex
} // namespace Quon
