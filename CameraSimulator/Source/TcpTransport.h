#pragma once
// The simulated camera's TCP side, on the Winsock API (the system's on Windows, Win32Posix's on
// Linux): `TcpTransport` listens on an IPv4 address and port and hands every accepted connection
// to the simulator as a `TcpByteStream`. Both use blocking sockets. Stop wakes the accept thread
// with a connection of its own; Shutdown wakes a blocked read or write by closing the socket,
// which Windows documents to end every call blocked on it.

#include "ByteStreamInterface.h"
#include "TransportInterface.h"

#include <atomic>
#include <condition_variable>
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
    // Takes over a connected, blocking socket (a SOCKET) accepted on `localPort`.
    TcpByteStream(std::uintptr_t socket, std::string peer, std::uint16_t localPort);
    ~TcpByteStream() override;

    std::size_t Read(void* buffer, std::size_t capacity) override;
    bool Write(const ConstBuffer* parts, std::size_t count) override;
    // FIN shuts the connection down, RST gives it a zero linger time; then the socket is closed,
    // which sends the reset in the RST case and wakes a blocked Read or Write in both.
    void Shutdown(EnumDropMode mode) override;
    void Close() override;
    std::string Description() const override;
    LinkLocation Location() const override;

private:
    // Closes the socket once; the caller holds m_socketMutex.
    void CloseSocketLocked();

    const std::uintptr_t m_socket;
    std::mutex m_socketMutex;
    bool m_socketClosed = false;
    std::atomic<bool> m_shutdown{false};
    const std::string m_peer;
    const std::uint16_t m_localPort;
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
    // A connection to our own listening socket (a SOCKET), or INVALID_SOCKET when none is made.
    std::uintptr_t ConnectToListener() const;
    // Waits up to `milliseconds` unless Stop is called first; false once stopping.
    bool PauseUnlessStopping(int milliseconds);

    const std::string m_address;
    std::uint16_t m_port;
    std::uintptr_t m_listenSocket;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
    StreamSink m_sink;
    std::unique_ptr<NamedThread> m_acceptThread;
};

} // namespace Simulator
} // namespace Quon
