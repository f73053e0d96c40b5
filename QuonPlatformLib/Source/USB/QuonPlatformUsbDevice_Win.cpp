/*
 * Opens a USB device through a file handle and a WinUSB interface handle, selects an alternate
 * setting and records what link speed class it runs at. Two events carry the state: the close
 * event set means closed, and the disconnect event set means not connected. Both start set and are
 * set again by Close. Failures whose codes mean the device is gone become a disconnect, returned
 * as a status or thrown according to m_returnStatusOnDisconnect. Other failures are logged and
 * thrown, or only logged by ReportUsbFailure.
 */
#include "QuonPlatformUsbDevice_Win.h"

#include "QuonPlatformIoStatus.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <windows.h>
#include <winusb.h>

namespace Quon {
namespace Platform {
namespace Usb {

using Quon::Universal::ModuleError;

namespace {

const UCHAR kHighSpeed = 3;  // also reported by super-speed devices

// Codes that HandleUsbFailure and ReportUsbFailure treat as a removed device rather than an error.
bool IsDeviceGoneCode(std::uint32_t errorCode)
{
    return errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_BAD_COMMAND || errorCode == ERROR_GEN_FAILURE ||
           errorCode == ERROR_DEVICE_NOT_CONNECTED;
}

void LogLastError(const wchar_t* message)
{
    Quon::Universal::LogUniversalError(SystemError_Win(GetLastError(), nullptr), L"%ls", message);
}

} // namespace

Device_Win::Device_Win()
    : m_closeEvent(false), m_disconnectEvent(false), m_alternateSetting(0), m_file(INVALID_HANDLE_VALUE),
      m_winUsb(nullptr), m_returnStatusOnDisconnect(0), m_settingB(0), m_connectionType(kConnection_Unknown)
{
    // Both events start set, so a new device reports neither open nor connected.
    m_closeEvent.Set();
    m_disconnectEvent.Set();
}

Device_Win::~Device_Win()
{
    Close();
}

bool Device_Win::IsOpen()
{
    return !m_closeEvent.IsSet();
}

bool Device_Win::IsConnected()
{
    return !m_closeEvent.IsSet() && !m_disconnectEvent.IsSet();
}

std::int32_t Device_Win::Open(const DeviceMoniker_Win& device, std::uint8_t alternateSetting)
{
    ScopedLock lock(m_mutex);
    if (IsOpen())
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorAlreadyOpen), QUON_SOURCE_LOCATION, nullptr);
    // Reset before opening, so any handle the device still holds is freed first.
    Close();
    try {
        const std::int32_t status = OpenLocked(device, alternateSetting);
        // A status other than done comes from a disconnect code; the handles obtained so far are
        // released but the status is still returned.
        if (status != kIoStatus_Done)
            Close();  // give back the handles of a half-opened device
        return status;
    } catch (...) {
        Close();
        throw;
    }
}

std::int32_t Device_Win::OpenLocked(const DeviceMoniker_Win& device, std::uint8_t alternateSetting)
{
    m_device = device;
    m_alternateSetting = alternateSetting;
    // Only the close event, reset last, makes the device count as open, so IsOpen turns true only
    // after every step succeeded.
    m_disconnectEvent.Reset();

    const Quon::Universal::WCharString path(device.m_devicePath.GetString(), Quon::Universal::kEncodingUtf8);
    m_file = CreateFileW(path.GetString(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        m_disconnectEvent.Set();
        return HandleUsbFailure(error, L"USB device open failed.");
    }
    WINUSB_INTERFACE_HANDLE winUsb = nullptr;
    // The file handle is kept even if this fails; Open's Close releases it.
    if (!WinUsb_Initialize(m_file, &winUsb))
        return HandleUsbFailure(GetLastError(), L"Initialize() failed.");
    // A reported success with a null handle is an error and throws instead of returning a status.
    if (!winUsb)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorUnexpectedResult), L"Invalid WinUsb interface handle.");
    m_winUsb = winUsb;
    if (!WinUsb_SetCurrentAlternateSetting(winUsb, alternateSetting))
        return HandleUsbFailure(GetLastError(), L"SetCurrentAlternateSetting() failed.");
    m_connectionType = QueryConnectionType();
    m_closeEvent.Reset();
    return kIoStatus_Done;
}

// High speed is also what super-speed devices report, so a high-speed device is told apart by
// the packet size of its first endpoint: 1024 bytes are only possible on USB 3.0.
std::uint32_t Device_Win::QueryConnectionType()
{
    UCHAR speed = 0;
    ULONG length = sizeof(speed);
    if (!WinUsb_QueryDeviceInformation(m_winUsb, DEVICE_SPEED, &length, &speed)) {
        Quon::Universal::LogWarning(L"WinUsb_QueryDeviceInformation() failed - ignoring");
        return kConnection_Unknown;
    }
    if (speed != kHighSpeed) {
        Quon::Universal::LogInfo(L"USB speed query returned: USB2");
        return kConnection_Usb2;
    }
    // 64 bytes hold only the start of the configuration descriptor; parsing looks for the first
    // endpoint within the bytes actually received.
    UCHAR descriptor[64] = {};
    ULONG received = 0;
    if (!WinUsb_GetDescriptor(m_winUsb, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, descriptor, sizeof(descriptor),
                              &received)) {
        Quon::Universal::LogWarning(L"WinUsb_GetDescriptor() failed - ignoring");
        return kConnection_Unknown;
    }
    const auto* endpoint = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(
        WinUsb_ParseDescriptors(descriptor, received, descriptor, USB_ENDPOINT_DESCRIPTOR_TYPE));
    if (!endpoint) {
        Quon::Universal::LogWarning(L"WinUsb_ParseDescriptors() failed - ignoring");
        return kConnection_Unknown;
    }
    Quon::Universal::LogMessage(L"Got descriptor!");
    // The low 11 bits of wMaxPacketSize are the packet size: 0x0200 gives 512, so USB 2; 0x0400
    // gives 1024, so USB 3.
    return (endpoint->wMaxPacketSize & 0x7FF) < 1024 ? kConnection_Usb2 : kConnection_Usb3;
}

void Device_Win::Close()
{
    ScopedLock lock(m_mutex);
    // The events are set before any handle is freed, so IsOpen and IsConnected already report
    // false while the handles go away.
    m_closeEvent.Set();
    m_disconnectEvent.Set();
    // Each handle is taken out in one step: an endpoint's transfer may read it at the same time.
    void* const winUsb = m_winUsb.exchange(nullptr);
    // The WinUSB handle is freed before the file handle it was created from. Repeated calls free
    // nothing, because the exchanged-in values are the empty ones.
    if (winUsb && !WinUsb_Free(winUsb))
        LogLastError(L"WinUsb_Free()");
    void* const file = m_file.exchange(INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file))
        LogLastError(L"CloseHandle()");
}

std::int32_t Device_Win::HandleUsbFailure(std::uint32_t errorCode, const wchar_t* message)
{
    // Gone codes become a disconnect outcome; every other code logs and throws, so this returns
    // only for a disconnect.
    if (IsDeviceGoneCode(errorCode))
        return DisconnectOutcome();
    SystemError_Win error(errorCode, L"USB error.");
    LogAndThrowSystemError(error, L"%ls", message);
}

std::int32_t Device_Win::DisconnectOutcome()
{
    // Read before the event is set, so "disconnected" is logged only when the device goes from
    // connected to disconnected.
    const bool wasConnected = IsConnected();
    m_disconnectEvent.Set();
    // The disconnect event is set even when this throws.
    if (!m_returnStatusOnDisconnect)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorNotConnected), L"USB device.");
    if (wasConnected)
        Quon::Universal::LogInfo(L"USB device disconnected.");
    return kIoStatus_Disconnected;
}

// The variant that never throws: gone codes are not logged as errors, and the device is marked
// disconnected in every case.
void Device_Win::ReportUsbFailure(std::uint32_t errorCode, const wchar_t* message)
{
    if (!IsDeviceGoneCode(errorCode))
        Quon::Universal::LogUniversalError(SystemError_Win(errorCode, L"USB error."), L"%ls", message);
    if (IsConnected())
        Quon::Universal::LogInfo(L"USB device disconnected.");
    m_disconnectEvent.Set();
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
