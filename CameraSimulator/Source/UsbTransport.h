#pragma once
// The simulated camera's USB side on the virtual USB bus: `UsbTransport` attaches a device whose
// bulk pipes 0x01 (host to camera) and 0x81 (camera to host) carry the packet stream and hands
// that link to the simulator as a `UsbByteStream`. Ending the link detaches the device, as
// pulling its cable would.

#include "ByteStreamInterface.h"
#include "TransportInterface.h"

#include <Win32PosixVirtualUsbBus.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

// The bulk pipes of one attached device. Shares the device with the bus.
class UsbByteStream : public ByteStreamInterface {
public:
    explicit UsbByteStream(std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> device);
    ~UsbByteStream() override;

    std::size_t Read(void* buffer, std::size_t capacity) override;
    bool Write(const ConstBuffer* parts, std::size_t count) override;
    // Either mode detaches the device.
    void Shutdown(EnumDropMode mode) override;
    void Close() override;
    std::string Description() const override;

private:
    void OnHostWrite(const std::uint8_t* data, std::size_t length);

    const std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> m_device;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::uint8_t> m_fromHost;
    bool m_shutdown = false;
};

// Attaches one device when started. Owns nothing once the stream is handed over.
class UsbTransport : public TransportInterface {
public:
    UsbTransport(std::uint16_t vendorId, std::uint16_t productId);

    void Start(StreamSink sink) override;
    void Stop() override {}
    std::string Description() const override;
    // The device's interface path in UTF-8, once started.
    const std::string& InterfacePath() const { return m_interfacePath; }

private:
    const std::uint16_t m_vendorId;
    const std::uint16_t m_productId;
    std::string m_interfacePath;
};

} // namespace Simulator
} // namespace Quon
