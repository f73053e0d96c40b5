#include "VrexChannel.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformThreadStopper.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsg.h"
#include "VrexThreadBody.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <cstring>

namespace Quon {
namespace Vrex {

using Platform::BaseWaitObject;
using Platform::ScopedLock;
using Transport::kNoTimeout;

namespace {

const std::uint16_t kInitialMaxPayload = 240;
const std::uint32_t kStartTimeoutMs = 1000;
const std::uint32_t kOpenReplyTimeoutMs = 1000;
const std::uint32_t kCloseReplyTimeoutMs = 5000;
const std::uint32_t kOpenBudgetMs = 10000;
const std::uint32_t kCloseWaitMs = 10000;
const std::uint32_t kOpenAttempts = 3;
const std::uint32_t kOpenRetryPauseMs = 100;
const std::uint32_t kOfflinePollMs = 100;
const std::uint32_t kReplyTimeoutExtraMs = 10000;
const std::uint32_t kModule350 = 0x15E0000u;
const std::uint32_t kMaxAbortObjects = 12;
const std::uint32_t kMaxReplyWaitObjects = 4;
// The transport's objects that end a wait of the pipe's reader thread in the channel.
const std::uint32_t kMaxTransportAbortObjects = 2;
// Room for the Data of four packets of the largest payload, received before a Read wanted it.
const std::uint32_t kBufferedDataSize = 0x40000;

// OpenRequest values.
const std::uint16_t kHostMaxPayload = 0xFFFF;
const std::uint8_t kProtocolVersion = 1;
const std::uint32_t kRequestTimeoutMs = 10000;
const std::uint32_t kRequestValue28 = 2000;
const std::uint8_t kRequestValue32 = 1;

template <typename T>
void WriteField(std::uint8_t* packet, std::uint32_t offset, T value)
{
    std::memcpy(packet + offset, &value, sizeof(T));
}

// Fails an open as the camera's answer (or silence) made it fail: the error is logged as the
// camera's and carries `text`, which says what the camera did.
[[noreturn]] void ThrowCameraOpenError(std::uint32_t code, const Universal::FormatString& text)
{
    Universal::LogAndThrowModuleError(Universal::ModuleError(code, text.GetString()), nullptr);
}

const CommonPacketHeader& HeaderOf(const std::uint8_t* packet)
{
    return *reinterpret_cast<const CommonPacketHeader*>(packet);
}

} // namespace

// The packet that the receive thread offers, taken by a state handler: the receive slot is given
// back when the handler is done with it, also when it leaves by an exception. By then the state
// change the packet caused has been made, so the packet no longer counts as queued.
class Channel::HeldPacket {
public:
    explicit HeldPacket(Channel& channel) : m_channel(channel), m_packet(channel.m_pReceivedPacket)
    {
        m_channel.m_packetReady.Reset();
    }
    ~HeldPacket()
    {
        if (HeaderOf(m_packet).packetType != kPacket_Data)
            --m_channel.m_queuedOtherPackets;
        if (--m_channel.m_queuedPackets == 0)
            m_channel.m_queueDrained.Set();
        m_channel.m_receiveSlotFree.Set();
    }
    HeldPacket(const HeldPacket&) = delete;
    HeldPacket& operator=(const HeldPacket&) = delete;

    const std::uint8_t* Get() const { return m_packet; }

private:
    Channel& m_channel;
    const std::uint8_t* m_packet;
};

// Data received in the Open state before a Read wanted it, in arrival order: a ring of bytes that
// the pipe's reader thread fills and the one active Read empties. Guarded by the channel's reader
// mutex, except that a Read copies the oldest bytes out of it without the mutex: they stay where
// they are, and counted, until the Read drops them.
class Channel::BufferedData {
public:
    // Up to two pieces of the oldest bytes, and the clearing they belong to.
    struct Span {
        const std::uint8_t* parts[2] = {nullptr, nullptr};
        std::uint32_t sizes[2] = {0, 0};
        std::uint32_t count = 0;
        std::uint32_t generation = 0;

        void CopyTo(std::uint8_t* into) const
        {
            std::memcpy(into, parts[0], sizes[0]);
            if (sizes[1] != 0)
                std::memcpy(into + sizes[0], parts[1], sizes[1]);
        }
    };

    BufferedData() : m_bytes(new std::uint8_t[kBufferedDataSize]) {}

    std::uint32_t Size() const { return m_size; }
    std::uint32_t Room() const { return kBufferedDataSize - m_size; }

    // `count` must fit in Room().
    void Append(const std::uint8_t* bytes, std::uint32_t count)
    {
        std::uint32_t end = (m_start + m_size) % kBufferedDataSize;
        m_size += count;
        while (count > 0) {
            const std::uint32_t piece = std::min(count, kBufferedDataSize - end);
            std::memcpy(m_bytes.get() + end, bytes, piece);
            bytes += piece;
            count -= piece;
            end = 0;
        }
    }

    // The oldest bytes, up to `count`; they stay until Drop.
    Span Oldest(std::uint32_t count) const
    {
        Span span;
        span.count = std::min(count, m_size);
        span.generation = m_generation;
        span.parts[0] = m_bytes.get() + m_start;
        span.sizes[0] = std::min(span.count, kBufferedDataSize - m_start);
        span.parts[1] = m_bytes.get();
        span.sizes[1] = span.count - span.sizes[0];
        return span;
    }

    // False, dropping nothing, when the bytes were cleared since Oldest gave them out.
    bool Drop(const Span& span)
    {
        if (span.generation != m_generation)
            return false;
        m_start = (m_start + span.count) % kBufferedDataSize;
        m_size -= span.count;
        if (m_size == 0)
            m_start = 0;
        return true;
    }

    void Clear()
    {
        ++m_generation;
        m_start = 0;
        m_size = 0;
    }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint32_t m_start = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_generation = 0;
};

Channel::Channel(std::uint8_t channel, std::uint8_t subChannel, ChannelTransport& transport)
    : m_channel(channel), m_subChannel(subChannel), m_transport(transport), m_maxPayload(kInitialMaxPayload),
      m_stateThread(Universal::FormatString(L"Vrex channel %u.%u state thread", channel, subChannel).GetString()),
      m_receiveThread(Universal::FormatString(L"Vrex channel %u.%u receive thread", channel, subChannel).GetString()),
      m_receiveBuffers(new std::uint8_t[2 * kPacketBufferSize]()), m_buffered(new BufferedData)
{
    m_offline.Set();
    m_stopRequested.Set();
    m_closeRequested.Set();
    m_stateThreadEnded.Set();
    m_receiveThreadEnded.Set();
    m_noReadWaiting.Set();
    m_bufferedEmpty.Set();
    std::memset(m_sendBuffer, 0, sizeof(m_sendBuffer));
}

Channel::~Channel()
{
    Stop();
}

// Lifecycle ------------------------------------------------------------------------------------

void Channel::Start()
{
    ScopedLock api(m_apiMutex);
    try {
        m_initialized = true;
        m_transport.SetTimeout(m_channel, m_subChannel, kStartTimeoutMs);
        // A packet offered to the state thread of an earlier run and never taken belongs to that
        // run's link: it is not handled now.
        m_packetReady.Reset();
        m_queuedPackets = 0;
        m_queuedOtherPackets = 0;
        ClearBufferedData();
        m_transport.SetPacketSink(m_channel, m_subChannel, this);
        m_transport.SetChannelOpen(m_channel, m_subChannel, true);
        m_stopRequested.Reset();
        m_startRequested.Set();
        m_receiveThreadEnded.Reset();
        const Universal::MemberFunctionObject2<Channel, void, Platform::Thread_Win&, void*> receiveBody(
            this, &Channel::ReceiveThread);
        m_receiveThread.Start(&receiveBody, nullptr, Platform::kInfiniteTimeout);
        m_stateThreadEnded.Reset();
        const Universal::MemberFunctionObject2<Channel, void, Platform::Thread_Win&, void*> stateBody(
            this, &Channel::StateThread);
        m_stateThread.Start(&stateBody, nullptr, Platform::kInfiniteTimeout);
    } catch (...) {
        Stop();
        throw;
    }
}

void Channel::Stop()
{
    ScopedLock api(m_apiMutex);
    if (!m_initialized)
        return;
    Close();
    m_startRequested.Reset();
    m_stopRequested.Set();
    try {
        m_transport.SetChannelOpen(m_channel, m_subChannel, false);
    } catch (const Universal::UniversalError&) {
    } catch (const std::exception&) {
    }
    StopThread(m_receiveThread, m_receiveThreadEnded);
    StopThread(m_stateThread, m_stateThreadEnded);
    // Last, so that every packet handed to the receive thread while it ran has been counted.
    m_transport.SetPacketSink(m_channel, m_subChannel, nullptr);
    m_initialized = false;
}

void Channel::StopThread(Platform::Thread_Win& thread, Platform::EventCondition_Win& endedEvent)
{
    Universal::LogInfo(L"Stopping %ls", thread.GetName().GetString());
    const Universal::FormatString slowStop(L"%ls taking an unexpectedly long time to stop.",
                                           thread.GetName().GetString());
    Platform::ThreadStopper::StopAndForget(thread, slowStop.GetString());
    endedEvent.Set();
}

std::int32_t Channel::Open()
{
    ScopedLock api(m_apiMutex);
    CheckInitialized();
    if (IsOpen())
        return 0;
    if (!m_transport.IsOpen())
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotOpen),
                                          L"Vrex channel transport is closed. Cannot open Vrex channel %u.%u .",
                                          m_channel, m_subChannel);
    try {
        Close();
        {
            // Whatever ended before belongs to a connection the caller has given up.
            std::lock_guard<std::mutex> lock(m_readerMutex);
            m_connectionEndUnreported = false;
        }
        while (m_startRequested.IsSet() && m_state == kChannelState_Offline) {
            BaseWaitObject* const objects[] = {&m_notOffline, &m_stopRequested, &m_stateThreadEnded};
            const std::uint32_t woken = WaitForFirst(objects, 3, kOfflinePollMs);
            if (woken == 2)
                Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized),
                                              QUON_SOURCE_LOCATION, L"State thread not running.");
            if (woken != kWaitTimedOut)
                break;
        }
        const std::uint64_t startMs = Platform::GetTickMilliseconds();
        bool budgetWarned = false;
        for (std::uint32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
            ClearOpenResult();
            m_closeRequested.Reset();
            m_openRequested.Set();
            BaseWaitObject* const objects[] = {&m_open, &m_openResultEvent, &m_offline, &m_stateThreadEnded};
            std::uint32_t woken = kWaitTimedOut;
            while (woken == kWaitTimedOut) {
                const std::uint64_t elapsedMs = Platform::GetTickMilliseconds() - startMs;
                std::uint32_t waitMs = kNoTimeout;
                if (!budgetWarned && elapsedMs < kOpenBudgetMs)
                    waitMs = static_cast<std::uint32_t>(kOpenBudgetMs - elapsedMs);
                else if (!budgetWarned) {
                    Universal::LogWarning(L"Vrex channel %u.%u open taking longer than %u seconds.", m_channel,
                                          m_subChannel, kOpenBudgetMs / 1000);
                    budgetWarned = true;
                }
                woken = WaitForFirst(objects, 4, waitMs);
            }
            switch (woken) {
            case 0:
                return 0;
            case 2:
                return Transport::kTransfer_Disconnected;
            case 3:
                Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized),
                                              QUON_SOURCE_LOCATION, L"State thread not running.");
            case 1:
                if (EvaluateOpenResult(attempt + 1 < kOpenAttempts) == kOpenOutcome_Success)
                    return 0;
                Platform::Sleep(kOpenRetryPauseMs);
                break;
            default:
                Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorUnexpectedResult),
                                              QUON_SOURCE_LOCATION, nullptr);
            }
        }
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidState), QUON_SOURCE_LOCATION,
                                      nullptr);
    } catch (...) {
        Close();
        throw;
    }
}

Channel::EnumOpenOutcome Channel::EvaluateOpenResult(bool retryAllowed)
{
    std::uint32_t kind;
    std::uint32_t value;
    {
        ScopedLock lock(m_openResultMutex);
        kind = m_openResultKind;
        value = m_openResultValue;
    }
    // What the camera answered, or left unanswered, is logged as the camera's error, not as an
    // internal error of the library; the error thrown carries the text, for its owner to tell.
    switch (kind) {
    case kOpenResult_OpenReply:
        if (value == 0)
            return kOpenOutcome_Success;
        ThrowCameraOpenError(value <= 6 ? kModule350 + 10 + value : Universal::kErrorUnexpected,
                             Universal::FormatString(L"Vrex channel %u.%u open refused by the camera with status %u.",
                                                     m_channel, m_subChannel, value));
    case kOpenResult_ErrorReply:
        if (value == kErrorReply_InvalidTypeForState && retryAllowed)
            return kOpenOutcome_Retry;
        ThrowCameraOpenError(value >= 1 && value <= 8 ? kModule350 + 20 + value : Universal::kErrorUnexpected,
                             Universal::FormatString(L"Vrex channel %u.%u open answered by the camera with ErrorReply "
                                                     L"%u - %ls",
                                                     m_channel, m_subChannel, value,
                                                     ChannelTransport::GetErrorReplyText(value)));
    case kOpenResult_HostRefusal:
        // Not the camera's refusal: its answer was one the host could not take.
        if (value == kErrorReply_InvalidTypeForState && retryAllowed)
            return kOpenOutcome_Retry;
        ThrowCameraOpenError(Universal::kErrorInvalidData,
                             Universal::FormatString(L"Vrex channel %u.%u open failed: the host refused the camera's "
                                                     L"packet with ErrorReply %u - %ls",
                                                     m_channel, m_subChannel, value,
                                                     ChannelTransport::GetErrorReplyText(value)));
    case kOpenResult_Timeout:
        if (retryAllowed)
            return kOpenOutcome_Retry;
        ThrowCameraOpenError(Universal::kErrorTimeout,
                             Universal::FormatString(L"Vrex channel %u.%u open timeout.", m_channel, m_subChannel));
    default:
        break;
    }
    Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorUnexpectedResult), QUON_SOURCE_LOCATION,
                                  nullptr);
}

Channel::EnumOpenFailure Channel::ClassifyOpenFailure(const Universal::ModuleError& error)
{
    const std::uint32_t code = error.GetCode();
    if (code == kRefusal_ConnectionLimit)
        return kOpenFailure_ConnectionLimit;
    if (code == kRefusal_AuthenticationCode)
        return kOpenFailure_AuthenticationCode;
    if (code == Universal::kErrorTimeout)
        return kOpenFailure_Unanswered;
    if ((code & 0xFFFF0000u) == kModule350 || code == Universal::kErrorUnexpected ||
        code == Universal::kErrorInvalidData)
        return kOpenFailure_Answer;
    return kOpenFailure_Host;
}

void Channel::Close()
{
    ScopedLock api(m_apiMutex);
    CheckInitialized();
    const bool wasOpen = IsOpen();
    {
        ScopedLock lock(m_stateMutex);
        m_openRequested.Reset();
        m_closeRequested.Set();
    }
    if (!m_stateThreadEnded.IsSet()) {
        BaseWaitObject* const objects[] = {&m_closed, &m_offline, &m_stateThreadEnded};
        if (WaitForFirst(objects, 3, kCloseWaitMs) == kWaitTimedOut) {
            Universal::LogWarning(L"Vrex channel %u.%u close taking longer than %u seconds.", m_channel, m_subChannel,
                                  kCloseWaitMs / 1000);
            WaitForFirst(objects, 3, kNoTimeout);
        }
    }
    if (wasOpen)
        Universal::LogInfo(L"Vrex channel %u.%u closed.", m_channel, m_subChannel);
}

// Client transfers -----------------------------------------------------------------------------

std::int32_t Channel::Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                           std::uint32_t* bytesRead, std::uint32_t timeoutMs)
{
    if (bytesRead)
        *bytesRead = 0;
    if (size == 0)
        return Transport::kTransfer_Done;
    if (buffer == nullptr)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidParameter, L"Vrex channel."),
                                      QUON_SOURCE_LOCATION, L"Read()");
    if (abort.size() > kMaxAbortObjects)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorLimitExceeded, L"Vrex channel."),
                                      QUON_SOURCE_LOCATION, L"Read()");
    const std::uint32_t waitMs = m_transport.AnyDebug() ? kNoTimeout : timeoutMs;
    if (!IsOpen())
        return ReportClosed();
    if (!IsConnected())
        return Transport::kTransfer_Disconnected;
    std::uint32_t taken = 0;
    switch (StartRead(static_cast<std::uint8_t*>(buffer), size, taken)) {
    case kReadStart_Done:
        if (bytesRead)
            *bytesRead = size;
        return Transport::kTransfer_Done;
    case kReadStart_Closed:
        if (bytesRead)
            *bytesRead = taken;
        return ReportClosed();
    case kReadStart_Waiting:
        break;
    }
    BaseWaitObject* objects[3 + kMaxAbortObjects] = {&m_readComplete, &m_readConnectionEnded, &m_receiveThreadEnded};
    std::copy(abort.begin(), abort.end(), objects + 3);
    const std::uint32_t woken = WaitForFirst(objects, static_cast<std::uint32_t>(3 + abort.size()), waitMs);

    bool complete;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        if (bytesRead)
            *bytesRead = static_cast<std::uint32_t>(m_pReadBuffer - static_cast<std::uint8_t*>(buffer));
        // Data that completed the read counts even when something else woke us at the same time.
        complete = m_readComplete.IsSet();
        m_readComplete.Reset();
        m_readRequested.Reset();
        m_noReadWaiting.Set();
        m_pReadBuffer = nullptr;
        m_readWanted = 0;
    }
    if (complete)
        return Transport::kTransfer_Done;
    switch (woken) {
    case 1:
        return ReportClosed();
    case 2:
        if (!IsConnected())
            return Transport::kTransfer_Disconnected;
        if (IsOpen())
            return Transport::kTransfer_Aborted;
        return ReportClosed();
    case kWaitTimedOut:
        return Transport::kTransfer_TimedOut;
    default:
        return Transport::kTransfer_Aborted;
    }
}

Channel::EnumReadStart Channel::StartRead(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& taken)
{
    // Data kept before the Read comes first. It is copied without the reader mutex, so that the
    // pipe's reader thread can keep more meanwhile; it stays kept, and counted, until dropped.
    BufferedData::Span copied;
    for (;;) {
        BufferedData::Span span;
        {
            std::lock_guard<std::mutex> lock(m_readerMutex);
            if (copied.count == 0) {
                if (m_readRequested.IsSet() || m_pReadBuffer != nullptr)
                    Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotSupported),
                                                  QUON_SOURCE_LOCATION,
                                                  L"Only one read may be active at a time for each channel.");
                // The connection this Read's owner was reading from ended since its last Read,
                // although the channel is open again.
                if (m_connectionEndUnreported)
                    return kReadStart_Closed;
            } else if (m_buffered->Drop(copied)) {
                taken += copied.count;
                m_bufferedTaken.Set();
                if (m_buffered->Size() == 0)
                    m_bufferedEmpty.Set();
            } else {
                // Dropped meanwhile: the channel has left the Open state.
                m_pReadBuffer = nullptr;
                return kReadStart_Closed;
            }
            span = m_buffered->Oldest(size - taken);
            if (span.count == 0) {
                if (taken == size) {
                    m_pReadBuffer = nullptr;
                    return kReadStart_Done;
                }
                m_pReadBuffer = buffer + taken;
                m_readWanted = size - taken;
                m_readComplete.Reset();
                m_readConnectionEnded.Reset();
                m_noReadWaiting.Reset();
                m_readRequested.Set();
                return kReadStart_Waiting;
            }
            // Active while it copies, but wanting nothing of the reader thread yet.
            m_pReadBuffer = buffer;
        }
        span.CopyTo(buffer + taken);
        copied = span;
    }
}

std::int32_t Channel::Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                            std::uint32_t* bytesWritten, std::uint32_t timeoutMs)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (size == 0)
        return Transport::kTransfer_Done;
    if (data == nullptr)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidParameter, L"Vrex channel."),
                                      QUON_SOURCE_LOCATION, L"Write()");
    const std::uint32_t limitMs = m_transport.AnyDebug() ? kNoTimeout : timeoutMs;
    if (!IsOpen())
        return Transport::kTransfer_Closed;
    if (!IsConnected())
        return Transport::kTransfer_Disconnected;
    const std::uint64_t startMs = Platform::GetTickMilliseconds();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t done = 0;
    for (;;) {
        const std::uint32_t chunk = std::min<std::uint32_t>(m_maxPayload, size - done);
        if (!abort.empty() &&
            WaitForFirst(abort.data(), static_cast<std::uint32_t>(abort.size()), 0) != kWaitTimedOut)
            return Transport::kTransfer_Aborted;
        if (!IsOpen())
            return Transport::kTransfer_Closed;
        if (!IsConnected())
            return Transport::kTransfer_Disconnected;
        const CommonPacketHeader header =
            CommonPacketHeader::Make(kPacket_Data, m_channel, m_subChannel, static_cast<std::uint16_t>(chunk), 0);
        const std::uint32_t status = m_transport.WritePacket(header, bytes + done);
        if (status != Transport::kTransfer_Done)
            return static_cast<std::int32_t>(status);
        done += chunk;
        if (bytesWritten)
            *bytesWritten += chunk;
        if (done == size)
            return Transport::kTransfer_Done;
        if (limitMs != kNoTimeout && Platform::GetTickMilliseconds() - startMs >= limitMs)
            return Transport::kTransfer_TimedOut;
    }
}

// Settings and checks --------------------------------------------------------------------------

void Channel::SetAuthDigest(const Platform::Sha256::Digest& digest)
{
    while (m_digestSpin.test_and_set(std::memory_order_acquire)) {
    }
    m_authDigest = digest;
    m_digestSpin.clear(std::memory_order_release);
}

void Channel::SetDebug(bool debug)
{
    m_clientDebug = debug;
    if (debug)
        Universal::LogWarning(L"Vrex channel %u.%u debug enabled. Timeouts disabled.", m_channel, m_subChannel);
    m_transport.SetDebug(m_channel, m_subChannel, debug);
}

bool Channel::IsOpen()
{
    return m_state == kChannelState_Open && m_transport.IsOpen();
}

bool Channel::IsConnected()
{
    return m_transport.IsConnected();
}

void Channel::CheckInitialized()
{
    if (!m_initialized)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION,
                                      L"Vrex channel %u.%u not initialized.", m_channel, m_subChannel);
}

void Channel::CheckOpen()
{
    if (!IsOpen())
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotOpen), QUON_SOURCE_LOCATION,
                                      L"Vrex channel %u.%u not open.", m_channel, m_subChannel);
}

void Channel::CheckConnected()
{
    if (!IsConnected())
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotConnected), QUON_SOURCE_LOCATION,
                                      L"Vrex channel %u.%u not connected.", m_channel, m_subChannel);
}

const wchar_t* Channel::GetStateName(std::uint32_t state)
{
    switch (state) {
    case kChannelState_Offline:
        return L"Offline";
    case kChannelState_Closed:
        return L"Closed";
    case kChannelState_OpenSend:
        return L"OpenSend";
    case kChannelState_OpenReceive:
        return L"OpenReceive";
    case kChannelState_Open:
        return L"Open";
    case kChannelState_CloseSend:
        return L"CloseSend";
    case kChannelState_CloseReceive:
        return L"CloseReceive";
    default:
        return L"Unknown";
    }
}

void Channel::EnterState(std::uint32_t state)
{
    ScopedLock lock(m_stateMutex);
    const std::uint32_t old = m_state;
    if (state == old)
        return;
    Universal::LogInfo(L"Vrex channel %u.%u state %ls -> %ls", m_channel, m_subChannel, GetStateName(old),
                       GetStateName(state));
    // Events that stop holding are reset before the state is stored, and events that start
    // holding are set after it. Open reads the state without the state mutex and then waits on
    // these events: a thread that reads the new state must not find an event of the old
    // one still set (Open would take a channel just started for one gone offline), and a thread
    // woken by an event must read the state that set it.
    if (old == kChannelState_Offline)
        m_offline.Reset();
    else if (old == kChannelState_Closed)
        m_closed.Reset();
    else if (old == kChannelState_Open)
        m_open.Reset();
    if (state == kChannelState_Offline)
        m_notOffline.Reset();
    m_state = state;
    // Data kept for Reads, and a Read that waits, belong to the Open state they came in; the
    // pipe's reader thread reads the state again under the reader mutex before it keeps any.
    if (old == kChannelState_Open)
        EndOpenConnection();
    if (old == kChannelState_Offline)
        m_notOffline.Set();
    if (state == kChannelState_Offline)
        m_offline.Set();
    else if (state == kChannelState_Closed)
        m_closed.Set();
    else if (state == kChannelState_Open)
        m_open.Set();
}

// Threads --------------------------------------------------------------------------------------

void Channel::ReceiveThread(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    m_receiveSlotFree.Set();
    RunThreadBody(*this, thread, [&] {
        std::uint8_t* buffer = m_receiveBuffers.get();
        if (thread.IsStopRequested() || !m_transport.RequestPacket(m_channel, m_subChannel, buffer))
            return;
        for (std::uint32_t next = 1;; next ^= 1) {
            if (!m_transport.AwaitPacket(m_channel, m_subChannel))
                return;
            BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_receiveSlotFree};
            if (WaitForFirst(objects, 2, kNoTimeout) != 1)
                return;
            // The slot is free, so the other buffer is too: the next packet is asked for before
            // this one is handed on, and the pipe's reader thread need not wait for the hand-off.
            std::uint8_t* const following = m_receiveBuffers.get() + next * kPacketBufferSize;
            const bool requested =
                !thread.IsStopRequested() && m_transport.RequestPacket(m_channel, m_subChannel, following);
            m_pReceivedPacket = buffer;
            m_receiveSlotFree.Reset();
            m_packetReady.Set();
            if (!requested)
                return;
            buffer = following;
        }
    });
    m_receiveThreadEnded.Set();
}

void Channel::StateThread(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    RunThreadBody(*this, thread, [&] {
        while (!thread.IsStopRequested())
            RunStateHandler(thread);
    });
    m_stateThreadEnded.Set();
}

void Channel::RunStateHandler(Platform::Thread_Win& thread)
{
    switch (m_state) {
    case kChannelState_Offline:
        return HandleOffline(thread);
    case kChannelState_Closed:
        return HandleClosed(thread);
    case kChannelState_OpenSend:
        return HandleOpenSend(thread);
    case kChannelState_Open:
        return HandleOpen(thread);
    case kChannelState_CloseSend:
        return HandleCloseSend(thread);
    case kChannelState_CloseReceive:
        return HandleCloseReceive();
    default: {
        // OpenReceive is never entered; nothing to do but wait for the end.
        BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_stopRequested};
        if (WaitForFirst(objects, 2, kNoTimeout) == 1)
            EnterState(kChannelState_Offline);
    }
    }
}

void Channel::HandleOffline(Platform::Thread_Win& thread)
{
    BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_startRequested};
    if (WaitForFirst(objects, 2, kNoTimeout) != 1)
        return;
    EnterState(kChannelState_Closed);
    m_startRequested.Reset();
}

void Channel::HandleClosed(Platform::Thread_Win& thread)
{
    BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_stopRequested, &m_packetReady, &m_openRequested};
    const std::uint32_t woken = WaitForFirst(objects, 4, kNoTimeout);
    if (woken == 3) {
        // Close withdraws the request under the same mutex, so once it has, no OpenRequest
        // leaves after it returned.
        ScopedLock lock(m_stateMutex);
        if (m_openRequested.IsSet())
            SendControlPacket(kPacket_OpenRequest);
        return;
    }
    HandleWoken(thread, woken, 2);
}

void Channel::HandleOpenSend(Platform::Thread_Win& thread)
{
    BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_stopRequested, &m_packetReady};
    const std::uint32_t woken = WaitWithReplyTimeout(objects, 3, kOpenReplyTimeoutMs,
                                                     L"Vrex channel %u.%u ignoring timeout waiting for open-reply.");
    if (woken == kWaitTimedOut) {
        Universal::LogError(L"Vrex channel %u.%u timeout waiting for open-reply.", m_channel, m_subChannel);
        SendControlPacket(kPacket_CloseRequest);
        RecordOpenResult(kOpenResult_Timeout, 0);
        return;
    }
    HandleWoken(thread, woken, 2);
}

void Channel::HandleOpen(Platform::Thread_Win& thread)
{
    BaseWaitObject* objects[] = {&thread.GetStopEvent(), &m_stopRequested, &m_closeRequested, &m_packetReady};
    std::uint32_t woken = WaitForFirst(objects, 4, kNoTimeout);
    // Data kept for Reads came before the packet: the packet, and the state change it may cause,
    // waits until Reads have taken it, as it would wait behind a Data packet that waits for one.
    if (woken == 3 && !m_bufferedEmpty.IsSet()) {
        objects[3] = &m_bufferedEmpty;
        woken = WaitForFirst(objects, 4, kNoTimeout);
        if (woken == 3)
            return;
    }
    if (woken == 2) {
        SendControlPacket(kPacket_CloseRequest);
        return;
    }
    HandleWoken(thread, woken, 3);
}

void Channel::HandleCloseSend(Platform::Thread_Win& thread)
{
    BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_stopRequested, &m_packetReady};
    const std::uint32_t woken = WaitWithReplyTimeout(objects, 3, kCloseReplyTimeoutMs,
                                                     L"Vrex channel %u.%u ignoring timeout waiting for close-reply.");
    if (woken == kWaitTimedOut) {
        Universal::LogError(L"Vrex channel %u.%u timeout waiting for close-reply.", m_channel, m_subChannel);
        EnterState(kChannelState_Closed);
        return;
    }
    HandleWoken(thread, woken, 2);
}

void Channel::HandleCloseReceive()
{
    if (SendControlPacket(kPacket_CloseReply))
        EnterState(kChannelState_Closed);
}

std::uint32_t Channel::WaitWithReplyTimeout(BaseWaitObject* const* objects, std::uint32_t count,
                                            std::uint32_t timeoutMs, const wchar_t* ignoringFormat)
{
    // Once the receive thread has ended (the link is gone) no reply can arrive: waiting on would
    // hold Open and Close for good in debug mode, so that counts as the time-out at once.
    BaseWaitObject* waited[kMaxReplyWaitObjects];
    QUON_ASSERT(count < kMaxReplyWaitObjects);
    std::copy(objects, objects + count, waited);
    waited[count] = &m_receiveThreadEnded;
    std::uint32_t woken = WaitForFirst(waited, count + 1, timeoutMs);
    if (woken == kWaitTimedOut && m_transport.AnyDebug()) {
        Universal::LogWarning(ignoringFormat, m_channel, m_subChannel);
        woken = WaitForFirst(waited, count + 1, kNoTimeout);
    }
    return woken == count ? kWaitTimedOut : woken;
}

void Channel::HandleWoken(Platform::Thread_Win& thread, std::uint32_t woken, std::uint32_t packetIndex)
{
    // Every handler waits for the thread's stop first and the client's stop request second.
    if (woken == 1) {
        EnterState(kChannelState_Offline);
        return;
    }
    if (woken != packetIndex)
        return;
    const HeldPacket packet(*this);
    QUON_ASSERT(packet.Get()[6] == m_channel);
    QUON_ASSERT(packet.Get()[7] == m_subChannel);
    const std::uint32_t state = m_state;
    const ReceivedPacketVerdict verdict =
        CheckReceivedPacket(packet.Get(), HeaderOf(packet.Get()).PacketLength(), state, m_receiveShift);
    if (!AcceptReceivedPacket(verdict, packet.Get()))
        return;
    switch (verdict.action) {
    case kReceivedAction_Ignore:
        break;
    case kReceivedAction_Deliver:
        DeliverData(thread, packet.Get());
        break;
    case kReceivedAction_PingReply:
        SendPingReply(verdict.pingId);
        break;
    case kReceivedAction_CloseReply:
        SendControlPacket(kPacket_CloseReply);
        break;
    case kReceivedAction_CloseReceive:
        EnterState(kChannelState_CloseReceive);
        break;
    case kReceivedAction_EnterClosed:
        EnterState(kChannelState_Closed);
        break;
    case kReceivedAction_OpenReply:
        ProcessOpenReply(verdict, packet.Get());
        break;
    case kReceivedAction_ErrorReply:
        HandleErrorReply(verdict.errorReplyCode);
        if (state == kChannelState_OpenSend)
            RecordOpenResult(kOpenResult_ErrorReply, verdict.errorReplyCode);
        break;
    case kReceivedAction_Refuse:
        SendErrorReply(verdict.refusalCode, packet.Get(), verdict.withClose);
        break;
    }
}

// Received packets -----------------------------------------------------------------------------

bool Channel::AcceptReceivedPacket(const ReceivedPacketVerdict& verdict, const std::uint8_t* packet)
{
    const CommonPacketHeader& header = verdict.header;
    switch (verdict.fault) {
    case kReceivedFault_HeaderLength:
        Universal::LogError(L"Vrex channel %u.%u received invalid packet header length %u.", m_channel, m_subChannel,
                            header.headerLength);
        break;
    case kReceivedFault_UnknownType:
        Universal::LogError(L"Vrex channel %u.%u received unknown packet type 0x%X.", m_channel, m_subChannel,
                            header.packetType);
        break;
    case kReceivedFault_PacketLength:
        Universal::LogError(L"Vrex channel %u.%u received invalid packet length %u for type 0x%X.", m_channel,
                            m_subChannel, verdict.packetLength, header.packetType);
        break;
    default:
        // A packet that the state does not take is still logged as received before it is answered.
        LogReceivedPacket(verdict);
        return true;
    }
    SendErrorReply(verdict.refusalCode, packet, verdict.withClose);
    return false;
}

void Channel::LogReceivedPacket(const ReceivedPacketVerdict& verdict)
{
    const std::uint8_t type = verdict.header.packetType;
    if (type == kPacket_ErrorReply) {
        const std::uint8_t code = verdict.errorReplyCode;
        Universal::LogError(L"Vrex channel %u.%u received %ls: %u - %ls", m_channel, m_subChannel,
                            ChannelTransport::GetPacketTypeName(type), code, ChannelTransport::GetErrorReplyText(code));
    } else if (type != kPacket_Null && !(type == kPacket_Data && m_state == kChannelState_Open)) {
        Universal::LogInfo(L"Vrex channel %u.%u received %ls", m_channel, m_subChannel,
                           ChannelTransport::GetPacketTypeName(type));
    }
}

void Channel::ProcessOpenReply(const ReceivedPacketVerdict& verdict, const std::uint8_t* packet)
{
    const OpenReplyFields& reply = verdict.openReply;
    if (reply.status != 0) {
        EnterState(kChannelState_Closed);
        RecordOpenResult(kOpenResult_OpenReply, reply.status);
        return;
    }
    // Parameters the host cannot work with are answered with ErrorReply 8, which fails the open.
    if (verdict.openReplyFault == kOpenReplyFault_ProtocolVersion) {
        Universal::LogError(L"Vrex channel %u.%u invalid channel protocol version %u", m_channel, m_subChannel,
                            reply.version);
        SendErrorReply(kErrorReply_InvalidPayload, packet, true);
        return;
    }
    // Debug mode is the host's choice alone: a camera that could switch the host's time-outs
    // off could then hold every wait on it, the open of every other camera on the machine
    // included, for good by falling silent. Its flag is only logged.
    if (reply.CameraDebug())
        Universal::LogWarning(L"Vrex channel %u.%u camera reports debug mode; the host's time-outs stay on.",
                              m_channel, m_subChannel);
    if (verdict.openReplyFault == kOpenReplyFault_Alignment) {
        Universal::LogError(L"Vrex channel %u.%u invalid packet alignment 0x%X.", m_channel, m_subChannel,
                            reply.alignment);
        SendErrorReply(kErrorReply_InvalidPayload, packet, true);
        return;
    }
    m_transport.SetAlignment(m_channel, m_subChannel, reply.TransmitShift(), reply.ReceiveShift());
    m_receiveShift = reply.ReceiveShift();
    if (verdict.openReplyFault == kOpenReplyFault_MaximumPayload) {
        Universal::LogError(L"Vrex channel %u.%u unsupported maximum payload length %u", m_channel, m_subChannel,
                            reply.maxPayload);
        SendErrorReply(kErrorReply_InvalidPayload, packet, true);
        return;
    }
    m_maxPayload = verdict.maxPayload;
    m_cameraTimeoutMs = reply.timeoutMs;
    const std::uint64_t extended = std::uint64_t{reply.timeoutMs} + kReplyTimeoutExtraMs;
    m_transport.SetTimeout(m_channel, m_subChannel,
                           extended < kNoTimeout ? static_cast<std::uint32_t>(extended) : reply.timeoutMs);
    EnterState(kChannelState_Open);
    RecordOpenResult(kOpenResult_OpenReply, 0);
}

void Channel::HandleErrorReply(std::uint8_t code)
{
    if (code == kErrorReply_UnsupportedChannel)
        EnterState(kChannelState_Closed);
    else
        SendControlPacket(kPacket_CloseRequest);
}

void Channel::DeliverData(Platform::Thread_Win& thread, const std::uint8_t* packet)
{
    const CommonPacketHeader& header = HeaderOf(packet);
    const std::uint8_t* payload = packet + header.headerLength;
    std::uint32_t remaining = header.payloadLength;
    BaseWaitObject* const objects[] = {&m_readRequested, &m_unreadDataDropped, &thread.GetStopEvent(),
                                       &m_stopRequested, &m_closeRequested};
    while (remaining > 0) {
        if (WaitForFirst(objects, 5, kNoTimeout) > 1)
            return;
        bool firstDrop = false;
        {
            std::lock_guard<std::mutex> lock(m_readerMutex);
            // The reader may have given up between the wake-up and the lock.
            if (m_readRequested.IsSet() && m_readWanted != 0) {
                const std::uint32_t count = CopyToReader(payload, remaining);
                payload += count;
                remaining -= count;
            }
            // What is left, no Read waits for.
            if (remaining > 0 && m_dropUnreadData) {
                firstDrop = CountDroppedLocked(remaining);
                remaining = 0;
            }
        }
        if (firstDrop)
            LogFirstDrop();
    }
}

std::uint32_t Channel::CopyToReader(const std::uint8_t* bytes, std::uint32_t available)
{
    const std::uint32_t count = std::min(available, m_readWanted);
    std::memcpy(m_pReadBuffer, bytes, count);
    m_pReadBuffer += count;
    m_readWanted -= count;
    if (m_readWanted == 0) {
        m_readRequested.Reset();
        m_noReadWaiting.Set();
        m_readComplete.Set();
    }
    return count;
}

bool Channel::TakePacket(const std::uint8_t* packet, const Transport::WaitObjectList& abort)
{
    if (DeliverDataDirectly(packet, abort))
        return true;
    // Counted before the receive thread can see it, so that no later packet overtakes it.
    if (HeaderOf(packet).packetType != kPacket_Data)
        ++m_queuedOtherPackets;
    ++m_queuedPackets;
    return false;
}

bool Channel::DeliverDataDirectly(const std::uint8_t* packet, const Transport::WaitObjectList& abort)
{
    const CommonPacketHeader& header = HeaderOf(packet);
    if (header.packetType != kPacket_Data || !AwaitQueueDrained(abort))
        return false;
    // The state is read once the queue is empty, so every state change that a packet ahead of
    // this one caused has been made.
    if (m_state != kChannelState_Open)
        return false;
    // What the Open handler would act on before it took the packet.
    BaseWaitObject* const pending[] = {&m_stopRequested, &m_closeRequested, &m_stateThreadEnded};
    if (WaitForFirst(pending, 3, 0) != kWaitTimedOut)
        return false;
    // A packet the checks refuse goes the usual way, which answers it.
    const ReceivedPacketVerdict verdict =
        CheckReceivedPacket(packet, header.PacketLength(), kChannelState_Open, m_receiveShift);
    if (verdict.action != kReceivedAction_Deliver)
        return false;
    const std::uint8_t* payload = packet + header.headerLength;
    const std::uint32_t size = header.payloadLength;
    BaseWaitObject* objects[4 + kMaxTransportAbortObjects] = {&m_bufferedTaken, &m_stopRequested, &m_closeRequested,
                                                              &m_stateThreadEnded};
    QUON_ASSERT(abort.size() <= kMaxTransportAbortObjects);
    std::copy(abort.begin(), abort.end(), objects + 4);
    for (;;) {
        bool delivered = false;
        bool firstDrop = false;
        {
            std::lock_guard<std::mutex> lock(m_readerMutex);
            // Read again under the lock that leaving the Open state takes to drop the kept Data,
            // so that nothing is kept after that.
            if (m_state != kChannelState_Open)
                return false;
            // A waiting Read took everything kept before it started waiting, so what it does not
            // want always fits.
            const std::uint32_t toRead = std::min(size, m_readWanted);
            const std::uint32_t unread = size - toRead;
            if (m_dropUnreadData || unread <= m_buffered->Room()) {
                if (toRead > 0)
                    CopyToReader(payload, toRead);
                if (m_dropUnreadData) {
                    firstDrop = CountDroppedLocked(unread);
                } else if (unread > 0) {
                    m_buffered->Append(payload + toRead, unread);
                    m_bufferedEmpty.Reset();
                }
                delivered = true;
            } else {
                // Under the lock: a Read that takes kept Data after this sets it again.
                m_bufferedTaken.Reset();
            }
        }
        if (delivered) {
            if (firstDrop)
                LogFirstDrop();
            return true;
        }
        // No room: the packet waits until Reads take kept Data, holding up the pipe as a packet
        // without a Read always did. Giving up leaves it to the state thread, which acts on what
        // ended the wait.
        if (WaitForFirst(objects, static_cast<std::uint32_t>(4 + abort.size()), kNoTimeout) != 0)
            return false;
    }
}

void Channel::EndOpenConnection()
{
    std::uint64_t dropped;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        ClearBufferedDataLocked();
        m_connectionEndUnreported = true;
        // A Read that waits belongs to this connection: it takes nothing of the next one.
        m_readWanted = 0;
        m_readRequested.Reset();
        m_readConnectionEnded.Set();
        dropped = m_droppedBytes;
        m_droppedBytes = 0;
    }
    if (dropped != 0)
        Universal::LogWarning(L"Vrex channel %u.%u dropped %llu bytes of Data that no Read waited for.", m_channel,
                              m_subChannel, static_cast<unsigned long long>(dropped));
}

void Channel::SetUnreadDataDropped(bool dropped)
{
    // Reset before the flag changes and set after, so that the state thread's delivery, which
    // waits for the event and then reads the flag, never finds the event set for keeping.
    if (!dropped)
        m_unreadDataDropped.Reset();
    bool firstDrop = false;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        m_dropUnreadData = dropped;
        // A Read under way takes what is kept first; otherwise nothing will.
        if (dropped && m_pReadBuffer == nullptr && m_buffered->Size() != 0) {
            firstDrop = CountDroppedLocked(m_buffered->Size());
            ClearBufferedDataLocked();
        }
    }
    if (dropped)
        m_unreadDataDropped.Set();
    if (firstDrop)
        LogFirstDrop();
}

bool Channel::CountDroppedLocked(std::uint32_t count)
{
    const bool first = m_droppedBytes == 0 && count != 0;
    m_droppedBytes += count;
    return first;
}

void Channel::LogFirstDrop()
{
    Universal::LogWarning(L"Vrex channel %u.%u dropping Data that no Read waits for; the bytes are counted until "
                          L"the channel closes.",
                          m_channel, m_subChannel);
}

std::int32_t Channel::ReportClosed()
{
    std::lock_guard<std::mutex> lock(m_readerMutex);
    m_connectionEndUnreported = false;
    return Transport::kTransfer_Closed;
}

void Channel::ClearBufferedData()
{
    std::lock_guard<std::mutex> lock(m_readerMutex);
    ClearBufferedDataLocked();
}

void Channel::ClearBufferedDataLocked()
{
    m_buffered->Clear();
    m_bufferedEmpty.Set();
    m_bufferedTaken.Set();
}

bool Channel::AwaitQueueDrained(const Transport::WaitObjectList& abort)
{
    if (m_queuedPackets == 0)
        return true;
    // Data queued in the Open state, with a Read waiting, is delivered by the state thread
    // without anyone's help: worth waiting for, so that the packets behind it take the short way
    // again. A queued packet of another type may need a write to the camera, and once the Read
    // is done (or gone) the queue waits for the client: the packet joins the queue then.
    if (m_queuedOtherPackets != 0)
        return false;
    BaseWaitObject* objects[5 + kMaxTransportAbortObjects] = {&m_queueDrained, &m_noReadWaiting, &m_stopRequested,
                                                              &m_closeRequested, &m_stateThreadEnded};
    QUON_ASSERT(abort.size() <= kMaxTransportAbortObjects);
    std::copy(abort.begin(), abort.end(), objects + 5);
    for (;;) {
        // Reset before the count is read: a drain after the read sets it again.
        m_queueDrained.Reset();
        if (m_queuedPackets == 0)
            return true;
        if (WaitForFirst(objects, static_cast<std::uint32_t>(5 + abort.size()), kNoTimeout) != 0)
            return false;
    }
}

// Sent packets ---------------------------------------------------------------------------------

bool Channel::SendPacket(const std::uint8_t* packet)
{
    Universal::LogInfo(L"Vrex channel %u.%u sending %ls", m_channel, m_subChannel,
                       ChannelTransport::GetPacketTypeName(HeaderOf(packet).packetType));
    if (m_transport.WritePacket(packet) == Transport::kTransfer_Done)
        return true;
    EnterState(kChannelState_Offline);
    return false;
}

bool Channel::SendControlPacket(std::uint8_t packetType)
{
    std::memset(m_sendBuffer, 0, sizeof(m_sendBuffer));
    std::uint16_t payloadLength = 0;
    if (packetType == kPacket_OpenRequest) {
        payloadLength = 50;
        WriteField<std::uint32_t>(m_sendBuffer, 16, m_clientDebug ? 1u : 0u);
        WriteField<std::uint16_t>(m_sendBuffer, 20, kHostMaxPayload);
        WriteField<std::uint8_t>(m_sendBuffer, 22, kProtocolVersion);
        WriteField<std::uint8_t>(m_sendBuffer, 23, 0);
        WriteField<std::uint32_t>(m_sendBuffer, 24, kRequestTimeoutMs);
        WriteField<std::uint32_t>(m_sendBuffer, 28, kRequestValue28);
        WriteField<std::uint8_t>(m_sendBuffer, 32, kRequestValue32);
        WriteField<std::uint8_t>(m_sendBuffer, 33, 0);
        while (m_digestSpin.test_and_set(std::memory_order_acquire)) {
        }
        std::memcpy(m_sendBuffer + 34, m_authDigest.data(), m_authDigest.size());
        m_digestSpin.clear(std::memory_order_release);
    }
    const CommonPacketHeader header = CommonPacketHeader::Make(
        packetType, m_channel, m_subChannel, payloadLength,
        static_cast<std::uint8_t>(kControlPacketSize - kPacketHeaderSize - payloadLength));
    std::memcpy(m_sendBuffer, &header, kPacketHeaderSize);
    if (!SendPacket(m_sendBuffer))
        return false;
    if (packetType == kPacket_OpenRequest)
        EnterState(kChannelState_OpenSend);
    else if (packetType == kPacket_CloseRequest)
        EnterState(kChannelState_CloseSend);
    return true;
}

bool Channel::SendPingReply(std::uint8_t pingId)
{
    std::memset(m_sendBuffer, 0, kPingPacketSize);
    const CommonPacketHeader header = CommonPacketHeader::Make(kPacket_PingReply, m_channel, m_subChannel, 8, 0);
    std::memcpy(m_sendBuffer, &header, kPacketHeaderSize);
    m_sendBuffer[16] = pingId;
    return SendPacket(m_sendBuffer);
}

void Channel::SendErrorReply(std::uint32_t code, const std::uint8_t* packet, bool withClose)
{
    const bool opening = m_state == kChannelState_OpenSend;
    if (!m_transport.SendErrorReply(code, HeaderOf(packet))) {
        EnterState(kChannelState_Offline);
        return;
    }
    if (withClose)
        SendControlPacket(kPacket_CloseRequest);
    // A packet rejected while opening fails this open attempt, as the host's refusal: otherwise a
    // camera that always answers so would keep Open waiting for good.
    if (opening)
        RecordOpenResult(kOpenResult_HostRefusal, code);
}

// Open result ----------------------------------------------------------------------------------

void Channel::RecordOpenResult(std::uint32_t kind, std::uint32_t value)
{
    ScopedLock lock(m_openResultMutex);
    m_openResultKind = kind;
    m_openResultValue = value;
    m_openResultEvent.Set();
}

void Channel::ClearOpenResult()
{
    ScopedLock lock(m_openResultMutex);
    m_openResultKind = kOpenResult_None;
    m_openResultValue = 0;
    m_openResultEvent.Reset();
}

} // namespace Vrex
} // namespace Quon
