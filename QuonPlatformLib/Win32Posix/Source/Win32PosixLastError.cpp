/*
 * Keeps the last error per thread, so a failure in one thread never changes another thread's
 * GetLastError.
 */
#include "Win32PosixTypes.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

extern "C" DWORD WINAPI GetLastError(void) { return t_lastError; }

extern "C" void WINAPI SetLastError(DWORD errorCode) { t_lastError = errorCode; }
