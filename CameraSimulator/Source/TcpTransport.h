#pragma once
// The simulated camera's TCP side on BSD sockets (Linux): `TcpTransport` listens on an IPv4
// address and port and hands every accepted connection to the simulator as a `TcpByteStream`.
// Both use non-blocking sockets and wait in poll() together with an eventfd, so a shutdown from
// any thread wakes a blocked accept, read or write at once.

#include "ByteStreamInterface.h"
#include "TransportInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Quon {
namespace Simulator {

class NamedThread;

// One accepted connection. Owns its socket.
class TcpByteStream : public ByteStreamInterface {
public:
    // Takes over a connected, non-blocking socket.
    TcpByteStream(int socketFd, std::string peer);
    ~TcpByteStream() override;

    std::size_t Read(void* buffer, std::size_t capacity) override;
    bool Write(const ConstBuffer* parts, std::size_t count) override;
    // FIN shuts the socket down at once; RST sets SO_LINGER 0 so that Close resets it.
    void Shutdown(EnumDropMode mode) override;
    void Close() override;
    std::string Description() const override;

private:
    bool WaitUntilReady(short events) const;

    int m_fd;
    const int m_wakeFd;
    std::mutex m_fdMutex;
    std::atomic<bool> m_shutdown{false};
    const std::string m_peer;
};

// The listening socket and its accept thread. Owns both.
class TcpTransport : public TransportInterface {
public:
    // `address` is a dotted IPv4 address; port 0 picks a free port.
    TcpTransport(std::string address, std::uint16_t port);
    ~TcpTransport() override;

    void Start(StreamSink sink) override;
    void Stop() override;
    std::string Description() const override;
    // The port actually bound, once started.
    std::uint16_t Port() const { return m_port; }

private:
    void AcceptLoop();

    const std::string m_address;
    std::uint16_t m_port;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    StreamSink m_sink;
    std::unique_ptr<NamedThread> m_acceptThread;
};

} // namespace Simulator
} // namespace Quon
