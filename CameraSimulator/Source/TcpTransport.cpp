#include "TcpTransport.h"

#include "NamedThread.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// A gather write never has more parts than this (header, payload, padding, and some room).
constexpr std::size_t kMaxWriteParts = 8;
// How long the accept thread rests after a failure that is not about one connection.
constexpr int kAcceptRetryPauseMs = 100;

// Windows wants the socket library started before the first socket call. It stays started for
// the life of the process: connections may outlive the transport that accepted them.
void StartSocketLibrary()
{
    static const int startError = [] {
        WSADATA data;
        // WSAStartup returns its error rather than setting the last error.
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (startError != 0)
        throw std::system_error(startError, std::system_category(), "WSAStartup");
}

std::system_error SocketError(int error, const std::string& what)
{
    return std::system_error(error, std::system_category(), what + " (Winsock error " + std::to_string(error) + ")");
}

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) == nullptr)
        return "?";
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Failures of accept that concern only the one connection being accepted: the next may fare
// better at once.
bool IsFailureOfOneConnection(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAEINTR || error == WSAEWOULDBLOCK;
}

} // namespace

TcpByteStream::TcpByteStream(std::uintptr_t socket, std::string peer, std::uint16_t localPort)
    : m_socket(socket), m_peer(std::move(peer)), m_localPort(localPort)
{
}

TcpByteStream::~TcpByteStream()
{
    Close();
}

std::size_t TcpByteStream::Read(void* buffer, std::size_t capacity)
{
    if (m_shutdown)
        return 0;
    const int wanted = capacity > std::size_t(INT_MAX) ? INT_MAX : int(capacity);
    const int received = recv(SOCKET(m_socket), static_cast<char*>(buffer), wanted, 0);
    // The end of the stream, a lost link and a socket closed by Shutdown all end the reading.
    return received > 0 ? std::size_t(received) : 0;
}

bool TcpByteStream::Write(const ConstBuffer* parts, std::size_t count)
{
    if (count > kMaxWriteParts)
        throw std::invalid_argument("TcpByteStream::Write: too many parts");
    WSABUF buffers[kMaxWriteParts];
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i].size > ULONG_MAX)
            throw std::invalid_argument("TcpByteStream::Write: part too large");
        buffers[i].len = ULONG(parts[i].size);
        buffers[i].buf = const_cast<CHAR*>(static_cast<const CHAR*>(parts[i].data));
    }
    std::size_t first = 0;
    for (;;) {
        while (first < count && buffers[first].len == 0)
            ++first;
        if (first == count)
            return true;
        if (m_shutdown)
            return false;
        DWORD sent = 0;
        if (WSASend(SOCKET(m_socket), buffers + first, DWORD(count - first), &sent, 0, nullptr, nullptr) != 0)
            return false;
        // A blocking send takes every byte; should it ever take fewer, go on from where it ended.
        for (; first < count && sent >= buffers[first].len; ++first)
            sent -= buffers[first].len;
        if (first < count) {
            buffers[first].buf += sent;
            buffers[first].len -= sent;
        }
    }
}

void TcpByteStream::Shutdown(EnumDropMode mode)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_shutdown.exchange(true) || m_socketClosed)
        return;
    if (mode == kDropMode_Rst) {
        // With a zero linger time closing discards what is unsent and answers with a reset.
        linger abortive = {};
        abortive.l_onoff = 1;
        abortive.l_linger = 0;
        setsockopt(SOCKET(m_socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                   sizeof(abortive));
    } else {
        shutdown(SOCKET(m_socket), SD_BOTH);
    }
    CloseSocketLocked();
}

void TcpByteStream::Close()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    CloseSocketLocked();
}

void TcpByteStream::CloseSocketLocked()
{
    if (m_socketClosed)
        return;
    closesocket(SOCKET(m_socket));
    m_socketClosed = true;
}

std::string TcpByteStream::Description() const
{
    return "tcp " + m_peer;
}

LinkLocation TcpByteStream::Location() const
{
    LinkLocation location;
    location.transportType = kChannelTransport_Tcp;
    location.tcpPort = m_localPort;
    return location;
}

TcpTransport::TcpTransport(std::string address, std::uint16_t port)
    : m_address(std::move(address)), m_port(port), m_listenSocket(INVALID_SOCKET)
{
}

TcpTransport::~TcpTransport()
{
    Stop();
}

void TcpTransport::Start(StreamSink sink)
{
    if (m_listenSocket != INVALID_SOCKET)
        throw std::logic_error("TcpTransport already started");
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + m_address);

    StartSocketLibrary();
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        throw SocketError(WSAGetLastError(), "socket");
#ifndef _WIN32
    // Linux refuses to bind a port that recent connections still hold in TIME_WAIT; Windows
    // does not, and there the option would let a second listener take the same port.
    const BOOL on = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
#endif
    int length = sizeof(address);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        closesocket(listener);
        throw SocketError(error, "listen on " + Description());
    }
    m_listenSocket = listener;
    m_port = ntohs(address.sin_port);
    m_sink = std::move(sink);
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = false;
    }
    m_acceptThread = std::make_unique<NamedThread>("vsim accept", [this] { AcceptLoop(); });
}

void TcpTransport::Stop()
{
    if (m_listenSocket == INVALID_SOCKET)
        return;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    // The accept thread is woken by a connection of our own rather than by closing the socket
    // under its accept: a socket closed under a blocked call may be reused by the time the call
    // is made, and Wine can hang the woken thread when it ends. Closing stays the fallback.
    const SOCKET waker = ConnectToListener();
    if (waker == INVALID_SOCKET)
        closesocket(SOCKET(m_listenSocket));
    m_acceptThread.reset();
    if (waker != INVALID_SOCKET) {
        closesocket(waker);
        closesocket(SOCKET(m_listenSocket));
    }
    m_listenSocket = INVALID_SOCKET;
}

std::uintptr_t TcpTransport::ConnectToListener() const
{
    sockaddr_in address = {};
    int length = sizeof(address);
    if (getsockname(SOCKET(m_listenSocket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return INVALID_SOCKET;
    // A listener on every address is reached on the loopback address.
    if (address.sin_addr.s_addr == htonl(INADDR_ANY))
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection == INVALID_SOCKET)
        return INVALID_SOCKET;
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        closesocket(connection);
        return INVALID_SOCKET;
    }
    return connection;
}

std::string TcpTransport::Description() const
{
    return "tcp " + m_address + ":" + std::to_string(m_port);
}

bool TcpTransport::PauseUnlessStopping(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stopping; });
}

void TcpTransport::AcceptLoop()
{
    for (;;) {
        sockaddr_in peer = {};
        int length = sizeof(peer);
        const SOCKET accepted = accept(SOCKET(m_listenSocket), reinterpret_cast<sockaddr*>(&peer), &length);
        if (accepted != INVALID_SOCKET && !PauseUnlessStopping(0)) {
            closesocket(accepted); // the connection Stop made to wake this thread
            return;
        }
        if (accepted == INVALID_SOCKET) {
            const int error = WSAGetLastError();
            if (!PauseUnlessStopping(0))
                return;
            if (IsFailureOfOneConnection(error))
                continue;
            std::fprintf(stderr, "vrex camera simulator: accept failed with Winsock error %d\n", error);
            // Out of sockets or memory: give the system a moment instead of spinning.
            if (!PauseUnlessStopping(kAcceptRetryPauseMs))
                return;
            continue;
        }
        // Control packets are small and answered one by one; do not let them wait for more.
        const BOOL on = TRUE;
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
        std::unique_ptr<TcpByteStream> stream;
        try {
            stream = std::make_unique<TcpByteStream>(accepted, AddressText(peer), m_port);
        } catch (const std::exception& error) {
            closesocket(accepted);
            std::fprintf(stderr, "vrex camera simulator: connection not served: %s\n", error.what());
            continue;
        }
        try {
            m_sink(std::move(stream));
        } catch (const std::exception& error) {
            // The stream, and with it the socket, is gone; later connections may fare better.
            std::fprintf(stderr, "vrex camera simulator: connection not served: %s\n", error.what());
        }
    }
}

} // namespace Simulator
} // namespace Quon
