// Throughput of the camera simulator over loopback TCP, each way, against two plain sockets
// in the same run. The simulator must never be what limits a throughput benchmark of the host
// library, so each ratio should stay close to 1.
//
// Usage: CameraSimulatorBench [MiB per direction, default 256]

#include "CameraSimulator.h"
#include "PacketHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quon::Simulator;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kRawWriteSize = 64 * 1024;
constexpr std::uint16_t kPayload = 0xFFFF;
constexpr std::size_t kPacketSize = kPacketHeaderSize + kPayload;

int Connect(std::uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("connect");
    return fd;
}

void SendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("send");
        data += sent;
        size -= std::size_t(sent);
    }
}

void ReceiveAll(int fd, std::size_t size)
{
    std::vector<std::uint8_t> buffer(kMiB);
    while (size > 0) {
        const ssize_t received = ::recv(fd, buffer.data(), std::min(size, buffer.size()), 0);
        if (received <= 0)
            throw std::runtime_error("recv");
        size -= std::size_t(received);
    }
}

double MegabytesPerSecond(std::size_t bytes, Clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(bytes) / 1e6 / seconds;
}

// Two plain loopback sockets, 64 KiB writes: the ceiling for everything else.
double RawLoopback(std::size_t bytes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("listen");
    const int writer = Connect(ntohs(address.sin_port));
    const int reader = ::accept(listener, nullptr, nullptr);
    const std::vector<std::uint8_t> chunk(kRawWriteSize, 0x5A);
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        for (std::size_t sent = 0; sent < bytes; sent += chunk.size())
            SendAll(writer, chunk.data(), chunk.size());
    });
    ReceiveAll(reader, bytes);
    const double rate = MegabytesPerSecond(bytes, start);
    sender.join();
    for (int fd : {writer, reader, listener})
        ::close(fd);
    return rate;
}

// A host socket with channel 3.0 open on a fresh simulator that keeps no Data packets: a channel
// without a service, whose Data is only counted.
struct OpenLink {
    CameraSimulator simulator;
    int fd = -1;
    std::uint32_t connection = 0;

    OpenLink()
    {
        simulator.SetRecordData(false);
        fd = Connect(simulator.ListenTcp("127.0.0.1", 0));
        std::vector<std::uint8_t> request(kFixedPacketSize, 0);
        PacketHeader header;
        header.packetType = kPacketType_OpenRequest;
        header.channelNumber = 3;
        header.payloadLength = 50;
        header.paddingLength = 190;
        header.Pack(request.data());
        request[20] = 0xFF; // the host takes payloads of up to 65535 bytes
        request[21] = 0xFF;
        request[22] = 1; // channel protocol version
        SendAll(fd, request.data(), request.size());
        ReceiveAll(fd, kFixedPacketSize);
        connection = simulator.Record().connectionsAccepted.at(0);
    }
    ~OpenLink() { ::close(fd); }
};

// The host writes one Data packet per send; the simulator reads, checks and counts them.
double HostToCamera(std::size_t bytes)
{
    OpenLink link;
    std::vector<std::uint8_t> packet(kPacketSize, 0x5A);
    PacketHeader header;
    header.packetType = kPacketType_Data;
    header.channelNumber = 3;
    header.payloadLength = kPayload;
    header.Pack(packet.data());
    const std::size_t packets = bytes / kPayload;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < packets; ++i)
        SendAll(link.fd, packet.data(), packet.size());
    const std::uint64_t payload = std::uint64_t(packets) * kPayload;
    if (!link.simulator.WaitFor([&](const ActivityRecord& r) { return r.dataBytesReceived == payload; },
                                std::chrono::minutes(2)))
        throw std::runtime_error("the simulator did not receive everything");
    return MegabytesPerSecond(packets * kPacketSize, start);
}

// The simulator cuts large buffers into Data packets; the host reads the stream.
double CameraToHost(std::size_t bytes)
{
    OpenLink link;
    const std::size_t packetsPerSend = 64;
    const std::vector<std::uint8_t> data(packetsPerSend * kPayload, 0x5A);
    const std::size_t sends = bytes / data.size();
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        for (std::size_t i = 0; i < sends; ++i)
            if (!link.simulator.SendData(link.connection, 3, 0, data.data(), data.size()))
                throw std::runtime_error("SendData");
    });
    ReceiveAll(link.fd, sends * packetsPerSend * kPacketSize);
    const double rate = MegabytesPerSecond(sends * packetsPerSend * kPacketSize, start);
    sender.join();
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::size_t bytes = megabytes * kMiB;
    try {
        const double raw = RawLoopback(bytes);
        const double toCamera = HostToCamera(bytes);
        const double toHost = CameraToHost(bytes);
        std::printf("%zu MiB each way over loopback TCP\n", megabytes);
        std::printf("raw sockets, 64 KiB writes: %8.0f MB/s\n", raw);
        std::printf("host to simulator:          %8.0f MB/s  ratio %.2f\n", toCamera, toCamera / raw);
        std::printf("simulator to host:          %8.0f MB/s  ratio %.2f\n", toHost, toHost / raw);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "CameraSimulatorBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
