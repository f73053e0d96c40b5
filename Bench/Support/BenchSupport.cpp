/*
 * Measures the raw baselines the benchmark programs compare against, and summarises repeated
 * figures. RawLoopbackTcp and RawLoopbackPingPong each open a fresh connection with
 * ConnectLoopbackPair, run a sender or echo thread against the calling thread, time on the calling
 * thread, close all three sockets and only then throw on failure. RawVirtualUsb, where it is
 * built, attaches a virtual device whose queueing thread is paced by the host's reads through a
 * shared mutex and condition variable. SpreadOf and PercentilesOf sort their own copy of the
 * values, and the resident-memory readers use /proc/self/status or return 0 and false.
 */
#include "BenchSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#ifndef _WIN32
#include "QuonPlatformUsbDeviceEnumerator_Win.h"
#include "VrexTransportPipeInterface.h"
#include "VrexTransportUsbCameraIds.h"
#include "VrexTransport_UsbDevice.h"
#include "Win32PosixVirtualUsbBus.h"

#include <objbase.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace Quon {
namespace Bench {

namespace {

// Each send in the raw throughput baselines is this size; the sender loops in whole chunks, so 100
// KiB requested sends two chunks, 128 KiB, while the reader stops once 100 KiB have arrived.
constexpr std::size_t kRawWriteSize = 64 * 1024;
constexpr std::size_t kRawReadSize = kMiB;

#ifndef _WIN32
// The device thread waits while it has queued this many bytes or more beyond what the host has
// read.
constexpr std::size_t kUsbAhead = 4 * kMiB;
constexpr std::uint32_t kUsbReadTimeoutMs = 60000;

// A device of the camera's ids on the bus, with the bus's default bulk pipes.
Platform::Win32Posix::VirtualUsbDeviceDescription RawDeviceDescription()
{
    Platform::Win32Posix::VirtualUsbDeviceDescription description;
    description.vendorId = Vrex::Transport::kCameraVendorId;
    description.productId = Vrex::Transport::kCameraProductId;
    description.serial = L"RAWBENCH";
    GUID usbDeviceClass{};
    // The GUID the description lists is parsed from the enumerator's default interface class
    // string; a parse failure means a build mismatch, hence logic_error.
    if (CLSIDFromString(const_cast<wchar_t*>(Platform::Usb::DeviceEnumerator_Win::kDefaultInterfaceClass),
                        &usbDeviceClass) != S_OK)
        throw std::logic_error("the general USB device class does not parse");
    description.interfaceClasses.push_back(usbDeviceClass);
    return description;
}

// The first number of the line of /proc/self/status that starts with `key`, in bytes.
std::uint64_t StatusKilobytes(const char* key)
{
    // Lines look like "VmRSS:    1234 kB": stoull skips the spaces and stops at " kB", so 1234
    // gives 1263616 bytes; 0 when the file cannot be read or no line has the key.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::char_traits<char>::length(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0)
            return std::stoull(line.substr(keyLength)) * 1024;
    }
    return 0;
}
#endif

// send may take fewer bytes than asked, so it loops; 0 or a negative result ends it with false,
// and a size of 0 returns true at once.
bool SendAll(SOCKET socket, const char* data, int size)
{
    while (size > 0) {
        const int sent = send(socket, data, size, 0);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// recv returns 0 when the peer has closed, which ends the loop with false like an error does.
bool ReceiveAll(SOCKET socket, char* data, int size)
{
    while (size > 0) {
        const int received = recv(socket, data, size, 0);
        if (received <= 0)
            return false;
        data += received;
        size -= received;
    }
    return true;
}

// Both ends of one loopback TCP connection, and the listener that accepted it; the caller closes
// all three.
struct LoopbackPair {
    SOCKET listener;
    SOCKET connected;
    SOCKET accepted;
};

LoopbackPair ConnectLoopbackPair()
{
    WSADATA data;
    // Called for every pair, before the first socket call.
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Port 0 lets the system choose a free port; getsockname then reads the chosen port back into
    // address so that connect reaches it.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("raw listener");
    const SOCKET connected = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connect(connected, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("raw connect");
    // connect completes once the listener has queued the connection, so this accept takes it on
    // the same thread.
    return {listener, connected, accept(listener, nullptr, nullptr)};
}

} // namespace

double MegabytesPerSecond(std::size_t bytes, Clock::time_point start)
{
    return double(bytes) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
}

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double RawLoopbackTcp(std::size_t bytes)
{
    const LoopbackPair pair = ConnectLoopbackPair();
    const SOCKET writer = pair.connected;
    const SOCKET reader = pair.accepted;
    const std::vector<char> chunk(kRawWriteSize, 0x5A);
    bool sendFailed = false;
    // The clock starts before the sender thread is created, so its start-up is counted in the
    // rate.
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        // The first short or failed send stops the sender and makes the function throw after the
        // sockets are closed.
        for (std::size_t sent = 0; sent < bytes && !sendFailed; sent += chunk.size())
            sendFailed = send(writer, chunk.data(), int(chunk.size()), 0) != int(chunk.size());
    });
    std::vector<char> buffer(kRawReadSize);
    std::size_t received = 0;
    while (received < bytes) {
        const int count = recv(reader, buffer.data(), int(buffer.size()), 0);
        // A closed or failed connection leaves received below bytes, which is reported after
        // teardown.
        if (count <= 0)
            break;
        received += std::size_t(count);
    }
    // The rate divides the requested bytes by the time until the last byte arrived, before the
    // join and socket closes.
    const double rate = MegabytesPerSecond(bytes, start);
    sender.join();
    for (SOCKET s : {writer, reader, pair.listener})
        closesocket(s);
    if (sendFailed || received < bytes)
        throw std::runtime_error("raw loopback TCP");
    return rate;
}

std::vector<double> RawLoopbackPingPong(int requestBytes, int replyBytes, int warmUp, int rounds)
{
    const LoopbackPair pair = ConnectLoopbackPair();
    const SOCKET client = pair.connected;
    const SOCKET server = pair.accepted;
    // Warm-up rounds go over the wire like the others; only the ones from index warmUp on are
    // sampled.
    const int total = warmUp + rounds;
    bool echoFailed = false;
    std::thread echo([&] {
        std::vector<char> request(static_cast<std::size_t>(requestBytes));
        const std::vector<char> reply(std::size_t(replyBytes), 0x5A);
        for (int i = 0; i < total && !echoFailed; ++i)
            echoFailed = !ReceiveAll(server, request.data(), requestBytes) ||
                         !SendAll(server, reply.data(), replyBytes);
        // A client waiting for a reply that will not come learns it from the closed connection.
        if (echoFailed)
            shutdown(server, SD_BOTH);
    });
    const std::vector<char> request(std::size_t(requestBytes), 0x3C);
    std::vector<char> reply(static_cast<std::size_t>(replyBytes));
    std::vector<double> samples;
    samples.reserve(std::size_t(rounds));
    bool failed = false;
    for (int i = 0; i < total && !failed; ++i) {
        const Clock::time_point start = Clock::now();
        // One sample spans the whole request send and the complete reply receive.
        failed = !SendAll(client, request.data(), requestBytes) || !ReceiveAll(client, reply.data(), replyBytes);
        if (i >= warmUp)
            samples.push_back(MicrosecondsSince(start));
    }
    // Closing the client ends the echo's receive when the client stopped early.
    closesocket(client);
    echo.join();
    for (SOCKET s : {server, pair.listener})
        closesocket(s);
    if (failed || echoFailed)
        throw std::runtime_error("raw loopback ping-pong");
    return samples;
}

#ifndef _WIN32
double RawVirtualUsb(std::size_t bytes)
{
    using Platform::Win32Posix::VirtualUsbBus;
    const std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> device =
        VirtualUsbBus::Attach(RawDeviceDescription());
    Vrex::Transport::DeviceMoniker moniker;
    moniker.m_type = Vrex::Transport::kDeviceType_Usb;
    const std::wstring path = device->InterfacePath(0);
    // Interface paths are ASCII.
    moniker.m_usb.m_devicePath = std::string(path.begin(), path.end()).c_str();
    Vrex::Transport::UsbDevice host(moniker);
    if (host.Open() != Vrex::Transport::kTransfer_Done)
        throw std::runtime_error("raw USB device open");
    std::unique_ptr<Vrex::Transport::PipeInterface> pipe(host.CreatePipe(Vrex::Transport::kDefaultPipeId));
    if (pipe->Open() != Vrex::Transport::kTransfer_Done)
        throw std::runtime_error("raw USB pipe open");

    // The host's reads pace the device, as a device's buffers would.
    std::mutex mutex;
    std::condition_variable consumed;
    std::size_t received = 0;
    bool readFailed = false;
    const std::vector<UCHAR> chunk(kRawWriteSize, 0x5A);
    const Clock::time_point start = Clock::now();
    // The thread queues IN transfers on endpoint 0x81 as long as the host is less than kUsbAhead
    // behind.
    std::thread camera([&] {
        for (std::size_t queued = 0; queued < bytes; queued += chunk.size()) {
            std::unique_lock<std::mutex> lock(mutex);
            // With 4 MiB queued and nothing read it waits; after the host has read 1 MiB the lead
            // is 3 MiB and it queues again.
            consumed.wait(lock, [&] { return readFailed || queued - received < kUsbAhead; });
            if (readFailed)
                return;
            lock.unlock();
            device->QueueInTransfer(0x81, chunk);
        }
    });
    std::vector<std::uint8_t> buffer(kRawReadSize);
    while (received < bytes) {
        // The last read asks only for what remains, so the host never reads past bytes.
        const std::uint32_t size = std::uint32_t(std::min(buffer.size(), bytes - received));
        const bool done =
            pipe->Read(buffer.data(), size, {}, nullptr, kUsbReadTimeoutMs) == Vrex::Transport::kTransfer_Done;
        const std::lock_guard<std::mutex> lock(mutex);
        // readFailed is set under the mutex so that the device thread's wait predicate sees it.
        readFailed = !done;
        if (readFailed)
            break;
        received += size;
        consumed.notify_one();
    }
    const double rate = MegabytesPerSecond(bytes, start);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        readFailed = true;
        consumed.notify_one();
    }
    camera.join();
    pipe->Close();
    host.Close();
    device->Detach();
    if (received < bytes)
        throw std::runtime_error("raw virtual USB");
    return rate;
}
#endif

double RawLinkBaseline(bool usb, std::size_t bytes)
{
#ifndef _WIN32
    if (usb)
        return RawVirtualUsb(bytes);
#else
    if (usb)
        throw std::runtime_error("the virtual USB bus is not built on Windows");
#endif
    return RawLoopbackTcp(bytes);
}

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0)
        return {0, 0, 0};
    // With an even count the two middle values are averaged: {1, 2, 3, 4} gives 2.5, {1, 2, 3}
    // gives 2.
    const double median = n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

Percentiles PercentilesOf(std::vector<double> values)
{
    if (values.empty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    // The index is fraction times (n - 1), truncated with no interpolation: for 2000 samples p10,
    // median and p90 are the values at 199, 999 and 1799.
    const auto at = [&](double fraction) { return values[std::size_t(fraction * double(values.size() - 1))]; };
    return {at(0.1), at(0.5), at(0.9)};
}

void PrintSpread(const char* name, const std::vector<double>& values, const char* unit)
{
    const Spread spread = SpreadOf(values);
    std::printf("  %-30s median %9.2f %-5s (min %.2f, max %.2f)\n", name, spread.median, unit, spread.min,
                spread.max);
}

#ifndef _WIN32
std::uint64_t ResidentBytes()
{
    return StatusKilobytes("VmRSS:");
}

std::uint64_t PeakResidentBytes()
{
    return StatusKilobytes("VmHWM:");
}

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to the current
    // resident size.
    clear << "5";
    clear.flush();
    // False when the file could not be opened or the write failed.
    return clear.good();
}
#else
// Where the /proc readers are not built, memory reads as 0 and no peak can be reset.
std::uint64_t ResidentBytes()
{
    return 0;
}

std::uint64_t PeakResidentBytes()
{
    return 0;
}

bool ResetPeakResident()
{
    return false;
}
#endif

} // namespace Bench
} // namespace Quon
