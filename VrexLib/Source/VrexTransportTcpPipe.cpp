/*
 * Carries one TCP connection to a camera over a non-blocking socket, for the port the pipe was
 * created with. Read and Write both go through Transfer, which moves whatever the socket takes or
 * gives at once. When nothing moves, Transfer waits through WaitSlice in slices of at most
 * kSliceMs, checking the abort objects and the overall time-out before each wait. Report logs
 * failures and turns a disconnect into the device's disconnect event, which wakes the device's
 * DisconnectNotifier.
 */
#include "VrexTransportTcpPipe.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexTransportTcpDevice.h"
#include "VrexWaitForFirst.h"

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {

const std::uint16_t kAddressFamilyIPv4 = 2;
const std::int32_t kConnectTimeoutSeconds = 5;
// How long a transfer waits for the socket before it looks at its abort objects again.
const std::uint32_t kSliceMs = 50;

// A zero-timeout poll: true when any abort object is already signalled; an empty list never
// aborts.
bool AnySignalled(const WaitObjectList& abort)
{
    return !abort.empty() &&
           WaitForFirst(abort.data(), static_cast<std::uint32_t>(abort.size()), 0) != kWaitTimedOut;
}

} // namespace

TcpPipe::TcpPipe(TcpDevice& device, std::uint32_t port) : m_device(device), m_port(port) {}

DeviceInterface& TcpPipe::GetDevice()
{
    return m_device;
}

// An address of zero means none is known, and the empty address returned makes Open fail.
Platform::PlatformAddress TcpPipe::BuildAddress() const
{
    const TcpMoniker& moniker = m_device.GetMoniker().m_tcp;
    if (moniker.m_ipAddress == 0)
        return Platform::PlatformAddress();
    return Platform::PlatformAddress(kAddressFamilyIPv4, moniker.m_port, moniker.m_ipAddress, kConnectTimeoutSeconds);
}

std::uint32_t TcpPipe::Open()
{
    Platform::PlatformAddress address = BuildAddress();
    if (address.IsEmpty())
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorUnexpected), QUON_SOURCE_LOCATION,
                                      L"Could not obtain a valid address");
    // The pipe id serves as the port number, so only values up to 65535 can be opened.
    if (m_port > 0xFFFFu)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorOutOfRange), QUON_SOURCE_LOCATION,
                                      L"Unable to cast pipeId to a valid port number");
    address.SetPort(static_cast<std::uint16_t>(m_port));
    const Universal::CharString addressText = address.ToString();
    Universal::LogInfo(L"Opening connection to: %hs", addressText.GetString());
    const std::uint32_t status = static_cast<std::uint32_t>(m_socket.OpenConnection(address));
    if (status != kTransfer_Done) {
        Universal::LogInfo(L"Connection attempt to (%hs) unsuccessful", addressText.GetString());
        // No failure text is passed, yet a Disconnected status still sets the device's disconnect
        // event.
        return Report(status, nullptr);
    }
    Universal::LogInfo(L"Connected to: %hs", addressText.GetString());
    using Platform::PlatformSocket;
    m_socket.SetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveTime, 1);
    m_socket.SetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveInterval, 1);
    m_socket.SetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveCount, 3);
    m_socket.SetBoolOption(PlatformSocket::kLevelSocket, PlatformSocket::kOptionKeepAlive, true);
    if (!m_socket.SetNonBlocking(true)) {
        // Without it a transfer could block past its abort objects: the pipe is of no use.
        Universal::LogError(L"Connection to (%hs) cannot be made non-blocking", addressText.GetString());
        m_socket.Close();
        return kTransfer_Closed;
    }
    return kTransfer_Done;
}

void TcpPipe::Close()
{
    // The address only serves the log line, which shows "NULL" when the moniker has no address.
    Platform::PlatformAddress address = BuildAddress();
    if (!address.IsEmpty() && m_port <= 0xFFFFu)
        address.SetPort(static_cast<std::uint16_t>(m_port));
    Universal::LogInfo(L"Closing connection to: %hs", address.IsEmpty() ? "NULL" : address.ToString().GetString());
    m_socket.Close();
}

std::uint32_t TcpPipe::WaitSlice(Platform::PlatformSocket::EnumReadiness readiness, const WaitObjectList& abort,
                                 std::uint64_t startMs, std::uint32_t timeoutMs)
{
    // Abort is checked before the clock, so a signalled abort object wins over an expired
    // time-out.
    if (AnySignalled(abort))
        return kTransfer_Aborted;
    // Example with timeoutMs 120: at 100 ms elapsed the slice shrinks to 20, and at 120 or more
    // the transfer ends as timed out. kNoTimeout skips all of this.
    std::uint32_t slice = kSliceMs;
    if (timeoutMs != kNoTimeout) {
        const std::uint64_t elapsed = Platform::GetTickMilliseconds() - startMs;
        if (elapsed >= timeoutMs)
            return kTransfer_TimedOut;
        if (timeoutMs - elapsed < slice)
            slice = static_cast<std::uint32_t>(timeoutMs - elapsed);
    }
    const std::uint32_t status = static_cast<std::uint32_t>(m_socket.WaitReady(readiness, slice));
    // A socket wait that timed out only ends this slice, so Done is returned and Transfer tries
    // the step again.
    return status == kTransfer_TimedOut ? kTransfer_Done : status;
}

std::uint32_t TcpPipe::Transfer(Platform::PlatformSocket::EnumReadiness readiness, std::uint32_t size,
                                const WaitObjectList& abort, std::uint32_t* count, std::uint32_t timeoutMs,
                                const std::function<std::int32_t(std::uint32_t done, std::uint32_t* moved)>& step)
{
    // The time-out counts from here for the whole transfer, not per slice.
    const std::uint64_t startMs = Platform::GetTickMilliseconds();
    std::uint32_t done = 0;
    std::uint32_t status = kTransfer_Done;
    // A size of zero returns Done at once without touching the socket.
    while (done < size) {
        std::uint32_t moved = 0;
        status = static_cast<std::uint32_t>(step(done, &moved));
        if (status != kTransfer_Done)
            break;
        done += moved;
        // *count is added to, not set: Write clears it first, while Read does not.
        if (count)
            *count += moved;
        // Only a step that moved nothing leads to a wait; partial progress retries at once.
        if (done < size && moved == 0) {
            status = WaitSlice(readiness, abort, startMs, timeoutMs);
            if (status != kTransfer_Done)
                break;
        }
    }
    return status;
}

std::uint32_t TcpPipe::Read(void* buffer, std::uint32_t size, const WaitObjectList& abort, std::uint32_t* bytesRead,
                            std::uint32_t timeoutMs)
{
    auto* const bytes = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t status = Transfer(Platform::PlatformSocket::kReadyToReceive, size, abort, bytesRead, timeoutMs,
                                          [&](std::uint32_t done, std::uint32_t* moved) {
                                              return m_socket.ReceiveAvailable(bytes + done, size - done, moved);
                                          });
    return Report(status, L"socket read returned non-success");
}

std::uint32_t TcpPipe::Write(const void* data, std::uint32_t size, const WaitObjectList& abort,
                             std::uint32_t* bytesWritten, std::uint32_t timeoutMs)
{
    if (bytesWritten)
        *bytesWritten = 0;
    const auto* const bytes = static_cast<const std::uint8_t*>(data);
    const std::uint32_t status = Transfer(Platform::PlatformSocket::kReadyToSend, size, abort, bytesWritten, timeoutMs,
                                          [&](std::uint32_t done, std::uint32_t* moved) {
                                              return m_socket.SendAvailable(bytes + done, size - done, moved);
                                          });
    return Report(status, L"socket send returned non-success");
}

std::uint32_t TcpPipe::Report(std::uint32_t status, const wchar_t* failureText)
{
    // A time-out is the caller's own limit, not a failure of the socket: the caller reports it.
    if (status != kTransfer_Done && status != kTransfer_TimedOut && failureText != nullptr)
        Universal::LogInfo(L"%ls", failureText);
    // The status is returned unchanged; a Disconnected status also wakes the device's disconnect
    // notifier.
    if (status == kTransfer_Disconnected)
        m_device.GetDisconnectEvent().Set();
    return status;
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
