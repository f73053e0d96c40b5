// Throughput of an open channel over loopback TCP against the simulated camera, each way
// (camera to host into Channel::Read, host to camera through Channel::Write), beside raw
// loopback TCP with 64 KiB writes between two sockets in the same run. The three are measured
// in rounds, in turn (the order reversed every other round, so that a drift in the machine's
// speed weighs on both sides), and each channel figure is divided by the raw figure of its own
// round. A short warm-up of each comes first and is not counted. Prints every round, then the
// median of each figure with its smallest and largest.
//
// Usage: ChannelThroughputBench [MiB per direction and round, default 256] [rounds, default 5]

#include "SimulatedCameraLink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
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
constexpr std::size_t kWarmUpBytes = 8 * kChannelBufferSize;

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

struct Spread {
    double median;
    double min;
    double max;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void PrintSpread(const char* name, const std::vector<double>& values, const char* unit)
{
    const Spread spread = SpreadOf(values);
    std::printf("  %-26s median %8.2f %s   (min %.2f, max %.2f)\n", name, spread.median, unit, spread.min,
                spread.max);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::size_t rounds = std::max<std::size_t>(1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5);
    const std::size_t bytes = std::max(kChannelBufferSize, (mebibytes * kMiB) / kChannelBufferSize * kChannelBufferSize);
    std::vector<double> raw, inbound, outbound, inboundRatio, outboundRatio;
    try {
        std::printf("Channel throughput over loopback TCP, %zu MiB each way, %zu rounds\n", bytes / kMiB, rounds);
        RawLoopback(kWarmUpBytes);
        CameraToHost(kWarmUpBytes);
        HostToCamera(kWarmUpBytes);
        std::printf("  round   raw MB/s   in MB/s  ratio   out MB/s  ratio\n");
        for (std::size_t round = 0; round < rounds; ++round) {
            double rawRate, inRate, outRate;
            if (round % 2 == 0) {
                rawRate = RawLoopback(bytes);
                inRate = CameraToHost(bytes);
                outRate = HostToCamera(bytes);
            } else {
                outRate = HostToCamera(bytes);
                inRate = CameraToHost(bytes);
                rawRate = RawLoopback(bytes);
            }
            raw.push_back(rawRate);
            inbound.push_back(inRate);
            outbound.push_back(outRate);
            inboundRatio.push_back(inRate / rawRate);
            outboundRatio.push_back(outRate / rawRate);
            std::printf("  %5zu %10.1f %9.1f %6.2f %10.1f %6.2f\n", round + 1, rawRate, inRate, inRate / rawRate,
                        outRate, outRate / rawRate);
        }
        PrintSpread("raw TCP, 64 KiB writes", raw, "MB/s");
        PrintSpread("camera -> Channel::Read", inbound, "MB/s");
        PrintSpread("Channel::Write -> camera", outbound, "MB/s");
        PrintSpread("inbound ratio", inboundRatio, "    ");
        PrintSpread("outbound ratio", outboundRatio, "    ");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ChannelThroughputBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
