#pragma once
// Win32Posix: the thread functions of the C runtime's <process.h>.
//
// _beginthreadex starts a thread (suspended with CREATE_SUSPENDED, resumed by ResumeThread) and
// returns its handle, which becomes signalled when the thread has ended; close it with
// CloseHandle. On failure it returns 0 and sets errno (EINVAL for a null start address, EAGAIN
// when no thread can be made). _endthreadex ends the calling thread with the given exit code by
// unwinding its stack (destructors run).

#include "Win32PosixTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

uintptr_t __cdecl _beginthreadex(void* security, unsigned stackSize,
                                 unsigned(__stdcall* startAddress)(void*), void* argument,
                                 unsigned initFlag, unsigned* threadId);
void __cdecl _endthreadex(unsigned exitCode);

#ifdef __cplusplus
}
#endif
