#pragma once
// The host's end of a link in the simulator's tests: one plain TCP socket that sends
// hand-built bytes and reads packets back by their own length fields, with deadlines.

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

class RawTestClient {
public:
    // Connects at once; throws std::runtime_error when it cannot.
    explicit RawTestClient(std::uint16_t port, const std::string& address = "127.0.0.1");
    ~RawTestClient();
    RawTestClient(const RawTestClient&) = delete;
    RawTestClient& operator=(const RawTestClient&) = delete;

    void Send(const std::vector<std::uint8_t>& bytes);
    // Sends without blocking; returns how many bytes the socket took.
    std::size_t SendSome(const std::uint8_t* data, std::size_t size);
    // One whole packet (header, payload, padding); empty when none arrives in time or the link ends.
    std::vector<std::uint8_t> ReadPacket(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Exactly `size` bytes; fewer when the time runs out or the link ends.
    std::vector<std::uint8_t> ReadBytes(std::size_t size, std::chrono::milliseconds timeout);
    // Reads and throws away whatever arrives until the link ends.
    EnumLinkEnd WaitForLinkEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int m_fd = -1;
};

} // namespace SimulatorTests
