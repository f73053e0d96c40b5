// Event hand-off latency: two threads ping-pong through two auto-reset events with
// WaitForSingleObject, and the same ping-pong through std::mutex + std::condition_variable.
// Prints the median round trip of each and their ratio (goal: at most 2), then the cost of a
// WaitForMultipleObjects over four objects (wait-any that finds the last one signalled, and a
// blocked wait-any woken through the last object), and the cost of a zero wait on one event, the
// way a flag is read (set and not set).

#include <process.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20000;
constexpr int kWarmUp = 2000;

// Takes the samples by value so nth_element can reorder its own copy; for an even count it returns
// the upper of the two middle values, e.g. 20000 samples give index 10000, the 10001st smallest.
double MedianNs(std::vector<double> samples)
{
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// Both events are auto-reset and start unsignalled, so each SetEvent releases one waiting thread
// and the event resets itself as that wait returns.
struct EventPair {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~EventPair()
    {
        CloseHandle(ping);
        CloseHandle(pong);
    }
};

// Must run exactly as many rounds as the timing loop in EventRoundTripNs, or one side blocks
// forever on its INFINITE wait and the thread handle is never signalled.
unsigned __stdcall EventEcho(void* context)
{
    auto* events = static_cast<EventPair*>(context);
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        WaitForSingleObject(events->ping, INFINITE);
        SetEvent(events->pong);
    }
    return 0;
}

double EventRoundTripNs()
{
    EventPair events;
    HANDLE echo = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &EventEcho, &events, 0, nullptr));
    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        // The clock starts before the ping, so each sample covers both hand-offs, there and back.
        const auto start = Clock::now();
        SetEvent(events.ping);
        WaitForSingleObject(events.pong, INFINITE);
        if (i >= kWarmUp)
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    // The echo thread must exit before `events` is destroyed at return, since it still uses both
    // handles until its last SetEvent.
    WaitForSingleObject(echo, INFINITE);
    CloseHandle(echo);
    return MedianNs(samples);
}

// The same protocol with the standard primitives: one flag per direction.
struct StdPair {
    std::mutex lock;
    std::condition_variable changed;
    bool ping = false;
    bool pong = false;
};

// One condition variable serves both directions; each wait's predicate tests its own flag, so a
// wake-up meant for the other side, or a spurious one, goes back to waiting.
double StdRoundTripNs()
{
    StdPair pair;
    std::thread echo([&] {
        for (int i = 0; i < kWarmUp + kRounds; ++i) {
            std::unique_lock<std::mutex> lock(pair.lock);
            pair.changed.wait(lock, [&] { return pair.ping; });
            // Clearing the flag makes the next round's wait block until the next ping.
            pair.ping = false;
            pair.pong = true;
            pair.changed.notify_all();
        }
    });
    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        const auto start = Clock::now();
        // The lock is taken after the clock starts, so its cost is part of every sample, as is the
        // unlock before the clock is read.
        std::unique_lock<std::mutex> lock(pair.lock);
        pair.ping = true;
        pair.changed.notify_all();
        pair.changed.wait(lock, [&] { return pair.pong; });
        pair.pong = false;
        lock.unlock();
        if (i >= kWarmUp)
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    echo.join();
    return MedianNs(samples);
}

// Index 0 is never set, 1 is held by HoldMutex, and 2 stays unset until the end, so only the
// auto-reset event at index 3 can end a wait-any. `pong` first reports that the mutex is held,
// then carries the echo's replies.
struct FourObjects {
    HANDLE objects[4] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateMutexW(nullptr, FALSE, nullptr),
                         CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~FourObjects()
    {
        for (HANDLE object : objects)
            CloseHandle(object);
        CloseHandle(pong);
    }
};

unsigned __stdcall HoldMutex(void* context)
{
    auto* four = static_cast<FourObjects*>(context);
    // Keeps the mutex owned by another thread, so the wait-any does not stop at index 1.
    WaitForSingleObject(four->objects[1], INFINITE);
    SetEvent(four->pong);
    WaitForSingleObject(four->objects[2], INFINITE);
    ReleaseMutex(four->objects[1]);
    return 0;
}

unsigned __stdcall MultiEcho(void* context)
{
    auto* four = static_cast<FourObjects*>(context);
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        // Returning for index 3 also resets that auto-reset event, ready for the next round's
        // SetEvent.
        WaitForMultipleObjects(4, four->objects, FALSE, INFINITE);
        SetEvent(four->pong);
    }
    return 0;
}

void MultipleObjectFigures(double& pollNs, double& roundTripNs)
{
    FourObjects four;
    HANDLE holder = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &HoldMutex, &four, 0, nullptr));
    // Until the holder owns the mutex, the wait-any below would acquire it itself at index 1 and
    // never reach index 3.
    WaitForSingleObject(four.pong, INFINITE);

    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        // Set before the clock starts, so the zero wait only finds and consumes an already
        // signalled index 3.
        SetEvent(four.objects[3]);
        const auto start = Clock::now();
        WaitForMultipleObjects(4, four.objects, FALSE, 0);
        if (i >= kWarmUp)
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    pollNs = MedianNs(samples);

    samples.clear();
    // Started only after the polling loop, so the echo thread cannot take the index-3 signals that
    // loop times.
    HANDLE echo = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &MultiEcho, &four, 0, nullptr));
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        const auto start = Clock::now();
        SetEvent(four.objects[3]);
        WaitForSingleObject(four.pong, INFINITE);
        if (i >= kWarmUp)
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    roundTripNs = MedianNs(samples);
    WaitForSingleObject(echo, INFINITE);
    // The echo thread has ended by now, so the manual-reset event at index 2, which stays
    // signalled, cannot wake any of its wait-any calls; it only releases the holder.
    SetEvent(four.objects[2]);
    // The holder releases the mutex itself, since only the owning thread can call ReleaseMutex.
    WaitForSingleObject(holder, INFINITE);
    CloseHandle(echo);
    CloseHandle(holder);
}

// Zero waits on one manual-reset event, in batches so that the clock is read rarely.
double PollOneNs(bool set)
{
    constexpr int kBatch = 1000;
    // Manual-reset, so a zero wait on the set event does not clear it and every wait in the batch
    // sees the same state.
    HANDLE event = CreateEventW(nullptr, TRUE, set ? TRUE : FALSE, nullptr);
    std::vector<double> samples;
    samples.reserve(kRounds / 10);
    // 2000 batches of 1000 zero waits; each sample is the batch time divided by 1000, in ns per
    // wait.
    for (int i = 0; i < kRounds / 10; ++i) {
        const auto start = Clock::now();
        for (int j = 0; j < kBatch; ++j)
            WaitForSingleObject(event, 0);
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBatch);
    }
    CloseHandle(event);
    return MedianNs(samples);
}

}  // namespace

int main()
{
    // The measurements run one after another, so no two compete for the processor.
    const double events = EventRoundTripNs();
    const double standard = StdRoundTripNs();
    double pollNs = 0;
    double multiRoundTrip = 0;
    MultipleObjectFigures(pollNs, multiRoundTrip);
    std::printf("Event hand-off, median round trip over %d rounds\n", kRounds);
    std::printf("  auto-reset events + WaitForSingleObject: %8.0f ns\n", events);
    std::printf("  std::mutex + std::condition_variable:    %8.0f ns\n", standard);
    std::printf("  ratio (goal <= 2):                       %8.2f\n", events / standard);
    std::printf("WaitForMultipleObjects over 4 objects (event, foreign-owned mutex, manual event, event)\n");
    std::printf("  wait-any finding index 3 signalled:      %8.0f ns\n", pollNs);
    std::printf("  round trip, blocked wait-any woken by 3: %8.0f ns\n", multiRoundTrip);
    std::printf("WaitForSingleObject with time-out 0 on one manual-reset event\n");
    std::printf("  set:                                     %8.0f ns\n", PollOneNs(true));
    std::printf("  not set:                                 %8.0f ns\n", PollOneNs(false));
    return 0;
}
