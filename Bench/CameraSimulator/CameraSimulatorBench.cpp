// Throughput of the camera simulator over loopback TCP, each way, against two plain sockets
// in the same run. The simulator must never be what limits a throughput benchmark of the host
// library, so each ratio should stay close to 1.
//
// Usage: CameraSimulatorBench [MiB per direction, default 256]

#include "CameraSimulator.h"
#include "PacketHeader.h"
#include "SimulatedContent.h"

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

// One mebibyte, used both as the receive buffer size and to turn the command-line count into
// bytes.
constexpr std::size_t kMiB = 1024 * 1024;
// Size of each send in the raw-socket baseline; main always passes a whole number of MiB, which is
// 16 such writes per MiB, so the sender's loop and the reader's total agree.
constexpr std::size_t kRawWriteSize = 64 * 1024;
// The largest value a 16-bit payloadLength can hold, matching the 65535-byte limit the open
// request tells the camera the host accepts.
constexpr std::uint16_t kPayload = 0xFFFF;
// Bytes on the wire for one full Data packet, header included; the host-to-camera and
// camera-to-host figures are computed over these bytes so they compare with the raw baseline.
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

// Loops because send may take only part of the buffer; MSG_NOSIGNAL makes a peer that has gone
// away show up as a failed send (and a throw) instead of a SIGPIPE.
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

// Reads and discards exactly `size` bytes. Each recv asks for no more than what remains, so bytes
// that follow on the same socket, such as Data after an open response, are left unread for the
// next caller.
void ReceiveAll(int fd, std::size_t size)
{
    std::vector<std::uint8_t> buffer(kMiB);
    while (size > 0) {
        // A zero return means the peer closed before `size` bytes arrived, which throws just as an
        // error does.
        const ssize_t received = ::recv(fd, buffer.data(), std::min(size, buffer.size()), 0);
        if (received <= 0)
            throw std::runtime_error("recv");
        size -= std::size_t(received);
    }
}

double MegabytesPerSecond(std::size_t bytes, Clock::time_point start)
{
    // Decimal megabytes over wall time: for example 268435456 bytes in 0.5 s gives about 536.9
    // MB/s.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(bytes) / 1e6 / seconds;
}

// Two plain loopback sockets, 64 KiB writes: the ceiling for everything else.
double RawLoopback(std::size_t bytes)
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
    // `address`.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("listen");
    // Connecting before accept works because listen has already queued the connection; accept then
    // returns its server side.
    const int writer = Connect(ntohs(address.sin_port));
    const int reader = ::accept(listener, nullptr, nullptr);
    const std::vector<std::uint8_t> chunk(kRawWriteSize, 0x5A);
    // The clock starts before the sender thread exists, so thread start-up is part of the measured
    // time, as it is in the other rows.
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        for (std::size_t sent = 0; sent < bytes; sent += chunk.size())
            SendAll(writer, chunk.data(), chunk.size());
    });
    ReceiveAll(reader, bytes);
    // The rate is taken as soon as the last byte is read; the join that follows is not timed.
    const double rate = MegabytesPerSecond(bytes, start);
    sender.join();
    for (int fd : {writer, reader, listener})
        ::close(fd);
    return rate;
}

// A host socket with channel 3.0 open on a fresh simulator that keeps no Data packets: a channel
// without a service, whose Data is only counted.
struct OpenLink {
    // Each OpenLink owns a fresh simulator, so its first accepted connection is the host socket
    // opened below.
    CameraSimulator simulator;
    int fd = -1;
    std::uint32_t connection = 0;

    // Recording of Data is turned off before anything connects, so the simulator only counts
    // payload bytes rather than storing hundreds of MiB.
    OpenLink()
    {
        simulator.SetRecordData(false);
        // ListenTcp is given port 0 and returns the port actually listened on, which Connect then
        // uses.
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
        // Waits for the camera's fixed-size reply and discards it unchecked; any failure to open
        // surfaces later as a short count or a throw.
        ReceiveAll(fd, kFixedPacketSize);
        // at(0) throws if the simulator recorded no accepted connection.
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
    // Whole packets only: 256 MiB is 268435456 bytes, and dividing by 65535 gives 4096 packets, so
    // the last 4096 bytes are not sent.
    const std::size_t packets = bytes / kPayload;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < packets; ++i)
        SendAll(link.fd, packet.data(), packet.size());
    // Sending finishing is not enough; WaitFor blocks until the simulator has counted every
    // payload byte, with a two-minute limit.
    const std::uint64_t payload = std::uint64_t(packets) * kPayload;
    if (!link.simulator.WaitFor([&](const ActivityRecord& r) { return r.dataBytesReceived == payload; },
                                std::chrono::minutes(2)))
        throw std::runtime_error("the simulator did not receive everything");
    // Header bytes are included, so this measures bytes on the socket, the same as the raw
    // baseline does.
    return MegabytesPerSecond(packets * kPacketSize, start);
}

// The simulator cuts large buffers into Data packets; the host reads the stream.
double CameraToHost(std::size_t bytes)
{
    OpenLink link;
    const std::size_t packetsPerSend = 64;
    const std::vector<std::uint8_t> data(packetsPerSend * kPayload, 0x5A);
    // 256 MiB divided by 64 × 65535 bytes gives 64 sends; the read below expects each send to
    // arrive as exactly 64 full Data packets.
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

// A message of class and type with the given bytes from offset 16 on.
std::vector<std::uint8_t> MessageOf(std::uint8_t messageClass, std::uint8_t messageType,
                                    const std::vector<std::uint8_t>& body)
{
    // Messages carry a 16-byte common header before the body, so a 4-byte body gives a 20-byte
    // message.
    const std::size_t size = 16 + body.size();
    std::vector<std::uint8_t> message(size, 0);
    // Four fixed leading bytes, then class, then type, then the total size as a little-endian
    // 16-bit value at offset 6 and again at offset 8; bytes 10 and 11 stay zero, so Feed's 32-bit
    // read at offset 8 gets the size.
    const std::uint8_t common[] = {0x11, 0x22, 0x33, 0x44, messageClass, messageType,
                                   std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size),
                                   std::uint8_t(size >> 8)};
    std::copy(std::begin(common), std::end(common), message.begin());
    std::copy(body.begin(), body.end(), message.begin() + 16);
    return message;
}

std::vector<std::uint8_t> U32Bytes(std::uint32_t value)
{
    // Little-endian, the byte order U32 reads back.
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

// An acknowledgement of 24 bytes for `dataId`.
std::vector<std::uint8_t> Ack(std::uint8_t messageType, std::uint32_t dataId)
{
    std::vector<std::uint8_t> body = U32Bytes(dataId);
    // Pads the id with four zero bytes: an 8-byte body plus the 16-byte header gives the 24 bytes.
    body.resize(8);
    return MessageOf(0x02, messageType, body);
}

// The host's side of channel 4 or 5 for the bench, on a plain socket: it sends small messages
// in single Data packets and reads the camera's packets into one buffer, following each message
// only as far as its first 24 bytes. It acknowledges every DataBegin and DataEnd and counts the
// bytes of the blocks: what a host library does at the least.
class AcknowledgingHost {
public:
    AcknowledgingHost(std::uint16_t port, std::uint8_t channel)
        : m_fd(Connect(port)), m_channel(channel), m_buffer(4 * kMiB)
    {
        // Sub-channels are opened one at a time; each Open waits for its reply before the next
        // request is sent.
        for (const std::uint8_t subChannel : {1, 2})
            Open(subChannel);
    }
    ~AcknowledgingHost() { ::close(m_fd); }

    void Send(const std::vector<std::uint8_t>& message)
    {
        // The header goes first; the message is appended as the payload of one Data packet on
        // sub-channel 1, so `message` must be under 65536 bytes.
        std::vector<std::uint8_t> packet(kPacketHeaderSize);
        PacketHeader header;
        header.packetType = kPacketType_Data;
        header.channelNumber = m_channel;
        header.subChannelNumber = 1;
        header.payloadLength = std::uint16_t(message.size());
        header.Pack(packet.data());
        packet.insert(packet.end(), message.begin(), message.end());
        SendAll(m_fd, packet.data(), packet.size());
    }

    // Serves the channel until `objects` transfers have ended; the bytes of their blocks.
    std::uint64_t Serve(std::uint64_t objects)
    {
        // The counters are reset on each call, so the return value covers only this call's
        // transfers.
        m_blockBytes = 0;
        m_ended = 0;
        std::size_t filled = 0;
        // The loop only checks the end condition after parsing a whole recv, so packets from later
        // transfers in the same read may also be counted.
        while (m_ended < objects) {
            const ssize_t received = ::recv(m_fd, m_buffer.data() + filled, m_buffer.size() - filled, 0);
            if (received <= 0)
                throw std::runtime_error("recv");
            filled += std::size_t(received);
            std::size_t start = 0;
            while (filled - start >= kPacketHeaderSize) {
                const PacketHeader header = PacketHeader::Parse(m_buffer.data() + start);
                // An incomplete packet stays in the buffer to wait for more bytes. Since a packet
                // is at most a header plus 65535 bytes, it always fits in the 4 MiB buffer after
                // compaction.
                if (filled - start < header.PacketLength())
                    break;
                // `& 1` sends sub-channel 1 to slot 1 and sub-channel 2 to slot 0, giving each
                // open sub-channel its own in-progress message. Packets of other types or channels
                // are skipped whole.
                if (header.packetType == kPacketType_Data && header.channelNumber == m_channel)
                    Feed(m_messages[header.subChannelNumber & 1], m_buffer.data() + start + header.headerLength,
                         header.payloadLength);
                start += header.PacketLength();
            }
            // Moves the unparsed tail to the front of the buffer, so the next recv appends to a
            // partial packet.
            std::copy(m_buffer.begin() + std::ptrdiff_t(start), m_buffer.begin() + std::ptrdiff_t(filled),
                      m_buffer.begin());
            filled -= start;
        }
        return m_blockBytes;
    }

private:
    // The message a sub-channel is in the middle of.
    struct Message {
        // Only the first 24 bytes are kept; these are enough for the class, type, size and the ids
        // Finished reads at offsets 16 and 20.
        std::uint8_t head[24] = {};
        std::uint64_t size = 0;
        // Bytes of this message seen so far, across however many packets it spans.
        std::uint64_t consumed = 0;
    };

    static std::uint32_t U32(const std::uint8_t* p)
    {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    }

    void Open(std::uint8_t subChannel)
    {
        std::vector<std::uint8_t> request(kFixedPacketSize, 0);
        PacketHeader header;
        header.packetType = kPacketType_OpenRequest;
        header.channelNumber = m_channel;
        header.subChannelNumber = subChannel;
        header.payloadLength = 50;
        header.paddingLength = 190;
        header.Pack(request.data());
        request[20] = 0xFF; // the host takes payloads of up to 65535 bytes
        request[21] = 0xFF;
        request[22] = 1; // channel protocol version
        SendAll(m_fd, request.data(), request.size());
        ReceiveAll(m_fd, kFixedPacketSize);
    }

    // Works in two phases. Until 16 bytes have arrived, it copies them into head to learn the
    // size. After that it takes at most the bytes left in this message, copying only those that
    // still fall inside head. A payload holding the end of one message and the start of the next
    // goes round the loop again.
    void Feed(Message& message, const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            std::size_t take = 0;
            if (message.consumed < 16) {
                take = std::min<std::size_t>(size, 16 - std::size_t(message.consumed));
                std::copy(data, data + take, message.head + message.consumed);
                message.consumed += take;
                if (message.consumed == 16)
                    message.size = U32(message.head + 8);
            } else {
                take = std::size_t(std::min<std::uint64_t>(size, message.size - message.consumed));
                if (message.consumed < sizeof(message.head))
                    std::copy(data, data + std::min<std::size_t>(take, sizeof(message.head) - message.consumed),
                              message.head + message.consumed);
                message.consumed += take;
            }
            data += take;
            size -= take;
            // The size is only valid once the 16-byte header is in, hence the first test.
            if (message.consumed >= 16 && message.consumed == message.size) {
                Finished(message);
                // Clears the slot so the next byte starts a new header.
                message = Message();
            }
        }
    }

    void Finished(const Message& message)
    {
        // Only messages of class 0x02 are acted on; everything else is consumed and ignored.
        if (message.head[4] != 0x02)
            return;
        switch (message.head[5]) {
        case 0x01: // DataBegin: its id at 20
            // Replies on the same socket from inside Serve's parse loop, before the rest of the
            // buffered packets are handled.
            Send(Ack(0x81, U32(message.head + 20)));
            break;
        case 0x04: // DataBlock: 36 bytes of header
            // Only block contents are counted, so Images can compare the total with images ×
            // imageSize.
            m_blockBytes += message.size - 36;
            break;
        case 0x02: // DataEnd: its id at 16
            Send(Ack(0x82, U32(message.head + 16)));
            ++m_ended;
            break;
        }
    }

    const int m_fd;
    const std::uint8_t m_channel;
    std::vector<std::uint8_t> m_buffer;
    Message m_messages[2];
    std::uint64_t m_blockBytes = 0;
    std::uint64_t m_ended = 0;
};

// A simulator that keeps neither Data packets nor acknowledgements in its record.
std::unique_ptr<CameraSimulator> QuietSimulator()
{
    // Turns off recording of Data packets and transfer messages so a long run does not grow the
    // record.
    auto simulator = std::make_unique<CameraSimulator>();
    simulator->SetRecordData(false);
    simulator->SetRecordTransferMessages(false);
    return simulator;
}

// Images captured before the host comes; timed from the host's grant to the last DataEnd.
double Images(std::size_t bytes, std::size_t imageSize)
{
    const auto simulator = QuietSimulator();
    ImageTransferSettings settings;
    settings.imageSize = imageSize;
    simulator->ImageTransfer().SetSettings(settings);
    // For example 256 MiB gives 32 images of 8 MiB or 4 of 64 MiB; at least one image is taken
    // even when bytes is smaller than imageSize.
    const std::size_t images = std::max<std::size_t>(bytes / imageSize, 1);
    // All images are captured before the host connects, so the timed span covers only their
    // transfer.
    for (std::size_t i = 0; i < images; ++i)
        simulator->ImageTransfer().Capture();
    AcknowledgingHost host(simulator->ListenTcp("127.0.0.1", 0), 4);
    const Clock::time_point start = Clock::now();
    host.Send(MessageOf(0x68, 0x03, U32Bytes(0xFFFFF))); // the storage grant
    host.Send(MessageOf(0x68, 0x02, U32Bytes(1)));        // enable transfer
    // Serve counts one transfer per DataEnd; comparing block bytes with the expected total catches
    // a transfer cut short.
    if (host.Serve(images) != images * imageSize)
        throw std::runtime_error("images short");
    return MegabytesPerSecond(images * imageSize, start);
}

// Frames of one byte per pixel, 1024 x 1024, as fast as the host acknowledges them.
double LiveView(std::size_t bytes)
{
    const auto simulator = QuietSimulator();
    LiveViewFrameSettings settings;
    settings.width = 1024;
    settings.height = 1024;
    settings.framesPerSecond = 0;
    simulator->LiveView().SetFrameSettings(settings);
    LiveViewConfiguration configuration;
    configuration.format = SimulatedContent::kFrameFormat_OneByte;
    AcknowledgingHost host(simulator->ListenTcp("127.0.0.1", 0), 5);
    std::vector<std::uint8_t> body;
    // Ten little-endian 32-bit fields give a 40-byte body, so the message is 56 bytes.
    for (const std::uint32_t field : {configuration.flags, configuration.cropX, configuration.cropY,
                                      configuration.cropWidth, configuration.cropHeight,
                                      configuration.preferredMaxDimension, 0x42A00000u /* 80.0f */, 0u,
                                      configuration.format, 1u /* colour mode 1, id 0 */}) {
        const std::vector<std::uint8_t> bytes = U32Bytes(field);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    host.Send(MessageOf(0x69, 0x03, body));
    // A 1024 × 1024 frame at one byte per pixel is exactly 1 MiB, so 256 MiB asks for 256 frames.
    const std::size_t frames = std::max<std::size_t>(bytes / kMiB, 1);
    const Clock::time_point start = Clock::now();
    host.Send(MessageOf(0x69, 0x05, U32Bytes(1))); // run
    const std::uint64_t received = host.Serve(frames);
    // The rate uses the block bytes actually served rather than frames × 1 MiB.
    return MegabytesPerSecond(std::size_t(received), start);
}

struct Figure {
    double median;
    double low;
    double high;
};

// Runs the measurement `runs` times and keeps the sorted rates; main ensures at least one run, so
// the indexing is never on an empty vector.
Figure Measure(int runs, const std::function<double()>& run)
{
    std::vector<double> rates;
    for (int i = 0; i < runs; ++i)
        rates.push_back(run());
    std::sort(rates.begin(), rates.end());
    // With 5 runs the median is index 2; with an even count, index size/2 picks the upper of the
    // two middle values.
    return Figure{rates[rates.size() / 2], rates.front(), rates.back()};
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument makes strtoul return 0.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    // An optional second argument sets the number of runs; values below 1 are raised to 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::size_t bytes = megabytes * kMiB;
    try {
        // The raw baseline is measured once before the rows, and its median is the denominator for
        // every ratio below.
        const Figure raw = Measure(runs, [&] { return RawLoopback(bytes); });
        std::printf("%zu MiB per run over loopback TCP, median of %d runs [lowest, highest], MB/s\n", megabytes, runs);
        std::printf("raw sockets, 64 KiB writes:   %8.0f [%6.0f, %6.0f]\n", raw.median, raw.low, raw.high);
        const struct {
            const char* what;
            std::function<double()> run;
        } rows[] = {
            {"host to simulator, raw Data:", [&] { return HostToCamera(bytes); }},
            {"simulator to host, raw Data:", [&] { return CameraToHost(bytes); }},
            {"images of 8 MiB:", [&] { return Images(bytes, 8 * kMiB); }},
            {"images of 64 MiB:", [&] { return Images(bytes, 64 * kMiB); }},
            {"live-view frames of 1 MiB:", [&] { return LiveView(bytes); }},
        };
        for (const auto& row : rows) {
            const Figure figure = Measure(runs, row.run);
            // A ratio near 1 means the simulator path keeps up with plain sockets.
            std::printf("%-29s %8.0f [%6.0f, %6.0f]  ratio %.2f\n", row.what, figure.median, figure.low, figure.high,
                        figure.median / raw.median);
        }
    } catch (const std::exception& error) {
        // An exception from any run ends the whole bench with exit status 1, and the rows after it
        // are not printed.
        std::fprintf(stderr, "CameraSimulatorBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
