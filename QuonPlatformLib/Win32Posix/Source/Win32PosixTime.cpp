// System time, the performance counter and the tick count over clock_gettime.

#include <time.h>

#include "Win32PosixTime.h"

namespace {

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;
// The counter runs in 100-ns units, so one second is 10,000,000 counts.
constexpr int64_t kPerformanceFrequency = 10000000;

// The clock from the system's start, time spent suspended included, like Windows' counters.
timespec BootClock() {
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now;
}

} // namespace

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Example: 1 s and 250 ns after the Unix epoch gives kFileTimeOfUnixEpoch + 10000002; the
    // remainder below 100 ns is dropped.
    const uint64_t ticks = kFileTimeOfUnixEpoch + uint64_t(now.tv_sec) * 10000000ull +
                           uint64_t(now.tv_nsec) / 100u;
    // FILETIME holds the 64-bit count split into low and high 32-bit halves.
    systemTime->dwLowDateTime = static_cast<DWORD>(ticks);
    systemTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kPerformanceFrequency;
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const timespec now = BootClock();
    // Example: 3 s and 999 ns of boot clock give 30000009 counts.
    count->QuadPart = int64_t(now.tv_sec) * kPerformanceFrequency + now.tv_nsec / 100;
    return TRUE;
}

extern "C" ULONGLONG WINAPI GetTickCount64(void) {
    const timespec now = BootClock();
    return ULONGLONG(now.tv_sec) * 1000u + ULONGLONG(now.tv_nsec) / 1000000u;
}

// Truncates the 64-bit count, so the value wraps to 0 every 2^32 ms, about 49.7 days.
extern "C" DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }
