#pragma once
// One bulk endpoint pair of a camera's USB device, as a transport pipe. The pipe owns its
// platform endpoint; the device is not owned and must outlive the pipe.

#include "QuonPlatformUsbBulkEndpoint_Win.h"
#include "VrexTransportPipeInterface.h"

namespace Quon {
namespace Vrex {
namespace Transport {

class UsbDevice;

class UsbPipe : public PipeInterface {
public:
    UsbPipe(UsbDevice& device, std::uint8_t pipeId);
    UsbPipe(const UsbPipe&) = delete;
    UsbPipe& operator=(const UsbPipe&) = delete;

    std::uint32_t GetPipeId() const override { return m_pipeId; }
    DeviceInterface& GetDevice() override;
    std::uint32_t Open() override;
    void Close() override { m_endpoint.Close(); }
    bool IsOpen() override { return m_endpoint.IsOpen(); }
    bool IsConnected() override { return m_endpoint.IsConnected(); }
    Platform::BaseEventCondition& GetCloseEvent() override { return m_endpoint.GetCloseEvent(); }
    Platform::BaseEventCondition& GetDisconnectEvent() override { return m_endpoint.GetDisconnectEvent(); }
    bool Flush() override { return m_endpoint.Flush(); }
    // Reads endpoint transfers until `size` bytes have arrived, within one time-out for all.
    std::uint32_t Read(void* buffer, std::uint32_t size, const WaitObjectList& abort, std::uint32_t* bytesRead,
                       std::uint32_t timeoutMs) override;
    std::uint32_t Write(const void* data, std::uint32_t size, const WaitObjectList& abort,
                        std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;
    // Reads of about 1 MiB each instead of one packet each.
    void SetBurstIn(bool burstIn)
    {
        m_burstIn = burstIn;
        m_endpoint.SetAsyncReadFlag(burstIn);
    }
    bool IsBurstIn() const { return m_burstIn; }

private:
    UsbDevice& m_device;
    const std::uint8_t m_pipeId;
    Platform::Usb::BulkEndpoint_Win m_endpoint;
    bool m_burstIn = false;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
