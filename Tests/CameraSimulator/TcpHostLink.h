#pragma once
// The host's end of a TCP link in the simulator's tests: one plain Winsock socket (the system's on
// Windows, Win32Posix's on Linux), blocking; reads wait in select with a deadline.

#include "HostLink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SimulatorTests {

enum EnumLinkEnd {
    kLinkEnd_Fin,     // the stream ended in order
    kLinkEnd_Reset,   // the peer reset the connection
    kLinkEnd_Timeout, // still open when the time ran out
};

class TcpHostLink : public HostLink {
public:
    // Connects at once; throws std::runtime_error when it cannot.
    explicit TcpHostLink(std::uint16_t port, const std::string& address = "127.0.0.1");
    ~TcpHostLink() override;
    TcpHostLink(const TcpHostLink&) = delete;
    TcpHostLink& operator=(const TcpHostLink&) = delete;

    void Send(const std::vector<std::uint8_t>& bytes) override;
    // Sends without blocking; returns how many bytes the socket took.
    std::size_t SendSome(const std::uint8_t* data, std::size_t size);
    std::vector<std::uint8_t> ReadBytes(std::size_t size, std::chrono::milliseconds timeout) override;
    // Reads and throws away whatever arrives until the link ends.
    EnumLinkEnd WaitForLinkEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    // Waits until the socket has something to read (data, the end, a reset) or the deadline passes.
    bool WaitReadable(std::chrono::steady_clock::time_point deadline) const;

    std::uintptr_t m_socket;
};

} // namespace SimulatorTests
