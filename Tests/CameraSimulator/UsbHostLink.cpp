/*
 * Opens the camera's interface path for overlapped I/O and binds a WinUSB handle to it. Writes go
 * to the OUT pipe given at construction, and reads go to its IN partner, which is the same
 * endpoint number with bit 0x80 set. Send and ReadBytes both go through Transfer, which issues one
 * overlapped request, bounds it with a timeout and stores the failure code that LastError reports.
 */
#include "UsbHostLink.h"

#include <stdexcept>

namespace SimulatorTests {

UsbHostLink::UsbHostLink(const std::wstring& interfacePath, UCHAR outPipe)
    : m_outPipe(outPipe), m_inPipe(UCHAR(outPipe | 0x80))
{
    m_file = CreateFileW(interfacePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (m_file == INVALID_HANDLE_VALUE || !WinUsb_Initialize(m_file, &m_usb)) {
        // The error is read before CloseHandle, which could overwrite it. The handle is closed
        // only when CreateFileW opened one.
        const DWORD error = GetLastError();
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        throw std::runtime_error("cannot open the camera's USB interface: error " + std::to_string(error));
    }
}

UsbHostLink::~UsbHostLink()
{
    WinUsb_Free(m_usb);
    CloseHandle(m_file);
}

void UsbHostLink::Send(const std::vector<std::uint8_t>& bytes)
{
    std::vector<UCHAR> data(bytes.begin(), bytes.end());
    ULONG written = 0;
    // Each write gets 10 s, and a short write throws just like a failed one.
    if (!Transfer(true, data.data(), ULONG(data.size()), 10000, written) || written != data.size())
        throw std::runtime_error("USB write failed with error " + std::to_string(m_lastError));
}

std::vector<std::uint8_t> UsbHostLink::ReadBytes(std::size_t size, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::uint8_t> bytes(size);
    std::size_t received = 0;
    while (received < size) {
        // The remaining time is recomputed on every pass, so all transfers together stay within
        // the timeout. Truncation to whole milliseconds means less than 1 ms left ends the loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ULONG count = 0;
        if (left.count() <= 0 ||
            !Transfer(false, bytes.data() + received, ULONG(size - received), DWORD(left.count()), count))
            break;
        received += count;
    }
    bytes.resize(received);
    return bytes;
}

bool UsbHostLink::Transfer(bool write, UCHAR* buffer, ULONG length, DWORD timeoutMs, ULONG& transferred)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const UCHAR pipe = write ? m_outPipe : m_inPipe;
    const BOOL started = write ? WinUsb_WritePipe(m_usb, pipe, buffer, length, nullptr, &overlapped)
                               : WinUsb_ReadPipe(m_usb, pipe, buffer, length, nullptr, &overlapped);
    bool done = false;
    // ERROR_IO_PENDING means the request was queued. Any other start failure skips the wait and
    // leaves `transferred` unchanged.
    if (started || GetLastError() == ERROR_IO_PENDING) {
        // On timeout the pipe is aborted, so the request ends. The waiting GetOverlappedResult
        // then returns instead of blocking, and the buffer and OVERLAPPED stay in use no longer
        // than the request.
        if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0)
            WinUsb_AbortPipe(m_usb, pipe);
        DWORD count = 0;
        done = GetOverlappedResult(m_file, &overlapped, &count, TRUE) != FALSE;
        transferred = count;
    }
    // The code comes from GetOverlappedResult or from the failed start; a success clears it to 0.
    m_lastError = done ? 0 : GetLastError();
    CloseHandle(overlapped.hEvent);
    return done;
}

} // namespace SimulatorTests
