/*
 * Wraps a Winsock TCP socket behind status codes. OpenConnection creates and connects the socket,
 * optionally with a time-out bounded by select. Receive and Send wait for data or room as a
 * blocking socket would, even when the socket is non-blocking, while the Available variants make a
 * single call. Link state lives in two events: the close event set means closed or never opened,
 * and the disconnect event set alone means the link dropped. Each Winsock error passed to
 * HandleSocketError becomes done, closed, disconnected or timed out, or is logged and thrown.
 * Keep-alive time, interval and count are cached under their own mutex and pushed to the system
 * with SIO_KEEPALIVE_VALS.
 */
#include "QuonPlatformSocket.h"

#include "QuonPlatformIoStatus.h"
#include "QuonPlatformSocketSubsystem.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <climits>

namespace Quon {
namespace Platform {

using Quon::Universal::ModuleError;

namespace {

// Prefix of every connect log line, so each one names the opening call even though
// ConnectWithTimeout writes them.
const char* const kOpenConnectionName = "Quon::Platform::PlatformSocket::OpenConnection";
// How long a transfer that would block waits for the socket before it looks at the link again.
// Closing the socket wakes the wait where the system does so; the slice bounds it where not.
const std::uint32_t kWouldBlockSliceMs = 100;
// Value m_socket holds when no socket is held; every transfer compares against it before using the
// handle.
const std::uintptr_t kInvalidSocket = static_cast<std::uintptr_t>(INVALID_SOCKET);

// FIONBIO takes non-zero for non-blocking, hence the inverted flag; false means ioctlsocket failed
// and WSAGetLastError still holds the reason for the caller.
bool SetBlocking(SOCKET socket, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// The system's description of a socket error in the user's language, for the status lines.
Quon::Universal::WCharString SocketErrorText(int errorCode)
{
    // The true flag asks for the user's default language before the system-chosen one, so these
    // log lines read in the user's language, while a thrown SystemError_Win describes itself in US
    // English first.
    return SystemError_Win::GetMessageText(static_cast<std::uint32_t>(errorCode), true);
}

} // namespace

// Defaults to an IPv4 TCP stream; keep-alive starts at 7200 s idle, 1 s interval and 10 probes,
// the seconds ApplyKeepAlive later turns into milliseconds.
PlatformSocket::PlatformSocket()
    : m_family(AF_INET), m_type(SOCK_STREAM), m_protocol(IPPROTO_TCP), m_closeEvent(false),
      m_disconnectEvent(false), m_socket(kInvalidSocket), m_keepAliveTime(7200), m_keepAliveInterval(1),
      m_keepAliveCount(10)
{
    // A socket that was never opened reads as closed.
    m_closeEvent.Set();
    m_disconnectEvent.Set();
}

PlatformSocket::~PlatformSocket()
{
    // Releases any handle still held; a failing closesocket is only logged, so the destructor does
    // not throw from here.
    Close();
}

bool PlatformSocket::IsOpen()
{
    return !m_closeEvent.IsSet();
}

bool PlatformSocket::IsConnected()
{
    // Both events must be clear: OpenConnection clears the disconnect event first and the close
    // event only after the connect succeeded.
    return !m_closeEvent.IsSet() && !m_disconnectEvent.IsSet();
}

std::int32_t PlatformSocket::GetLinkStatus()
{
    // Every transfer starts from this status; Done only means neither event is set, not that the
    // peer is still there.
    if (m_closeEvent.IsSet())
        return kIoStatus_Closed;
    // Close sets the close event before the disconnect event: a disconnect seen after a close
    // that came in between the two checks is that close, not a lost link.
    if (m_disconnectEvent.IsSet())
        return m_closeEvent.IsSet() ? kIoStatus_Closed : kIoStatus_Disconnected;
    return kIoStatus_Done;
}

// Sorts a Winsock error into a status. Transient codes (interrupted, would block, in progress,
// already connected) give Done for the caller to retry. Codes meaning the socket itself is gone
// give Closed. Link failures set the disconnect event, so later calls see Disconnected without
// touching the socket. The phase matters only for WSAETIMEDOUT. Any other code is logged and
// thrown as a SystemError_Win carrying the context text.
std::int32_t PlatformSocket::HandleSocketError(int errorCode, const wchar_t* context, EnumErrorPhase phase)
{
    switch (errorCode) {
    case WSAEINTR:
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAEALREADY:
    case WSAEISCONN:
        return kIoStatus_Done;
    case WSAEBADF:
    case WSAENOTSOCK:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        Quon::Universal::LogInfo(L"Socket close detected: %ls", SocketErrorText(errorCode).GetString());
        return kIoStatus_Closed;
    case WSAETIMEDOUT:
        // During connect a time-out leaves the disconnect event as it is and is reported as
        // TimedOut.
        if (phase == kPhase_Connect) {
            Quon::Universal::LogInfo(L"Socket connect timeout: %ls", SocketErrorText(errorCode).GetString());
            return kIoStatus_TimedOut;
        }
        // On a link that was up, a time-out means the keep-alive probes went unanswered.
        // fall through
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAECONNREFUSED:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAEDISCON:
        Quon::Universal::LogInfo(L"Socket disconnect detected: %ls", SocketErrorText(errorCode).GetString());
        m_disconnectEvent.Set();
        return kIoStatus_Disconnected;
    // Unknown codes are not statuses: LogAndThrowSystemError throws, so control never reaches the
    // end of the function.
    default: {
        SystemError_Win error(static_cast<std::uint32_t>(errorCode), context);
        LogAndThrowSystemError(error, nullptr);
    }
    }
}

// Opens a fresh connection under m_mutex. Any previous socket is closed first and the disconnect
// event is cleared. The new handle goes into m_socket before connecting, so the Close calls in
// ConnectWithTimeout and in the catch release it. The close event is cleared only on success, so a
// failed connect returns its status with the link still reading as closed. An exception closes the
// half-made socket and is rethrown.
std::int32_t PlatformSocket::OpenConnection(const PlatformAddress& address)
{
    // Starts Winsock on first use; throws before any socket call when it could not start.
    SocketSubsystem::Require();
    ScopedLock lock(m_mutex);
    try {
        Close();
        // Cleared while the close event is still set, so GetLinkStatus keeps reporting Closed
        // until the connect has succeeded.
        m_disconnectEvent.Reset();

        const SOCKET socket = ::socket(m_family, m_type, m_protocol);
        if (socket == INVALID_SOCKET)
            return HandleSocketError(WSAGetLastError(), L"socket create", kPhase_Connect);
        m_socket = static_cast<std::uintptr_t>(socket);

        const std::int32_t status = ConnectWithTimeout(static_cast<std::uintptr_t>(socket), address);
        if (status == kIoStatus_Done)
            m_closeEvent.Reset();
        return status;
    } catch (...) {
        Close();
        throw;
    }
}

// Connects the new socket: blocking without a time-out, otherwise non-blocking with a wait for
// the outcome. Returns the status without touching the close event.
std::int32_t PlatformSocket::ConnectWithTimeout(std::uintptr_t socketValue, const PlatformAddress& address)
{
    const SOCKET socket = static_cast<SOCKET>(socketValue);
    // Chooses the path: without a time-out the connect blocks for as long as the system lets it.
    const bool timed = address.HasTimeout();
    // Formatted once up front for the log lines of the failure paths.
    const Quon::Universal::CharString addressText = address.ToString();
    // Only the timed path goes non-blocking, so connect returns at once and select bounds the
    // wait.
    if (timed && !SetBlocking(socket, false))
        return HandleSocketError(WSAGetLastError(), L"ioctlsocket", kPhase_Connect);

    const sockaddr_in* target = address.GetSockAddr();
    // A null address cannot be connected to; that throws "not initialized" instead of returning a
    // status.
    if (!target)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION, nullptr);
    // An immediate success, possible even on a non-blocking socket, skips the select; a timed
    // socket is put back to blocking so later transfers behave as on the untimed path.
    if (connect(socket, reinterpret_cast<const sockaddr*>(target), sizeof(sockaddr_in)) == 0) {
        if (timed)
            SetBlocking(socket, true);
        return kIoStatus_Done;
    }
    const int connectError = WSAGetLastError();
    if (!timed) {
        Quon::Universal::LogMessage(L"%hs: socket connect failed for %hs", kOpenConnectionName,
                                    addressText.GetString());
        return HandleSocketError(connectError, L"socket connect", kPhase_Connect);
    }
    // On a non-blocking socket Winsock reports a started connect as WSAEWOULDBLOCK; any other code
    // is a real failure.
    if (connectError != WSAEWOULDBLOCK) {
        Quon::Universal::LogMessage(L"%hs: non-blocking socket connect did not return IN_PROGRESS: %hs",
                                    kOpenConnectionName, addressText.GetString());
        return HandleSocketError(connectError, L"non-blocking socket connect", kPhase_Connect);
    }

    // A refused connect shows in the except set on Windows, never as writable; watching both
    // reports a refusal at once instead of as a time-out.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval timeout{};
    // Whole seconds only: the time-out goes into tv_sec with tv_usec left at zero.
    timeout.tv_sec = address.GetTimeout();
    // Winsock ignores the first argument; only the write and except sets are watched.
    const int ready = select(0, nullptr, &writable, &failed, &timeout);
    if (ready == SOCKET_ERROR) {
        const int selectError = WSAGetLastError();  // before Close can overwrite it
        Close();
        Quon::Universal::LogMessage(L"%hs: Unable to establish connection to %hs", kOpenConnectionName,
                                    addressText.GetString());
        return HandleSocketError(selectError, L"socket connect", kPhase_Connect);
    }
    // Nothing became ready in time: the socket is closed and WSAETIMEDOUT in the connect phase
    // maps to TimedOut.
    if (ready == 0) {
        Close();
        Quon::Universal::LogMessage(L"%hs: Timed out when connecting to %hs", kOpenConnectionName,
                                    addressText.GetString());
        return HandleSocketError(WSAETIMEDOUT, L"socket connect timed out", kPhase_Connect);
    }

    // Readiness alone is not success; SO_ERROR holds the connect's outcome. When getsockopt itself
    // fails, its own error is used. When SO_ERROR is clear but the socket sat in the except set,
    // the failure is taken as a refusal.
    int pendingError = 0;
    int optionLength = sizeof(pendingError);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pendingError), &optionLength) != 0)
        pendingError = WSAGetLastError();
    else if (pendingError == 0 && FD_ISSET(socket, &failed))
        pendingError = WSAECONNREFUSED;
    if (pendingError == 0) {
        Quon::Universal::LogMessage(L"Connect success");
        SetBlocking(socket, true);
        return kIoStatus_Done;
    }
    Quon::Universal::LogMessage(L"%hs: Unable to establish connection to %hs (errno: %i)", kOpenConnectionName,
                                addressText.GetString(), pendingError);
    return HandleSocketError(pendingError, L"socket connect failed", kPhase_Connect);
}

std::int32_t PlatformSocket::Receive(void* buffer, std::uint64_t length, std::uint32_t* bytesRead, int flags)
{
    if (bytesRead)
        *bytesRead = 0;
    const std::int32_t linkStatus = GetLinkStatus();
    if (linkStatus != kIoStatus_Done)
        return linkStatus;

    char* const bytes = static_cast<char*>(buffer);
    std::uint64_t received = 0;
    int lastError = 0;
    bool failed = false;
    while (received < length && !failed) {
        // Read again on each pass, because Close may swap the handle out from another thread
        // between pieces.
        const std::uintptr_t socket = m_socket;
        // A lost link or handle is marked WSAENOTSOCK, so the end of the loop reports the link
        // status instead of a socket error.
        if (GetLinkStatus() != kIoStatus_Done || socket == kInvalidSocket) {
            lastError = WSAENOTSOCK;
            failed = true;
            break;
        }
        // recv takes an int length: for example, a request for 5 GiB arrives in pieces of at most
        // INT_MAX bytes.
        const int chunk = static_cast<int>(std::min<std::uint64_t>(length - received, INT_MAX));
        const int count = recv(static_cast<SOCKET>(socket), bytes + received, chunk, flags);
        if (count > 0) {
            received += static_cast<std::uint64_t>(count);
        } else if (count == 0) {
            // The peer closed the connection in order: the link is gone, no more data comes.
            lastError = WSAEDISCON;
            failed = true;
        } else {
            lastError = WSAGetLastError();
            if (lastError == WSAEWOULDBLOCK) {
                // A non-blocking socket with nothing to read yet: wait for data, as a blocking
                // one does. When the link goes meanwhile, its status is the answer.
                if (WaitWhileWouldBlock(kReadyToReceive) != kIoStatus_Done) {
                    lastError = WSAENOTSOCK;
                    failed = true;
                }
            } else {
                // WSAEINTR retries the recv; any other error ends the loop.
                failed = lastError != WSAEINTR;
            }
        }
    }

    // A close during the receive wins over whatever error the loop ended with.
    if (m_closeEvent.IsSet())
        return kIoStatus_Closed;
    if (failed) {
        const std::int32_t linkNow = GetLinkStatus();
        // A WSAENOTSOCK set by the loop maps to the link status when that is no longer Done;
        // otherwise the error is sorted as usual.
        if (lastError == WSAENOTSOCK && linkNow != kIoStatus_Done)
            return linkNow;
        return HandleSocketError(lastError, L"socket receive", kPhase_Transfer);
    }
    // Checked only when the caller wants the count. For example, a length above UINT32_MAX with
    // bytesRead given throws after all the bytes have arrived.
    if (received > UINT32_MAX && bytesRead)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorInvalidData), QUON_SOURCE_LOCATION, nullptr);
    if (bytesRead)
        *bytesRead = static_cast<std::uint32_t>(received);
    return kIoStatus_Done;
}

// Sends one piece of up to INT_MAX bytes and returns how many bytes the system took, which may be
// fewer than length. On a full non-blocking socket it waits for room and retries the same piece.
// As in Receive, *bytesSent stays 0 on anything but Done.
std::int32_t PlatformSocket::Send(const void* data, std::uint64_t length, std::uint32_t* bytesSent, int flags)
{
    if (bytesSent)
        *bytesSent = 0;
    const std::int32_t linkStatus = GetLinkStatus();
    if (linkStatus != kIoStatus_Done)
        return linkStatus;

    const int chunk = static_cast<int>(std::min<std::uint64_t>(length, INT_MAX));
    for (;;) {
        // Read again on each try, because Close may have swapped the handle out while this waited
        // for room.
        const std::uintptr_t socket = m_socket;
        if (socket == kInvalidSocket)
            return HandleSocketError(WSAENOTSOCK, L"socket send", kPhase_Transfer);
        const int count = send(static_cast<SOCKET>(socket), static_cast<const char*>(data), chunk, flags);
        if (count != SOCKET_ERROR) {
            if (bytesSent)
                *bytesSent = static_cast<std::uint32_t>(count);
            return kIoStatus_Done;
        }
        const int error = WSAGetLastError();
        // A send that Close cut short fails as "interrupted", which on its own would read as
        // success with nothing sent: it ended because the socket was closed.
        if (m_closeEvent.IsSet())
            return kIoStatus_Closed;
        // A non-blocking socket with no room: wait for room, as a blocking one does.
        if (error != WSAEWOULDBLOCK)
            return HandleSocketError(error, L"socket send", kPhase_Transfer);
        // Any status but Done (the link went, or the select failed) becomes the send's result;
        // Done loops back to retry.
        const std::int32_t ready = WaitWhileWouldBlock(kReadyToSend);
        if (ready != kIoStatus_Done)
            return ready;
    }
}

// One send with no waiting and flags 0. On a full non-blocking socket it returns Done with
// *bytesSent 0, so a zero count with Done is how "no room" shows.
std::int32_t PlatformSocket::SendAvailable(const void* data, std::uint32_t length, std::uint32_t* bytesSent)
{
    if (bytesSent)
        *bytesSent = 0;
    const std::int32_t linkStatus = GetLinkStatus();
    if (linkStatus != kIoStatus_Done)
        return linkStatus;
    const std::uintptr_t socket = m_socket;
    if (socket == kInvalidSocket)
        return HandleSocketError(WSAENOTSOCK, L"socket send", kPhase_Transfer);
    const int chunk = static_cast<int>(std::min<std::uint32_t>(length, INT_MAX));
    const int count = send(static_cast<SOCKET>(socket), static_cast<const char*>(data), chunk, 0);
    if (count != SOCKET_ERROR) {
        if (bytesSent)
            *bytesSent = static_cast<std::uint32_t>(count);
        return kIoStatus_Done;
    }
    const int error = WSAGetLastError();
    // Checked after the failure, so a close or disconnect during the send is reported instead of
    // the raw error.
    const std::int32_t linkNow = GetLinkStatus();
    if (linkNow != kIoStatus_Done)
        return linkNow;
    // Nothing fits now: the caller waits for room itself.
    if (error == WSAEWOULDBLOCK)
        return kIoStatus_Done;
    return HandleSocketError(error, L"socket send", kPhase_Transfer);
}

// Waits in 100 ms slices with no overall limit, so the link status is checked again before each
// slice. It returns only when the socket is ready, when the link goes, or with an error status;
// otherwise it throws.
std::int32_t PlatformSocket::WaitWhileWouldBlock(EnumReadiness readiness)
{
    for (;;) {
        const std::int32_t status = WaitReady(readiness, kWouldBlockSliceMs);
        if (status != kIoStatus_TimedOut)
            return status;
    }
}

// False when no socket is held or ioctlsocket fails.
bool PlatformSocket::SetNonBlocking(bool nonBlocking)
{
    const std::uintptr_t socket = m_socket;
    return socket != kInvalidSocket && SetBlocking(static_cast<SOCKET>(socket), !nonBlocking);
}

// Waits up to timeoutMs for the socket to become readable or writable. A pending error in the
// except set also ends the wait with Done, so the following recv or send meets that error.
// TimedOut means neither happened. For example, 1500 ms becomes 1 s and 500000 µs.
std::int32_t PlatformSocket::WaitReady(EnumReadiness readiness, std::uint32_t timeoutMs)
{
    const std::int32_t linkStatus = GetLinkStatus();
    if (linkStatus != kIoStatus_Done)
        return linkStatus;
    const std::uintptr_t socket = m_socket;
    if (socket == kInvalidSocket)
        return HandleSocketError(WSAENOTSOCK, L"socket select", kPhase_Transfer);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(socket), &ready);
    FD_SET(static_cast<SOCKET>(socket), &failed);
    timeval timeout{};
    timeout.tv_sec = static_cast<long>(timeoutMs / 1000);
    timeout.tv_usec = static_cast<long>(timeoutMs % 1000) * 1000;
    // The requested readiness picks the read or the write set; the except set is watched either
    // way.
    const int count = readiness == kReadyToReceive ? select(0, &ready, nullptr, &failed, &timeout)
                                                   : select(0, nullptr, &ready, &failed, &timeout);
    if (count == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // A socket closed while the select waits is no longer a socket: report the close.
        const std::int32_t linkNow = GetLinkStatus();
        if (linkNow != kIoStatus_Done)
            return linkNow;
        return HandleSocketError(error, L"socket select", kPhase_Transfer);
    }
    return count == 0 ? kIoStatus_TimedOut : kIoStatus_Done;
}

// One recv with no loop and no waiting: returns what has arrived, up to length. On a non-blocking
// socket with nothing there, WSAEWOULDBLOCK goes through HandleSocketError and comes back as Done
// with *bytesRead 0.
std::int32_t PlatformSocket::ReceiveAvailable(void* buffer, std::uint32_t length, std::uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    const std::int32_t linkStatus = GetLinkStatus();
    if (linkStatus != kIoStatus_Done)
        return linkStatus;
    const std::uintptr_t socket = m_socket;
    if (socket == kInvalidSocket)
        return HandleSocketError(WSAENOTSOCK, L"socket receive", kPhase_Transfer);
    const int chunk = static_cast<int>(std::min<std::uint32_t>(length, INT_MAX));
    const int count = recv(static_cast<SOCKET>(socket), static_cast<char*>(buffer), chunk, 0);
    if (count > 0) {
        if (bytesRead)
            *bytesRead = static_cast<std::uint32_t>(count);
        return kIoStatus_Done;
    }
    // A zero-length request also gets 0 back; that is not an end of stream.
    if (count == 0 && chunk == 0)
        return kIoStatus_Done;
    // 0 bytes from a receive that asked for some: the peer closed the connection in order.
    const int error = count == 0 ? WSAEDISCON : WSAGetLastError();
    const std::int32_t linkNow = GetLinkStatus();
    if (linkNow != kIoStatus_Done)
        return linkNow;
    return HandleSocketError(error, L"socket receive", kPhase_Transfer);
}

// May be called again and again. Both events are set before the handle is swapped out, so any
// thread that meets the invalid handle already reads Closed. The atomic exchange lets only one
// caller close a given handle. A failing closesocket is logged, never thrown.
void PlatformSocket::Close()
{
    ScopedLock lock(m_mutex);
    m_closeEvent.Set();
    m_disconnectEvent.Set();
    const std::uintptr_t old = m_socket.exchange(kInvalidSocket);
    if (old != kInvalidSocket && closesocket(static_cast<SOCKET>(old)) == SOCKET_ERROR) {
        SystemError_Win error(static_cast<std::uint32_t>(WSAGetLastError()), L"socket close");
        Quon::Universal::LogUniversalError(error, nullptr);
    }
}

// Maps a TCP option name to its cached field; any other name gives null, which the option calls
// turn into an invalid-parameter error.
std::uint32_t* PlatformSocket::KeepAliveValue(int name)
{
    switch (name) {
    case kOptionKeepAliveTime:
        return &m_keepAliveTime;
    case kOptionKeepAliveInterval:
        return &m_keepAliveInterval;
    case kOptionKeepAliveCount:
        return &m_keepAliveCount;
    default:
        return nullptr;
    }
}

// Stores the value in the cache and pushes all three values to the system, but only while
// keep-alive is on; with it off, the value waits until SetBoolOption turns it on. False when
// reading the switch or the ioctl fails.
bool PlatformSocket::SetIntOption(int level, int name, std::uint32_t value)
{
    std::uint32_t* const option = level == kLevelTcp ? KeepAliveValue(name) : nullptr;
    if (!option)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorInvalidParameter), QUON_SOURCE_LOCATION, nullptr);
    ScopedLock lock(m_keepAliveMutex);
    *option = value;
    return ApplyKeepAlive(true);
}

// Reads the cached value, not the system's. value may be null, and the result is true for every
// valid option.
bool PlatformSocket::GetIntOption(int level, int name, std::uint32_t* value)
{
    std::uint32_t* const option = level == kLevelTcp ? KeepAliveValue(name) : nullptr;
    if (!option)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorInvalidParameter), QUON_SOURCE_LOCATION, nullptr);
    ScopedLock lock(m_keepAliveMutex);
    if (value)
        *value = *option;
    return true;
}

// Only SO_KEEPALIVE at socket level is accepted; other pairs throw invalid-parameter. Turning it
// off leaves the cached times as they are.
bool PlatformSocket::SetBoolOption(int level, int name, bool value)
{
    if (level != kLevelSocket || name != kOptionKeepAlive)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorInvalidParameter), QUON_SOURCE_LOCATION, nullptr);
    // The probe times go to the system before probing starts, so the first probe already
    // follows them.
    if (value && !ApplyKeepAlive(false))
        return false;
    const BOOL on = value ? TRUE : FALSE;
    // Uses whatever handle m_socket holds at that moment; without an open socket setsockopt fails
    // and this returns false.
    return setsockopt(static_cast<SOCKET>(m_socket.load()), SOL_SOCKET, SO_KEEPALIVE,
                      reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

// Asks the system, not the cache; false when getsockopt fails, for example without an open socket.
bool PlatformSocket::GetBoolOption(int level, int name, bool* value)
{
    if (level != kLevelSocket || name != kOptionKeepAlive)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorInvalidParameter), QUON_SOURCE_LOCATION, nullptr);
    BOOL on = FALSE;
    int length = sizeof(on);
    if (getsockopt(static_cast<SOCKET>(m_socket.load()), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on),
                   &length) != 0)
        return false;
    if (value)
        *value = on != FALSE;
    return true;
}

// Converts the cached seconds to SIO_KEEPALIVE_VALS milliseconds, clamped to 32 bits. With
// onlyIfSwitchedOn it first reads SO_KEEPALIVE and returns true without the ioctl when keep-alive
// is off, because the ioctl sets onoff and would switch it on. Example: time 7200, interval 1,
// count 10 gives 7200000 ms and (10000 + 5) / 10 = 1000 ms.
bool PlatformSocket::ApplyKeepAlive(bool onlyIfSwitchedOn)
{
    ScopedLock lock(m_keepAliveMutex);
    const SOCKET socket = static_cast<SOCKET>(m_socket.load());
    if (onlyIfSwitchedOn) {
        bool switchedOn = false;
        if (!GetBoolOption(kLevelSocket, kOptionKeepAlive, &switchedOn))
            return false;
        if (!switchedOn)
            return true;
    }
    // The system sends ten probes at the given interval; scaling the interval by count / 10
    // makes the whole probing time interval x count, as configured.
    const std::uint64_t timeMs = std::min<std::uint64_t>(std::uint64_t{m_keepAliveTime} * 1000, UINT32_MAX);
    const std::uint64_t scaledInterval = std::uint64_t{m_keepAliveInterval} * 1000 * m_keepAliveCount;
    // The +5 rounds to the nearest ms: interval 1 s with count 3 gives (3000 + 5) / 10 = 300 ms
    // per probe, 3 s over ten probes.
    const std::uint64_t intervalMs = std::min<std::uint64_t>((scaledInterval + 5) / 10, UINT32_MAX);
    tcp_keepalive values{};
    values.onoff = 1;
    // The system is never given 0; the smallest value sent is 1 ms.
    values.keepalivetime = timeMs == 0 ? 1 : static_cast<ULONG>(timeMs);
    values.keepaliveinterval = intervalMs == 0 ? 1 : static_cast<ULONG>(intervalMs);
    DWORD returned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
                    nullptr) == 0;
}

} // namespace Platform
} // namespace Quon
