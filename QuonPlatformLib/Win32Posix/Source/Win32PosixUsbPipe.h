#pragma once
// Win32Posix internal: one pipe of an attached virtual USB device, both ends of it. The host's
// overlapped requests wait here in issue order; the device side feeds IN transfers and takes OUT
// writes. A read takes min(its length, what is left of the oldest transfer); the rest of a
// transfer waits for the next read. Completion publishes the result in the request's OVERLAPPED
// record and sets its event under the pipe's lock, so a re-issue of the same record can never
// see a stale completion. Owned by the UsbConnection of one attachment.

#include "Win32PosixOverlapped.h"
#include "Win32PosixVirtualUsbBus.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class UsbPipe {
public:
    explicit UsbPipe(const VirtualUsbPipe& description);

    UCHAR Id() const { return m_description.id; }
    bool IsIn() const { return (m_description.id & 0x80) != 0; }
    const VirtualUsbPipe& Description() const { return m_description; }

    // Host side. `owner` identifies the file the request came through (for its cancellation).
    // A request is refused with the gone error when the pipe's device is detached.
    void Read(UCHAR* buffer, ULONG length, OverlappedRequest request, const void* owner);
    // `deliverIn` receives loop-back data destined for the IN pipe of the same number.
    void Write(const UCHAR* data, ULONG length, OverlappedRequest request, const void* owner,
               const std::function<void(std::vector<UCHAR>)>& deliverIn);
    void Abort();
    void Flush();
    // Completes the requests that came through `owner` with ERROR_OPERATION_ABORTED.
    void CancelOwner(const void* owner);

    // Device side.
    void QueueInTransfer(std::vector<UCHAR> data);
    void SetOutMode(EnumVirtualUsbOutMode mode, VirtualUsbDevice::OutHandler handler);
    std::vector<std::vector<UCHAR>> TakeOutTransfers();
    void CompletePendingWrites();

    // The device is gone: every pending request completes with `error`, later ones fail with it.
    void Detach(DWORD error);

    VirtualUsbPipeCounters Counters() const;
    bool WaitFor(const std::function<bool(const VirtualUsbPipeCounters&)>& predicate, DWORD timeoutMs) const;

private:
    struct Request {
        OverlappedRequest overlapped;
        const void* owner;
        UCHAR* readBuffer;      // reads
        const UCHAR* writeData; // writes
        ULONG length;
    };

    void ServeReadsLocked();
    void CompleteAllLocked(DWORD error);

    const VirtualUsbPipe m_description;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    DWORD m_goneError = 0;
    std::deque<Request> m_pending;
    std::deque<std::vector<UCHAR>> m_inTransfers;
    size_t m_inOffset = 0; // bytes of the oldest transfer already read
    EnumVirtualUsbOutMode m_outMode = EnumVirtualUsbOutMode::kRecord;
    VirtualUsbDevice::OutHandler m_handler;
    std::vector<std::vector<UCHAR>> m_recorded;
    VirtualUsbPipeCounters m_counters;

    // Serialises handler calls, which run without m_mutex.
    std::mutex m_handlerMutex;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
