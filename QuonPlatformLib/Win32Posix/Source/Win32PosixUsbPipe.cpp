/*
 * Queues the host requests of one pipe in m_pending, in issue order, and completes them as IN
 * transfers arrive, as OUT writes are recorded, looped back or handled, or with an error on abort,
 * cancel or detach. State is guarded by m_mutex, and changes to the queues notify m_changed, which
 * lets WaitFor callers wait on the counters. Once Detach sets m_goneError, new reads and writes
 * complete with that error at once and IN data is dropped. The OUT handler runs outside m_mutex
 * but under m_handlerMutex, so handler calls of one pipe never overlap.
 */
#include "Win32PosixUsbPipe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Quon {
namespace Platform {
namespace Win32Posix {

UsbPipe::UsbPipe(const VirtualUsbPipe& description) : m_description(description) {}

void UsbPipe::Read(UCHAR* buffer, ULONG length, OverlappedRequest request, const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The request is begun before it is queued because it may complete before Read returns.
    request.Begin();
    // Every issued read length is recorded, also for reads that fail at once.
    m_counters.readLengths.push_back(length);
    m_pending.push_back({std::move(request), owner, buffer, nullptr, length});
    // On a detached pipe this completes every queued request, the new one included, with the gone
    // error.
    if (m_goneError != 0)
        CompleteAllLocked(m_goneError);
    else
        ServeReadsLocked();
    m_counters.pendingReads = m_pending.size();
    m_changed.notify_all();
}

void UsbPipe::Write(const UCHAR* data, ULONG length, OverlappedRequest request, const void* owner,
                    const std::function<void(std::vector<UCHAR>)>& deliverIn)
{
    // Only a pointer to the caller's data is kept, so a held write reads the caller's buffer later
    // when CompletePendingWrites copies it.
    Request pending{std::move(request), owner, nullptr, data, length};
    VirtualUsbDevice::OutHandler handler;
    std::vector<UCHAR> loopedBack;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pending.overlapped.Begin();
        if (m_goneError != 0) {
            pending.overlapped.Complete(m_goneError, 0);
            return;
        }
        // Requests complete in issue order: behind a held write, every write waits.
        if (!m_pending.empty() || m_outMode == EnumVirtualUsbOutMode::kHoldPending) {
            m_pending.push_back(std::move(pending));
            m_counters.pendingWrites = m_pending.size();
            m_changed.notify_all();
            return;
        }
        if (m_outMode == EnumVirtualUsbOutMode::kRecord) {
            m_recorded.emplace_back(data, data + length);
            pending.overlapped.Complete(0, length);
            return;
        }
        if (m_outMode == EnumVirtualUsbOutMode::kLoopBack) {
            // Loop-back copies the data and completes the write now; deliverIn is called only
            // after m_mutex is released.
            loopedBack.assign(data, data + length);
            pending.overlapped.Complete(0, length);
        } else if (!m_handler) {
            pending.overlapped.Complete(0, length);
            return;
        } else {
            handler = m_handler;
        }
    }
    // Only loop-back reaches here with no handler.
    if (!handler) {
        deliverIn(std::move(loopedBack));
        return;
    }
    {
        // The handler is a copy taken under m_mutex, so SetOutMode can replace it while this call
        // runs.
        std::lock_guard<std::mutex> dispatch(m_handlerMutex);
        handler(m_description.id, data, length);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A detach during the handler call turns the write's result into the gone error with zero
    // bytes.
    pending.overlapped.Complete(m_goneError, m_goneError != 0 ? 0 : length);
}

void UsbPipe::Abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.aborts;
    // Abort completes every pending request but keeps queued IN data, the opposite of Flush.
    CompleteAllLocked(ERROR_OPERATION_ABORTED);
}

void UsbPipe::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.flushes;
    // Drops unread IN data, including the rest of a partly read transfer, but leaves pending
    // requests queued.
    m_inTransfers.clear();
    m_inOffset = 0;
    m_changed.notify_all();
}

void UsbPipe::CancelOwner(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<Request> kept;
    // Requests of other owners keep their order.
    for (Request& request : m_pending) {
        if (request.owner == owner)
            request.overlapped.Complete(ERROR_OPERATION_ABORTED, 0);
        else
            kept.push_back(std::move(request));
    }
    m_pending.swap(kept);
    // The single queue counts as reads on an IN pipe (id with bit 0x80 set) and as writes
    // otherwise.
    m_counters.pendingReads = IsIn() ? m_pending.size() : 0;
    m_counters.pendingWrites = IsIn() ? 0 : m_pending.size();
    m_changed.notify_all();
}

void UsbPipe::QueueInTransfer(std::vector<UCHAR> data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Data queued after detach is dropped.
    if (m_goneError != 0)
        return;
    m_inTransfers.push_back(std::move(data));
    ServeReadsLocked();
    m_counters.pendingReads = m_pending.size();
    m_changed.notify_all();
}

void UsbPipe::SetOutMode(EnumVirtualUsbOutMode mode, VirtualUsbDevice::OutHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outMode = mode;
    m_handler = std::move(handler);
}

std::vector<std::vector<UCHAR>> UsbPipe::TakeOutTransfers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::vector<UCHAR>> taken;
    taken.swap(m_recorded);
    return taken;
}

void UsbPipe::CompletePendingWrites()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Request& request : m_pending) {
        // Each held write's bytes are recorded as in kRecord mode, oldest first, and the write
        // completes with its full length; the out mode is left unchanged.
        m_recorded.emplace_back(request.writeData, request.writeData + request.length);
        request.overlapped.Complete(0, request.length);
    }
    m_pending.clear();
    m_counters.pendingWrites = 0;
    m_changed.notify_all();
}

void UsbPipe::Detach(DWORD error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored so that later reads and writes fail with this error at once.
    m_goneError = error;
    CompleteAllLocked(error);
    m_inTransfers.clear();
    m_inOffset = 0;
}

VirtualUsbPipeCounters UsbPipe::Counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

bool UsbPipe::WaitFor(const std::function<bool(const VirtualUsbPipeCounters&)>& predicate, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs under m_mutex on each wakeup; the result is false if it still fails when
    // the timeout ends.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(m_counters); });
}

void UsbPipe::ServeReadsLocked()
{
    while (!m_pending.empty() && !m_inTransfers.empty()) {
        Request& request = m_pending.front();
        const std::vector<UCHAR>& transfer = m_inTransfers.front();
        // Example: a 10-byte transfer and reads of 4 bytes give 4, 4 and 2 bytes. A zero-length
        // transfer completes one read with 0 bytes and is removed, and a zero-length read
        // completes with 0 bytes and leaves the transfer.
        const size_t count = std::min<size_t>(request.length, transfer.size() - m_inOffset);
        if (count > 0)
            std::memcpy(request.readBuffer, transfer.data() + m_inOffset, count);
        m_inOffset += count;
        if (m_inOffset >= transfer.size()) {
            m_inTransfers.pop_front();
            m_inOffset = 0;
        }
        // A read is served from one transfer only and never joins data of two transfers.
        request.overlapped.Complete(0, count);
        m_pending.pop_front();
    }
}

void UsbPipe::CompleteAllLocked(DWORD error)
{
    for (Request& request : m_pending)
        request.overlapped.Complete(error, 0);
    m_pending.clear();
    m_counters.pendingReads = 0;
    m_counters.pendingWrites = 0;
    m_changed.notify_all();
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
