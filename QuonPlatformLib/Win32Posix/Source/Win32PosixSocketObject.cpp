/*
 * Emulates a Winsock socket on a Linux descriptor that is always opened non-blocking, with a
 * per-socket eventfd that serves as a cancel signal. A blocking call first tries the system call;
 * on EAGAIN it waits in WaitReady, which polls the descriptor together with the eventfd, then
 * tries again. Cancel makes the eventfd readable, so every wait ends with WSAEINTR. The connection
 * state and any deferred connect error are kept under m_stateMutex and shared by Connect,
 * GetOption(kError), SettleConnect and Select, which is how the outcome of a non-blocking connect
 * becomes visible. Option values are converted from Windows layouts, keep-alive times are turned
 * into Linux whole-second settings, and errno values are turned into Winsock codes.
 */
#include "Win32PosixSocketObject.h"

#include "Win32PosixSocketAddress.h"
#include "Win32PosixSocketSystem.h"
#include "Win32PosixWinsockErrors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// Windows flag values of send and recv that equal the Linux ones; others are refused.
constexpr int kSupportedTransferFlags = MSG_OOB | MSG_PEEK | MSG_DONTROUTE;

// The longest keep-alive times Linux accepts, in seconds, and the most probes.
constexpr uint32_t kMaxKeepAliveSeconds = 32767;
constexpr uint64_t kMaxKeepAliveProbes = 127;
// Windows sends ten keep-alive probes before it gives a connection up.
constexpr uint64_t kWindowsKeepAliveProbes = 10;

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, never below 0, so once the deadline has passed poll gets 0
// and returns at once instead of a negative value, which would mean wait for ever.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Errors that a non-blocking connect on Windows reports later, through select, not at once.
bool IsDeferredConnectError(int errnoValue)
{
    return errnoValue == ECONNREFUSED || errnoValue == ECONNRESET || errnoValue == ETIMEDOUT ||
           errnoValue == ENETUNREACH || errnoValue == EHOSTUNREACH;
}

// Rounds up and keeps the result in the range Linux accepts: 1500 ms gives 2, 1000 gives 1, and 0
// becomes 1.
uint32_t SecondsRoundedUp(uint64_t ms)
{
    const uint64_t seconds = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
    return static_cast<uint32_t>(std::clamp<uint64_t>(seconds, 1, kMaxKeepAliveSeconds));
}

// Linux keep-alive settings that take as long as Windows does with the given idle time and
// probe interval: the idle time, then ten probes at the interval. Linux counts whole seconds,
// so an interval below a second becomes fewer probes of one second each, not ten of a second
// (which would take up to ten times as long). The whole time also bounds how long sent data may
// stay unacknowledged: while data waits for its acknowledgement Linux sends no probe at all.
struct LinuxKeepAlive {
    // Goes to TCP_KEEPIDLE.
    uint32_t idleSeconds;
    // Goes to TCP_KEEPINTVL.
    uint32_t intervalSeconds;
    // Goes to TCP_KEEPCNT.
    uint32_t probes;
    // Goes to TCP_USER_TIMEOUT; it is capped at INT32_MAX because SetSystemInt passes an int.
    uint32_t userTimeoutMs;
};

// Worked case: a time of 7200000 ms and an interval of 1000 ms give idle 7200 s, interval 1 s, 10
// probes and a user timeout of 7210000 ms. With an interval of 500 ms, probing takes 5000 ms, the
// interval becomes 1 s and there are 5 probes.
LinuxKeepAlive LinuxKeepAliveFor(uint32_t timeMs, uint32_t intervalMs)
{
    // With an interval of 0 this is 1 ms, which still yields one probe of one second.
    const uint64_t probingMs = std::max<uint64_t>(uint64_t{intervalMs} * kWindowsKeepAliveProbes, 1);
    LinuxKeepAlive values{};
    values.idleSeconds = SecondsRoundedUp(timeMs);
    // Whole seconds at most as long as asked, so the probes add up to the same time (at most 20
    // of them, up to an interval of 9 hours).
    values.intervalSeconds = static_cast<uint32_t>(std::clamp<uint64_t>(intervalMs / 1000, 1, kMaxKeepAliveSeconds));
    const uint64_t intervalMsApplied = uint64_t{values.intervalSeconds} * 1000;
    values.probes = static_cast<uint32_t>(
        std::clamp<uint64_t>((probingMs + intervalMsApplied - 1) / intervalMsApplied, 1, kMaxKeepAliveProbes));
    const uint64_t totalMs = (uint64_t{values.idleSeconds} + uint64_t{values.intervalSeconds} * values.probes) * 1000;
    // Up to 32767 × 128 s can occur, which overflows an int in ms, hence the cap.
    values.userTimeoutMs = static_cast<uint32_t>(std::min<uint64_t>(totalMs, INT32_MAX));
    return values;
}

// Returns 0, or the Winsock code for the errno that setsockopt left.
int SetSystemInt(int descriptor, int level, int name, int value)
{
    if (::setsockopt(descriptor, level, name, &value, sizeof(value)) != 0)
        return WsaErrorFromErrno(errno);
    return 0;
}

int GetSystemInt(int descriptor, int level, int name, int& value)
{
    socklen_t length = sizeof(value);
    if (::getsockopt(descriptor, level, name, &value, &length) != 0)
        return WsaErrorFromErrno(errno);
    return 0;
}

// A BOOL option value: Windows takes a full BOOL or a single byte.
int ReadBool(const void* value, int length, int& result)
{
    // A buffer of 4 or more bytes is read as a BOOL, a shorter one by its first byte, and an empty
    // one fails. Any nonzero value, such as 2, is stored as 1.
    if (length >= static_cast<int>(sizeof(int))) {
        std::memcpy(&result, value, sizeof(int));
    } else if (length >= 1) {
        result = *static_cast<const char*>(value);
    } else {
        return WSAEFAULT;
    }
    result = result != 0 ? 1 : 0;
    return 0;
}

// Fails with WSAEFAULT when the caller's buffer is smaller than an int; otherwise it writes the
// value and reports its size back through `length`.
int WriteInt(int value, void* out, int* length)
{
    if (*length < static_cast<int>(sizeof(int)))
        return WSAEFAULT;
    std::memcpy(out, &value, sizeof(int));
    *length = sizeof(int);
    return 0;
}

struct SystemOption {
    int level;
    int name;
};

// Only options that are a plain int at the system level map here. Linger, the timeouts and kError
// yield {-1, -1}, but SetOption and GetOption handle those before they reach this mapping.
SystemOption SystemIntOption(EnumSocketOption option)
{
    switch (option) {
    case EnumSocketOption::kKeepAlive:
        return {SOL_SOCKET, SO_KEEPALIVE};
    case EnumSocketOption::kReuseAddress:
        return {SOL_SOCKET, SO_REUSEADDR};
    case EnumSocketOption::kSendBuffer:
        return {SOL_SOCKET, SO_SNDBUF};
    case EnumSocketOption::kReceiveBuffer:
        return {SOL_SOCKET, SO_RCVBUF};
    case EnumSocketOption::kType:
        return {SOL_SOCKET, SO_TYPE};
    case EnumSocketOption::kNoDelay:
        return {IPPROTO_TCP, TCP_NODELAY};
    default:
        return {-1, -1};
    }
}

// These options use the BOOL layout: they accept one byte or an int, and they are read back as 0
// or 1.
bool IsBoolOption(EnumSocketOption option)
{
    return option == EnumSocketOption::kKeepAlive || option == EnumSocketOption::kReuseAddress ||
           option == EnumSocketOption::kNoDelay;
}

} // namespace

HandleRegistry<SocketObject>& SocketObject::Registry()
{
    // The pointer is never deleted, so no static destructor tears the registry down at exit.
    static HandleRegistry<SocketObject>* const registry = new HandleRegistry<SocketObject>(0x100);
    return *registry;
}

// Only IPv4 and IPv6 are accepted; AF_UNSPEC and unknown families fail. Type and protocol go to
// the system unchanged.
std::shared_ptr<SocketObject> SocketObject::Create(int family, int type, int protocol, int& error)
{
    const int systemFamily = SystemFamilyFromWindows(family);
    if (systemFamily != AF_INET && systemFamily != AF_INET6) {
        error = WSAEAFNOSUPPORT;
        return nullptr;
    }
    // Always non-blocking, so that blocking is emulated in WaitReady and Cancel can interrupt it.
    // SOCK_CLOEXEC keeps the descriptor out of child processes started with exec.
    const int descriptor = ::socket(systemFamily, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) {
        // socket() reports an unknown or unsupported type value as EINVAL, which Winsock reports
        // as WSAESOCKTNOSUPPORT.
        error = errno == EINVAL ? static_cast<int>(WSAESOCKTNOSUPPORT) : WsaErrorFromErrno(errno);
        return nullptr;
    }
    // Each socket has its own eventfd. If creating it fails, the new socket is closed so that
    // nothing is left open.
    const int wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor < 0) {
        error = WsaErrorFromErrno(errno);
        ::close(descriptor);
        return nullptr;
    }
    error = 0;
    return std::shared_ptr<SocketObject>(new SocketObject(descriptor, wakeDescriptor, EnumState::kIdle));
}

SocketObject::SocketObject(int descriptor, int wakeDescriptor, EnumState state)
    : m_descriptor(descriptor), m_wakeDescriptor(wakeDescriptor), m_state(state)
{
}

// Runs when the last shared_ptr is released, so no call still running can be using either
// descriptor.
SocketObject::~SocketObject()
{
    ::close(m_descriptor);
    ::close(m_wakeDescriptor);
}

void SocketObject::Cancel()
{
    // The flag is set before the write. A caller that is about to poll is stopped either by the
    // flag or by the readable eventfd, whichever it checks first.
    m_cancelled = true;
    const uint64_t one = 1;
    // The wake descriptor stays readable from now on, so every present and later wait ends.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof(one));
}

int SocketObject::WaitReady(short events, uint32_t timeoutMs) const
{
    // The deadline is fixed once, so a retry after EINTR does not extend the total wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // poll reports POLLERR and POLLHUP on the socket even when they were not asked for. A wake-up
    // for those reasons returns 0, and the caller's next system call returns the actual error.
    pollfd descriptors[2] = {{m_descriptor, events, 0}, {m_wakeDescriptor, POLLIN, 0}};
    for (;;) {
        if (m_cancelled)
            return WSAEINTR;
        const int result = ::poll(descriptors, 2, timeoutMs == 0 ? -1 : RemainingMs(deadline));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return WsaErrorFromErrno(errno);
        }
        // The eventfd is checked before the other results, so a cancel wins even when the socket
        // is also ready.
        if (descriptors[1].revents != 0)
            return WSAEINTR;
        if (result == 0)
            return WSAETIMEDOUT;
        return 0;
    }
}

// The cancel flag comes first: a call cancelled during a transfer reports WSAEINTR whatever errno
// says.
int SocketObject::TransferError(int errnoValue, bool sending) const
{
    if (m_cancelled)
        return WSAEINTR;
    // Linux ends a connection whose keep-alive probes went unanswered with ETIMEDOUT; Windows
    // reports that as a reset by keep-alive.
    if (errnoValue == ETIMEDOUT)
        return WSAENETRESET;
    // EPIPE after this socket's own send shutdown becomes WSAESHUTDOWN; any other EPIPE maps to
    // WSAECONNRESET.
    if (sending && errnoValue == EPIPE && m_sendShutDown)
        return WSAESHUTDOWN;
    return WsaErrorFromErrno(errnoValue);
}

int SocketObject::Connect(const void* address, int length)
{
    if (m_cancelled)
        return WSAEINTR;
    sockaddr_storage system;
    unsigned systemLength = 0;
    // The address is converted before the lock is taken; a bad address fails without touching the
    // state.
    if (const int error = SystemAddressFromWindows(address, length, system, systemLength))
        return error;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Idle and failed sockets may connect again; the earlier pending error is dropped on the
        // next line.
        if (m_state == EnumState::kConnecting)
            return WSAEALREADY;
        if (m_state == EnumState::kConnected)
            return WSAEISCONN;
        if (m_state == EnumState::kListening)
            return WSAEINVAL;
        m_pendingError = 0;
        // A connect on the non-blocking descriptor may succeed at once, and then it needs no wait.
        if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&system), systemLength) == 0) {
            m_state = EnumState::kConnected;
            return 0;
        }
        const int error = errno;
        // In non-blocking mode the result appears later, through Select or GetOption(kError).
        if (m_nonBlocking) {
            if (error == EINPROGRESS) {
                m_state = EnumState::kConnecting;
                return WSAEWOULDBLOCK;
            }
            // The state becomes kFailed and the error is stored, so Select reports an exception
            // and GetOption(kError) returns the code.
            if (IsDeferredConnectError(error)) {
                m_state = EnumState::kFailed;
                m_pendingError = WsaErrorFromErrno(error);
                return WSAEWOULDBLOCK;
            }
            return WsaErrorFromErrno(error);
        }
        // In blocking mode any error other than EINPROGRESS is returned directly, and the state
        // stays as it was.
        if (error != EINPROGRESS)
            return WsaErrorFromErrno(error);
        m_state = EnumState::kConnecting;
    }
    // A blocking connect: wait outside the state lock, so that select and closesocket go on.
    const int waited = WaitReady(POLLOUT, 0);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A wait that ends by cancel returns the socket to idle.
    if (waited != 0) {
        m_state = EnumState::kIdle;
        return waited;
    }
    int pending = 0;
    // SO_ERROR carries the outcome of the connect; reading it clears it on Linux.
    if (const int error = GetSystemInt(m_descriptor, SOL_SOCKET, SO_ERROR, pending)) {
        m_state = EnumState::kIdle;
        return error;
    }
    // A failed blocking connect goes back to idle, not to kFailed, because its error is returned
    // here and is not left to be reported later. WsaErrorFromErrno(0) is 0.
    m_state = pending == 0 ? EnumState::kConnected : EnumState::kIdle;
    return WsaErrorFromErrno(pending);
}

// No state check: bind runs whatever the state, and the system reports any conflict.
int SocketObject::Bind(const void* address, int length)
{
    sockaddr_storage system;
    unsigned systemLength = 0;
    if (const int error = SystemAddressFromWindows(address, length, system, systemLength))
        return error;
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&system), systemLength) != 0)
        return WsaErrorFromErrno(errno);
    return 0;
}

int SocketObject::Listen(int backlog)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Listen may be called again on a listener; connecting, connected and failed sockets get
    // WSAEISCONN.
    if (m_state != EnumState::kIdle && m_state != EnumState::kListening)
        return WSAEISCONN;
    if (::listen(m_descriptor, backlog) != 0)
        return WsaErrorFromErrno(errno);
    m_state = EnumState::kListening;
    return 0;
}

std::shared_ptr<SocketObject> SocketObject::Accept(void* address, int* length, int& error)
{
    {
        // The state is checked once under the lock; the accept loop then runs without holding it.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_state != EnumState::kListening) {
            error = WSAEINVAL;
            return nullptr;
        }
    }
    for (;;) {
        if (m_cancelled) {
            error = WSAEINTR;
            return nullptr;
        }
        sockaddr_storage peer;
        socklen_t peerLength = sizeof(peer);
        // The accepted descriptor is non-blocking as well, keeping the rule that blocking is
        // emulated on every socket.
        const int descriptor = ::accept4(m_descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            const int wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeDescriptor < 0) {
                error = WsaErrorFromErrno(errno);
                ::close(descriptor);
                return nullptr;
            }
            // The new object starts connected, with its own eventfd, and in blocking mode because
            // m_nonBlocking defaults to false.
            std::shared_ptr<SocketObject> accepted(
                new SocketObject(descriptor, wakeDescriptor, EnumState::kConnected));
            error = 0;
            // Returning the address is optional. If the conversion fails, for example on a short
            // buffer, `accepted` is dropped and its destructor closes the connection.
            if (address != nullptr && length != nullptr)
                error = WindowsAddressFromSystem(reinterpret_cast<sockaddr*>(&peer), peerLength, address, length);
            return error == 0 ? accepted : nullptr;
        }
        const int failure = errno;
        // A connection that was aborted before it could be accepted is skipped, and the loop waits
        // for the next one.
        if (failure == EINTR || failure == ECONNABORTED)
            continue;
        // In non-blocking mode EAGAIN maps to WSAEWOULDBLOCK here.
        if (failure != EAGAIN || m_nonBlocking) {
            error = WsaErrorFromErrno(failure);
            return nullptr;
        }
        // Waits with no time limit; the receive timeout does not apply to accept.
        if ((error = WaitReady(POLLIN, 0)) != 0)
            return nullptr;
    }
}

int SocketObject::Send(const void* data, int length, int flags, int& sent)
{
    // A null pointer with a length of 0 goes on as one empty part, which SendParts skips: the send
    // succeeds with 0 bytes and makes no system call.
    if (data == nullptr && length > 0) {
        sent = 0;
        return WSAEFAULT;
    }
    iovec part = {const_cast<void*>(data), static_cast<size_t>(length)};
    return SendParts(&part, 1, flags, sent);
}

int SocketObject::SendParts(const iovec* parts, int count, int flags, int& sent)
{
    sent = 0;
    // Only flags whose values match on both systems are accepted.
    if ((flags & ~kSupportedTransferFlags) != 0)
        return WSAEOPNOTSUPP;
    if (m_sendShutDown)
        return WSAESHUTDOWN;
    if (count < 0)
        return WSAEINVAL;
    // What is left to send: the parts from `first` on, the first of them cut by what went out.
    // Sends of a few parts (every plain send) copy them on the stack.
    constexpr int kPartsOnStack = 8;
    // A copy is needed because the loop moves iov_base and shortens iov_len after a partial send,
    // and the caller's array is const.
    iovec partsOnStack[kPartsOnStack];
    std::vector<iovec> partsOnHeap;
    iovec* left = partsOnStack;
    if (count > kPartsOnStack) {
        partsOnHeap.assign(parts, parts + count);
        left = partsOnHeap.data();
    } else {
        std::copy(parts, parts + count, partsOnStack);
    }
    const size_t total = static_cast<size_t>(count);
    size_t first = 0;
    int done = 0;
    for (;;) {
        // Empty parts are skipped, so a send whose parts are all empty makes no system call.
        while (first < total && left[first].iov_len == 0)
            ++first;
        if (first == total)
            break;
        if (m_cancelled)
            return WSAEINTR;
        msghdr message = {};
        message.msg_iov = left + first;
        message.msg_iovlen = total - first;
        // MSG_NOSIGNAL makes a peer that has gone give EPIPE instead of raising SIGPIPE.
        ssize_t count = ::sendmsg(m_descriptor, &message, flags | MSG_NOSIGNAL);
        if (count >= 0) {
            done += static_cast<int>(count);
            // Example: parts of 100 and 50 bytes and 120 bytes sent. The first part is used up, 20
            // bytes are left over, and the second part moves on by 20 to a length of 30.
            for (; first < total && static_cast<size_t>(count) >= left[first].iov_len; ++first)
                count -= static_cast<ssize_t>(left[first].iov_len);
            if (first < total) {
                left[first].iov_base = static_cast<char*>(left[first].iov_base) + count;
                left[first].iov_len -= static_cast<size_t>(count);
            }
            // A blocking send returns when every byte is with the system, as on Windows.
            if (m_nonBlocking)
                break;
            continue;
        }
        const int failure = errno;
        if (failure == EINTR)
            continue;
        // The socket only ever reports EAGAIN for would-block.
        if (failure != EAGAIN)
            return TransferError(failure, true);
        if (m_nonBlocking) {
            if (done > 0)
                break;
            return WSAEWOULDBLOCK;
        }
        // Each wait is given the full send timeout again; the timeout does not cover the whole
        // send.
        if (const int error = WaitReady(POLLOUT, m_sendTimeoutMs))
            return error;
    }
    sent = done;
    return 0;
}

// Each call makes one successful recv. An orderly close returns 0 bytes with success, as Winsock
// does.
int SocketObject::Receive(void* buffer, int length, int flags, int& received)
{
    received = 0;
    if ((flags & ~kSupportedTransferFlags) != 0)
        return WSAEOPNOTSUPP;
    if (buffer == nullptr && length > 0)
        return WSAEFAULT;
    if (m_receiveShutDown)
        return WSAESHUTDOWN;
    for (;;) {
        if (m_cancelled)
            return WSAEINTR;
        // The allowed flags have the same values on both systems, so they pass unchanged.
        const ssize_t count = ::recv(m_descriptor, buffer, static_cast<size_t>(length), flags);
        if (count >= 0) {
            // The count fits in an int because recv never returns more than `length`.
            received = static_cast<int>(count);
            return 0;
        }
        const int failure = errno;
        if (failure == EINTR)
            continue;
        if (failure != EAGAIN)
            return TransferError(failure, false);
        if (m_nonBlocking)
            return WSAEWOULDBLOCK;
        if (const int error = WaitReady(POLLIN, m_receiveTimeoutMs))
            return error;
    }
}

// The flags are set only after the system shutdown succeeds, so a failed call leaves Send and
// Receive unaffected.
int SocketObject::Shutdown(int how)
{
    // SD_RECEIVE, SD_SEND and SD_BOTH have the values of SHUT_RD, SHUT_WR and SHUT_RDWR.
    if (how < SHUT_RD || how > SHUT_RDWR)
        return WSAEINVAL;
    if (::shutdown(m_descriptor, how) != 0)
        return WsaErrorFromErrno(errno);
    // SHUT_RD and SHUT_RDWR close the receive side; SHUT_WR and SHUT_RDWR close the send side.
    if (how != SHUT_WR)
        m_receiveShutDown = true;
    if (how != SHUT_RD)
        m_sendShutDown = true;
    return 0;
}

// Only this flag changes; the descriptor stays non-blocking, and the flag only chooses between
// WSAEWOULDBLOCK and waiting.
void SocketObject::SetNonBlocking(bool nonBlocking)
{
    m_nonBlocking = nonBlocking;
}

int SocketObject::GetName(bool peer, void* address, int* length) const
{
    sockaddr_storage system;
    socklen_t systemLength = sizeof(system);
    // Both functions have the same signature, so one call path serves the local and the peer
    // address.
    const auto query = peer ? ::getpeername : ::getsockname;
    if (query(m_descriptor, reinterpret_cast<sockaddr*>(&system), &systemLength) != 0)
        return WsaErrorFromErrno(errno);
    return WindowsAddressFromSystem(reinterpret_cast<sockaddr*>(&system), systemLength, address, length);
}

int SocketObject::GetLocalName(void* address, int* length) const
{
    return GetName(false, address, length);
}

int SocketObject::GetPeerName(void* address, int* length) const
{
    return GetName(true, address, length);
}

// A null value fails before any option is looked at.
int SocketObject::SetOption(EnumSocketOption option, const void* value, int length)
{
    if (value == nullptr)
        return WSAEFAULT;
    switch (option) {
    case EnumSocketOption::kLinger: {
        // Windows: two u_short; Linux: two int.
        if (length < 4)
            return WSAEFAULT;
        // memcpy avoids reading through an unaligned pointer; onoff becomes 0 or 1, and the
        // seconds carry over unchanged.
        unsigned short windowsLinger[2];
        std::memcpy(windowsLinger, value, sizeof(windowsLinger));
        const linger systemLinger{windowsLinger[0] != 0 ? 1 : 0, windowsLinger[1]};
        if (::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &systemLinger, sizeof(systemLinger)) != 0)
            return WsaErrorFromErrno(errno);
        return 0;
    }
    case EnumSocketOption::kSendTimeout:
    case EnumSocketOption::kReceiveTimeout: {
        if (length < static_cast<int>(sizeof(uint32_t)))
            return WSAEFAULT;
        // The timeouts are only stored: the descriptor is non-blocking, and WaitReady applies
        // them. 0 means no limit.
        uint32_t ms = 0;
        std::memcpy(&ms, value, sizeof(ms));
        (option == EnumSocketOption::kSendTimeout ? m_sendTimeoutMs : m_receiveTimeoutMs) = ms;
        return 0;
    }
    // These options are read-only.
    case EnumSocketOption::kError:
    case EnumSocketOption::kType:
        return WSAENOPROTOOPT;
    default:
        break;
    }
    int systemValue = 0;
    // BOOL options accept one byte or an int; every other option needs a full int.
    if (IsBoolOption(option)) {
        if (const int error = ReadBool(value, length, systemValue))
            return error;
    } else {
        if (length < static_cast<int>(sizeof(int)))
            return WSAEFAULT;
        std::memcpy(&systemValue, value, sizeof(int));
    }
    // Example: kSendBuffer becomes SOL_SOCKET and SO_SNDBUF.
    const SystemOption system = SystemIntOption(option);
    return SetSystemInt(m_descriptor, system.level, system.name, systemValue);
}

int SocketObject::GetOption(EnumSocketOption option, void* value, int* length)
{
    if (value == nullptr || length == nullptr)
        return WSAEFAULT;
    switch (option) {
    // The option needs four bytes: two unsigned shorts are written and the length is set to 4. A
    // linger time above 65535 s is cut to 16 bits.
    case EnumSocketOption::kLinger: {
        if (*length < 4)
            return WSAEFAULT;
        linger systemLinger{};
        socklen_t systemLength = sizeof(systemLinger);
        if (::getsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &systemLinger, &systemLength) != 0)
            return WsaErrorFromErrno(errno);
        const unsigned short windowsLinger[2] = {static_cast<unsigned short>(systemLinger.l_onoff),
                                                 static_cast<unsigned short>(systemLinger.l_linger)};
        std::memcpy(value, windowsLinger, sizeof(windowsLinger));
        *length = sizeof(windowsLinger);
        return 0;
    }
    case EnumSocketOption::kSendTimeout:
        // The timeouts are read back from this object, not from the descriptor.
        return WriteInt(static_cast<int>(m_sendTimeoutMs.load()), value, length);
    case EnumSocketOption::kReceiveTimeout:
        return WriteInt(static_cast<int>(m_receiveTimeoutMs.load()), value, length);
    case EnumSocketOption::kError: {
        int error = 0;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // The swap reads the stored error and clears it in one step, so each stored error is
            // reported only once.
            std::swap(error, m_pendingError);
        }
        // With no stored error, the system's SO_ERROR is asked, and reading it clears it as well.
        if (error == 0) {
            int pending = 0;
            if (const int failure = GetSystemInt(m_descriptor, SOL_SOCKET, SO_ERROR, pending))
                return failure;
            error = WsaErrorFromErrno(pending);
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // A connecting socket whose error has been seen is marked failed, so Select stops
            // polling it for completion.
            if (pending != 0 && m_state == EnumState::kConnecting)
                m_state = EnumState::kFailed;
        }
        return WriteInt(error, value, length);
    }
    default:
        break;
    }
    const SystemOption system = SystemIntOption(option);
    int systemValue = 0;
    if (const int error = GetSystemInt(m_descriptor, system.level, system.name, systemValue))
        return error;
    // A BOOL option read into a buffer of 1 to 3 bytes gets a single byte. A length of 0 falls
    // through to WriteInt, which returns WSAEFAULT.
    if (IsBoolOption(option) && *length >= 1 && *length < static_cast<int>(sizeof(int))) {
        *static_cast<char*>(value) = systemValue != 0 ? 1 : 0;
        *length = 1;
        return 0;
    }
    return WriteInt(IsBoolOption(option) ? (systemValue != 0 ? 1 : 0) : systemValue, value, length);
}

int SocketObject::SetKeepAliveValues(uint32_t on, uint32_t timeMs, uint32_t intervalMs)
{
    // The lock keeps two callers from interleaving their setsockopt sequences and keeps the stored
    // request matching what was applied last.
    std::lock_guard<std::mutex> lock(m_keepAliveMutex);
    // Switched off, the connection is no longer limited by the time either (0: the system's own).
    int userTimeoutMs = 0;
    if (on != 0) {
        const LinuxKeepAlive values = LinuxKeepAliveFor(timeMs, intervalMs);
        if (const int error = SetSystemInt(m_descriptor, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(values.idleSeconds)))
            return error;
        if (const int error =
                SetSystemInt(m_descriptor, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(values.intervalSeconds)))
            return error;
        if (const int error = SetSystemInt(m_descriptor, IPPROTO_TCP, TCP_KEEPCNT, static_cast<int>(values.probes)))
            return error;
        userTimeoutMs = static_cast<int>(values.userTimeoutMs);
    }
    // Each step that fails returns at once; the earlier steps stay applied, and the stored request
    // values below stay as they were.
    if (const int error = SetSystemInt(m_descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs))
        return error;
    // SO_KEEPALIVE is switched last, after its timing has been set.
    if (const int error = SetSystemInt(m_descriptor, SOL_SOCKET, SO_KEEPALIVE, on != 0 ? 1 : 0))
        return error;
    // The values are stored as requested, not as converted, for GetKeepAliveState.
    m_keepAliveOn = on;
    m_keepAliveTimeMs = timeMs;
    m_keepAliveIntervalMs = intervalMs;
    return 0;
}

SocketKeepAliveState SocketObject::GetKeepAliveState() const
{
    // The requested values are copied under the lock. The system values are read afterwards
    // without it, so they may reflect a change made at the same time.
    SocketKeepAliveState state;
    {
        std::lock_guard<std::mutex> lock(m_keepAliveMutex);
        state.requestedOn = m_keepAliveOn;
        state.requestedTimeMs = m_keepAliveTimeMs;
        state.requestedIntervalMs = m_keepAliveIntervalMs;
    }
    // Errors from these queries are ignored.
    int on = 0;
    GetSystemInt(m_descriptor, SOL_SOCKET, SO_KEEPALIVE, on);
    state.systemOn = on != 0;
    GetSystemInt(m_descriptor, IPPROTO_TCP, TCP_KEEPIDLE, state.systemIdleSeconds);
    GetSystemInt(m_descriptor, IPPROTO_TCP, TCP_KEEPINTVL, state.systemIntervalSeconds);
    GetSystemInt(m_descriptor, IPPROTO_TCP, TCP_KEEPCNT, state.systemProbeCount);
    int userTimeoutMs = 0;
    GetSystemInt(m_descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs);
    state.systemUserTimeoutMs = static_cast<unsigned>(userTimeoutMs);
    return state;
}

// Called by Select when a connecting socket reports an event.
void SocketObject::SettleConnect()
{
    int pending = 0;
    // SO_ERROR is read before the lock is taken, so the lock is not held across the system call.
    const int failure = GetSystemInt(m_descriptor, SOL_SOCKET, SO_ERROR, pending);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Another thread may already have settled the connect or reset the state; only a socket that
    // is still connecting changes here.
    if (m_state != EnumState::kConnecting)
        return;
    if (failure == 0 && pending == 0) {
        m_state = EnumState::kConnected;
    } else {
        m_state = EnumState::kFailed;
        // `failure` is already a Winsock code; `pending` is an errno and needs mapping.
        m_pendingError = failure != 0 ? failure : WsaErrorFromErrno(pending);
    }
}

int SocketObject::Select(std::vector<SelectEntry>& entries, int timeoutMs)
{
    // With a negative timeout the deadline is not used: poll waits for ever. The remaining time is
    // worked out again on each pass.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Entries whose events do not map onto anything they wait for are not polled again.
    std::vector<bool> ignored(entries.size(), false);
    // Two slots per entry: the socket at 2i and its eventfd at 2i+1.
    std::vector<pollfd> descriptors(entries.size() * 2);
    for (;;) {
        bool settled = false;
        for (size_t i = 0; i < entries.size(); ++i) {
            SelectEntry& entry = entries[i];
            EnumState state;
            {
                std::lock_guard<std::mutex> lock(entry.socket->m_stateMutex);
                state = entry.socket->m_state;
            }
            short events = 0;
            // A failed socket is not polled. If the caller wants exceptions, the pass polls with a
            // wait of 0 so that the exception is reported at once.
            if (state == EnumState::kFailed) {
                settled = settled || entry.wantExcept;
            } else if (state == EnumState::kConnecting) {
                events = POLLOUT;
            } else if (state != EnumState::kIdle) {
                events = static_cast<short>((entry.wantRead ? POLLIN : 0) | (entry.wantWrite ? POLLOUT : 0) |
                                            (entry.wantExcept ? POLLPRI : 0));
            }
            const bool polled = events != 0 && !ignored[i];
            // poll ignores a negative descriptor and leaves its revents at 0.
            descriptors[2 * i] = {polled ? entry.socket->m_descriptor : -1, events, 0};
            descriptors[2 * i + 1] = {entry.socket->m_wakeDescriptor, POLLIN, 0};
        }
        // Example: select with a timeout of 100 ms on a socket that is still connecting polls for
        // up to 100 ms. On a second pass after 40 ms it polls for the remaining 60 ms.
        const int wait = settled ? 0 : (timeoutMs < 0 ? -1 : RemainingMs(deadline));
        const int result = ::poll(descriptors.data(), descriptors.size(), wait);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            // Errors are returned as minus the Winsock code, which keeps them apart from counts of
            // marks.
            return -WsaErrorFromErrno(errno);
        }
        int marks = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            SelectEntry& entry = entries[i];
            // A socket closed while select waits is no longer a socket.
            if (descriptors[2 * i + 1].revents != 0)
                return -WSAENOTSOCK;
            const short revents = descriptors[2 * i].revents;
            EnumState state;
            {
                std::lock_guard<std::mutex> lock(entry.socket->m_stateMutex);
                state = entry.socket->m_state;
            }
            // Any event on a connecting socket settles it: it becomes connected, and is writable
            // if wanted, or failed, and is an exception if wanted.
            if (state == EnumState::kConnecting && revents != 0) {
                entry.socket->SettleConnect();
                std::lock_guard<std::mutex> lock(entry.socket->m_stateMutex);
                state = entry.socket->m_state;
            }
            entry.readable = entry.writable = entry.exception = false;
            if (state == EnumState::kFailed) {
                entry.exception = entry.wantExcept;
            } else if (state == EnumState::kConnected || state == EnumState::kListening) {
                // A hang-up or an error counts as readable, so that the next recv reports the
                // close or the failure, as Winsock does.
                entry.readable = entry.wantRead && (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
                entry.writable = entry.wantWrite && (revents & POLLOUT) != 0;
                entry.exception = entry.wantExcept && (revents & POLLPRI) != 0;
            }
            const int entryMarks = int(entry.readable) + int(entry.writable) + int(entry.exception);
            // Events that produce no mark would wake poll again at once on every pass. Example:
            // POLLHUP on an entry that only wants writes marks the entry as ignored, so the loop
            // does not spin on it.
            if (revents != 0 && entryMarks == 0)
                ignored[i] = true;
            marks += entryMarks;
        }
        // The result counts marks, not sockets: a socket that is both readable and writable counts
        // 2.
        if (marks > 0)
            return marks;
        // When poll saw events but none produced a mark, the loop polls again with those entries
        // ignored.
        if (result == 0 && !settled)
            return 0;
    }
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
