/*
 * Reads and writes a bulk USB endpoint pair through WinUSB with overlapped requests. Open finds
 * the OUT and IN pipes with the given number in the device's alternate setting. The first Read
 * then issues a ring of overlapped reads on the IN pipe; each Read copies from the oldest one and
 * reissues it once drained. Write issues one overlapped write and waits on it together with the
 * endpoint and device close events, the disconnect event and the caller's abort objects, in the
 * order of the wait positions. Endpoint, read and write mutexes serialise open and close with the
 * two directions.
 */
#include "QuonPlatformUsbBulkEndpoint_Win.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformIoStatus.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <windows.h>
#include <winusb.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace Quon {
namespace Platform {
namespace Usb {

using Quon::Universal::ModuleError;

namespace {

// Number of overlapped reads kept in flight. StartAsyncReads accepts fewer only when the system
// runs short of memory.
const std::size_t kReadsInFlight = 4;
// Target size of one read when the async read flag is set, rounded down to whole IN packets. With
// 512-byte packets that is 2048 packets, exactly 1048576 bytes.
const std::uint32_t kAsyncReadBytes = 1048576;
// StopAsyncReads logs a warning each time a pending read has not ended after this long, then keeps
// waiting.
const std::uint32_t kAbortWaitMs = 10000;
// Positions in the wait list of every transfer; the caller's abort objects follow.
const std::uint32_t kWaitTransfer = 0;
const std::uint32_t kWaitEndpointClosed = 1;
const std::uint32_t kWaitDeviceClosed = 2;
const std::uint32_t kWaitDisconnected = 3;
// Any index from here on means an abort object. WaitMultiple skips null entries, which only shifts
// positions among the abort objects, and those all still read as an abort.
const std::uint32_t kWaitFirstAbort = 4;

} // namespace

// One overlapped read of the ring: its record, its event and its buffer, which the system owns
// while the read is pending.
class BulkEndpoint_Win::AsyncRead {
public:
    // The buffer is allocated once at full size here, and Issue reuses it for every request.
    explicit AsyncRead(std::uint32_t size) : m_event(false), m_buffer(size) {}

    // Issues the read with the whole buffer; false (with the error kept) when it could not.
    bool Issue(WINUSB_INTERFACE_HANDLE winUsb, UCHAR pipeId)
    {
        // The record is zeroed and the event reset before each issue. Otherwise an event left
        // signalled would make Read take the previous result for this one.
        std::memset(&m_overlapped, 0, sizeof(m_overlapped));
        m_event.Reset();
        m_overlapped.hEvent = m_event.GetHandle();
        m_available = 0;
        m_offset = 0;
        m_failed = false;
        m_lastError = 0;
        ULONG transferred = 0;
        if (!WinUsb_ReadPipe(winUsb, pipeId, m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &transferred,
                             &m_overlapped)) {
            m_lastError = GetLastError();
            // Only ERROR_IO_PENDING counts as a started request. Any other error leaves the read
            // not pending, with the code kept in m_lastError for the caller.
            if (m_lastError != ERROR_IO_PENDING) {
                m_pending = false;
                return false;
            }
        }
        // Completed at once or pending: either way the result is fetched after its event.
        m_pending = true;
        return true;
    }

    // Bytes completed but not yet copied out. For example, 512 received with 200 taken leaves 312.
    std::uint32_t Unconsumed() const { return m_available - m_offset; }

    OVERLAPPED m_overlapped{};
    EventCondition_Win m_event;
    std::vector<UCHAR> m_buffer;
    // True from a successful Issue until Read or StopAsyncReads fetches the result. While it is
    // true, the system owns m_overlapped and m_buffer.
    bool m_pending = false;
    // Set once a request could not be issued or its result fetched; Read then refuses to use the
    // slot.
    bool m_failed = false;
    std::uint32_t m_lastError = 0;
    // m_available is the completed byte count, and m_offset is how much of it Read has copied out.
    std::uint32_t m_available = 0;
    std::uint32_t m_offset = 0;
};

BulkEndpoint_Win::BulkEndpoint_Win(Device_Win& device)
    : Endpoint_Win(device), m_writeEvent(false), m_currentRead(0), m_readsStarted(false), m_asyncReadFlag(false)
{
}

BulkEndpoint_Win::~BulkEndpoint_Win()
{
    Close();
}

bool BulkEndpoint_Win::IsOpen()
{
    return IsEndpointOpen();
}

bool BulkEndpoint_Win::IsConnected()
{
    return m_device.IsConnected() && IsEndpointOpen();
}

std::int32_t BulkEndpoint_Win::Open(std::uint8_t endpointAddress)
{
    // The mutexes are taken in the order endpoint, read, write, the same order Close uses for the
    // first two. This keeps Open exclusive of any Read, Write or Close under way.
    ScopedLock endpointLock(m_endpointMutex);
    ScopedLock readLock(m_readMutex);
    ScopedLock writeLock(m_writeMutex);
    if (IsOpen())
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorAlreadyOpen), QUON_SOURCE_LOCATION, nullptr);
    // Close stops any reads left from an earlier open before the pipes are chosen again.
    Close();
    try {
        return OpenLocked(endpointAddress);
    } catch (...) {
        // On a throw from OpenLocked the close event is left set, so waits on the endpoint see it
        // as closed.
        m_closeEvent.Set();
        throw;
    }
}

std::int32_t BulkEndpoint_Win::OpenLocked(std::uint8_t endpointAddress)
{
    // The close event stays set through every check and is reset only when all of them pass. An
    // early return after a query failure leaves it set.
    m_closeEvent.Set();
    // Both directions share the endpoint number. Address 0x81 or 0x01 gives number 1, OUT pipe
    // 0x01 and IN pipe 0x81.
    const std::uint8_t number = endpointAddress & 0x7F;
    m_outPipeId = number;
    m_inPipeId = static_cast<std::uint8_t>(number | 0x80);
    m_inMaxPacketSize = 0;
    if (number == 0)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidParameter, L"Invalid USB endpoint type."),
                                                L"Endpoint 0 must be control.");

    const WINUSB_INTERFACE_HANDLE winUsb = m_device.GetWinUsbHandle();
    USB_INTERFACE_DESCRIPTOR settings{};
    if (!WinUsb_QueryInterfaceSettings(winUsb, m_device.GetAlternateSetting(), &settings))
        return m_device.HandleUsbFailure(GetLastError(), L"QueryInterfaceSettings() failed.");
    bool haveOut = false;
    bool haveIn = false;
    // Only the two pipes with this number are examined, and each must be bulk; other pipes in the
    // setting are skipped.
    for (UCHAR index = 0; index < settings.bNumEndpoints; ++index) {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(winUsb, m_device.GetAlternateSetting(), index, &pipe))
            return m_device.HandleUsbFailure(GetLastError(), L"QueryPipe() failed.");
        if (pipe.PipeId != m_outPipeId && pipe.PipeId != m_inPipeId)
            continue;
        if (pipe.PipeType != UsbdPipeTypeBulk)
            Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidParameter), L"Invalid USB endpoint type.");
        if (pipe.PipeId == m_inPipeId) {
            haveIn = true;
            m_inMaxPacketSize = pipe.MaximumPacketSize;
        } else {
            haveOut = true;
        }
    }
    if (!haveOut || !haveIn)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorNotFound), L"USB endpoint %u not found.",
                                                static_cast<unsigned>(number));
    // The IN packet size sizes every read and divides kAsyncReadBytes, so zero is refused here and
    // again in StartAsyncReads.
    if (m_inMaxPacketSize == 0)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorOutOfRange),
                                                L"USB endpoint %u IN maximum packet size is zero.",
                                                static_cast<unsigned>(number));
    // Packets of 1024 bytes or more are logged as SuperSpeed; the choice affects only the message.
    Quon::Universal::LogInfo(m_inMaxPacketSize < 1024 ? L"Opening endpoint %u with USB 2.0"
                                                      : L"Opening endpoint %u with USB 3.0 superspeed",
                             static_cast<unsigned>(number));
    m_closeEvent.Reset();
    return kIoStatus_Done;
}

void BulkEndpoint_Win::Close()
{
    ScopedLock endpointLock(m_endpointMutex);
    // Set before taking the read mutex: it is what wakes a Read that holds it.
    m_closeEvent.Set();
    ScopedLock readLock(m_readMutex);
    // StopAsyncReads aborts the IN pipe and waits for each pending read to end before the ring is
    // freed.
    StopAsyncReads();
}

void BulkEndpoint_Win::SetAsyncReadFlag(bool value)
{
    ScopedLock lock(m_readMutex);
    // Setting the same value changes nothing. A new value stops a running ring, so the next Read
    // rebuilds it with the new read size.
    if (value == m_asyncReadFlag)
        return;
    m_asyncReadFlag = value;
    if (m_readsStarted)
        StopAsyncReads();
}

bool BulkEndpoint_Win::Flush()
{
    // Taken under the read mutex so the flush does not interleave with a Read copying from the
    // ring.
    ScopedLock lock(m_readMutex);
    return WinUsb_FlushPipe(m_device.GetWinUsbHandle(), m_inPipeId) != FALSE;
}

std::vector<BaseWaitObject*> BulkEndpoint_Win::MakeWaitList(BaseWaitObject* transferEvent,
                                                            const AbortObjects* abortObjects)
{
    // The order matches the kWait positions. A null transferEvent holds the first slot until Read
    // puts each read's event there.
    std::vector<BaseWaitObject*> waitList = {transferEvent, &m_closeEvent, &m_device.GetCloseEvent(),
                                             &m_device.GetDisconnectEvent()};
    if (abortObjects)
        waitList.insert(waitList.end(), abortObjects->begin(), abortObjects->end());
    return waitList;
}

std::int32_t BulkEndpoint_Win::StartAsyncReads()
{
    if (m_readsStarted)
        return kIoStatus_Done;
    // A non-empty ring that is not started means an earlier start failed partway or a stop did not
    // finish. That state is refused rather than retried.
    if (!m_reads.empty())
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidRequest),
                                                L"USB Read() following failed asynchronous initialization.");
    if (m_inMaxPacketSize == 0)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorOutOfRange),
                                                L"USB endpoint %u IN maximum packet size is zero.",
                                                static_cast<unsigned>(m_outPipeId));
    // Without the async read flag each read is one packet. With it, each read holds as many whole
    // packets as fit in kAsyncReadBytes; for example, 1024-byte packets give 1024 packets per
    // read. Packets larger than that still give one.
    const std::uint32_t multiplier =
        m_asyncReadFlag ? std::max<std::uint32_t>(1, kAsyncReadBytes / m_inMaxPacketSize) : 1;
    const std::uint32_t readSize = m_inMaxPacketSize * multiplier;
    std::uint32_t error = ERROR_SUCCESS;
    while (m_reads.size() < kReadsInFlight) {
        std::unique_ptr<AsyncRead> read(new AsyncRead(readSize));
        if (!read->Issue(m_device.GetWinUsbHandle(), m_inPipeId)) {
            error = read->m_lastError;
            break;
        }
        m_reads.push_back(std::move(read));
    }
    // Short of memory, a smaller ring still works.
    if (m_reads.size() == kReadsInFlight || (error == ERROR_NOT_ENOUGH_MEMORY && !m_reads.empty())) {
        m_readsStarted = true;
        m_currentRead = 0;
        return kIoStatus_Done;
    }
    // Reached when the ring falls short for any other reason. The reads already issued stay in
    // m_reads, so a later Read throws instead of retrying.
    return FailedRequestOutcome(error, L"USB closed during read.", L"ReadPipe() failed.");
}

std::int32_t BulkEndpoint_Win::BeginTransfer(const void* buffer, std::uint32_t& count)
{
    // count is zeroed before any check, so every early return reports no bytes moved.
    count = 0;
    const std::int32_t linkStatus = GetLinkStatus();
    // A null buffer is an error only when the link is usable; otherwise the link status is
    // returned first.
    if (linkStatus == kIoStatus_Done && !buffer)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidParameter), L"Pointer is NULL.");
    return linkStatus;
}

std::int32_t BulkEndpoint_Win::FailedRequestOutcome(std::uint32_t errorCode, const wchar_t* closedMessage,
                                                   const wchar_t* failureMessage)
{
    // Closing the device cancels its requests and gives up its handles, so a request can fail
    // for no other reason than the close; such a transfer ended by the close, as a wait on the
    // close events would have said.
    if (!IsEndpointOpen()) {
        Quon::Universal::LogInfo(L"%ls", closedMessage);
        return kIoStatus_Closed;
    }
    return m_device.HandleUsbFailure(errorCode, failureMessage);
}

void BulkEndpoint_Win::AbortPipe(std::uint8_t pipeId)
{
    // Closing the device has cancelled its requests already and left no handle to abort with;
    // that holds too when it closes on another thread while the abort is under way.
    if (!m_device.IsOpen() || WinUsb_AbortPipe(m_device.GetWinUsbHandle(), pipeId))
        return;
    const DWORD error = GetLastError();
    // The device is checked again because it may have closed between the failed abort and here. In
    // that case the failure is expected and not reported.
    if (m_device.IsOpen())
        m_device.ReportUsbFailure(error, L"AbortPipe() failed.");
}

std::int32_t BulkEndpoint_Win::Read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                                    const AbortObjects* abortObjects, std::uint32_t timeoutMs)
{
    std::uint32_t ignoredCount = 0;
    // With no bytesRead pointer the count goes to a local, so the code below always has one to
    // update.
    std::uint32_t& count = bytesRead ? *bytesRead : ignoredCount;
    const std::int32_t linkStatus = BeginTransfer(buffer, count);
    if (linkStatus != kIoStatus_Done)
        return linkStatus;
    // A zero-length Read returns before the ring is started, so it never issues requests.
    if (length == 0)
        return kIoStatus_Done;

    ScopedLock lock(m_readMutex);
    // The ring starts lazily on the first Read, under the read mutex, with the read size set by
    // the current async read flag.
    const std::int32_t startStatus = StartAsyncReads();
    if (startStatus != kIoStatus_Done)
        return startStatus;

    const WINUSB_INTERFACE_HANDLE winUsb = m_device.GetWinUsbHandle();
    std::vector<BaseWaitObject*> waitList = MakeWaitList(nullptr, abortObjects);
    const std::uint64_t startMs = GetTickMilliseconds();
    unsigned char* const target = static_cast<unsigned char*>(buffer);
    bool lastTransferEmpty = false;
    // Loops until the caller's buffer is full or a read completes with zero bytes. A zero-byte
    // completion ends the call early with what was copied.
    while (count < length && !lastTransferEmpty) {
        AsyncRead* read = m_currentRead < m_reads.size() ? m_reads[m_currentRead].get() : nullptr;
        if (!read || read->m_failed)
            Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidState), L"USB asynchronous read not active.");
        if (read->m_pending) {
            // The timeout covers the whole call, not each wait. For example, 1000 ms with 700
            // already spent leaves 300 for this wait, and once it is all spent the wait becomes a
            // 0 ms poll.
            std::uint32_t timeLeft = INFINITE;
            if (timeoutMs != INFINITE) {
                const std::uint64_t spent = GetTickMilliseconds() - startMs;
                timeLeft = spent >= timeoutMs ? 0 : static_cast<std::uint32_t>(timeoutMs - spent);
            }
            waitList[kWaitTransfer] = &read->m_event;
            std::uint32_t signalled = 0;
            // A timeout returns with count holding the bytes already copied. The read stays
            // pending and is waited on by the next call.
            if (!WaitMultiple(&signalled, static_cast<std::uint32_t>(waitList.size()), waitList.data(), false, timeLeft))
                return TimeoutOutcome(L"USB read timeout.");
            if (signalled == kWaitEndpointClosed || signalled == kWaitDeviceClosed) {
                Quon::Universal::LogInfo(L"USB closed during read.");
                return kIoStatus_Closed;
            }
            if (signalled == kWaitDisconnected)
                return m_device.DisconnectOutcome();
            if (signalled >= kWaitFirstAbort) {
                Quon::Universal::LogInfo(L"USB read aborted.");
                return kIoStatus_Aborted;
            }
            DWORD transferred = 0;
            // Pending is cleared before the result is fetched, so a failure leaves the slot marked
            // failed rather than pending. The event has already signalled, so the non-waiting
            // GetOverlappedResult gets the final result.
            read->m_pending = false;
            if (!GetOverlappedResult(m_device.GetFileHandle(), &read->m_overlapped, &transferred, FALSE)) {
                read->m_failed = true;
                read->m_lastError = GetLastError();
                return FailedRequestOutcome(read->m_lastError, L"USB closed during read.",
                                            L"GetOverlappedResult() failed.");
            }
            read->m_available = transferred;
            read->m_offset = 0;
            lastTransferEmpty = transferred == 0;
        }

        // Copies as much as both the caller and the read have room for. Asking for 100 bytes of a
        // 512-byte completion copies 100 and leaves 412 for the next Read.
        const std::uint32_t copied = std::min(length - count, read->Unconsumed());
        std::memcpy(target + count, read->m_buffer.data() + read->m_offset, copied);
        count += copied;
        read->m_offset += copied;
        if (read->Unconsumed() != 0)
            break;  // the rest is served by the next Read
        // This read is drained: put it back in flight, then move on to the next one, which was
        // issued earlier and is still the oldest in flight.
        if (!read->Issue(winUsb, m_inPipeId)) {
            read->m_failed = true;
            return FailedRequestOutcome(read->m_lastError, L"USB closed during read.", L"ReadPipe() failed.");
        }
        // Wraps around the ring; for example, slot 3 of 4 moves to slot 0.
        m_currentRead = static_cast<std::uint32_t>((m_currentRead + 1) % m_reads.size());
    }
    return kIoStatus_Done;
}

std::int32_t BulkEndpoint_Win::Write(const void* data, std::uint32_t length, std::uint32_t* bytesWritten,
                                     const AbortObjects* abortObjects, std::uint32_t timeoutMs)
{
    std::uint32_t ignoredCount = 0;
    std::uint32_t& count = bytesWritten ? *bytesWritten : ignoredCount;
    const std::int32_t linkStatus = BeginTransfer(data, count);
    if (linkStatus != kIoStatus_Done)
        return linkStatus;

    // m_writeEvent is shared by all writes, so the write mutex keeps them to one at a time.
    ScopedLock lock(m_writeMutex);
    const WINUSB_INTERFACE_HANDLE winUsb = m_device.GetWinUsbHandle();
    const HANDLE file = m_device.GetFileHandle();
    OVERLAPPED overlapped{};
    m_writeEvent.Reset();
    overlapped.hEvent = m_writeEvent.GetHandle();
    ULONG transferred = 0;
    // The pipe only reads the caller's bytes; WinUSB's signature asks for a mutable buffer.
    UCHAR* const bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    // On synchronous completion the wait is skipped, and GetOverlappedResult below still reads the
    // byte count.
    bool completed = WinUsb_WritePipe(winUsb, m_outPipeId, bytes, length, &transferred, &overlapped) != FALSE;
    std::uint32_t signalled = 0;
    bool timedOut = false;
    if (!completed) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return FailedRequestOutcome(error, L"USB closed during write.", L"WritePipe() failed.");
        std::vector<BaseWaitObject*> waitList = MakeWaitList(&m_writeEvent, abortObjects);
        timedOut =
            !WaitMultiple(&signalled, static_cast<std::uint32_t>(waitList.size()), waitList.data(), false, timeoutMs);
        // Only the transfer event counts as completion. Any other signal, or a timeout, aborts the
        // OUT pipe to cancel the pending write.
        completed = !timedOut && signalled == kWaitTransfer;
        if (!completed)
            AbortPipe(m_outPipeId);
    }
    // After an abort of our own, wait for the request to end: the system owns the record and the
    // caller's buffer until then.
    const bool abortedHere = !completed;
    DWORD written = 0;
    // After an abort of our own the call blocks until the request has ended; otherwise the request
    // is complete and its result is read without waiting.
    if (!GetOverlappedResult(file, &overlapped, &written, abortedHere ? TRUE : FALSE)) {
        const DWORD error = GetLastError();
        // After our own abort, ERROR_OPERATION_ABORTED is the expected end and not a failure. If
        // the write finished first, the call succeeds and count keeps its bytes.
        if (!(abortedHere && error == ERROR_OPERATION_ABORTED))
            return FailedRequestOutcome(error, L"USB closed during write.", L"WritePipe() failed.");
    }
    // count reports the bytes actually written even when the call ends as aborted, closed or timed
    // out.
    count = written;

    // Neither completed nor timed out means a close, disconnect or abort position signalled.
    // Disconnect is what remains after the two checks.
    if (!completed && !timedOut) {
        if (signalled == kWaitEndpointClosed || signalled == kWaitDeviceClosed) {
            Quon::Universal::LogInfo(L"USB closed during write.");
            return kIoStatus_Closed;
        }
        if (signalled >= kWaitFirstAbort) {
            Quon::Universal::LogInfo(L"USB write aborted.");
            return kIoStatus_Aborted;
        }
        return m_device.DisconnectOutcome();
    }
    if (completed) {
        // A completed write must move every byte; a short write is logged and thrown instead of
        // returned.
        if (written != length)
            Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorUnexpectedResult, L"USB write incomplete."),
                                                    L"WritePipe() wrote %u of %u bytes.", static_cast<unsigned>(written),
                                                    static_cast<unsigned>(length));
        return kIoStatus_Done;
    }
    return TimeoutOutcome(L"USB write timeout.");
}

void BulkEndpoint_Win::StopAsyncReads()
{
    // Cleared first, so even if the stop fails, the next Read takes the start path and refuses the
    // leftover ring there.
    m_readsStarted = false;
    if (m_reads.empty())
        return;
    try {
        // Aborting the IN pipe cancels all pending reads at once. Each is then waited for, because
        // its record and buffer belong to the system until it ends.
        AbortPipe(m_inPipeId);
        for (const std::unique_ptr<AsyncRead>& read : m_reads) {
            if (read->m_pending) {
                // Keeps waiting past each warning, since the ring is freed only after every
                // pending read has ended.
                while (!Wait(&read->m_event, kAbortWaitMs))
                    Quon::Universal::LogWarning(L"USB asynchronous read taking longer than 10 seconds to abort.");
                DWORD transferred = 0;
                // A read may have completed before the abort; its bytes are counted only to be
                // logged as discarded below.
                if (GetOverlappedResult(m_device.GetFileHandle(), &read->m_overlapped, &transferred, FALSE)) {
                    read->m_available = transferred;
                    read->m_offset = 0;
                } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
                    m_device.ReportUsbFailure(GetLastError(), L"ReadPipe() failed.");
                }
                read->m_pending = false;
            }
            if (read->Unconsumed() != 0)
                Quon::Universal::LogInfo(L"Discarding %u received bytes from USB endpoint.",
                                         static_cast<unsigned>(read->Unconsumed()));
        }
        m_reads.clear();
    } catch (const Quon::Universal::UniversalError&) {
        Quon::Universal::ReportInternalError(ModuleError(Quon::Universal::kErrorUnexpectedException), QUON_SOURCE_LOCATION, nullptr);
    } catch (const std::exception&) {
        Quon::Universal::ReportInternalError(ModuleError(Quon::Universal::kErrorUnexpectedException), QUON_SOURCE_LOCATION, nullptr);
    }
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
