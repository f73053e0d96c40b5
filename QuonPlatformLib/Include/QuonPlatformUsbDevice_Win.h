#pragma once
// Device_Win: one USB device found by enumeration, opened through WinUSB. It owns the file and
// WinUSB handles; its endpoints (BulkEndpoint_Win) refer to it and must be closed before it is
// destroyed. It also decides, for itself and its endpoints, whether a lost device is a status
// or an exception (SetReturnStatusOnDisconnect). Close may come from another thread while an
// endpoint transfers: the endpoints read the handles without the device's mutex, so the handles
// are atomic, and a transfer that meets a closed handle ends as closed.

#include "QuonPlatformUsbDeviceInterface.h"

#include <atomic>

namespace Quon {
namespace Platform {
namespace Usb {

class Device_Win : public DeviceInterface {
public:
    Device_Win();
    ~Device_Win() override;
    Device_Win(const Device_Win&) = delete;
    Device_Win& operator=(const Device_Win&) = delete;

    std::int32_t Open(const DeviceMoniker_Win& device, std::uint8_t alternateSetting) override;
    void Close() override;
    bool IsOpen() override;
    bool IsConnected() override;
    EventCondition_Win& GetCloseEvent() override { return m_closeEvent; }
    EventCondition_Win& GetDisconnectEvent() override { return m_disconnectEvent; }
    const DeviceMoniker_Win& GetDeviceMoniker() const override { return m_device; }
    std::uint8_t GetAlternateSetting() const override { return m_alternateSetting; }
    void SetReturnStatusOnDisconnect(std::uint32_t value) override { m_returnStatusOnDisconnect = value; }
    std::uint32_t GetReturnStatusOnDisconnect() const override { return m_returnStatusOnDisconnect; }
    void SetSettingB(std::uint32_t value) override { m_settingB = value; }
    std::uint32_t GetSettingB() const override { return m_settingB; }
    std::uint32_t GetConnectionType() const override { return m_connectionType; }

    // For the device's endpoints.
    void* GetFileHandle() const { return m_file; }
    void* GetWinUsbHandle() const { return m_winUsb; }
    // A failed WinUSB or file call: a lost-device code gives the disconnect outcome, any other
    // code throws SystemError_Win with `message`.
    std::int32_t HandleUsbFailure(std::uint32_t errorCode, const wchar_t* message);
    // Marks the device gone: status 4, or thrown without return-status-on-disconnect.
    std::int32_t DisconnectOutcome();
    // For abort and clean-up paths, which must not throw: logs and marks the device gone.
    void ReportUsbFailure(std::uint32_t errorCode, const wchar_t* message);

private:
    std::int32_t OpenLocked(const DeviceMoniker_Win& device, std::uint8_t alternateSetting);
    std::uint32_t QueryConnectionType();

    Mutex_Win m_mutex;
    EventCondition_Win m_closeEvent;
    EventCondition_Win m_disconnectEvent;
    DeviceMoniker_Win m_device;
    std::uint8_t m_alternateSetting;
    std::atomic<void*> m_file;
    std::atomic<void*> m_winUsb;
    std::uint32_t m_returnStatusOnDisconnect;
    std::uint32_t m_settingB;
    std::uint32_t m_connectionType;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
