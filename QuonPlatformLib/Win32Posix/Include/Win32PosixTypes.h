/*
 * Defines the fixed-width scalar, handle, text, 64-bit union and GUID types and the numeric
 * constants that the other Win32Posix headers build their structures and return values on. Those
 * headers also share the wait-result ranges and the last-error codes defined here, and set errors
 * through the thread-local GetLastError and SetLastError pair.
 */
#pragma once
// Win32Posix: the basic types, calling-convention macros, wait results and error codes of the
// Windows API, with the sizes they have on 64-bit Windows (DWORD and LONG are 32-bit here even
// though `long` is 64-bit on Linux). `wchar_t` stays 32-bit: wide texts are `wchar_t`.

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define WINAPIV
#define __stdcall
#define __cdecl

typedef int BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef unsigned char BYTE;
typedef unsigned char UCHAR;
// BOOLEAN is one byte while BOOL is four, so the two cannot be swapped inside a structure without
// changing its layout.
typedef unsigned char BOOLEAN;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef UCHAR* PUCHAR;
typedef unsigned short WORD;
typedef unsigned short USHORT;
typedef USHORT* PUSHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int INT;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
typedef ULONG_PTR* PULONG_PTR;
typedef size_t SIZE_T;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// HRESULT is signed so that SUCCEEDED and FAILED only test the sign bit: E_INVALIDARG (0x80070057)
// is negative as an HRESULT and counts as failed, while S_OK and any positive value count as
// succeeded.
typedef LONG HRESULT;

// Window and module handles, declared as the strict Windows headers do (distinct pointer types).
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
// HMODULE is the same type as HINSTANCE, so module handles pass where instance handles are taken
// without a cast.
typedef HINSTANCE HMODULE;

#define TRUE 1
#define FALSE 0

// The cast through intptr_t widens -1 to an all-ones pointer on 64-bit, so the value matches a
// handle stored as (HANDLE)-1 anywhere.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define MAX_PATH 260

#define WAIT_OBJECT_0 0x00000000u
// Wait results are WAIT_OBJECT_0 + i or WAIT_ABANDONED_0 + i; with at most MAXIMUM_WAIT_OBJECTS
// (64) handles these give 0x00-0x3F and 0x80-0xBF, which never overlap each other or
// WAIT_IO_COMPLETION.
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define S_OK ((HRESULT)0)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// MAKEWORD(2, 2) gives 0x0202; each argument is first cut to its low byte.
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | (((WORD)((BYTE)(high))) << 8)))
#define LOBYTE(w) ((BYTE)((w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((w) >> 8) & 0xFF))
#define LOWORD(l) ((WORD)((l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((l) >> 16) & 0xFFFF))

// LowPart comes first, so on a little-endian machine it aliases the low 32 bits of QuadPart:
// QuadPart -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Unlike ULARGE_INTEGER, FILETIME is only 4-byte aligned, so its value is read as
// ((ULONGLONG)dwHighDateTime << 32) | dwLowDateTime, not through a 64-bit pointer.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID, *LPGUID;
typedef GUID CLSID;
typedef CLSID* LPCLSID;
typedef const GUID* LPCGUID;

// Error codes used by the platform library and this layer (GetLastError values).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_BAD_COMMAND 22L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOT_OWNER 288L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_NOT_FOUND 1168L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#define ERROR_TIMEOUT 1460L

#ifdef __cplusplus
extern "C" {
#endif

// The calling thread's last error (thread-local).
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD errorCode);

#ifdef __cplusplus
}
#endif
