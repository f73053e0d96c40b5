#pragma once
// The simulated camera as a device on the in-process virtual USB bus: `UsbTransport` attaches
// the device and hands the simulator one `UsbByteStream` per pair of bulk pipes (OUT 0x0N with
// IN 0x8N), each carrying the same packet stream as a TCP connection. The host's writes stay
// pending until the camera reads them, so a camera that reads slowly or not at all holds the
// host back as a real device does. A USB link has no orderly or abortive close: dropping one
// unplugs the device, which ends every link on it.
//
// Ownership: the transport keeps the device handle; the simulator owns the streams, which share
// the handle and the token of the attachment they belong to.

#include "ByteStreamInterface.h"
#include "TransportInterface.h"
#include "Win32PosixVirtualUsbBus.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

class UsbByteStream : public ByteStreamInterface {
public:
    // `attachmentGone` is set when the attachment the stream belongs to ends.
    UsbByteStream(std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> device, UCHAR outPipe,
                  std::shared_ptr<std::atomic<bool>> attachmentGone);

    std::size_t Read(void* buffer, std::size_t capacity) override;
    // Each call is one IN transfer.
    bool Write(const ConstBuffer* parts, std::size_t count) override;
    // Either mode unplugs the device.
    void Shutdown(EnumDropMode mode) override;
    void Close() override {}
    std::string Description() const override;
    LinkLocation Location() const override;

private:
    bool IsGone() const;
    // Takes the host's writes that have arrived; false when none did within a short wait.
    bool TakeHostWrites();

    const std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> m_device;
    const UCHAR m_outPipe;
    const UCHAR m_inPipe;
    const std::shared_ptr<std::atomic<bool>> m_attachmentGone;
    // Host writes taken from the pipe and not yet read; used by the reader thread only.
    std::deque<std::vector<UCHAR>> m_received;
    std::size_t m_receivedOffset = 0;
};

class UsbTransport : public TransportInterface {
public:
    // Without alternate settings in the description the device gets the bus's default: bulk
    // pipes 0x01 and 0x81.
    explicit UsbTransport(Platform::Win32Posix::VirtualUsbDeviceDescription description);
    ~UsbTransport() override;

    // Attaches the device; its links start at once.
    void Start(StreamSink sink) override;
    // Detaches the device.
    void Stop() override;
    std::string Description() const override;

    // Unplugs the device: every link on it ends. Nothing when it is not attached.
    void Detach();
    // Plugs it in again (same identity, fresh pipes) with new links.
    void Reattach();
    // The attached device, for its instance id and interface path.
    std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> Device() const;

private:
    void StartLinks();

    const Platform::Win32Posix::VirtualUsbDeviceDescription m_description;
    mutable std::mutex m_mutex;
    StreamSink m_sink;
    std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> m_device;
    std::shared_ptr<std::atomic<bool>> m_attachmentGone;
};

} // namespace Simulator
} // namespace Quon
