#include "TcpTransport.h"

#include "NamedThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// A gather write never has more parts than this (header, payload, padding, and some room).
constexpr std::size_t kMaxWriteParts = 8;

int MakeWakeFd()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void SignalWakeFd(int wakeFd)
{
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow; it is already signalled then.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
}

// Waits until `fd` is ready for `events` (true) or the wake fd is signalled (false).
bool WaitForFd(int fd, short events, int wakeFd, int timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready >= 0 && (fds[1].revents & POLLIN) == 0;
    }
}

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

TcpByteStream::TcpByteStream(int socketFd, std::string peer)
    : m_fd(socketFd), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_peer(std::move(peer))
{
    // A link that could not be woken from a blocked read is not served at all.
    if (m_wakeFd < 0)
        m_shutdown = true;
}

TcpByteStream::~TcpByteStream()
{
    Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

std::size_t TcpByteStream::Read(void* buffer, std::size_t capacity)
{
    while (!m_shutdown) {
        const ssize_t received = ::recv(m_fd, buffer, capacity, 0);
        if (received > 0)
            return std::size_t(received);
        if (received == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitUntilReady(POLLIN))
            return 0;
    }
    return 0;
}

bool TcpByteStream::Write(const ConstBuffer* parts, std::size_t count)
{
    if (count > kMaxWriteParts)
        throw std::invalid_argument("TcpByteStream::Write: too many parts");
    iovec vectors[kMaxWriteParts];
    for (std::size_t i = 0; i < count; ++i)
        vectors[i] = iovec{const_cast<void*>(parts[i].data), parts[i].size};
    std::size_t first = 0;
    while (first < count) {
        if (vectors[first].iov_len == 0) {
            ++first;
            continue;
        }
        if (m_shutdown)
            return false;
        msghdr message = {};
        message.msg_iov = vectors + first;
        message.msg_iovlen = count - first;
        ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitUntilReady(POLLOUT))
                return false;
            continue;
        }
        for (; first < count && std::size_t(sent) >= vectors[first].iov_len; ++first)
            sent -= ssize_t(vectors[first].iov_len);
        if (first < count) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + sent;
            vectors[first].iov_len -= std::size_t(sent);
        }
    }
    return true;
}

void TcpByteStream::Shutdown(EnumDropMode mode)
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_shutdown.exchange(true))
        return;
    if (m_fd >= 0) {
        if (mode == kDropMode_Rst) {
            // With a zero linger time close() discards what is unsent and answers with a reset.
            const linger abortive = {1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        } else {
            ::shutdown(m_fd, SHUT_RDWR);
        }
    }
    SignalWakeFd(m_wakeFd);
}

void TcpByteStream::Close()
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string TcpByteStream::Description() const
{
    return "tcp " + m_peer;
}

bool TcpByteStream::WaitUntilReady(short events) const
{
    return WaitForFd(m_fd, events, m_wakeFd, -1);
}

TcpTransport::TcpTransport(std::string address, std::uint16_t port)
    : m_address(std::move(address)), m_port(port)
{
}

TcpTransport::~TcpTransport()
{
    Stop();
}

void TcpTransport::Start(StreamSink sink)
{
    if (m_listenFd >= 0)
        throw std::logic_error("TcpTransport already started");
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + m_address);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "listen on " + Description());
    }
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_wakeFd = MakeWakeFd();
    m_sink = std::move(sink);
    m_acceptThread = std::make_unique<NamedThread>("vsim accept", [this] { AcceptLoop(); });
}

void TcpTransport::Stop()
{
    if (m_acceptThread) {
        SignalWakeFd(m_wakeFd);
        m_acceptThread.reset();
    }
    for (int* fd : {&m_listenFd, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string TcpTransport::Description() const
{
    return "tcp " + m_address + ":" + std::to_string(m_port);
}

void TcpTransport::AcceptLoop()
{
    while (WaitForFd(m_listenFd, POLLIN, m_wakeFd, -1)) {
        sockaddr_in peer = {};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                std::perror("vrex camera simulator: accept");
                // Out of descriptors or memory: give the system a moment instead of spinning.
                pollfd wake = {m_wakeFd, POLLIN, 0};
                if (::poll(&wake, 1, 100) > 0)
                    return;
            }
            continue;
        }
        // Control packets are small and answered one by one; do not let them wait for more.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        try {
            m_sink(std::make_unique<TcpByteStream>(fd, AddressText(peer)));
        } catch (const std::exception& error) {
            // The stream, and with it the socket, is gone; later connections may fare better.
            std::fprintf(stderr, "vrex camera simulator: connection not served: %s\n", error.what());
        }
    }
}

} // namespace Simulator
} // namespace Quon
