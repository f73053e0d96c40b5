/*
 * Receives one data object at a time from a camera as a state machine: idle, then begin on
 * DataBegin, transfer once ProvideBuffer has a pool buffer and has sent the begin acknowledgement,
 * end when DataEnd matches the bytes received, and back to idle when CompleteTransfer queues the
 * finished package for PopPackage. Messages arrive through HandleMessage from two sub-channel
 * threads; all transfer state lives in m_record and m_state under m_stateLock, while block
 * payloads are read with the lock released, through a BlockClaim that reserves the range and keeps
 * the buffer alive. Events tie the threads together: m_transferEnded lets a new begin wait for the
 * old object, m_blocksSettled lets DataEnd wait for blocks still being read, and m_packageEvent
 * marks queued packages. Errors and aborts are answered through the agent's send queue, and
 * EndSilentTransfer aborts a transfer that has gone quiet.
 */
#include "VrexDataTransferReceiver.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexCommonClassMessages.h"
#include "VrexDataTransferMessages.h"
#include "VrexMessage.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <utility>

namespace Quon {
namespace Vrex {

namespace {

// Blocks are read into the buffer in pieces of at most this many bytes.
const std::uint32_t kBlockReadPiece = 0x100000;
// Blocks from this size on count as raw image data in the transfer-time log line.
const std::uint32_t kRawDataBlockSize = 0x20000;
// How long a begin for a new object waits for the transfer under way to end. The two sub-channels
// are read by two threads and nothing orders their messages, so a camera that ends one object on
// one sub-channel and at once begins the next on the other can have the begin handled first; the
// end is then already on its way and is handled within microseconds, or tens of milliseconds on
// a loaded or instrumented host. The bound leaves an order of magnitude above that, yet refuses a
// begin that really conflicts with a transfer well within a second, long before a camera gives up
// waiting for its begin to be acknowledged.
const std::uint32_t kBeginWaitMs = 300;

// Ticks are milliseconds; from 1500 to 2750 gives 1.25 seconds, and a reversed pair gives 0
// instead of a wrapped huge value.
double Seconds(std::uint64_t fromTick, std::uint64_t toTick)
{
    return toTick >= fromTick ? static_cast<double>(toTick - fromTick) / 1000.0 : 0.0;
}

// Counts one message as being handled for as long as it lives.
class MessageInProgress {
public:
    // Being a scoped object, the count also drops when a handler returns early or throws.
    explicit MessageInProgress(std::atomic<std::uint32_t>& count) : m_count(count) { ++m_count; }
    ~MessageInProgress() { --m_count; }
    MessageInProgress(const MessageInProgress&) = delete;
    MessageInProgress& operator=(const MessageInProgress&) = delete;

private:
    std::atomic<std::uint32_t>& m_count;
};

} // namespace

// The range of the buffer that one block fills, claimed under the state lock before the block
// is read: it keeps a retain of the buffer, so that an abort during the read cannot free it, and
// it counts as a block in flight, which DataEnd waits for, until it is settled.
class DataTransferReceiver::BlockClaim {
public:
    // The receiver must outlive the claim, since both Claim and Settle reach into its record.
    explicit BlockClaim(DataTransferReceiver& receiver) : m_receiver(receiver) {}
    // A claim left by an early return or an exception is still settled, releasing its in-flight
    // count without counting any bytes.
    ~BlockClaim() { Settle(false); }
    BlockClaim(const BlockClaim&) = delete;
    BlockClaim& operator=(const BlockClaim&) = delete;

    // Locked: takes the next `blockSize` bytes of the current transfer.
    void Claim(std::uint32_t blockSize, bool withName)
    {
        DataTransferInfo& record = m_receiver.m_record;
        // The chunk copies the record's buffer handle, which is the retain that keeps the buffer
        // alive if the transfer is reset during the read.
        m_chunk.dataId = record.dataId;
        m_chunk.position = record.position;
        m_chunk.size = blockSize;
        m_chunk.maxSize = record.maxSize;
        m_chunk.buffer = record.buffer;
        if (withName)
            m_chunk.name = record.name;
        m_serial = record.serial;
        // Advancing the position here lets the next block be checked and claimed while this one is
        // still being read; from position 0 a 0x40000-byte block moves it to 0x40000.
        record.position += blockSize;
        // The first block in flight resets m_blocksSettled, so DataEnd waits until the count is
        // back to zero.
        if (record.blocksInFlight++ == 0)
            m_receiver.m_blocksSettled.Reset();
        m_claimed = true;
    }

    // Ends the claim; a block read whole counts towards the bytes received, when its transfer is
    // still under way.
    void Settle(bool readWhole)
    {
        // Settling twice is harmless: the destructor's call after Settle(true) returns here.
        if (!m_claimed)
            return;
        m_claimed = false;
        Platform::ScopedLock lock(m_receiver.m_stateLock);
        DataTransferInfo& record = m_receiver.m_record;
        // ResetRecord bumps the serial and already zeroed the in-flight count, so a claim from a
        // reset transfer must not touch the new record.
        if (record.serial != m_serial)
            return;
        if (readWhole && m_receiver.m_state == kState_Transfer) {
            // The received mark is the highest byte end seen, not a sum: after a seek back to 50,
            // a 50-byte block rewritten over 0..100 leaves it at 100.
            record.bytesReceived = std::max(record.bytesReceived, m_chunk.position + m_chunk.size);
            // Raw timing stops at the first short block; until then each large block moves the raw
            // end to the tick of its last read.
            if (record.rawTiming) {
                if (m_chunk.size < kRawDataBlockSize)
                    record.rawTiming = false;
                else
                    record.rawEndTick = m_readTick;
            }
        }
        if (--record.blocksInFlight == 0)
            m_receiver.m_blocksSettled.Set();
    }

    ImageChunkPackage& Chunk() { return m_chunk; }
    void SetReadTick(std::uint64_t tick) { m_readTick = tick; }

private:
    DataTransferReceiver& m_receiver;
    ImageChunkPackage m_chunk;
    std::uint64_t m_serial = 0;
    std::uint64_t m_readTick = 0;
    bool m_claimed = false;
};

DataTransferReceiver::DataTransferReceiver(EnumForeignIdPolicy policy, std::uint8_t agentClass, const wchar_t* prefix,
                                           BufferPool& pool, AgentSendQueue& sendQueue)
    : m_policy(policy), m_agentClass(agentClass), m_prefix(prefix), m_pool(pool), m_sendQueue(sendQueue),
      m_beginWaitMs(kBeginWaitMs)
{
    // Both events start signalled: no transfer is running and no block is in flight.
    m_transferEnded.Set();
    m_blocksSettled.Set();
}

const wchar_t* DataTransferReceiver::GetStateName(std::uint32_t state)
{
    switch (state) {
    case kState_Idle:
        return L"idle";
    case kState_Begin:
        return L"begin";
    case kState_Transfer:
        return L"transfer";
    case kState_End:
        return L"end";
    case kState_Abort:
        return L"abort";
    default:
        return L"unknown";
    }
}

// Returns false when a message could not be read through or reception must stop; true when the
// stream is ready for the next message.
bool DataTransferReceiver::HandleMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                         const Transport::WaitObjectList& waitObjects)
{
    const MessageInProgress inProgress(m_messagesInProgress);
    CheckCommonMessageHeader(commonHeader, GetPrefix());
    if (commonHeader.messageClass == kMessageClass_Common && commonHeader.messageType == kCommonMessage_Error) {
        // The camera's error ends reception: the agent resets its link.
        ReadCommonErrorMessage(commonHeader, stream, waitObjects, GetPrefix());
        return false;
    }
    if (commonHeader.messageClass == kMessageClass_DataTransfer) {
        switch (commonHeader.messageType) {
        case kDataTransfer_Begin:
            return HandleDataBegin(commonHeader, stream, waitObjects);
        case kDataTransfer_Block:
            return HandleDataBlock(commonHeader, stream, waitObjects);
        case kDataTransfer_Seek:
            return HandleDataSeek(commonHeader, stream, waitObjects);
        case kDataTransfer_End:
            return HandleDataEnd(commonHeader, stream, waitObjects);
        case kDataTransfer_Abort:
            return HandleDataAbort(commonHeader, stream, waitObjects);
        case kDataTransfer_Error:
            return HandleDataError(commonHeader, stream, waitObjects);
        default:
            return SkipUnknownMessage(commonHeader, stream, waitObjects);
        }
    }
    if (commonHeader.messageClass == m_agentClass)
        return HandleAgentMessage(commonHeader, stream, waitObjects);
    return SkipUnknownMessage(commonHeader, stream, waitObjects);
}

bool DataTransferReceiver::SkipUnknownMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                              const Transport::WaitObjectList& waitObjects)
{
    std::uint64_t limit = 0;
    {
        Platform::ScopedLock lock(m_stateLock);
        // The limit depends on the state and the announced maxSize, so it is read under the lock.
        limit = MessageSizeLimit();
    }
    return Vrex::SkipUnknownMessage(commonHeader, m_sendQueue.GetIfOpen(), stream, waitObjects, GetPrefix(), limit) ==
           Transport::kTransfer_Done;
}

std::uint64_t DataTransferReceiver::MessageSizeLimit() const
{
    // While any transfer is known the limit grows with its maxSize; when idle only the
    // control-message limit applies.
    return MaxDataChannelMessageSize(m_state != kState_Idle ? m_record.maxSize : 0);
}

bool DataTransferReceiver::ReadFixedMessage(void* message, std::uint32_t size, const CommonMessageHeader& commonHeader,
                                            ChannelStreamInterface& stream,
                                            const Transport::WaitObjectList& waitObjects)
{
    return Vrex::ReadFixedMessage(message, size, commonHeader, GetPrefix(), stream, waitObjects);
}

bool DataTransferReceiver::ReadTrailingText(std::uint16_t textSize, const CommonMessageHeader& receivedHeader,
                                            const wchar_t* context, const wchar_t* sizeField,
                                            std::vector<char>& text, ChannelStreamInterface& stream,
                                            const Transport::WaitObjectList& waitObjects)
{
    return ReadMessageText(textSize, receivedHeader, GetPrefix(), context, sizeField, text, stream, waitObjects);
}

bool DataTransferReceiver::HandleDataBegin(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                           const Transport::WaitObjectList& waitObjects)
{
    DataBeginMessageHeader header{};
    header.senderValue = 0xFFFFFFFFu;
    header.detailStringOffset = sizeof(header);
    if (ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects) !=
        Transport::kTransfer_Done)
        return false;
    std::vector<char> name;
    // The detail text is the object's name and is read, with any trailing bytes, before the state
    // is examined, so the stream stays aligned whatever the outcome.
    if (!ReadTrailingText(header.detailStringSize, header.commonHeader, L"data begin message.", L"detailStringSize",
                          name, stream, waitObjects))
        return false;
    Universal::LogInfo(L"%lsdata begin msg (id=%u, maxSize=%llu (%llu MB))", GetPrefix(), header.dataId,
                       static_cast<unsigned long long>(header.maxSize), RoundedUpMiB(header.maxSize));

    // Woken by the end of the transfer under way, or by the agent's stop or link reset.
    Transport::WaitObjectList endedOrStopped(waitObjects);
    endedOrStopped.push_back(&m_transferEnded);
    const auto ended = static_cast<std::uint32_t>(endedOrStopped.size() - 1);
    const std::uint64_t deadline = Platform::GetTickMilliseconds() + m_beginWaitMs;
    Platform::ScopedLock lock(m_stateLock);
    for (;;) {
        const std::uint64_t now = Platform::GetTickMilliseconds();
        // Waiting stops when nothing blocks the begin, when the ids match (a conflict handled
        // below), or at the deadline, after which a remaining transfer counts as a real conflict.
        if (m_state == kState_Idle || m_state == kState_Abort || header.dataId == m_record.dataId || now >= deadline)
            break;
        // The end of the transfer under way may still be on the other sub-channel.
        m_stateLock.Unlock();
        const std::uint32_t woken = WaitForFirst(endedOrStopped.data(), static_cast<std::uint32_t>(endedOrStopped.size()),
                                                 static_cast<std::uint32_t>(deadline - now));
        m_stateLock.Lock(Platform::kInfiniteTimeout);
        // Any index other than the end event or the timeout is one of the caller's stop objects.
        if (woken != ended && woken != kWaitTimedOut)
            return false;
    }
    // A pending abort is dropped by a new begin, and the record is reset before the new one is
    // filled in.
    if (m_state == kState_Abort) {
        Universal::LogWarning(L"%lsdata begin msg received in abort state. Canceling abort state.", GetPrefix());
        SetState(kState_Idle);
        ResetRecord();
    } else if (m_state != kState_Idle) {
        Universal::LogError(L"%lsdata begin msg received in the wrong state.", GetPrefix());
        QueueDataError(kDataError_WrongState, commonHeader, header.dataId);
        // For a different id the new object is refused with an abort and the policy decides
        // whether the current one is aborted too; a repeated begin with the current id always
        // aborts the current transfer.
        if (header.dataId != m_record.dataId) {
            QueueDataIdMessage(kDataTransfer_Abort, header.dataId, L"DataAbort");
            if (m_policy == kForeignId_AbortsCurrentTransfer)
                AbortCurrentTransfer();
        } else {
            if (m_policy == kForeignId_KeepsCurrentTransfer)
                Universal::LogError(L"%lsdata begin msg with same data id as ongoing transfer.", GetPrefix());
            AbortCurrentTransfer();
        }
        return true;
    }

    m_record.dataId = header.dataId;
    // The value is truncated before the 32-bit check below; the record still gets the id and name
    // so the following abort and log refer to the right object.
    m_record.maxSize = static_cast<std::uint32_t>(header.maxSize);
    m_record.name = name.data();
    m_record.beginSenderValue = header.senderValue;
    m_record.beginTick = Platform::GetTickMilliseconds();
    if (header.maxSize > 0xFFFFFFFFu) {
        Universal::LogError(L"%lsdata begin msg maximum image size is too large.", GetPrefix());
        SetState(kState_Abort);
        QueueDataIdMessage(kDataTransfer_Abort, header.dataId, L"DataAbort");
        return true;
    }
    if (!IsTransferEnabled()) {
        Universal::LogWarning(L"%lsdata begin msg received when transfer disabled. Aborting transfer.", GetPrefix());
        SetState(kState_Abort);
        QueueDataIdMessage(kDataTransfer_Abort, header.dataId, L"DataAbort");
        return true;
    }
    // The state only reaches begin here; ProvideBuffer later obtains the buffer and moves it to
    // transfer.
    OnBeginAccepted(m_record);
    SetState(kState_Begin);
    return true;
}

bool DataTransferReceiver::HandleDataBlock(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                           const Transport::WaitObjectList& waitObjects)
{
    DataBlockMessageHeader header{};
    header.senderValue = 0xFFFFFFFFu;
    if (ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects) !=
        Transport::kTransfer_Done)
        return false;
    // Payload bytes after the header, used both to bound blockSize and to drain what follows the
    // block.
    const std::uint32_t remaining = header.commonHeader.ReceivedMessageSize() - header.commonHeader.messageHeaderSize;

    // Declared before the lock so it is destroyed after the lock is released, since Settle takes
    // m_stateLock itself.
    BlockClaim claim(*this);
    {
        Platform::ScopedLock lock(m_stateLock);
        // Even a block refused or skipped is read to its end, so its size must be one that a
        // message of the channel can have.
        CheckMessageSizeLimit(commonHeader, MessageSizeLimit(), GetPrefix());
        bool skip = true;
        // In the abort state a block of the current id passes these checks but is not claimed, so
        // it is drained as a skip.
        if (m_state != kState_Idle && header.dataId != m_record.dataId) {
            RefuseForeignId(commonHeader, header.dataId, L"block");
        } else if (m_state != kState_Transfer && m_state != kState_Abort) {
            Universal::LogError(L"%lsdata block msg received in the wrong state.", GetPrefix());
            QueueDataError(kDataError_WrongState, commonHeader, header.dataId);
            AbortCurrentTransfer();
        } else if (header.blockSize > remaining) {
            const Universal::FormatString context(L"%lsdata block message.", GetPrefix());
            Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, context.GetString()),
                                              L"blockSize (%u) is too large.", header.blockSize);
        } else if (std::uint64_t{m_record.position} + header.blockSize > m_record.maxSize ||
                   (m_state == kState_Transfer &&
                    std::uint64_t{m_record.position} + header.blockSize > m_record.bufferSize)) {
            Universal::LogError(L"%lsdata block msg received with invalid block size=%u (pos=%u).", GetPrefix(),
                                header.blockSize, m_record.position);
            QueueDataError(kDataError_BlockBeyondMaxSize, commonHeader, header.dataId);
            AbortCurrentTransfer();
        } else if (m_state == kState_Transfer) {
            // Raw timing starts with the first block of at least kRawDataBlockSize bytes and is
            // never restarted for the same record.
            if (header.blockSize >= kRawDataBlockSize && m_record.rawStartTick == 0) {
                m_record.rawStartTick = Platform::GetTickMilliseconds();
                m_record.rawTiming = true;
            }
            m_record.blockSenderValue = header.senderValue;
            m_record.blockTick = Platform::GetTickMilliseconds();
            m_lastHeardTick.store(m_record.blockTick, std::memory_order_relaxed);
            OnBlockClaimed(header.blockSize);
            // Only when blocks are wanted is the name copied into the chunk.
            claim.Claim(header.blockSize, WantsBlocks());
            skip = false;
        }
        if (skip)
            return DiscardMessageBytes(remaining, stream, waitObjects) == Transport::kTransfer_Done;
    }

    // The payload is read without the lock; the claim keeps the range reserved and the buffer
    // retained meanwhile.
    if (!ReadBlock(claim, stream, waitObjects))
        return false;
    const std::uint32_t blockSize = claim.Chunk().size;
    if (WantsBlocks())
        OnBlockStored(ImageChunkPackage(claim.Chunk()));
    // Settled before the drain below so the bytes count as received as soon as they are in the
    // buffer.
    claim.Settle(true);
    // Cannot wrap, since blockSize <= remaining was checked under the lock.
    return DiscardMessageBytes(remaining - blockSize, stream, waitObjects) == Transport::kTransfer_Done;
}

bool DataTransferReceiver::ReadBlock(BlockClaim& claim, ChannelStreamInterface& stream,
                                     const Transport::WaitObjectList& waitObjects)
{
    const ImageChunkPackage& chunk = claim.Chunk();
    // The range was checked against the buffer size when the block was claimed.
    unsigned char* destination = chunk.buffer.GetData() + chunk.position;
    std::uint32_t left = chunk.size;
    while (left > 0) {
        // A 2.5 MiB block is read as 1 MiB, 1 MiB and 0.5 MiB.
        const std::uint32_t piece = std::min(left, kBlockReadPiece);
        std::uint32_t bytesRead = 0;
        const auto status =
            static_cast<std::uint32_t>(stream.Read(destination, piece, waitObjects, &bytesRead, Transport::kNoTimeout));
        // Bytes are reported even from a read that then fails.
        if (bytesRead > 0)
            OnBlockBytesRead(bytesRead);
        if (status != Transport::kTransfer_Done)
            return false;
        // The transfer's silence counts from the block's last bytes.
        const std::uint64_t tick = Platform::GetTickMilliseconds();
        m_lastHeardTick.store(tick, std::memory_order_relaxed);
        claim.SetReadTick(tick);
        destination += piece;
        left -= piece;
    }
    return true;
}

bool DataTransferReceiver::HandleDataSeek(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    DataSeekMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    Universal::LogInfo(L"%lsdata seek msg (id=%u, offset=%u)", GetPrefix(), message.dataId,
                       static_cast<std::uint32_t>(message.offset));

    Platform::ScopedLock lock(m_stateLock);
    if (m_state != kState_Idle && message.dataId != m_record.dataId) {
        RefuseForeignId(commonHeader, message.dataId, L"seek");
    } else if (m_state == kState_Transfer || m_state == kState_Abort) {
        // An offset equal to maxSize is allowed; it leaves room for no further bytes.
        if (message.offset <= m_record.maxSize) {
            // Only the write position moves; the received mark keeps its highest value, and the
            // next block is checked against maxSize and buffer size as usual.
            m_record.position = static_cast<std::uint32_t>(message.offset);
            m_lastHeardTick.store(Platform::GetTickMilliseconds(), std::memory_order_relaxed);
        } else {
            Universal::LogError(L"%lsdata seek msg offset is out of range.", GetPrefix());
            QueueDataError(kDataError_SeekBeyondMaxSize, commonHeader, message.dataId);
            AbortCurrentTransfer();
        }
    } else {
        Universal::LogError(L"%lsdata seek msg received in the wrong state.", GetPrefix());
        QueueDataError(kDataError_WrongState, commonHeader, message.dataId);
        AbortCurrentTransfer();
    }
    return true;
}

bool DataTransferReceiver::HandleDataEnd(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                         const Transport::WaitObjectList& waitObjects)
{
    DataEndMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    Universal::LogInfo(L"%lsdata end msg (id=%u, endSize=%llu (%llu MB))", GetPrefix(), message.dataId,
                       static_cast<unsigned long long>(message.endSize), RoundedUpMiB(message.endSize));

    Transport::WaitObjectList settledOrStopped(waitObjects);
    // The settled event sits at index 0, so any other woken index is one of the caller's stop
    // objects.
    settledOrStopped.insert(settledOrStopped.begin(), &m_blocksSettled);
    Platform::ScopedLock lock(m_stateLock);
    // The hook is told of the end once, before any wait, and only for the current id.
    if (m_state != kState_Idle && message.dataId == m_record.dataId)
        OnEndReceived(message.endSize);
    // The checks are repeated after each wait, because the state and record may have changed while
    // the lock was released.
    for (;;) {
        if (m_state != kState_Idle && message.dataId != m_record.dataId) {
            RefuseForeignId(commonHeader, message.dataId, L"end");
        } else if (m_state == kState_Transfer) {
            if (m_record.blocksInFlight > 0) {
                // A block of this transfer is still being read on the other sub-channel: the
                // size can only be judged once it is in.
                m_stateLock.Unlock();
                const std::uint32_t woken = WaitForFirst(settledOrStopped.data(),
                                                         static_cast<std::uint32_t>(settledOrStopped.size()),
                                                         Platform::kInfiniteTimeout);
                m_stateLock.Lock(Platform::kInfiniteTimeout);
                if (woken != 0)
                    return false;
                continue;
            }
            // The end size must equal the highest byte received: after blocks 0..0x40000 and
            // 0x40000..0x60000 only an endSize of 0x60000 is accepted.
            if (message.endSize == m_record.bytesReceived) {
                m_record.transferEndTick = Platform::GetTickMilliseconds();
                // CompleteTransfer later delivers the object from the end state.
                SetState(kState_End);
            } else {
                Universal::LogError(L"%lsdata end msg size differs from the bytes received (%u).", GetPrefix(),
                                    m_record.bytesReceived);
                QueueDataError(kDataError_EndSizeMismatch, commonHeader, message.dataId);
                AbortCurrentTransfer();
            }
        } else if (m_state == kState_Abort) {
            // During an abort the camera's end is answered with another abort of the current id.
            QueueDataIdMessage(kDataTransfer_Abort, m_record.dataId, L"DataAbort");
        } else {
            Universal::LogError(L"%lsdata end msg received in the wrong state.", GetPrefix());
            QueueDataError(kDataError_WrongState, commonHeader, message.dataId);
            AbortCurrentTransfer();
        }
        return true;
    }
}

bool DataTransferReceiver::HandleDataAbort(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                           const Transport::WaitObjectList& waitObjects)
{
    DataIdMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    Universal::LogInfo(L"%lsdata abort msg (id=%u)", GetPrefix(), message.dataId);

    Platform::ScopedLock lock(m_stateLock);
    // An abort while idle is ignored; one for the current id resets to idle without any reply.
    if (m_state == kState_Idle)
        return true;
    if (message.dataId == m_record.dataId) {
        SetState(kState_Idle);
        ResetRecord();
        return true;
    }
    Universal::LogError(L"%lsdata abort msg received with unknown data id = %u.", GetPrefix(), message.dataId);
    // Whether an abort for a foreign id gets an error reply depends on the policy.
    if (m_policy == kForeignId_KeepsCurrentTransfer)
        QueueDataError(kDataError_UnknownDataId, commonHeader, message.dataId);
    return true;
}

bool DataTransferReceiver::HandleDataError(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                           const Transport::WaitObjectList& waitObjects)
{
    DataErrorMessageHeader header{};
    header.errorStringOffset = sizeof(header);
    if (ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects) !=
        Transport::kTransfer_Done)
        return false;
    std::vector<char> text;
    if (!ReadTrailingText(header.errorStringSize, header.commonHeader, L"data error message.", L"errorStringSize",
                          text, stream, waitObjects))
        return false;
    // The camera's error is logged whole before the state is considered.
    Universal::LogError(L"%lsdata error: errorId = 0x%08x dataId = %u", GetPrefix(), header.errorId, header.dataId);
    Universal::LogError(L"%lsdata error: source class = %u type = 0x%02X", GetPrefix(),
                        static_cast<unsigned>(header.sourceClass), static_cast<unsigned>(header.sourceType));
    if (header.errorStringSize > 0)
        Universal::LogError(L"%lsdata error: string = \"%hs\"", GetPrefix(), text.data());

    Platform::ScopedLock lock(m_stateLock);
    if (m_state == kState_Idle)
        return true;
    // Only an error for the current id aborts the transfer; one for another id is just logged.
    if (header.dataId == m_record.dataId)
        AbortCurrentTransfer();
    else
        Universal::LogError(L"%lsdata error msg received with unknown data id = %u.", GetPrefix(), header.dataId);
    return true;
}

// Works in two phases: the request is noted under the lock, the pool is waited for without it, and
// the result is kept only if the same request is still pending.
DataTransferReceiver::EnumBufferResult DataTransferReceiver::ProvideBuffer(const Transport::WaitObjectList& waitObjects)
{
    std::uint32_t dataId;
    std::uint32_t maxSize;
    std::uint64_t serial;
    std::uint64_t size;
    {
        Platform::ScopedLock lock(m_stateLock);
        if (m_state != kState_Begin)
            return kBuffer_NotWanted;
        dataId = m_record.dataId;
        maxSize = m_record.maxSize;
        serial = m_record.serial;
        size = GetBufferSize(maxSize);
        // A size above the pool's largest buffer aborts the transfer at once.
        if (size > m_pool.GetMaxBufferSize()) {
            Universal::LogError(L"%lsno buffer of %llu bytes can be provided for data id %u. Aborting transfer.",
                                GetPrefix(), static_cast<unsigned long long>(size), dataId);
            SetState(kState_Abort);
            QueueDataIdMessage(kDataTransfer_Abort, dataId, L"DataAbort");
            return kBuffer_Refused;
        }
    }
    BufferPtr buffer = m_pool.GetBuffer(size, waitObjects);
    // An empty buffer from the pool is reported as an interruption and leaves the state in begin.
    if (!buffer)
        return kBuffer_Interrupted;

    Platform::ScopedLock lock(m_stateLock);
    // The camera may have aborted, or even begun another transfer, while the pool was waited for.
    if (m_state != kState_Begin || m_record.serial != serial || m_record.dataId != dataId ||
        m_record.maxSize != maxSize)
        return kBuffer_NotWanted;
    m_record.buffer = std::move(buffer);
    m_record.bufferSize = size;
    SetState(kState_Transfer);
    m_record.transferStartTick = Platform::GetTickMilliseconds();
    // From here on the transfer is in the camera's hands.
    m_lastHeardTick.store(m_record.transferStartTick, std::memory_order_relaxed);
    // The begin is acknowledged only now that a buffer is there, so blocks can follow.
    QueueDataIdMessage(kDataTransfer_BeginAck, dataId, L"DataBeginAck");
    return kBuffer_Provided;
}

// Aborts a transfer that has been silent for boundMs and tells the caller through nextCheckMs when
// to check again: with a bound of 5000 ms and 3200 ms of silence it asks for 1800 ms more.
DataTransferReceiver::EnumSilence DataTransferReceiver::EndSilentTransfer(std::uint64_t nowMs, std::uint32_t boundMs,
                                                                          std::uint32_t& nextCheckMs)
{
    nextCheckMs = Platform::kInfiniteTimeout;
    Platform::ScopedLock lock(m_stateLock);
    if (m_state != kState_Transfer || boundMs == Platform::kInfiniteTimeout)
        return kSilence_None;
    // Silence is not judged while a block is being read; the caller checks again after a full
    // bound.
    if (m_record.blocksInFlight > 0) {
        // The reader of the block bounds its own wait for the rest of it.
        nextCheckMs = boundMs;
        return kSilence_None;
    }
    const std::uint64_t heardTick = m_lastHeardTick.load(std::memory_order_relaxed);
    // A tick heard after nowMs was sampled counts as no silence rather than wrapping.
    const std::uint64_t silentMs = nowMs > heardTick ? nowMs - heardTick : 0;
    if (silentMs < boundMs) {
        nextCheckMs = static_cast<std::uint32_t>(boundMs - silentMs);
        return kSilence_None;
    }
    Universal::LogError(L"%lsnothing of data id %u has come in %llu ms. Aborting transfer.", GetPrefix(),
                        m_record.dataId, static_cast<unsigned long long>(silentMs));
    QueueDataIdMessage(kDataTransfer_Abort, m_record.dataId, L"DataAbort");
    // The record is reset at once, so the transfer goes straight to idle instead of waiting in the
    // abort state.
    SetState(kState_Idle);
    ResetRecord();
    return kSilence_Ended;
}

// Returns false unless a transfer is in the end state; otherwise delivers it, returns to idle and
// acknowledges the end.
bool DataTransferReceiver::CompleteTransfer()
{
    Platform::ScopedLock lock(m_stateLock);
    if (m_state != kState_End)
        return false;
    ImageReceivePackage package;
    package.imageId = m_record.dataId;
    package.fileName = Universal::WCharString(m_record.name.GetString(), Universal::kEncodingUtf8);
    package.buffer = m_record.buffer;
    package.size = m_record.bytesReceived;
    OnTransferComplete(package);
    {
        // The package lock is taken inside the state lock; PopPackage and ClearPackages take only
        // the package lock, so the order cannot be inverted.
        Platform::ScopedLock queueLock(m_packageLock);
        m_packages.push_back(std::move(package));
        m_packageEvent.Set();
    }
    // The raw figures need a large block: raw spans the first to the last large block read, image
    // spans the first large block to the accepted end.
    const bool raw = m_record.rawStartTick != 0;
    Universal::LogInfo(L"\n\n%lstransfer time: total = %0.3f raw = %0.3f image = %0.3f seconds\n", GetPrefix(),
                       Seconds(m_record.transferStartTick, m_record.transferEndTick),
                       raw ? Seconds(m_record.rawStartTick, m_record.rawEndTick) : 0.0,
                       raw ? Seconds(m_record.rawStartTick, m_record.transferEndTick) : 0.0);
    // The id is saved because ResetRecord clears it before the acknowledgement is queued.
    const std::uint32_t dataId = m_record.dataId;
    SetState(kState_Idle);
    ResetRecord();
    QueueDataIdMessage(kDataTransfer_EndAck, dataId, L"DataEndAck");
    return true;
}

void DataTransferReceiver::ResetTransfer()
{
    Platform::ScopedLock lock(m_stateLock);
    SetState(kState_Idle);
    ResetRecord();
}

std::uint32_t DataTransferReceiver::GetState()
{
    Platform::ScopedLock lock(m_stateLock);
    return m_state;
}

DataTransferInfo DataTransferReceiver::GetTransferInfo()
{
    Platform::ScopedLock lock(m_stateLock);
    return m_record;
}

bool DataTransferReceiver::PopPackage(ImageReceivePackage& package)
{
    Platform::ScopedLock lock(m_packageLock);
    if (m_packages.empty())
        return false;
    package = std::move(m_packages.front());
    m_packages.pop_front();
    // The event is reset when the queue empties, so it stays signalled while packages are queued.
    if (m_packages.empty())
        m_packageEvent.Reset();
    return true;
}

void DataTransferReceiver::ClearPackages()
{
    std::deque<ImageReceivePackage> dropped;
    {
        Platform::ScopedLock lock(m_packageLock);
        // The packages are swapped out and destroyed when the function returns, after the package
        // lock is released.
        dropped.swap(m_packages);
        m_packageEvent.Reset();
    }
}

void DataTransferReceiver::SetState(std::uint32_t state)
{
    // Setting the same state again logs nothing and touches no event.
    if (state == m_state)
        return;
    Universal::LogInfo(L"%lsdata state %ls -> %ls", GetPrefix(), GetStateName(m_state), GetStateName(state));
    m_state = state;
    // m_transferEnded is signalled while idle or aborting, which is what a waiting begin needs;
    // m_stateChanged is set on every change and never reset here.
    if (state == kState_Idle || state == kState_Abort)
        m_transferEnded.Set();
    else
        m_transferEnded.Reset();
    m_stateChanged.Set();
}

void DataTransferReceiver::ResetRecord()
{
    // The hook runs before the record is cleared, so it still sees the old transfer.
    OnRecordReset();
    const std::uint64_t serial = m_record.serial;
    m_record = DataTransferInfo();
    // The serial bump disowns any block claim of the old record, which is why m_blocksSettled can
    // be signalled here while such a claim is still being read.
    m_record.serial = serial + 1;
    const std::uint64_t now = Platform::GetTickMilliseconds();
    m_record.beginTick = now;
    m_record.blockTick = now;
    m_blocksSettled.Set();
}

void DataTransferReceiver::AbortCurrentTransfer()
{
    // Aborting only once keeps a single abort message per transfer.
    if (m_state == kState_Idle || m_state == kState_Abort)
        return;
    SetState(kState_Abort);
    QueueDataIdMessage(kDataTransfer_Abort, m_record.dataId, L"DataAbort");
}

void DataTransferReceiver::RefuseForeignId(const CommonMessageHeader& commonHeader, std::uint32_t dataId,
                                           const wchar_t* what)
{
    Universal::LogError(L"%lsdata %ls msg received with unknown data id = %u.", GetPrefix(), what, dataId);
    QueueDataError(kDataError_UnknownDataId, commonHeader, dataId);
    QueueDataIdMessage(kDataTransfer_Abort, dataId, L"DataAbort");
    // The foreign object is always aborted; the policy decides whether the current transfer is
    // aborted as well.
    if (m_policy == kForeignId_AbortsCurrentTransfer)
        AbortCurrentTransfer();
}

void DataTransferReceiver::QueueDataIdMessage(std::uint8_t type, std::uint32_t dataId, const wchar_t* name)
{
    m_sendQueue.Submit(MakeDataIdMessage(type, dataId), Universal::FormatString(L"%ls (id=%u)", name, dataId));
}

void DataTransferReceiver::QueueDataError(std::uint32_t errorId, const CommonMessageHeader& causingHeader,
                                          std::uint32_t dataId)
{
    m_sendQueue.Submit(MakeDataErrorMessage(errorId, causingHeader, dataId), DescribeDataError(errorId));
}

} // namespace Vrex
} // namespace Quon
