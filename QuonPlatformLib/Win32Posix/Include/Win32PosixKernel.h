#pragma once
// Win32Posix: kernel handles, events, mutexes (also named, machine-wide), waits and threads.
//
// Handles name reference-counted kernel objects of this process; a handle stays valid until
// CloseHandle, and an object lives while any handle (or a wait in progress) refers to it.
// Waits block on the waiting thread's own condition variable and are woken only by the objects
// waited on.
//
// Differences from Windows that callers must know:
// - TerminateThread is cooperative. It marks the thread; the thread leaves at its next wait in
//   this layer that has a non-zero time-out (WaitForSingleObject, WaitForMultipleObjects, Sleep,
//   SleepEx), including the one it is blocked in, by unwinding its stack with a C++ exception
//   that only the thread's start-up code catches: destructors run, and mutexes it still owns
//   become abandoned. A thread that never waits again keeps running. A wait with a time-out of 0
//   (a poll) still returns normally. Its handle becomes signalled only once it has really ended.
//   Because the exit unwinds, a wait inside a noexcept function (a destructor not already
//   unwinding) ends the process through std::terminate; a wait reached while the stack is
//   already unwinding is not interrupted. Only threads started by _beginthreadex can be
//   terminated; for other threads the call fails with ERROR_NOT_SUPPORTED.
// - A named mutex (CreateMutexW with a name) is machine-wide: it is shared with every process
//   that uses the same name, through a lock file in /tmp that the system releases when a holding
//   process dies. Its in-process ownership is recursive as for any mutex. ERROR_ALREADY_EXISTS is
//   reported when the name is already open in this process. The lock file of a process that died
//   while holding the mutex makes the next acquirer's wait report WAIT_ABANDONED_0 + i. Lock file
//   descriptors are close-on-exec; a child made by fork without exec shares a held lock.
// - Named events are not supported (CreateEventW with a name fails with ERROR_NOT_SUPPORTED).
// - Alertable waits never run APCs (there are none); SleepEx never returns WAIT_IO_COMPLETION.
// - The current-process pseudo handle equals INVALID_HANDLE_VALUE, as on Windows; it is accepted
//   only as a process argument of DuplicateHandle.

#include "Win32PosixTypes.h"

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define HANDLE_FLAG_INHERIT 0x00000001u

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#endif

// The exception code by which a program announces a thread's name to a debugger.
#define MS_VC_EXCEPTION 0x406D1388u
#define EXCEPTION_NONCONTINUABLE 0x1u

#ifdef __cplusplus
extern "C" {
#endif

// Handles.
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                            LPHANDLE targetHandle, DWORD desiredAccess, BOOL inheritHandle,
                            DWORD options);
BOOL WINAPI GetHandleInformation(HANDLE object, LPDWORD flags);
HANDLE WINAPI GetCurrentProcess(void);

// Events. `name` must be null.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// Mutexes: recursive; ReleaseMutex by a thread that does not own it fails with ERROR_NOT_OWNER.
// A thread that ends while owning a mutex abandons it: the next wait that acquires it returns
// WAIT_ABANDONED_0 + i. With a name, the mutex is machine-wide (see above).
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Waits on mutexes, events and threads. Wait-any returns the lowest signalled index and changes
// only that object; wait-all acquires all objects at once or none.
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds);
void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);

// Threads (created with _beginthreadex from <process.h>). Thread ids are small numbers unique
// in the process, never 0.
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetCurrentThreadId(void);
DWORD WINAPI GetThreadId(HANDLE thread);
DWORD WINAPI ResumeThread(HANDLE thread);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode);

// Priorities take the THREAD_PRIORITY_* values; the value is kept and read back as set, and is
// applied to the Linux thread as a nice value where the system permits it (raising a priority
// usually needs privileges; failing to apply it is not an error).
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
int WINAPI GetThreadPriority(HANDLE thread);

// Thread names. The full name is kept; the Linux thread name (what debuggers and `ps` show)
// gets its first 15 bytes in UTF-8, cut at a character boundary. GetThreadDescription returns a
// copy from the C heap that the caller frees with LocalFree.
HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);

// Only the debugger thread-naming exception (MS_VC_EXCEPTION, with a record of {DWORD type
// 0x1000, LPCSTR name in UTF-8, DWORD thread id or (DWORD)-1 for the calling thread, DWORD
// flags} passed as three pointer-sized arguments) is supported: it names the thread and returns.
// There is no structured exception handling here: any other code aborts the process.
void WINAPI RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);

#ifdef __cplusplus
}
#endif
