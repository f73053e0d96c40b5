#pragma once
// Win32Posix: system time, the performance counter and the tick count. (Sleeping is a wait and
// lives with the kernel objects.)
//
// The monotonic clocks count from the system's start, time spent suspended included, as on
// Windows: the performance counter ticks at 10 MHz, the tick count in milliseconds.

#include "Win32PosixTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// The current UTC time in 100-nanosecond intervals since 1601-01-01.
void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime);

// The performance counter's frequency: always 10000000 (10 MHz). Fails only for a null pointer
// (ERROR_INVALID_PARAMETER).
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The performance counter: monotonic, in units of 1 / QueryPerformanceFrequency seconds. Fails
// only for a null pointer (ERROR_INVALID_PARAMETER).
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);

// Milliseconds since the system started (monotonic).
ULONGLONG WINAPI GetTickCount64(void);

// The low 32 bits of GetTickCount64: wraps after about 49.7 days.
DWORD WINAPI GetTickCount(void);

#ifdef __cplusplus
}
#endif
