#pragma once
// One TCP connection to a camera, as a transport pipe; the pipe id is the TCP port. Reads and
// writes move bytes as they become possible and wait for the socket in short slices, checking
// the caller's abort objects and time-out between them, so a camera that stops reading or
// sending cannot hold a caller beyond its limits; closing the pipe wakes them at once. A lost
// link (reset, orderly close by the camera, keep-alive failure) is status 4 and marks the owning
// device disconnected, which its notify thread reports. The device is not owned.

#include "QuonPlatformSocket.h"
#include "VrexTransportPipeInterface.h"

#include <functional>

namespace Quon {
namespace Vrex {
namespace Transport {

class TcpDevice;

class TcpPipe : public PipeInterface {
public:
    TcpPipe(TcpDevice& device, std::uint32_t port);
    TcpPipe(const TcpPipe&) = delete;
    TcpPipe& operator=(const TcpPipe&) = delete;

    std::uint32_t GetPipeId() const override { return m_port; }
    DeviceInterface& GetDevice() override;
    // Connects (5 s time-out) to the moniker's address at the pipe's port, with keep-alive
    // probing after 1 s idle, every 1 s, 3 probes. Throws for a moniker without an address and
    // for a pipe id that is no port.
    std::uint32_t Open() override;
    void Close() override;
    bool IsOpen() override { return m_socket.IsOpen(); }
    bool IsConnected() override { return m_socket.IsConnected(); }
    Platform::BaseEventCondition& GetCloseEvent() override { return m_socket.GetCloseEvent(); }
    Platform::BaseEventCondition& GetDisconnectEvent() override { return m_socket.GetDisconnectEvent(); }
    // Nothing is buffered on our side.
    bool Flush() override { return true; }
    std::uint32_t Read(void* buffer, std::uint32_t size, const WaitObjectList& abort, std::uint32_t* bytesRead,
                       std::uint32_t timeoutMs) override;
    // Sends every byte unless the status says otherwise.
    std::uint32_t Write(const void* data, std::uint32_t size, const WaitObjectList& abort,
                        std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;

private:
    // Builds the camera's address; empty when the moniker has none.
    Platform::PlatformAddress BuildAddress() const;
    // Moves `size` bytes with `step` (one non-blocking socket call from offset `done`), waiting
    // for the socket in slices whenever it moves nothing; adds what moved to `count`.
    std::uint32_t Transfer(Platform::PlatformSocket::EnumReadiness readiness, std::uint32_t size,
                           const WaitObjectList& abort, std::uint32_t* count, std::uint32_t timeoutMs,
                           const std::function<std::int32_t(std::uint32_t done, std::uint32_t* moved)>& step);
    // Waits one slice for the socket; 0 to try again, or the status that ends the transfer.
    std::uint32_t WaitSlice(Platform::PlatformSocket::EnumReadiness readiness, const WaitObjectList& abort,
                            std::uint64_t startMs, std::uint32_t timeoutMs);
    // Marks the device disconnected on status 4; returns the status.
    std::uint32_t Report(std::uint32_t status, const wchar_t* failureText);

    TcpDevice& m_device;
    const std::uint32_t m_port;
    Platform::PlatformSocket m_socket;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
