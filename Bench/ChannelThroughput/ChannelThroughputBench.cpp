// Throughput of an open channel over loopback TCP against the simulated camera, each way
// (camera to host into Channel::Read, host to camera through Channel::Write), beside raw
// loopback TCP with 64 KiB writes between two sockets in the same run. Prints MB/s of each and
// the ratio channel / raw.
//
// Usage: ChannelThroughputBench [MiB per direction, default 256]

#include "SimulatedCameraLink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using Quon::Test::SimulatedCameraLink;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kRawWriteSize = 64 * 1024;
// Each side hands the other large buffers, as agents do with image data.
constexpr std::size_t kChannelBufferSize = 4 * kMiB;

double MegabytesPerSecond(std::size_t bytes, Clock::time_point start)
{
    return double(bytes) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
}

// Two plain loopback sockets through the same socket layer the library uses.
double RawLoopback(std::size_t bytes)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("raw listener");
    const SOCKET writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connect(writer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("raw connect");
    const SOCKET reader = accept(listener, nullptr, nullptr);
    const std::vector<char> chunk(kRawWriteSize, 0x5A);
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
            if (send(writer, chunk.data(), int(chunk.size()), 0) != int(chunk.size()))
                throw std::runtime_error("raw send");
        }
    });
    std::vector<char> buffer(kMiB);
    for (std::size_t received = 0; received < bytes;) {
        const int count = recv(reader, buffer.data(), int(buffer.size()), 0);
        if (count <= 0)
            throw std::runtime_error("raw recv");
        received += std::size_t(count);
    }
    const double rate = MegabytesPerSecond(bytes, start);
    sender.join();
    for (SOCKET s : {writer, reader, listener})
        closesocket(s);
    return rate;
}

// A link with channel 2.0 open on a simulator that keeps no Data packets and reads no messages
// in them.
struct OpenChannel {
    SimulatedCameraLink link;
    Quon::Vrex::Channel* channel = nullptr;

    OpenChannel()
    {
        link.Camera().SetRecordData(false);
        link.Camera().SetDataMode(Quon::Simulator::kDataMode_Discard);
        if (!link.Connect())
            throw std::runtime_error("connect");
        channel = &link.AddChannel(2, 0);
        if (channel->Open() != 0)
            throw std::runtime_error("open");
    }
};

double CameraToHost(std::size_t bytes)
{
    OpenChannel open;
    const std::uint32_t connection = open.link.ConnectionId();
    const std::vector<std::uint8_t> block(kChannelBufferSize, 0x3C);
    std::vector<std::uint8_t> buffer(kChannelBufferSize);
    const Clock::time_point start = Clock::now();
    std::thread camera([&] {
        for (std::size_t sent = 0; sent < bytes; sent += block.size()) {
            if (!open.link.Camera().SendData(connection, 2, 0, block.data(), block.size()))
                throw std::runtime_error("camera send");
        }
    });
    for (std::size_t received = 0; received < bytes; received += buffer.size()) {
        if (open.channel->Read(buffer.data(), std::uint32_t(buffer.size()), {}, nullptr, 60000) != 0)
            throw std::runtime_error("channel read");
    }
    const double rate = MegabytesPerSecond(bytes, start);
    camera.join();
    return rate;
}

double HostToCamera(std::size_t bytes)
{
    OpenChannel open;
    const std::vector<std::uint8_t> block(kChannelBufferSize, 0x5A);
    const Clock::time_point start = Clock::now();
    for (std::size_t sent = 0; sent < bytes; sent += block.size()) {
        if (open.channel->Write(block.data(), std::uint32_t(block.size()), {}, nullptr, 60000) != 0)
            throw std::runtime_error("channel write");
    }
    if (!open.link.Camera().WaitFor([&](const Quon::Simulator::ActivityRecord& r) { return r.dataBytesReceived == bytes; },
                                    std::chrono::minutes(2)))
        throw std::runtime_error("the camera did not receive everything");
    return MegabytesPerSecond(bytes, start);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::size_t bytes = (mebibytes * kMiB) / kChannelBufferSize * kChannelBufferSize;
    try {
        const double raw = RawLoopback(bytes);
        const double inbound = CameraToHost(bytes);
        const double outbound = HostToCamera(bytes);
        std::printf("Channel throughput over loopback TCP, %zu MiB each way\n", bytes / kMiB);
        std::printf("  raw TCP, 64 KiB writes     %9.1f MB/s\n", raw);
        std::printf("  camera -> Channel::Read    %9.1f MB/s   ratio %.2f\n", inbound, inbound / raw);
        std::printf("  Channel::Write -> camera   %9.1f MB/s   ratio %.2f\n", outbound, outbound / raw);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ChannelThroughputBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
