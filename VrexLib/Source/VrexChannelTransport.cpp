#include "VrexChannelTransport.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformThreadStopper.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsg.h"
#include "VrexReceivedPacketCheck.h"
#include "VrexTransport_UsbPipe.h"
#include "VrexThreadBody.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <cstring>

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;
using Transport::WaitObjectList;

namespace {

const std::uint8_t kMaxAlignmentShift = 8;
const std::uint32_t kDiscardTimeoutMs = 2000;
const std::uint32_t kUnregisteredErrorReplyTimeoutMs = 1000;
const std::uint32_t kStaleReadSize = 0x100000;
const std::uint32_t kStaleReadTimeoutMs = 50;
const std::uint32_t kStaleDataLimitMs = 5000;
// The most the incomplete-packet bound may be, whatever time-out the camera asked for.
const std::uint32_t kIncompletePacketLimitMs = 60000;
// The shortest wait for the first byte of a header before the reader looks again.
const std::uint32_t kMinIdleHeaderWindowMs = 100;

std::uint16_t ChannelKey(std::uint8_t channel, std::uint8_t subChannel)
{
    return static_cast<std::uint16_t>((channel << 8) | subChannel);
}

Universal::FormatString ThreadName(std::uint32_t pipeId)
{
    return Universal::FormatString(L"Vrex ChannelTransport thread (pipe %u)", pipeId);
}

} // namespace

// One channel (and sub-channel) as the packet layer knows it. The closed event is set while the
// channel is not registered as open.
struct ChannelTransport::ChannelRecord {
    ChannelRecord(std::uint8_t channelNumber, std::uint8_t subChannelNumber)
        : channel(channelNumber), subChannel(subChannelNumber)
    {
        closed.Set();
    }

    std::uint8_t channel;
    std::uint8_t subChannel;
    bool registered = false;
    bool debug = false;
    std::uint32_t timeoutMs = Transport::kNoTimeout;
    std::uint8_t transmitShift = 0;
    std::uint8_t receiveShift = 0;
    // The buffer of the channel's pending ReadPacket, and whether a whole packet has been read
    // into it; both guarded by `mutex`, as is the sink. The packet-received event only wakes the
    // reader, which goes by `delivered`.
    std::uint8_t* pReceivePacket = nullptr;
    bool delivered = false;
    PacketSinkInterface* sink = nullptr;
    Platform::Mutex_Win mutex;
    Platform::EventCondition_Win closed;
    Platform::EventCondition_Win receiveRequested;
    Platform::EventCondition_Win packetReceived;
    Platform::EventCondition_Win abortReceive;
};

ChannelTransport::ChannelTransport(Transport::DeviceInterface& device, std::uint32_t pipeId)
    : m_device(device), m_pipe(device.CreatePipe(pipeId)),
      m_writePacketBuffer(new std::uint8_t[kPacketBufferSize]()),
      m_readerScratch(new std::uint8_t[kPacketBufferSize]()),
      m_readerThread(ThreadName(m_pipe->GetPipeId()).GetString()),
      m_incompletePacketLimitMs(kIncompletePacketLimitMs), m_incompletePacketTimeoutMs(kIncompletePacketLimitMs)
{
    m_readerEnded.Set();
}

ChannelTransport::~ChannelTransport()
{
    Stop();
}

std::uint32_t ChannelTransport::Start()
{
    if (m_pipe->IsOpen())
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorAlreadyOpen), QUON_SOURCE_LOCATION,
                                      nullptr);
    // A reader thread that ended with its link is gone or going: forget it before a new start.
    StopReaderThread();
    const std::uint32_t status = m_pipe->Open();
    if (status != Transport::kTransfer_Done)
        return status;
    try {
        if (IsUsb())
            EmptyPipeForStaleData();
        m_stopping = false;
        m_readerEnded.Reset();
        const Universal::MemberFunctionObject2<ChannelTransport, void, Platform::Thread_Win&, void*> body(
            this, &ChannelTransport::ReaderThread);
        m_readerThread.Start(&body, nullptr, Platform::kInfiniteTimeout);
    } catch (...) {
        Stop();
        throw;
    }
    return Transport::kTransfer_Done;
}

void ChannelTransport::Stop()
{
    m_stopping = true;
    m_pipe->Close();
    StopReaderThread();
    m_pipe->Close();
}

void ChannelTransport::StopReaderThread()
{
    if (m_readerThread.IsRunning())
        Universal::LogInfo(L"Stopping %ls", m_readerThread.GetName().GetString());
    const Universal::FormatString slowStop(L"%ls taking an unexpectedly long time to stop.",
                                           m_readerThread.GetName().GetString());
    Platform::ThreadStopper::StopAndForget(m_readerThread, slowStop.GetString());
    m_readerEnded.Set();
}

bool ChannelTransport::IsOpen()
{
    return m_pipe->IsOpen();
}

bool ChannelTransport::IsConnected()
{
    return m_pipe->IsConnected();
}

std::uint32_t ChannelTransport::GetPipeId() const
{
    return m_pipe->GetPipeId();
}

bool ChannelTransport::IsUsb() const
{
    return dynamic_cast<const Transport::UsbPipe*>(m_pipe.get()) != nullptr;
}

void ChannelTransport::SetUsbBurstIn(bool burstIn)
{
    if (auto* usbPipe = dynamic_cast<Transport::UsbPipe*>(m_pipe.get()))
        usbPipe->SetBurstIn(burstIn);
}

bool ChannelTransport::IsUsbBurstIn() const
{
    const auto* usbPipe = dynamic_cast<const Transport::UsbPipe*>(m_pipe.get());
    return usbPipe != nullptr && usbPipe->IsBurstIn();
}

// Registration ---------------------------------------------------------------------------------

ChannelTransport::ChannelRecord* ChannelTransport::FindRecord(std::uint8_t channel, std::uint8_t subChannel)
{
    ScopedLock lock(m_tableMutex);
    const auto found = m_channels.find(ChannelKey(channel, subChannel));
    return found != m_channels.end() ? found->second.get() : nullptr;
}

ChannelTransport::ChannelRecord& ChannelTransport::GetRecord(std::uint8_t channel, std::uint8_t subChannel)
{
    ScopedLock lock(m_tableMutex);
    std::unique_ptr<ChannelRecord>& slot = m_channels[ChannelKey(channel, subChannel)];
    if (!slot)
        slot.reset(new ChannelRecord(channel, subChannel));
    return *slot;
}

void ChannelTransport::RecomputeAggregates()
{
    ScopedLock lock(m_tableMutex);
    bool anyDebug = false;
    m_aggregateTimeoutMs = 0;
    for (const auto& entry : m_channels) {
        const ChannelRecord& record = *entry.second;
        if (!record.registered)
            continue;
        anyDebug = anyDebug || record.debug;
        m_aggregateTimeoutMs = std::max(m_aggregateTimeoutMs, record.timeoutMs);
    }
    m_anyDebug = anyDebug;
    RecomputeIncompletePacketTimeout();
}

// A camera writes every packet whole, so the rest of a packet, or of its header, takes no longer
// than the link needs to carry at most 64 KiB. A packet still incomplete long after that is not
// slow: its length runs long, or the camera is gone while its link stays up. The bound is twice
// the longest time-out the open channels negotiated, the camera's own time-out plus the host's
// 10 s: at least 20 s, twice the longest reply time-out the host sets itself (10 s, for
// enumeration replies and a channel's open), so a healthy but slow camera never meets it. While
// the only open channel still awaits its camera's OpenReply (which the host waits 1 s for) the
// bound is 2 s. The time-out a camera asks for is how long it may take to answer, not how long
// it may pause inside a packet it has begun: the bound is at most 60 s, also for a camera that
// asked for no limit or for a very long time, and for a pipe with no channel open. Only the
// host's own debug mode, which waits for the camera without limit, switches it off. The wait for
// the first byte of a header has no limit, so an idle link is never lost, and waits for a
// channel's own reader are the host's, not the camera's.
void ChannelTransport::RecomputeIncompletePacketTimeout()
{
    ScopedLock lock(m_tableMutex);
    std::uint32_t boundMs = Transport::kNoTimeout;
    if (!m_anyDebug) {
        boundMs = m_incompletePacketLimitMs;
        if (m_aggregateTimeoutMs != 0)
            boundMs = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{2} * m_aggregateTimeoutMs, m_incompletePacketLimitMs));
    }
    m_incompletePacketTimeoutMs = boundMs;
}

void ChannelTransport::SetChannelOpen(std::uint8_t channel, std::uint8_t subChannel, bool open)
{
    ScopedLock lock(m_tableMutex);
    ChannelRecord& record = GetRecord(channel, subChannel);
    record.registered = open;
    if (open)
        record.closed.Reset();
    else
        record.closed.Set();
    RecomputeAggregates();
}

void ChannelTransport::SetDebug(std::uint8_t channel, std::uint8_t subChannel, bool debug)
{
    ScopedLock lock(m_tableMutex);
    GetRecord(channel, subChannel).debug = debug;
    RecomputeAggregates();
}

void ChannelTransport::SetTimeout(std::uint8_t channel, std::uint8_t subChannel, std::uint32_t timeoutMs)
{
    ScopedLock lock(m_tableMutex);
    GetRecord(channel, subChannel).timeoutMs = timeoutMs;
    RecomputeAggregates();
}

void ChannelTransport::SetAlignment(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t transmitShift,
                                    std::uint8_t receiveShift)
{
    ScopedLock lock(m_tableMutex);
    ChannelRecord& record = GetRecord(channel, subChannel);
    record.transmitShift = std::min(transmitShift, kMaxAlignmentShift);
    record.receiveShift = std::min(receiveShift, kMaxAlignmentShift);
}

bool ChannelTransport::AnyDebug()
{
    return m_anyDebug;
}

std::uint8_t ChannelTransport::ReceiveShift(std::uint8_t channel, std::uint8_t subChannel)
{
    ScopedLock lock(m_tableMutex);
    const ChannelRecord* record = FindRecord(channel, subChannel);
    return record != nullptr ? record->receiveShift : 0;
}

std::uint32_t ChannelTransport::IncompletePacketTimeout()
{
    return m_incompletePacketTimeoutMs;
}

void ChannelTransport::SetIncompletePacketLimitForTesting(std::uint32_t limitMs)
{
    ScopedLock lock(m_tableMutex);
    m_incompletePacketLimitMs = limitMs;
    RecomputeIncompletePacketTimeout();
}

void ChannelTransport::SetPacketSink(std::uint8_t channel, std::uint8_t subChannel, PacketSinkInterface* sink)
{
    ChannelRecord& record = GetRecord(channel, subChannel);
    // The reader thread calls the sink under this mutex: once we hold it, no call is in progress.
    ScopedLock lock(record.mutex);
    record.sink = sink;
}

std::uint32_t ChannelTransport::WriteTimeout()
{
    ScopedLock lock(m_tableMutex);
    return m_anyDebug ? Transport::kNoTimeout : m_aggregateTimeoutMs;
}

// Reading --------------------------------------------------------------------------------------

bool ChannelTransport::ReadPacket(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t* buffer)
{
    return RequestPacket(channel, subChannel, buffer) && AwaitPacket(channel, subChannel);
}

bool ChannelTransport::RequestPacket(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t* buffer)
{
    if (!m_pipe->IsOpen() || !m_pipe->IsConnected() || m_readerEnded.IsSet())
        return false;
    ChannelRecord& record = GetRecord(channel, subChannel);
    if (record.closed.IsSet())
        return false;
    {
        ScopedLock lock(record.mutex);
        if (record.receiveRequested.IsSet() || record.pReceivePacket != nullptr)
            Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotSupported), QUON_SOURCE_LOCATION,
                                          L"Only one read may be active at a time for each channel.");
        record.pReceivePacket = buffer;
        record.delivered = false;
        record.packetReceived.Reset();
        record.abortReceive.Reset();
        record.receiveRequested.Set();
    }
    return true;
}

bool ChannelTransport::AwaitPacket(std::uint8_t channel, std::uint8_t subChannel)
{
    ChannelRecord& record = GetRecord(channel, subChannel);
    Platform::BaseWaitObject* const objects[] = {&record.packetReceived, &record.closed, &m_readerEnded};
    while (WaitForFirst(objects, 3, Platform::kInfiniteTimeout) == 0) {
        ScopedLock lock(record.mutex);
        if (record.delivered)
            break;
        // A late wake-up meant for the previous packet: the reader thread signals after it has
        // let go of the record.
        record.packetReceived.Reset();
    }
    // Whatever woke us, a pipe read into our buffer must give up before the buffer is released.
    record.abortReceive.Set();
    ScopedLock lock(record.mutex);
    // A packet that arrived completely counts even when the channel closed at the same moment.
    const bool received = record.delivered;
    record.delivered = false;
    record.receiveRequested.Reset();
    record.packetReceived.Reset();
    record.abortReceive.Reset();
    record.pReceivePacket = nullptr;
    return received;
}

void ChannelTransport::ReaderThread(Platform::Thread_Win& thread, void*)
{
    thread.SetPriority(Platform::kThreadPriorityHighest);
    thread.GetStartedEvent().Set();
    RunThreadBody(*this, thread, [&] { ReadPackets(thread); });
    if (!m_stopping && !thread.IsStopRequested())
        LoseLink();
    m_readerEnded.Set();
}

void ChannelTransport::ReadPackets(Platform::Thread_Win& thread)
{
    const WaitObjectList abort{&thread.GetStopEvent()};
    CommonPacketHeader header;
    while (!thread.IsStopRequested()) {
        if (!ReadHeader(abort, header))
            return;
        if (header.magic != kPacketMagic || header.headerLength < kPacketHeaderSize || header.headerLength % 8 != 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
            Universal::LogError(L"Bad channel packet header: %02X %02X %02X %02X %02X %02X %02X %02X", bytes[0],
                                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
            return;
        }
        // A fixed-size packet whose header gives another length cannot be trusted to end where it
        // says, and the bytes it promises may never come: it is answered and ends the link, as a
        // bad header does.
        if (!PacketLengthFitsType(header, ReceiveShift(header.channelNumber, header.subChannelNumber))) {
            Universal::LogError(L"Vrex channel %u.%u received invalid packet length %u for type 0x%X.",
                                header.channelNumber, header.subChannelNumber, header.PacketLength(),
                                header.packetType);
            SendErrorReply(kErrorReply_InvalidHeader, header);
            return;
        }
        if (!DeliverPacket(thread, header))
            return;
    }
}

bool ChannelTransport::ReadHeader(const WaitObjectList& abort, CommonPacketHeader& header)
{
    auto* const bytes = reinterpret_cast<std::uint8_t*>(&header);
    std::uint32_t bytesRead = 0;
    std::uint32_t status;
    // Until the first byte comes the link is idle, however long that takes. The read looks again
    // every half bound, so that a header cut short is lost no later than one and a half times the
    // bound after its first byte; a read that ran out keeps what it read, so the usual header
    // costs one read as before.
    do {
        const std::uint32_t boundMs = m_incompletePacketTimeoutMs;
        const std::uint32_t windowMs =
            boundMs == Transport::kNoTimeout ? boundMs : std::max(boundMs / 2, kMinIdleHeaderWindowMs);
        status = m_pipe->Read(bytes, kPacketHeaderSize, abort, &bytesRead, windowMs);
    } while (status == Transport::kTransfer_TimedOut && bytesRead == 0);
    if (status != Transport::kTransfer_TimedOut)
        return status == Transport::kTransfer_Done;
    // Part of a header came: its rest is due as the rest of a packet is.
    const std::uint32_t boundMs = m_incompletePacketTimeoutMs;
    status = m_pipe->Read(bytes + bytesRead, kPacketHeaderSize - bytesRead, abort, &bytesRead, boundMs);
    if (status == Transport::kTransfer_TimedOut)
        Universal::LogError(L"Vrex channel transport packet header incomplete after %u ms (%u of %u bytes missing); "
                            L"the link is lost.",
                            boundMs, kPacketHeaderSize - bytesRead, kPacketHeaderSize);
    return status == Transport::kTransfer_Done;
}

bool ChannelTransport::DeliverPacket(Platform::Thread_Win& thread, const CommonPacketHeader& header)
{
    ChannelRecord* record = FindRecord(header.channelNumber, header.subChannelNumber);
    if (record == nullptr || record->closed.IsSet())
        return HandleUnsupportedChannel(thread, header);
    const std::uint32_t remainder = header.PacketLength() - kPacketHeaderSize;
    for (;;) {
        Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &record->closed,
                                                     &record->receiveRequested};
        const std::uint32_t woken = WaitForFirst(objects, 3, Platform::kInfiniteTimeout);
        if (woken == 0)
            return true;
        if (woken == 1)
            return HandleUnsupportedChannel(thread, header);
        const std::uint32_t restTimeoutMs = m_incompletePacketTimeoutMs;
        std::uint32_t bytesRead = 0;
        std::uint32_t status;
        {
            ScopedLock lock(record->mutex);
            if (thread.IsStopRequested() || !record->receiveRequested.IsSet() || record->abortReceive.IsSet() ||
                record->closed.IsSet() || record->pReceivePacket == nullptr)
                continue;
            std::memcpy(record->pReceivePacket, &header, kPacketHeaderSize);
            const WaitObjectList abort{&thread.GetStopEvent(), &record->abortReceive};
            status = m_pipe->Read(record->pReceivePacket + kPacketHeaderSize, remainder, abort, &bytesRead,
                                  restTimeoutMs);
            // A packet the sink takes never reaches ReadPacket, whose request stays for the next.
            // The sink gives up on a stop, or when the channel is unregistered.
            if (status == Transport::kTransfer_Done && record->sink != nullptr &&
                record->sink->TakePacket(record->pReceivePacket,
                                         WaitObjectList{&thread.GetStopEvent(), &record->closed}))
                return true;
            if (status == Transport::kTransfer_Done) {
                record->receiveRequested.Reset();
                record->delivered = true;
            }
        }
        if (status == Transport::kTransfer_Done) {
            // Signalled once the record is free: the woken channel takes its mutex at once.
            record->packetReceived.Set();
            return true;
        }
        if (status == Transport::kTransfer_TimedOut) {
            Universal::LogError(L"Vrex channel %u.%u packet incomplete after %u ms (%u of %u bytes missing); the link "
                                L"is lost.",
                                header.channelNumber, header.subChannelNumber, restTimeoutMs, remainder - bytesRead,
                                remainder);
            return false;
        }
        if (status != Transport::kTransfer_Disconnected)
            Universal::LogWarning(L"Vrex channel %u.%u read aborted.", header.channelNumber, header.subChannelNumber);
        // The channel gave up on the packet: drain what is left of it to stay on a packet boundary.
        if (status == Transport::kTransfer_Aborted && !thread.IsStopRequested())
            return Discard(thread, remainder - bytesRead);
        return true;
    }
}

bool ChannelTransport::HandleUnsupportedChannel(Platform::Thread_Win& thread, const CommonPacketHeader& header)
{
    Universal::LogError(L"Received Vrex channel packet with unsupported channel %u.%u.", header.channelNumber,
                        header.subChannelNumber);
    if (!Discard(thread, header.PacketLength() - kPacketHeaderSize))
        return false;
    return SendErrorReply(kErrorReply_UnsupportedChannel, header);
}

bool ChannelTransport::Discard(Platform::Thread_Win& thread, std::uint32_t count)
{
    Universal::LogInfo(L"Vrex channel transport discarding %u bytes.", count);
    const WaitObjectList abort{&thread.GetStopEvent()};
    const std::uint32_t status = m_pipe->Read(m_readerScratch.get(), count, abort, nullptr, kDiscardTimeoutMs);
    if (status == Transport::kTransfer_TimedOut)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorTimeout), QUON_SOURCE_LOCATION,
                                      L"Channel packet receive.");
    return status == Transport::kTransfer_Done;
}

void ChannelTransport::LoseLink()
{
    m_pipe->Close();
    m_device.GetDisconnectEvent().Set();
}

void ChannelTransport::EmptyPipeForStaleData()
{
    if (!m_pipe->Flush())
        Universal::LogWarning(L"VrexChannelTransport::EmptyPipeForStaleData(): Failed to flush pipe!");
    Universal::LogMessage(L"VrexChannelTransport::EmptyPipeForStaleData(): Reading stale data after pipe-flush...");
    // Large reads empty the pipe fastest; afterwards the pipe reads as its camera asked again.
    const bool burstIn = IsUsbBurstIn();
    SetUsbBurstIn(true);
    std::unique_ptr<std::uint8_t[]> stale(new std::uint8_t[kStaleReadSize]);
    const std::uint64_t startMs = Platform::GetTickMilliseconds();
    std::uint32_t total = 0;
    std::uint64_t elapsedMs = 0;
    for (;;) {
        std::uint32_t bytesRead = 0;
        const std::uint32_t status = m_pipe->Read(stale.get(), kStaleReadSize, WaitObjectList(), &bytesRead,
                                                  kStaleReadTimeoutMs);
        total += bytesRead;
        elapsedMs = Platform::GetTickMilliseconds() - startMs;
        if (bytesRead == 0) {
            Universal::LogMessage(L"VrexChannelTransport::EmptyPipeForStaleData(): Breaking out - pipe.Read() "
                                  L"result=%u, bytesRead=%u",
                                  status, 0u);
            break;
        }
        if (elapsedMs >= kStaleDataLimitMs)
            break;
    }
    if (elapsedMs >= kStaleDataLimitMs)
        Universal::LogWarning(L"VrexChannelTransport::EmptyPipeForStaleData(): Takes too long time (%u) (read: %u "
                              L"bytes). Aborting.",
                              kStaleDataLimitMs, total);
    if (total > 0)
        Universal::LogInfo(L"VrexChannelTransport::EmptyPipeForStaleData(): Out after reading: %u", total);
    SetUsbBurstIn(burstIn);
}

// Writing --------------------------------------------------------------------------------------

std::uint32_t ChannelTransport::LinkStatus()
{
    if (!m_pipe->IsOpen())
        return Transport::kTransfer_Closed;
    if (!m_pipe->IsConnected())
        return Transport::kTransfer_Disconnected;
    return Transport::kTransfer_Done;
}

std::uint32_t ChannelTransport::WritePacket(const std::uint8_t* packet)
{
    return WritePacket(packet, packet + reinterpret_cast<const CommonPacketHeader*>(packet)->headerLength, true);
}

std::uint32_t ChannelTransport::WritePacket(const CommonPacketHeader& header, const std::uint8_t* payload)
{
    return WritePacket(reinterpret_cast<const std::uint8_t*>(&header), payload, false);
}

std::uint32_t ChannelTransport::WritePacket(const std::uint8_t* headerBytes, const std::uint8_t* payload,
                                            bool complete)
{
    CommonPacketHeader header;
    std::memcpy(&header, headerBytes, kPacketHeaderSize);
    std::uint32_t status = LinkStatus();
    if (status != Transport::kTransfer_Done)
        return status;
    ScopedLock lock(m_writeMutex);
    status = LinkStatus();
    if (status != Transport::kTransfer_Done)
        return status;
    ChannelRecord& record = GetRecord(header.channelNumber, header.subChannelNumber);
    if (record.closed.IsSet())
        return Transport::kTransfer_Closed;
    const std::uint32_t mask = (1u << record.transmitShift) - 1;
    // A complete packet that is aligned already goes out as it is, without a copy.
    if (complete && (header.PacketLength() & mask) == 0)
        return WriteToPipe(record, headerBytes, header.PacketLength());
    if (complete && header.paddingLength != 0)
        Universal::LogWarning(L"Vrex channel write packet is misaligned. Correcting.");
    return WriteAssembled(record, headerBytes, payload, mask);
}

// Builds header, payload and zero padding in the write buffer; called under the write mutex.
std::uint32_t ChannelTransport::WriteAssembled(ChannelRecord& record, const std::uint8_t* headerBytes,
                                               const std::uint8_t* payload, std::uint32_t mask)
{
    CommonPacketHeader header;
    std::memcpy(&header, headerBytes, kPacketHeaderSize);
    std::uint8_t* const buffer = m_writePacketBuffer.get();
    const std::uint32_t contentLength = std::uint32_t{header.headerLength} + header.payloadLength;
    std::memcpy(buffer, headerBytes, header.headerLength);
    if (header.payloadLength != 0)
        std::memcpy(buffer + header.headerLength, payload, header.payloadLength);
    header.paddingLength = (contentLength & mask) != 0 ? static_cast<std::uint8_t>(mask - (contentLength & mask) + 1) : 0;
    std::memset(buffer + contentLength, 0, header.paddingLength);
    std::memcpy(buffer, &header, kPacketHeaderSize);
    QUON_ASSERT((header.PacketLength() & mask) == 0);
    return WriteToPipe(record, buffer, header.PacketLength());
}

std::uint32_t ChannelTransport::WriteToPipe(ChannelRecord& record, const std::uint8_t* packet, std::uint32_t length)
{
    const std::uint32_t status = WriteWhole(packet, length, WaitObjectList{&record.closed}, WriteTimeout());
    if (status == Transport::kTransfer_Done)
        return status;
    if (status == Transport::kTransfer_TimedOut)
        Universal::LogError(L"Vrex channel %u.%u write timeout.", record.channel, record.subChannel);
    else
        Universal::LogWarning(L"Vrex channel %u.%u write aborted.", record.channel, record.subChannel);
    return status == Transport::kTransfer_Aborted ? Transport::kTransfer_Closed : status;
}

std::uint32_t ChannelTransport::WriteWhole(const std::uint8_t* packet, std::uint32_t length,
                                           const WaitObjectList& abort, std::uint32_t timeoutMs)
{
    std::uint32_t written = 0;
    const std::uint32_t status = m_pipe->Write(packet, length, abort, &written, timeoutMs);
    // Part of a packet on the wire cannot be taken back: the camera would read the next packet
    // from its middle. The link is lost.
    if (status != Transport::kTransfer_Done && written != 0 && written < length)
        LoseLink();
    return status;
}

bool ChannelTransport::SendErrorReply(std::uint32_t code, const CommonPacketHeader& header)
{
    if (header.packetType == kPacket_ErrorReply)
        return true;
    Universal::LogInfo(L"Vrex channel %u.%u sending ErrorReply %u - %ls", header.channelNumber,
                       header.subChannelNumber, code, GetErrorReplyText(code));
    ScopedLock lock(m_writeMutex);
    std::uint8_t* const buffer = m_writePacketBuffer.get();
    std::memset(buffer, 0, kControlPacketSize);
    const CommonPacketHeader reply =
        CommonPacketHeader::Make(kPacket_ErrorReply, header.channelNumber, header.subChannelNumber, 2,
                                 static_cast<std::uint8_t>(kControlPacketSize - kPacketHeaderSize - 2));
    std::memcpy(buffer, &reply, kPacketHeaderSize);
    buffer[16] = static_cast<std::uint8_t>(code);
    buffer[17] = header.sequenceNumber;
    std::uint32_t timeoutMs = WriteTimeout();
    // With no channel open the write time-out is 0, too short for any answer at all.
    if (timeoutMs == 0)
        timeoutMs = kUnregisteredErrorReplyTimeoutMs;
    return WriteWhole(buffer, kControlPacketSize, WaitObjectList(), timeoutMs) == Transport::kTransfer_Done;
}

const wchar_t* ChannelTransport::GetPacketTypeName(std::uint8_t packetType)
{
    switch (packetType) {
    case kPacket_OpenRequest:
        return L"OpenRequest";
    case kPacket_CloseRequest:
        return L"CloseRequest";
    case kPacket_Data:
        return L"Data";
    case kPacket_PingRequest:
        return L"PingRequest";
    case kPacket_Null:
        return L"Null";
    case kPacket_OpenReply:
        return L"OpenReply";
    case kPacket_CloseReply:
        return L"CloseReply";
    case kPacket_PingReply:
        return L"PingReply";
    case kPacket_ErrorReply:
        return L"ErrorReply";
    default:
        return L"Unknown";
    }
}

const wchar_t* ChannelTransport::GetErrorReplyText(std::uint32_t code)
{
    switch (code) {
    case kErrorReply_InvalidHeader:
        return L"Invalid packet header.";
    case kErrorReply_UnsupportedType:
        return L"Unsupported packet type.";
    case kErrorReply_InvalidTypeForState:
        return L"Invalid packet type for current channel state.";
    case kErrorReply_UnsupportedChannel:
        return L"Unsupported channel/sub-channel.";
    case kErrorReply_ChannelNotOpen:
        return L"Channel/sub-channel not open.";
    case kErrorReply_InvalidAlignment:
        return L"Invalid packet alignment.";
    case kErrorReply_NonSequential:
        return L"Non-sequential sequence number.";
    case kErrorReply_InvalidPayload:
        return L"Invalid packet payload.";
    default:
        return L"Undefined/Custom.";
    }
}

} // namespace Vrex
} // namespace Quon
