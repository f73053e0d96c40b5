// Throughput of an open channel over loopback TCP against the simulated camera, each way
// (camera to host into Channel::Read, host to camera through Channel::Write), beside raw
// loopback TCP with 64 KiB writes between two sockets in the same run. The three are measured
// in rounds, in turn (the order reversed every other round, so that a drift in the machine's
// speed weighs on both sides), and each channel figure is divided by the raw figure of its own
// round. A short warm-up of each comes first and is not counted. Prints every round, then the
// median of each figure with its smallest and largest.
//
// Usage: ChannelThroughputBench [MiB per direction and round, default 256] [rounds, default 5]

#include "BenchSupport.h"
#include "SimulatedCameraLink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

using Quon::Bench::Clock;
using Quon::Bench::kMiB;
using Quon::Bench::MegabytesPerSecond;
using Quon::Test::SimulatedCameraLink;

namespace {

// Each side hands the other large buffers, as agents do with image data.
constexpr std::size_t kChannelBufferSize = 4 * kMiB;
constexpr std::size_t kWarmUpBytes = 8 * kChannelBufferSize;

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
    const std::size_t rounds = std::max<std::size_t>(1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5);
    const std::size_t bytes =
        std::max(kChannelBufferSize, (mebibytes * kMiB) / kChannelBufferSize * kChannelBufferSize);
    std::vector<double> raw, inbound, outbound, inboundRatio, outboundRatio;
    try {
        std::printf("Channel throughput over loopback TCP, %zu MiB each way, %zu rounds\n", bytes / kMiB, rounds);
        Quon::Bench::RawLoopbackTcp(kWarmUpBytes);
        CameraToHost(kWarmUpBytes);
        HostToCamera(kWarmUpBytes);
        std::printf("  round   raw MB/s   in MB/s  ratio   out MB/s  ratio\n");
        for (std::size_t round = 0; round < rounds; ++round) {
            double rawRate, inRate, outRate;
            if (round % 2 == 0) {
                rawRate = Quon::Bench::RawLoopbackTcp(bytes);
                inRate = CameraToHost(bytes);
                outRate = HostToCamera(bytes);
            } else {
                outRate = HostToCamera(bytes);
                inRate = CameraToHost(bytes);
                rawRate = Quon::Bench::RawLoopbackTcp(bytes);
            }
            raw.push_back(rawRate);
            inbound.push_back(inRate);
            outbound.push_back(outRate);
            inboundRatio.push_back(inRate / rawRate);
            outboundRatio.push_back(outRate / rawRate);
            std::printf("  %5zu %10.1f %9.1f %6.2f %10.1f %6.2f\n", round + 1, rawRate, inRate, inRate / rawRate,
                        outRate, outRate / rawRate);
        }
        Quon::Bench::PrintSpread("raw TCP, 64 KiB writes", raw, "MB/s");
        Quon::Bench::PrintSpread("camera -> Channel::Read", inbound, "MB/s");
        Quon::Bench::PrintSpread("Channel::Write -> camera", outbound, "MB/s");
        Quon::Bench::PrintSpread("inbound ratio", inboundRatio, "    ");
        Quon::Bench::PrintSpread("outbound ratio", outboundRatio, "    ");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ChannelThroughputBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
