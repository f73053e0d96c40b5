#include "TcpHostLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace SimulatorTests {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

TcpHostLink::TcpHostLink(std::uint16_t port, const std::string& address)
{
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        throw std::runtime_error("bad address " + address);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        const std::string reason = std::strerror(errno);
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("connect to " + address + ": " + reason);
    }
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

TcpHostLink::~TcpHostLink()
{
    ::close(m_fd);
}

void TcpHostLink::Send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        sent += std::size_t(n);
    }
}

std::size_t TcpHostLink::SendSome(const std::uint8_t* data, std::size_t size)
{
    const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? std::size_t(n) : 0;
}

std::vector<std::uint8_t> TcpHostLink::ReadBytes(std::size_t size, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes(size);
    std::size_t received = 0;
    while (received < size) {
        pollfd ready = {m_fd, POLLIN, 0};
        if (::poll(&ready, 1, MillisecondsLeft(deadline)) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, bytes.data() + received, size - received, 0);
        if (n <= 0)
            break;
        received += std::size_t(n);
    }
    bytes.resize(received);
    return bytes;
}

EnumLinkEnd TcpHostLink::WaitForLinkEnd(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::uint8_t scratch[4096];
    for (;;) {
        pollfd ready = {m_fd, POLLIN, 0};
        if (::poll(&ready, 1, MillisecondsLeft(deadline)) <= 0)
            return kLinkEnd_Timeout;
        const ssize_t n = ::recv(m_fd, scratch, sizeof(scratch), 0);
        if (n == 0)
            return kLinkEnd_Fin;
        if (n < 0)
            return errno == ECONNRESET ? kLinkEnd_Reset : kLinkEnd_Timeout;
    }
}

} // namespace SimulatorTests
