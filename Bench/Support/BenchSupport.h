#pragma once
// What the benchmark programs share: the raw baselines that their figures are divided by, each
// measured in the same run as the figure, the median and spread of a figure measured several
// times, and the process's resident memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quon {
namespace Bench {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = 1024 * 1024;

double MegabytesPerSecond(std::size_t bytes, Clock::time_point start);
double MicrosecondsSince(Clock::time_point start);

// Raw loopback TCP between two sockets of the socket layer the library uses: 64 KiB sends on one
// thread, receives of up to 1 MiB on another. MB/s.
double RawLoopbackTcp(std::size_t bytes);

// Raw loopback TCP ping-pong between two sockets of the same socket layer: one thread sends
// requestBytes and waits for replyBytes, which an echoing thread sends back for each request.
// The microseconds of each round trip after the first warmUp ones.
std::vector<double> RawLoopbackPingPong(int requestBytes, int replyBytes, int warmUp, int rounds);

#ifndef _WIN32
// The virtual USB bus without the camera protocol: a device thread queues 64 KiB IN transfers, at
// most 4 MiB ahead of the host, which reads them through the library's USB pipe in reads of
// 1 MiB. MB/s.
double RawVirtualUsb(std::size_t bytes);
#endif

// The raw baseline of the link a bench's camera is on: RawVirtualUsb when `usb`, else
// RawLoopbackTcp. MB/s.
double RawLinkBaseline(bool usb, std::size_t bytes);

struct Spread {
    double median;
    double min;
    double max;
};
Spread SpreadOf(std::vector<double> values);
// One line: the name, the median and, in brackets, the smallest and largest value.
void PrintSpread(const char* name, const std::vector<double>& values, const char* unit);

// The 10th, 50th and 90th percentile of latencies measured many times.
struct Percentiles {
    double p10;
    double median;
    double p90;
};
Percentiles PercentilesOf(std::vector<double> values);

// Runs a measurement and its baseline in turn, the baseline first in even rounds and last in odd
// ones, so that neither always meets the machine warmer or busier than the other.
template <typename Measure, typename Baseline>
void InTurn(std::size_t round, Measure measure, Baseline baseline)
{
    if (round % 2 == 0) {
        baseline();
        measure();
    } else {
        measure();
        baseline();
    }
}

// Resident memory of the process now and at its peak, in bytes (0 where the system does not
// say). ResetPeakResident starts a new peak from now; false when the system does not allow it.
std::uint64_t ResidentBytes();
std::uint64_t PeakResidentBytes();
bool ResetPeakResident();

} // namespace Bench
} // namespace Quon
