/*
 * Connects one blocking IPv4 TCP socket to the simulator, starting Winsock once per process and
 * turning Winsock failures into std::runtime_error with the error code. Send loops until every
 * byte is written, while SendSome makes a single non-blocking attempt. Every read first goes
 * through WaitReadable, which turns a steady_clock deadline into a select timeout. ReadBytes and
 * WaitForLinkEnd fix their deadline once, so many recv calls share one overall time limit. The
 * socket is kept as an integer and cast back to SOCKET at each call.
 */
#include "TcpHostLink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace SimulatorTests {

namespace {

using Clock = std::chrono::steady_clock;

void StartSocketLibrary()
{
    // The static initializer runs WSAStartup once, and only once, per process. Its result is kept,
    // so a failed start is not retried: every later construction throws with the same code.
    static const int startError = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (startError != 0)
        throw std::runtime_error("WSAStartup failed: " + std::to_string(startError));
}

std::runtime_error SocketFailure(const std::string& what)
{
    // WSAGetLastError is per thread and any later Winsock call may overwrite it, so callers build
    // this error before cleaning up.
    return std::runtime_error(what + ": Winsock error " + std::to_string(WSAGetLastError()));
}

int ChunkOf(std::size_t size)
{
    // send and recv take int lengths. Clamping to INT_MAX lets the callers' loops split larger
    // buffers, for example 3 GiB into chunks of at most INT_MAX bytes.
    return int(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

TcpHostLink::TcpHostLink(std::uint16_t port, const std::string& address)
{
    StartSocketLibrary();
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // inet_pton returns 1 only for a valid dotted IPv4 string. Host names such as "localhost" and
    // malformed text are rejected.
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        throw std::runtime_error("bad address " + address);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        throw SocketFailure("socket");
    if (connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        // The error is captured before closesocket, which could change the last error.
        const std::runtime_error failure = SocketFailure("connect to " + address);
        closesocket(s);
        throw failure;
    }
    // Disabling Nagle sends small hand-built packets at once instead of holding them back. A
    // failure of setsockopt is ignored.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
    // The socket is stored only after every step succeeded. A throw leaves nothing for the
    // destructor to close, which does not run anyway.
    m_socket = s;
}

TcpHostLink::~TcpHostLink()
{
    closesocket(SOCKET(m_socket));
}

void TcpHostLink::Send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(SOCKET(m_socket), reinterpret_cast<const char*>(bytes.data() + sent),
                           ChunkOf(bytes.size() - sent), 0);
        if (n <= 0)
            throw SocketFailure("send");
        sent += std::size_t(n);
    }
}

std::size_t TcpHostLink::SendSome(const std::uint8_t* data, std::size_t size)
{
    // The socket is switched back to blocking before returning, so Send and ReadBytes keep their
    // blocking behaviour. A full send buffer (WSAEWOULDBLOCK) or any other error yields 0.
    u_long nonBlocking = 1;
    ioctlsocket(SOCKET(m_socket), FIONBIO, &nonBlocking);
    const int n = send(SOCKET(m_socket), reinterpret_cast<const char*>(data), ChunkOf(size), 0);
    nonBlocking = 0;
    ioctlsocket(SOCKET(m_socket), FIONBIO, &nonBlocking);
    return n > 0 ? std::size_t(n) : 0;
}

bool TcpHostLink::WaitReadable(Clock::time_point deadline) const
{
    // A deadline already past is clamped to zero, so select polls once instead of getting a
    // negative time. For example, 2.5 s left gives tv_sec 2 and tv_usec 500000.
    const auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval timeout = {};
    timeout.tv_sec = long(micros / 1000000);
    timeout.tv_usec = long(micros % 1000000);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(SOCKET(m_socket), &readable);
    // Winsock ignores select's first argument. A readable socket also covers end of stream and
    // reset, which the following recv then reports. A timeout (0) and an error (SOCKET_ERROR) both
    // yield false.
    return select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

std::vector<std::uint8_t> TcpHostLink::ReadBytes(std::size_t size, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes(size);
    std::size_t received = 0;
    while (received < size && WaitReadable(deadline)) {
        const int n = recv(SOCKET(m_socket), reinterpret_cast<char*>(bytes.data() + received),
                           ChunkOf(size - received), 0);
        // An orderly close (0) or an error stops the read with what has arrived so far.
        if (n <= 0)
            break;
        received += std::size_t(n);
    }
    // Shrinks to the bytes actually read. For example, asking for 20 when 12 arrived before the
    // deadline returns 12.
    bytes.resize(received);
    return bytes;
}

EnumLinkEnd TcpHostLink::WaitForLinkEnd(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    char scratch[4096];
    for (;;) {
        if (!WaitReadable(deadline))
            return kLinkEnd_Timeout;
        // Data is discarded; only the outcome of recv matters.
        const int n = recv(SOCKET(m_socket), scratch, sizeof(scratch), 0);
        if (n == 0)
            return kLinkEnd_Fin;
        if (n < 0)
            return WSAGetLastError() == WSAECONNRESET ? kLinkEnd_Reset : kLinkEnd_Timeout;
    }
}

} // namespace SimulatorTests
