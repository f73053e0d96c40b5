#pragma once
// BulkEndpoint_Win: one pair of bulk pipes of an open Device_Win (OUT for writes, IN for reads,
// sharing the endpoint number). Reads are served from a ring of overlapped reads kept in flight
// from the first Read on, so the device's data stream never waits for the host; writes are
// overlapped with a time-out. Every wait also ends on the endpoint's and device's close events,
// the device's disconnect event and the caller's abort objects.
//
// One reader and one writer may work at once (read and write mutexes); Close from another
// thread, or closing the device, ends both with status 3. The ring's buffers are owned here and
// are given up only once the system has finished with them.

#include "QuonPlatformUsbEndpointInterface.h"
#include "QuonPlatformUsbEndpoint_Win.h"

#include <memory>
#include <vector>

namespace Quon {
namespace Platform {
namespace Usb {

class BulkEndpoint_Win : public BulkEndpointInterface, private Endpoint_Win {
public:
    explicit BulkEndpoint_Win(Device_Win& device);
    ~BulkEndpoint_Win() override;

    std::int32_t Open(std::uint8_t endpointAddress) override;
    void Close() override;
    bool IsOpen() override;
    bool IsConnected() override;
    EventCondition_Win& GetCloseEvent() override { return m_closeEvent; }
    EventCondition_Win& GetDisconnectEvent() override { return m_device.GetDisconnectEvent(); }
    std::uint8_t GetEndpointNumber() const override { return m_outPipeId; }
    void SetReturnStatusOnTimeout(std::uint32_t value) override { m_returnStatusOnTimeout = value; }
    std::uint32_t GetReturnStatusOnTimeout() const override { return m_returnStatusOnTimeout; }

    std::int32_t Read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead, const AbortObjects* abortObjects,
                      std::uint32_t timeoutMs) override;
    std::int32_t Write(const void* data, std::uint32_t length, std::uint32_t* bytesWritten,
                       const AbortObjects* abortObjects, std::uint32_t timeoutMs) override;
    // Reads already issued keep the size they were issued with, so a change ends them: the next
    // Read issues them again at the new size. Bytes they held are dropped (and logged); change
    // the setting only while nothing is expected on the pipe. Waits for a Read under way.
    void SetAsyncReadFlag(bool value) override;
    bool Flush() override;

private:
    class AsyncRead;

    std::int32_t OpenLocked(std::uint8_t endpointAddress);
    // What Read and Write check first: clears the count, gives the link status (0 when usable)
    // and refuses a null buffer.
    std::int32_t BeginTransfer(const void* buffer, std::uint32_t& count);
    // A request that failed: status 3 when the endpoint or its device was closed meanwhile (the
    // close cancelled it), otherwise the device's failure outcome.
    std::int32_t FailedRequestOutcome(std::uint32_t errorCode, const wchar_t* closedMessage,
                                      const wchar_t* failureMessage);
    // Ends the pipe's requests; reported, never thrown.
    void AbortPipe(std::uint8_t pipeId);
    std::int32_t StartAsyncReads();
    void StopAsyncReads();
    std::vector<BaseWaitObject*> MakeWaitList(BaseWaitObject* transferEvent, const AbortObjects* abortObjects);

    Mutex_Win m_endpointMutex;
    Mutex_Win m_writeMutex;
    EventCondition_Win m_writeEvent;
    Mutex_Win m_readMutex;
    std::vector<std::unique_ptr<AsyncRead>> m_reads;
    std::uint32_t m_currentRead;
    bool m_readsStarted;
    bool m_asyncReadFlag;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
