#pragma once
// The host's end of one link in the simulator's tests: sends hand-built bytes and reads the
// camera's packets back by their own length fields, with deadlines. One implementation per
// transport.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SimulatorTests {

class HostLink {
public:
    virtual ~HostLink() = default;

    virtual void Send(const std::vector<std::uint8_t>& bytes) = 0;
    // Exactly `size` bytes; fewer when the time runs out or the link ends.
    virtual std::vector<std::uint8_t> ReadBytes(std::size_t size, std::chrono::milliseconds timeout) = 0;
    // One whole packet (header, payload, padding); empty when none arrives in time or the link ends.
    std::vector<std::uint8_t> ReadPacket(std::chrono::milliseconds timeout = std::chrono::seconds(5));
};

} // namespace SimulatorTests
