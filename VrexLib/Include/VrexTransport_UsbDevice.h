#pragma once
// The transport device of a camera on USB, over the platform's WinUSB device. It owns the
// platform device and the notify thread "UsbDevice notify" that passes a lost device on to the
// disconnect callback; its pipes are bulk endpoint pairs of the device, numbered 1 to 15.

#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformUsbDevice_Win.h"
#include "VrexTransportDeviceInterface.h"
#include "VrexTransportDisconnectNotifier.h"

namespace Quon {
namespace Vrex {
namespace Transport {

class UsbDevice : public DeviceInterface {
public:
    // A moniker of any other type than USB throws ModuleError 0x650001.
    explicit UsbDevice(const DeviceMoniker& moniker);
    ~UsbDevice() override;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    const DeviceMoniker& GetMoniker() const override { return m_moniker; }
    std::uint32_t Open() override;
    void Close() override;
    bool IsOpen() override { return m_device.IsOpen(); }
    bool IsConnected() override { return m_device.IsConnected(); }
    Platform::BaseEventCondition& GetCloseEvent() override { return m_device.GetCloseEvent(); }
    Platform::BaseEventCondition& GetDisconnectEvent() override { return m_device.GetDisconnectEvent(); }
    // kDefaultPipeId means pipe 1; other ids outside 1 to 15 throw ModuleError 0x650001.
    PipeInterface* CreatePipe(std::uint32_t pipeId) override;
    std::uint32_t GetConnectionType() override;
    void SetDisconnectCallback(const DisconnectCallback& callback) override;

    Platform::Usb::Device_Win& GetPlatformDevice() { return m_device; }

private:
    const DeviceMoniker m_moniker;
    Platform::Usb::Device_Win m_device;
    Platform::Mutex_Win m_openCloseMutex;
    DisconnectNotifier m_notifier;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
