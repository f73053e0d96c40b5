// Latency of a property write until its state notification: a client thread sets a 32-bit
// property through the device-control agent and waits until the agent's notify receiver has
// reported the new state, against the simulated camera over loopback TCP. Beside it, in the same
// run, a raw loopback TCP ping-pong that moves the same bytes per round trip as the property
// write puts on the wire: the host's SetPropValue and GetPropState packets out (80 bytes), the
// camera's two PropState packets back (104 bytes). The two run in turn, five times each, the
// round trips split between the turns. Prints the median (and the 10th and 90th percentiles) of
// each over all its turns, and the ratio of the medians of each turn: their median and spread
// (goal: at most 5).
//
// Usage: DeviceControlRoundTripBench [round trips, default 5000]

#include "BenchSupport.h"
#include "SimulatedCameraLink.h"
#include "VrexDeviceControlAgent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using Quon::Bench::Clock;
using Quon::Test::SimulatedCameraLink;

namespace {

constexpr std::uint32_t kPropertyId = 0x2001;
constexpr int kWarmUp = 500;
constexpr int kTurns = 5;
// Bytes per round trip on the wire: the 28-byte SetPropValue of a 4-byte value and the 20-byte
// GetPropState out, two 36-byte PropStates back, each message in one Data packet with a 16-byte
// header.
constexpr int kRequestBytes = (16 + 28) + (16 + 20);
constexpr int kReplyBytes = 2 * (16 + 36);

// Counts the agent's state notifications; the client thread waits on it.
class StateWaiter {
public:
    void OnNotify(Quon::Vrex::DeviceControlAgent::EnumPropertyNotify kind, const std::vector<unsigned int>&)
    {
        if (kind != Quon::Vrex::DeviceControl::kPropertyNotify_StateChange)
            return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_one();
    }

    // Waits for a state notification after the `seen`-th one and returns the new count.
    std::uint64_t WaitAfter(std::uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count > seen; }))
            throw std::runtime_error("no state notification within 10 s");
        return m_count;
    }

    std::uint64_t Count()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_count = 0;
};

Quon::Simulator::SimulatedProperty BenchProperty()
{
    Quon::Simulator::SimulatedProperty property;
    property.id = kPropertyId;
    property.type = Quon::Simulator::kValueType_Int32;
    property.texts = {"Bench value", "", "Bench", "", "A 32-bit value written in a loop"};
    property.value.value = Quon::Simulator::TypedValue::Int32(0);
    return property;
}

bool StateHolds(Quon::Vrex::DeviceControlAgent& agent, std::int32_t value)
{
    Quon::Vrex::DeviceControl::PropertyState state;
    std::int32_t held = 0;
    if (!agent.GetPropertyState(kPropertyId, state))
        return false;
    state.value.value.GetValue(held);
    return held == value;
}

std::vector<double> PropertyRoundTrips(int rounds)
{
    Quon::Simulator::SimulatorConfig config;
    config.properties = {BenchProperty()};
    SimulatedCameraLink link(config);
    link.Camera().SetRecordData(false);
    if (!link.Connect())
        throw std::runtime_error("connect");
    StateWaiter waiter;
    std::vector<double> samples;
    {
        Quon::Vrex::DeviceControlAgent agent(link.Transport());
        agent.SetNotifyReceiver({&waiter, &StateWaiter::OnNotify});
        agent.Start();
        if (!agent.IsPropertyKnown(kPropertyId))
            throw std::runtime_error("the property did not come");
        samples.reserve(rounds);
        for (int i = 1; i <= kWarmUp + rounds; ++i) {
            // Alternating signs, so that every write changes the value.
            const std::int32_t value = (i % 2 == 0) ? i : -i;
            const std::uint64_t seen = waiter.Count();
            const Clock::time_point start = Clock::now();
            if (!agent.SetPropertyValue(kPropertyId, Quon::Vrex::Value(5, &value, sizeof(value))))
                throw std::runtime_error("write refused");
            // The round trip ends with the write's own change: the answer to the previous
            // write's state request, which may still be on its way, is not announced as it.
            waiter.WaitAfter(seen);
            if (!StateHolds(agent, value))
                throw std::runtime_error("the change announced after a write is not the value written");
            if (i > kWarmUp)
                samples.push_back(Quon::Bench::MicrosecondsSince(start));
        }
        agent.Stop();
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (rounds <= 0) {
        std::fprintf(stderr, "DeviceControlRoundTripBench: the number of round trips must be positive\n");
        return 2;
    }
    try {
        const int perTurn = std::max(1, rounds / kTurns);
        std::vector<double> raw;
        std::vector<double> property;
        std::vector<double> ratios;
        for (int turn = 0; turn < kTurns; ++turn) {
            std::vector<double> rawTurn;
            std::vector<double> propertyTurn;
            Quon::Bench::InTurn(
                turn, [&] { propertyTurn = PropertyRoundTrips(perTurn); },
                [&] { rawTurn = Quon::Bench::RawLoopbackPingPong(kRequestBytes, kReplyBytes, kWarmUp, perTurn); });
            ratios.push_back(Quon::Bench::PercentilesOf(propertyTurn).median /
                             Quon::Bench::PercentilesOf(rawTurn).median);
            raw.insert(raw.end(), rawTurn.begin(), rawTurn.end());
            property.insert(property.end(), propertyTurn.begin(), propertyTurn.end());
        }
        const Quon::Bench::Percentiles rawAll = Quon::Bench::PercentilesOf(raw);
        const Quon::Bench::Percentiles propertyAll = Quon::Bench::PercentilesOf(property);
        std::printf("Property set -> state notification over loopback TCP, %d turns of %d round trips (after %d)\n",
                    kTurns, perTurn, kWarmUp);
        std::printf("  raw TCP ping-pong, %d B out, %d B back   median %7.1f us  (p10 %6.1f, p90 %6.1f)\n",
                    kRequestBytes, kReplyBytes, rawAll.median, rawAll.p10, rawAll.p90);
        std::printf("  SetPropertyValue -> state notification  median %7.1f us  (p10 %6.1f, p90 %6.1f)\n",
                    propertyAll.median, propertyAll.p10, propertyAll.p90);
        Quon::Bench::PrintSpread("ratio of the medians (goal <= 5)", ratios, "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "DeviceControlRoundTripBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
