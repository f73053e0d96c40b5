// Clocks: system time, performance counter and tick count.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

LONGLONG Counter() {
    LARGE_INTEGER count;
    EXPECT_TRUE(QueryPerformanceCounter(&count));
    return count.QuadPart;
}

TEST(TimeTest, SystemTimeCountsFrom1601InHundredNanoseconds) {
    // The bounds come from the precise wall clock: the C runtime's time() may read a coarser
    // clock that lags it by up to a second.
    const auto unixNow = [] {
        return (long long)std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    FILETIME fileTime;
    const long long before = unixNow();
    GetSystemTimeAsFileTime(&fileTime);
    const long long after = unixNow();
    const ULONGLONG ticks = (ULONGLONG(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    const long long unixSeconds = (long long)((ticks - 116444736000000000ull) / 10000000ull);
    EXPECT_GE(unixSeconds, before);
    EXPECT_LE(unixSeconds, after);
}

TEST(TimeTest, CountersNeverGoBack) {
    LONGLONG lastCount = Counter();
    ULONGLONG lastTick = GetTickCount64();
    for (int i = 0; i < 10000; ++i) {
        const LONGLONG count = Counter();
        const ULONGLONG tick = GetTickCount64();
        ASSERT_GE(count, lastCount);
        ASSERT_GE(tick, lastTick);
        lastCount = count;
        lastTick = tick;
    }
}

TEST(TimeTest, CountersAdvanceWithRealTime) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);
#ifndef _WIN32
    EXPECT_EQ(10000000, frequency.QuadPart);
#endif
    const LONGLONG countBefore = Counter();
    const ULONGLONG tickBefore = GetTickCount64();
    const DWORD shortTickBefore = GetTickCount();
    // A sleep lasts at least its duration; the tick count may be as coarse as 16 ms on Windows.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const LONGLONG elapsedMicroseconds = (Counter() - countBefore) * 1000000 / frequency.QuadPart;
    EXPECT_GE(elapsedMicroseconds, 100000);
    EXPECT_GE(GetTickCount64() - tickBefore, 80u);
    EXPECT_GE(DWORD(GetTickCount() - shortTickBefore), 80u);
}

} // namespace
