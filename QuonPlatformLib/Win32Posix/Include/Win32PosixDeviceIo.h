#pragma once
// Win32Posix: opening devices and overlapped I/O.
//
// CreateFileW opens the device interfaces of the virtual USB bus (paths "\\?\usb#..."); other
// paths are not files of this layer and fail with ERROR_FILE_NOT_FOUND. The handle is a kernel
// handle: CloseHandle closes it and cancels its pending requests (ERROR_OPERATION_ABORTED).
//
// An overlapped request keeps its state in the OVERLAPPED record: Internal holds STATUS_PENDING
// (0x103) until the request completes, then 0 or the failure; InternalHigh holds the bytes
// transferred. Completion sets the record's event (hEvent), which overlapped calls require.

#include "Win32PosixTypes.h"

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Errors of device I/O beyond the basic set.
#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_USER_BUFFER 1784L

#define STATUS_PENDING ((DWORD)0x00000103L)

// True once the request of the record has completed.
#define HasOverlappedIoCompleted(lpOverlapped) \
    (__atomic_load_n(&(lpOverlapped)->Internal, __ATOMIC_ACQUIRE) != (ULONG_PTR)STATUS_PENDING)

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001u
#endif
#ifndef FILE_SHARE_WRITE
#define FILE_SHARE_WRITE 0x00000002u
#endif
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3u
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#ifndef FILE_FLAG_OVERLAPPED
#define FILE_FLAG_OVERLAPPED 0x40000000u
#endif

#ifdef __cplusplus
extern "C" {
#endif

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          struct _SECURITY_ATTRIBUTES* lpSecurityAttributes,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                          HANDLE hTemplateFile);

// The result of an overlapped request: FALSE with ERROR_IO_INCOMPLETE while it is pending and
// bWait is FALSE; with bWait, waits on the record's event first.
BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

#ifdef __cplusplus
}
#endif
