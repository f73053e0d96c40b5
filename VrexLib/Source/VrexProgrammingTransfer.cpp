/*
 * Keeps the record of the one data transfer on the programming channel, a log download or a file
 * upload, under m_recordMutex. The message handlers update it, and the agent's thread reads it
 * through snapshots and waits on m_dataStateEvent. Each handler checks the transfer state
 * (disabled, receiving, sending), the data id and the data state (idle, begin, transfer, end,
 * abort). A message out of place is answered with DataError and DataAbort. A download runs
 * StartDownload, SendGetLog, AcceptLogBegin and CompleteDownload; an upload runs StartUpload,
 * MakeBlockCommand with SubmitBlock, and FinishUpload; EndTransfer or Reset returns to disabled.
 * Each clear of the record increments its serial, so that work done outside the mutex can tell
 * that the record was replaced meanwhile. The GetLog answer is kept apart, under m_answerMutex.
 */
#include "VrexProgrammingTransfer.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexCommonClassMessages.h"
#include "VrexDataTransferMessages.h"
#include "VrexMessage.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;

namespace {

const wchar_t* const kPrefix = L"Vrex ch1 ";

// The protocol does not fix every field of the programming channel's DataBegin; these are the
// choices, which the cameras we serve share:
// - the data type is a u32 at offset 24, the first half of the eight bytes behind the data id;
// - the u32 at offset 40, behind the maximum size, is the camera's to interpret: uploads always
//   carry kUploadValueAfterSize there, and what the camera sends there is not used;
// - the u32 at offset 44 is the transfer's time-out in milliseconds, 0xFFFFFFFF for none;
// - the name goes with one terminating zero byte, which the detail size counts;
// - uploads are numbered from 1 (the counter starts at 0 and each upload takes the next value).
constexpr std::uint32_t kUploadValueAfterSize = 0x1000000;

[[noreturn]] void ThrowTransferError(std::uint32_t code, const wchar_t* context)
{
    Universal::LogAndThrowModuleError(Universal::ModuleError(code, context), nullptr);
}

} // namespace

// While canSend gives false, Queue and Submit drop messages instead of queuing them.
ProgrammingTransfer::ProgrammingTransfer(SendMessageQueue& queue, std::function<bool()> canSend)
    : m_queue(queue), m_canSend(std::move(canSend))
{
}

// Names for log lines only; any other value gives "unknown".
const wchar_t* ProgrammingTransfer::GetTransferStateName(std::uint32_t state)
{
    switch (state) {
    case kTransferState_Disabled:
        return L"disabled";
    case kTransferState_Receiving:
        return L"receiving";
    case kTransferState_Sending:
        return L"sending";
    default:
        return L"unknown";
    }
}

// Names for log lines only; any other value gives "unknown".
const wchar_t* ProgrammingTransfer::GetDataStateName(std::uint32_t state)
{
    switch (state) {
    case kDataState_Idle:
        return L"idle";
    case kDataState_Begin:
        return L"begin";
    case kDataState_Transfer:
        return L"transfer";
    case kDataState_End:
        return L"end";
    case kDataState_Abort:
        return L"abort";
    default:
        return L"unknown";
    }
}

// Messages from the camera -------------------------------------------------------------------------

bool ProgrammingTransfer::HandleMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                        const Transport::WaitObjectList& waitObjects)
{
    // Every message's common header is checked before its class and type choose a handler.
    CheckCommonMessageHeader(commonHeader, kPrefix);
    switch (commonHeader.messageClass) {
    case kMessageClass_Common:
        if (commonHeader.messageType == kCommonMessage_Error)
            return ReadCommonErrorMessage(commonHeader, stream, waitObjects, kPrefix) == Transport::kTransfer_Done;
        break;
    case kMessageClass_DataTransfer:
        switch (commonHeader.messageType) {
        case kDataTransfer_Begin:
            return HandleDataBegin(commonHeader, stream, waitObjects);
        case kDataTransfer_BeginAck:
            return HandleDataBeginAck(commonHeader, stream, waitObjects);
        case kDataTransfer_Block:
            return HandleDataBlock(commonHeader, stream, waitObjects);
        case kDataTransfer_End:
            return HandleDataEnd(commonHeader, stream, waitObjects);
        case kDataTransfer_EndAck:
            return HandleDataEndAck(commonHeader, stream, waitObjects);
        case kDataTransfer_Abort:
            return HandleDataAbort(commonHeader, stream, waitObjects);
        case kDataTransfer_Seek:
            return HandleDataSeek(commonHeader, stream, waitObjects);
        case kDataTransfer_Error:
            return HandleDataError(commonHeader, stream, waitObjects);
        default:
            break;
        }
        break;
    case kMessageClass_DeviceProgramming:
        if (commonHeader.messageType == Programming::kProgramming_GetLogAck)
            return HandleGetLogAck(commonHeader, stream, waitObjects);
        break;
    default:
        break;
    }
    // Any other message is skipped. Its size limit depends on the record, so it is taken under the
    // mutex.
    std::uint64_t limit = 0;
    {
        ScopedLock lock(m_recordMutex);
        limit = MessageSizeLimit();
    }
    // The queue is offered only while messages can be sent, otherwise a null pointer.
    return SkipUnknownMessage(commonHeader, m_canSend() ? &m_queue : nullptr, stream, waitObjects, kPrefix, limit) ==
           Transport::kTransfer_Done;
}

// The caller holds m_recordMutex. During a download past idle, the announced size goes into the
// limit so that its blocks fit; otherwise 0 is passed.
std::uint64_t ProgrammingTransfer::MessageSizeLimit() const
{
    const bool receiving = m_record.transferState == kTransferState_Receiving && m_record.dataState != kDataState_Idle;
    return MaxDataChannelMessageSize(receiving ? m_record.announcedSize : 0);
}

bool ProgrammingTransfer::HandleDataBegin(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    DataBeginMessageHeader header{};
    header.senderValue = Transport::kNoTimeout;
    header.detailStringOffset = sizeof(header);
    if (ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects) !=
        Transport::kTransfer_Done)
        return false;
    std::vector<char> name;
    if (!ReadMessageText(header.detailStringSize, header.commonHeader, kPrefix, L"data begin message.",
                         L"detailStringSize", name, stream, waitObjects))
        return false;
    Universal::LogInfo(L"Vrex ch1 data begin msg (id=%u, maxSize=%llu (%llu MB))", header.dataId,
                       static_cast<unsigned long long>(header.maxSize), RoundedUpMiB(header.maxSize));

    ScopedLock lock(m_recordMutex);
    // A DataBegin when no download has been started is refused.
    if (m_record.transferState != kTransferState_Receiving) {
        Universal::LogError(L"Vrex ch1 data begin msg when receiving is not enabled.");
        Refuse(kDataError_WrongState, commonHeader, header.dataId);
        return true;
    }
    // A second DataBegin during a transfer is refused. When its id matches the running one, Refuse
    // also aborts that transfer.
    if (m_record.dataState != kDataState_Idle) {
        Universal::LogError(L"Vrex ch1 data begin msg received in the wrong state.");
        if (header.dataId == m_record.dataId)
            Universal::LogError(L"Vrex ch1 data begin msg with same data id as ongoing transfer.");
        Refuse(kDataError_WrongState, commonHeader, header.dataId);
        return true;
    }
    // Clearing increments the serial, so a block still being read for an earlier record cannot
    // move this one's position.
    ClearRecord();
    m_record.dataId = header.dataId;
    m_record.announcedSize = static_cast<std::uint32_t>(header.maxSize);
    // The programming channel's names end in a zero byte, which the size counts; the text ends
    // at the first zero either way.
    m_record.name = name.data();
    // The camera's time-out in milliseconds for the whole transfer, counted from beginTick;
    // Download turns it into its deadline.
    m_record.timeoutMs = header.senderValue;
    m_record.beginTick = Platform::GetTickMilliseconds();
    // The record keeps the id and goes to Abort, so the waiting download sees Abort instead of
    // Begin and the DataAbort names the right id.
    if (header.maxSize > 0xFFFFFFFFu) {
        Universal::LogError(L"Vrex ch1 data begin msg maximum data size is too large.");
        SetDataState(kDataState_Abort);
        QueueDataIdMessage(kDataTransfer_Abort, header.dataId, L"DataAbort");
        return true;
    }
    // Begin wakes the download, which accepts it only through AcceptLogBegin.
    SetDataState(kDataState_Begin);
    return true;
}

bool ProgrammingTransfer::HandleDataBeginAck(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                             const Transport::WaitObjectList& waitObjects)
{
    DataIdMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, kPrefix, stream, waitObjects))
        return false;

    ScopedLock lock(m_recordMutex);
    if (m_record.transferState != kTransferState_Sending) {
        Universal::LogError(L"Vrex ch1 data begin ack msg when sending is not enabled.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else if (message.dataId != m_record.dataId) {
        Universal::LogError(L"Vrex ch1 data begin ack msg received with unknown data id = %u.", message.dataId);
        Refuse(kDataError_UnknownDataId, commonHeader, message.dataId);
    } else if (m_record.dataState != kDataState_Begin) {
        Universal::LogError(L"Vrex ch1 data begin ack msg received in the wrong state.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else {
        // Begin to Transfer is what releases the upload's wait for its DataBeginAck.
        SetDataState(kDataState_Transfer);
    }
    return true;
}

bool ProgrammingTransfer::HandleDataBlock(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    DataBlockMessageHeader header{};
    header.senderValue = 0xFFFFFFFFu;
    if (ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects) !=
        Transport::kTransfer_Done)
        return false;
    // The bytes behind the message header: the block data plus any bytes that follow it.
    const std::uint32_t remaining = header.commonHeader.ReceivedMessageSize() - header.commonHeader.messageHeaderSize;
    Universal::LogInfo(L"Vrex ch1 data block msg (id=%u, size=%u)", header.dataId, header.blockSize);

    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    std::uint32_t position = 0;
    std::uint64_t serial = 0;
    {
        ScopedLock lock(m_recordMutex);
        // Even a block refused or skipped is read to its end, so its size must be one that a
        // message of the channel can have.
        CheckMessageSizeLimit(commonHeader, MessageSizeLimit(), kPrefix);
        const Record& record = m_record;
        // Summed in 64 bits so that it cannot wrap: position 0xFFFFFF00 plus a block of 0x200
        // gives 0x100000100, not 0x100.
        const std::uint64_t blockEnd = std::uint64_t{record.position} + header.blockSize;
        if (record.transferState != kTransferState_Receiving) {
            Universal::LogError(L"Vrex ch1 data block msg when receiving is not enabled.");
            Refuse(kDataError_WrongState, commonHeader, header.dataId);
        } else if (record.dataState != kDataState_Idle && header.dataId != record.dataId) {
            Universal::LogError(L"Vrex ch1 data block msg received with unknown data id = %u.", header.dataId);
            Refuse(kDataError_UnknownDataId, commonHeader, header.dataId);
        } else if (record.dataState != kDataState_Transfer && record.dataState != kDataState_Abort) {
            Universal::LogError(L"Vrex ch1 data block msg received in the wrong state.");
            Refuse(kDataError_WrongState, commonHeader, header.dataId);
        } else if (header.blockSize > remaining) {
            Universal::LogAndThrowModuleError(
                Universal::ModuleError(Universal::kErrorInvalidData, L"Vrex ch1 data block message."),
                L"blockSize (%u) is too large.", header.blockSize);
        } else if (blockEnd > record.announcedSize ||
                   (record.dataState == kDataState_Transfer &&
                    blockEnd > (record.buffer ? record.buffer->size() : 0))) {
            Universal::LogError(L"Vrex ch1 data block msg received with invalid block size=%u (pos=%u).",
                                header.blockSize, record.position);
            Refuse(kDataError_BlockBeyondMaxSize, commonHeader, header.dataId);
        } else if (record.dataState == kDataState_Transfer && header.blockSize > 0) {
            // Taken out under the mutex so the block can be read without it; the shared pointer
            // keeps the buffer alive even if the record is reset meanwhile.
            buffer = record.buffer;
            position = record.position;
            serial = record.serial;
        }
    }
    // A refused block, a block of an aborted transfer and an empty one are skipped whole.
    if (!buffer)
        return DiscardMessageBytes(remaining, stream, waitObjects) == Transport::kTransfer_Done;
    if (!ReadBlock(buffer, position, header.blockSize, serial, stream, waitObjects))
        return false;
    // Bytes behind the block within the same message are dropped.
    return DiscardMessageBytes(remaining - header.blockSize, stream, waitObjects) == Transport::kTransfer_Done;
}

bool ProgrammingTransfer::ReadBlock(const std::shared_ptr<std::vector<std::uint8_t>>& buffer, std::uint32_t position,
                                    std::uint32_t blockSize, std::uint64_t serial, ChannelStreamInterface& stream,
                                    const Transport::WaitObjectList& waitObjects)
{
    // Outside the record mutex: a camera that stalls inside a block must not hold up the waiting
    // thread, which takes the mutex to look at the record.
    if (stream.Read(buffer->data() + position, blockSize, waitObjects, nullptr, Transport::kNoTimeout) !=
        Transport::kTransfer_Done)
        return false;
    ScopedLock lock(m_recordMutex);
    // Only the same record, still in Transfer, is moved on. received keeps its maximum across
    // seeks: after 1000 bytes, a seek to 200 and a block of 100 give position 300 and received
    // 1000.
    if (m_record.serial == serial && m_record.dataState == kDataState_Transfer) {
        m_record.position = position + blockSize;
        m_record.received = std::max(m_record.received, m_record.position);
    }
    return true;
}

bool ProgrammingTransfer::HandleDataEnd(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                        const Transport::WaitObjectList& waitObjects)
{
    DataEndMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, kPrefix, stream, waitObjects))
        return false;
    Universal::LogInfo(L"Vrex ch1 data end msg (id=%u, endSize=%llu (%llu MB))", message.dataId,
                       static_cast<unsigned long long>(message.endSize), RoundedUpMiB(message.endSize));

    ScopedLock lock(m_recordMutex);
    if (m_record.transferState != kTransferState_Receiving) {
        Universal::LogError(L"Vrex ch1 data end msg when receiving is not enabled.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else if (message.dataId != m_record.dataId) {
        Universal::LogError(L"Vrex ch1 data end msg received with unknown data id = %u.", message.dataId);
        Refuse(kDataError_UnknownDataId, commonHeader, message.dataId);
    } else if (m_record.dataState != kDataState_Transfer) {
        Universal::LogError(L"Vrex ch1 data end msg received in the wrong state.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else if (message.endSize != m_record.received) {
        Universal::LogError(L"Vrex ch1 data end msg size differs from the bytes received (%u).", m_record.received);
        Refuse(kDataError_EndSizeMismatch, commonHeader, message.dataId);
    } else {
        // End releases the download's wait; CompleteDownload then answers with DataEndAck.
        SetDataState(kDataState_End);
    }
    return true;
}

bool ProgrammingTransfer::HandleDataEndAck(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                           const Transport::WaitObjectList& waitObjects)
{
    DataIdMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, kPrefix, stream, waitObjects))
        return false;
    Universal::LogInfo(L"Vrex ch1 data end ack msg (id=%u)", message.dataId);

    ScopedLock lock(m_recordMutex);
    if (m_record.transferState != kTransferState_Sending) {
        Universal::LogError(L"Vrex ch1 data end ack msg when sending is not enabled.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else if (message.dataId != m_record.dataId) {
        Universal::LogError(L"Vrex ch1 data end ack msg received with unknown data id = %u.", message.dataId);
        Refuse(kDataError_UnknownDataId, commonHeader, message.dataId);
    } else if (m_record.dataState != kDataState_End && m_record.dataState != kDataState_Abort) {
        Universal::LogError(L"Vrex ch1 data end ack msg received in the wrong state.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else {
        // Only the end of a complete upload counts as its success; an aborted one stays failed.
        m_record.endAcknowledged = m_record.dataState == kDataState_End;
        // Idle releases the upload's wait for its acknowledge.
        SetDataState(kDataState_Idle);
    }
    return true;
}

bool ProgrammingTransfer::HandleDataAbort(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    DataIdMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, kPrefix, stream, waitObjects))
        return false;

    ScopedLock lock(m_recordMutex);
    // The transfer state is not checked: an abort for the current id ends a download or upload
    // alike.
    if (message.dataId == m_record.dataId) {
        Universal::LogInfo(L"Vrex ch1 data abort msg (id=%u)", message.dataId);
        // Idle, not Abort: no abort is sent back, and any waiter sees the transfer end.
        SetDataState(kDataState_Idle);
    } else {
        Universal::LogError(L"Vrex ch1 data abort msg received with unknown data id = %u.", message.dataId);
        // Answering an abort with another abort could go back and forth for ever.
        QueueDataError(kDataError_UnknownDataId, commonHeader, message.dataId);
    }
    return true;
}

bool ProgrammingTransfer::HandleDataSeek(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                         const Transport::WaitObjectList& waitObjects)
{
    DataSeekMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, kPrefix, stream, waitObjects))
        return false;
    Universal::LogInfo(L"Vrex ch1 data seek msg (id=%u, offset=%u)", message.dataId,
                       static_cast<std::uint32_t>(message.offset));

    ScopedLock lock(m_recordMutex);
    if (message.dataId != m_record.dataId) {
        Universal::LogError(L"Vrex ch1 data seek msg received with unknown data id = %u.", message.dataId);
        Refuse(kDataError_UnknownDataId, commonHeader, message.dataId);
    } else if (m_record.dataState != kDataState_Transfer && m_record.dataState != kDataState_Abort) {
        Universal::LogError(L"Vrex ch1 data seek msg received in the wrong state.");
        Refuse(kDataError_WrongState, commonHeader, message.dataId);
    } else if (message.offset > m_record.announcedSize) {
        Universal::LogError(L"Vrex ch1 data seek msg offset is out of range.");
        Refuse(kDataError_SeekBeyondMaxSize, commonHeader, message.dataId);
    } else {
        // During Abort the position is still moved, though no block is stored.
        m_record.position = static_cast<std::uint32_t>(message.offset);
    }
    return true;
}

bool ProgrammingTransfer::HandleDataError(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    DataErrorMessageHeader header{};
    header.errorStringOffset = sizeof(header);
    if (ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects) !=
        Transport::kTransfer_Done)
        return false;
    std::vector<char> text;
    if (!ReadMessageText(header.errorStringSize, header.commonHeader, kPrefix, L"data error message.",
                         L"errorStringSize", text, stream, waitObjects))
        return false;
    Universal::LogError(L"Vrex ch1 data error: errorId = 0x%08x dataId = %u", header.errorId, header.dataId);
    Universal::LogError(L"Vrex ch1 data error: source class = %u type = 0x%02X",
                        static_cast<unsigned>(header.sourceClass), static_cast<unsigned>(header.sourceType));
    Universal::LogError(L"Vrex ch1 data error: string = \"%hs\"", text.data());

    ScopedLock lock(m_recordMutex);
    // Only a transfer under way with the same id is aborted; otherwise the error is only logged.
    if (m_record.dataState != kDataState_Idle && header.dataId == m_record.dataId)
        // The camera gave the transfer up: a download or upload waiting for it fails now rather
        // than waiting for an end that will not come.
        AbortCurrentTransfer();
    else
        Universal::LogError(L"Vrex ch1 data error msg received with unknown data id = %u.", header.dataId);
    return true;
}

bool ProgrammingTransfer::HandleGetLogAck(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    // Read into its own object before the answer mutex is taken, so a stalled read never holds it.
    auto answer = std::make_unique<Programming::GetLogAckMessage>();
    if (!ReadFixedMessage(answer.get(), sizeof(*answer), commonHeader, kPrefix, stream, waitObjects))
        return false;
    Universal::LogInfo(L"Vrex ch1 get log ack msg (id=%u, result=%u, dataId=%u)", answer->logId, answer->result,
                       answer->dataId);
    ScopedLock lock(m_answerMutex);
    // The newest answer replaces any earlier one; the event wakes the download waiting in
    // Download.
    m_answer = std::move(answer);
    m_answerEvent.Set();
    return true;
}

// The record --------------------------------------------------------------------------------------

void ProgrammingTransfer::Reset()
{
    // Returns to disabled and idle without sending anything.
    ScopedLock lock(m_recordMutex);
    ResetRecord();
}

void ProgrammingTransfer::EndTransfer()
{
    // Queues a DataAbort when a transfer is under way, then resets. If queuing throws, the record
    // is reset and the exception goes on.
    ScopedLock lock(m_recordMutex);
    try {
        AbortCurrentTransfer();
    } catch (...) {
        // The abort could not be queued (and was logged); the record is reset all the same.
        ResetRecord();
        throw;
    }
    ResetRecord();
}

ProgrammingTransfer::Snapshot ProgrammingTransfer::GetSnapshot()
{
    ScopedLock lock(m_recordMutex);
    // The copy leaves out the buffer, the name and the serial.
    Snapshot snapshot;
    snapshot.transferState = m_record.transferState;
    snapshot.dataState = m_record.dataState;
    snapshot.dataId = m_record.dataId;
    snapshot.announcedSize = m_record.announcedSize;
    snapshot.position = m_record.position;
    snapshot.received = m_record.received;
    snapshot.timeoutMs = m_record.timeoutMs;
    snapshot.beginTick = m_record.beginTick;
    snapshot.endAcknowledged = m_record.endAcknowledged;
    return snapshot;
}

// Returns Done once done holds, TimedOut at the deadline, or Interrupted when one of the caller's
// objects wakes the wait. The record's event, appended last, only makes it read the record again.
ProgrammingTransfer::EnumWaitResult ProgrammingTransfer::WaitForRecord(
    const std::function<bool(const Snapshot&)>& done, const Transport::WaitObjectList& waitObjects,
    std::uint64_t deadlineTick, Snapshot& snapshot)
{
    Transport::WaitObjectList objects(waitObjects);
    objects.push_back(&m_dataStateEvent);
    const auto callerObjects = static_cast<std::uint32_t>(waitObjects.size());
    for (;;) {
        // Reset before reading, so that a change after the read leaves the event set.
        m_dataStateEvent.Reset();
        snapshot = GetSnapshot();
        if (done(snapshot))
            return kWait_Done;
        std::uint32_t waitMs = Transport::kNoTimeout;
        // With a deadline, each wait lasts at most until it. For example, deadline 40000 and now
        // 39250 give a 750 ms wait, after which the record is read again.
        if (deadlineTick != kNoDeadline) {
            const std::uint64_t now = Platform::GetTickMilliseconds();
            if (now >= deadlineTick)
                return kWait_TimedOut;
            // Kept below kNoTimeout so that a far but finite deadline never turns into an endless
            // wait.
            waitMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(deadlineTick - now, Transport::kNoTimeout - 1));
        }
        const std::uint32_t woken =
            WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), waitMs);
        // A time-out or the record's event loops back to read the record again.
        if (woken != kWaitTimedOut && woken < callerObjects)
            return kWait_Interrupted;
    }
}

void ProgrammingTransfer::SetTransferState(std::uint32_t state)
{
    // Only a real change is logged and wakes the waiter.
    if (state == m_record.transferState)
        return;
    Universal::LogInfo(L"Vrex ch1 transfer state %ls -> %ls", GetTransferStateName(m_record.transferState),
                       GetTransferStateName(state));
    m_record.transferState = state;
    m_dataStateEvent.Set();
}

void ProgrammingTransfer::SetDataState(std::uint32_t state)
{
    // Only a real change is logged and wakes the waiter; both states share the event, since the
    // waiters' conditions look at both.
    if (state == m_record.dataState)
        return;
    Universal::LogInfo(L"Vrex ch1 data state %ls -> %ls", GetDataStateName(m_record.dataState),
                       GetDataStateName(state));
    m_record.dataState = state;
    m_dataStateEvent.Set();
}

// The caller holds m_recordMutex. Everything except the transfer state is cleared, the serial goes
// up by one and beginTick restarts, so work begun on the old record can tell that it was replaced.
void ProgrammingTransfer::ClearRecord()
{
    SetDataState(kDataState_Idle);
    const std::uint32_t transferState = m_record.transferState;
    const std::uint64_t serial = m_record.serial;
    m_record = Record();
    m_record.transferState = transferState;
    m_record.serial = serial + 1;
    m_record.beginTick = Platform::GetTickMilliseconds();
    // A waiter re-reads the record after every reset, changed states or not.
    m_dataStateEvent.Set();
}

void ProgrammingTransfer::ResetRecord()
{
    // Disabled first, so that a waiter woken by the clear sees the final state.
    SetTransferState(kTransferState_Disabled);
    ClearRecord();
}

// The caller holds m_recordMutex; this throws unless the transfer state is disabled.
void ProgrammingTransfer::CheckNoTransferActive()
{
    if (m_record.transferState != kTransferState_Disabled)
        ThrowTransferError(Universal::kErrorInvalidState, L"Another data transfer is active.");
}

void ProgrammingTransfer::AbortCurrentTransfer()
{
    // Nothing is sent when idle or already aborting, so repeated calls queue at most one
    // DataAbort.
    if (m_record.dataState == kDataState_Idle || m_record.dataState == kDataState_Abort)
        return;
    SetDataState(kDataState_Abort);
    QueueDataIdMessage(kDataTransfer_Abort, m_record.dataId, L"DataAbort");
}

void ProgrammingTransfer::Refuse(std::uint32_t errorId, const CommonMessageHeader& commonHeader, std::uint32_t dataId)
{
    // A DataError and a DataAbort for the refused id always go out, even when the id is not the
    // current one.
    QueueDataError(errorId, commonHeader, dataId);
    // One DataAbort for the id, which also ends the transfer under way when it is that one.
    if (dataId == m_record.dataId && m_record.dataState != kDataState_Idle)
        SetDataState(kDataState_Abort);
    QueueDataIdMessage(kDataTransfer_Abort, dataId, L"DataAbort");
}

// Download ----------------------------------------------------------------------------------------

void ProgrammingTransfer::StartDownload()
{
    ScopedLock lock(m_recordMutex);
    // Throws while an upload or another download is active.
    CheckNoTransferActive();
    ClearRecord();
    SetTransferState(kTransferState_Receiving);
}

void ProgrammingTransfer::SendGetLog(std::uint32_t logId)
{
    // Only queued; the record is not touched, so the record mutex is not needed.
    Programming::GetLogMessage message{};
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_DeviceProgramming, Programming::kProgramming_GetLog,
                                                     sizeof(message), sizeof(message));
    message.logId = logId;
    Queue(&message, sizeof(message), Universal::FormatString(L"GetLog (id=%u)", logId));
}

void ProgrammingTransfer::ClearGetLogAnswer()
{
    // Clears the answer and resets the event together under the answer mutex, so a later answer
    // sets both.
    ScopedLock lock(m_answerMutex);
    m_answer.reset();
    m_answerEvent.Reset();
}

// Hands over the answer once: a second call gets false until a new answer arrives.
bool ProgrammingTransfer::TakeGetLogAnswer(Programming::GetLogAckMessage& answer)
{
    ScopedLock lock(m_answerMutex);
    if (!m_answer)
        return false;
    answer = *m_answer;
    m_answer.reset();
    return true;
}

bool ProgrammingTransfer::AcceptLogBegin(std::uint32_t acknowledgedDataId)
{
    std::uint32_t size;
    std::uint64_t serial;
    {
        ScopedLock lock(m_recordMutex);
        if (m_record.dataState != kDataState_Begin)
            return false;
        if (m_record.dataId != acknowledgedDataId)
            ThrowTransferError(Universal::kErrorUnexpectedResult, L"Unexpected data id in data begin message.");
        // Logs above kLargestLog are not taken, so that the buffer stays bounded.
        if (m_record.announcedSize > kLargestLog)
            ThrowTransferError(Universal::kErrorNotSupported, L"Device log file is too large.");
        size = static_cast<std::uint32_t>(m_record.announcedSize);
        serial = m_record.serial;
    }
    // Allocated (and cleared) outside the mutex: up to 100 MiB take a while.
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    // A log of size 0 gets no buffer.
    if (size > 0)
        buffer = std::make_shared<std::vector<std::uint8_t>>(size);

    ScopedLock lock(m_recordMutex);
    // The serial shows whether a reset or a new DataBegin came while the buffer was allocated.
    // With serial 7 taken, a clear in between makes it 8 and the buffer is dropped.
    if (m_record.serial != serial || m_record.dataState != kDataState_Begin)
        return false;
    m_record.buffer = std::move(buffer);
    SetDataState(kDataState_Transfer);
    // Acknowledged only once the buffer is in place, so blocks sent after the acknowledge find it.
    QueueDataIdMessage(kDataTransfer_BeginAck, m_record.dataId, L"DataBeginAck");
    return true;
}

bool ProgrammingTransfer::CompleteDownload(ReceivedData& data)
{
    ScopedLock lock(m_recordMutex);
    if (m_record.dataState != kDataState_End)
        return false;
    QueueDataIdMessage(kDataTransfer_EndAck, m_record.dataId, L"DataEndAck");
    data.bytes = m_record.buffer;
    // received counts up to the furthest byte written, so a log ends where its blocks reached.
    data.size = m_record.received;
    ResetRecord();
    return true;
}

// Upload ------------------------------------------------------------------------------------------

std::uint32_t ProgrammingTransfer::StartUpload(std::uint32_t dataType, std::uint64_t fileSize, const char* name)
{
    const std::size_t nameLength = std::strlen(name);
    // The size field is 16 bits wide and counts the terminating zero.
    if (nameLength >= 0xFFFF)
        ThrowTransferError(Universal::kErrorInvalidParameter, L"Vrex ch1 file name is too long.");

    ScopedLock lock(m_recordMutex);
    // Throws while a download or another upload is active.
    CheckNoTransferActive();
    ClearRecord();
    SetTransferState(kTransferState_Sending);
    // Each upload takes the next id: the first is 1.
    m_record.dataId = ++m_uploadId;
    m_record.announcedSize = fileSize;
    m_record.name = name;
    m_record.beginTick = Platform::GetTickMilliseconds();
    // Begin is set before DataBegin is queued, so the DataBeginAck it prompts finds the record
    // ready.
    SetDataState(kDataState_Begin);

    DataBeginMessageHeader fields{};
    fields.dataId = m_record.dataId;
    fields.dataType = dataType;
    fields.maxSize = fileSize;
    fields.reserved3 = kUploadValueAfterSize;
    fields.senderValue = Transport::kNoTimeout;
    const std::vector<std::uint8_t> message =
        BuildDataBegin(fields, name, static_cast<std::uint16_t>(nameLength + 1));
    Queue(message.data(), message.size(), Universal::FormatString(L"DataBegin (id=%u)", m_record.dataId));
    return m_record.dataId;
}

std::unique_ptr<SendMessageCommand> ProgrammingTransfer::MakeBlockCommand(std::uint32_t blockSize)
{
    std::uint32_t dataId;
    {
        ScopedLock lock(m_recordMutex);
        dataId = m_record.dataId;
    }
    const DataBlockMessageHeader header = MakeDataBlockHeader(dataId, blockSize);
    auto command = std::make_unique<SendMessageCommand>();
    command->message.resize(sizeof(header) + std::size_t{blockSize});
    std::memcpy(command->message.data(), &header, sizeof(header));
    command->description =
        Universal::FormatString(L"DataBlock (id=%u, size=%u)", dataId, blockSize).GetString();
    return command;
}

bool ProgrammingTransfer::SubmitBlock(std::unique_ptr<SendMessageCommand> command)
{
    ScopedLock lock(m_recordMutex);
    // The state is checked and the block queued under the same mutex that an abort takes. A block
    // therefore never goes behind that transfer's DataAbort or DataEnd.
    if (m_record.transferState != kTransferState_Sending || m_record.dataState != kDataState_Transfer)
        return false;
    Submit(std::move(command));
    return true;
}

bool ProgrammingTransfer::FinishUpload(std::uint64_t totalSize)
{
    ScopedLock lock(m_recordMutex);
    if (m_record.transferState != kTransferState_Sending || m_record.dataState != kDataState_Transfer)
        return false;
    // End is set before DataEnd is queued, so a DataEndAck that comes back finds the record in
    // End.
    SetDataState(kDataState_End);
    const DataEndMessage message = MakeDataEndMessage(m_record.dataId, totalSize);
    Queue(&message, sizeof(message), Universal::FormatString(L"DataEnd (id=%u)", m_record.dataId));
    return true;
}

// Sending -----------------------------------------------------------------------------------------

void ProgrammingTransfer::QueueDataIdMessage(std::uint8_t messageType, std::uint32_t dataId, const wchar_t* name)
{
    const DataIdMessage message = MakeDataIdMessage(messageType, dataId);
    Queue(&message, sizeof(message), Universal::FormatString(L"%ls (id=%u)", name, dataId));
}

void ProgrammingTransfer::QueueDataError(std::uint32_t errorId, const CommonMessageHeader& causingHeader,
                                         std::uint32_t dataId)
{
    const DataErrorMessageHeader message = MakeDataErrorMessage(errorId, causingHeader, dataId);
    Queue(&message, sizeof(message), DescribeDataError(errorId));
}

void ProgrammingTransfer::Queue(const void* message, std::size_t size, const Universal::FormatString& description)
{
    // Nothing is queued while the send thread is not running; the message is dropped without an
    // error.
    if (!m_canSend())
        return;
    std::unique_ptr<SendMessageCommand> command;
    try {
        command = std::make_unique<SendMessageCommand>();
        const auto* bytes = static_cast<const std::uint8_t*>(message);
        command->message.assign(bytes, bytes + size);
    } catch (const std::exception& exception) {
        // A failed allocation or copy becomes an internal error before anything is queued.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
    command->description = description.GetString();
    m_queue.SubmitCommand(std::move(command));
}

void ProgrammingTransfer::Submit(std::unique_ptr<SendMessageCommand> command)
{
    // Dropped, like Queue's messages, while the send thread is not running.
    if (m_canSend())
        m_queue.SubmitCommand(std::move(command));
}

} // namespace Vrex
} // namespace Quon
