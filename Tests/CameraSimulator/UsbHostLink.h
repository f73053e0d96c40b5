#pragma once
// The host's end of a USB link in the simulator's tests: the camera's device file and WinUSB
// handle on the virtual bus, writing to a bulk OUT pipe and reading its IN partner with
// overlapped requests, as the host library does.

#include "HostLink.h"

#include <windows.h>
#include <winusb.h>

#include <string>

namespace SimulatorTests {

class UsbHostLink : public HostLink {
public:
    // Opens the interface; throws std::runtime_error when it cannot.
    explicit UsbHostLink(const std::wstring& interfacePath, UCHAR outPipe = 0x01);
    ~UsbHostLink() override;
    UsbHostLink(const UsbHostLink&) = delete;
    UsbHostLink& operator=(const UsbHostLink&) = delete;

    // Waits until the camera has taken the write; throws std::runtime_error when it fails.
    void Send(const std::vector<std::uint8_t>& bytes) override;
    std::vector<std::uint8_t> ReadBytes(std::size_t size, std::chrono::milliseconds timeout) override;
    // The error the last failed transfer ended with.
    DWORD LastError() const { return m_lastError; }

private:
    // One overlapped transfer, aborted when it does not end in time; false when it failed.
    bool Transfer(bool write, UCHAR* buffer, ULONG length, DWORD timeoutMs, ULONG& transferred);

    HANDLE m_file = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE m_usb = nullptr;
    const UCHAR m_outPipe;
    const UCHAR m_inPipe;
    DWORD m_lastError = 0;
};

} // namespace SimulatorTests
