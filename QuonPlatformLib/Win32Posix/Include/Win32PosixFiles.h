#pragma once
// Win32Posix: files, paths, folders, loadable modules and the system version.
//
// Paths are POSIX paths held as wide text (UTF-8 on the file system): '/' separates folders and
// a backslash is an ordinary character. Path results follow the Windows size convention: the
// length without the terminator when the text fits the buffer, otherwise the buffer size needed
// including the terminator (and the buffer is left alone).
//
// Modules are shared objects loaded with dlopen. A module handle is, as on Windows, the address
// at which the module is mapped, so any address inside a module leads back to its handle. There
// is no ".dll" appended to bare names and no ordinal lookup; the search for a bare name is the
// dynamic loader's.

#include "Win32PosixKernel.h"
#include "Win32PosixTypes.h"

// Further error codes set by these functions.
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_INVALID_DATA 13L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_DISK_FULL 112L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

typedef INT_PTR(WINAPI* FARPROC)(void);

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

#ifdef __cplusplus
extern "C" {
#endif

// Makes `fileName` absolute against the current directory and removes "." and ".." components
// and repeated separators, without touching the file system; a trailing separator is kept.
// `*filePart` (if given) points to the last component in `buffer`, or is null when the path
// ends with a separator.
DWORD WINAPI GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer,
                              LPWSTR* filePart);

// The long form of an existing path: POSIX has no short names, so the path itself once it is
// known to exist (ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND otherwise). `longPath` may be
// `shortPath`.
DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);

// The folder for temporary files, with a trailing separator: $TMPDIR, else /tmp. Like Windows,
// it does not check that the folder exists.
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer);

DWORD WINAPI GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);

// Creates one folder (its parent must exist). Fails with ERROR_ALREADY_EXISTS when the name
// exists, ERROR_PATH_NOT_FOUND when the parent does not, ERROR_ACCESS_DENIED ...
BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);

// The full path of a module's file; a null module is the executable (/proc/self/exe). A buffer
// too small receives the truncated, terminated path: the result is then `size` and the last
// error ERROR_INSUFFICIENT_BUFFER. An unknown module fails with ERROR_MOD_NOT_FOUND.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// The handle of a loaded module, by name (null: the executable) or, with
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, by an address inside it. The module's reference count
// goes up unless GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given; with
// GET_MODULE_HANDLE_EX_FLAG_PIN it stays loaded for good. Not found: ERROR_MOD_NOT_FOUND.
BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// Loads a shared object (resolving all its symbols at once). `flags` may be 0 or
// LOAD_WITH_ALTERED_SEARCH_PATH (accepted; dependencies are found by the dynamic loader's own
// rules); `file` must be null. Failure: ERROR_MOD_NOT_FOUND when the file or one of its
// dependencies cannot be found or loaded, ERROR_BAD_EXE_FORMAT when the file is no shared object.
HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);

// A symbol defined by the module itself (not one it only imports); ERROR_PROC_NOT_FOUND if it
// has none of that name, ERROR_MOD_NOT_FOUND for an unknown module.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

// Drops one reference taken by LoadLibrary(Ex)W or GetModuleHandleExW; the module is unloaded
// when none is left. The executable itself is never unloaded.
BOOL WINAPI FreeLibrary(HMODULE module);

// A synthetic version record of a current Windows workstation: 10.0, build 19045, platform
// VER_PLATFORM_WIN32_NT, no service pack. `dwOSVersionInfoSize` must be the size of
// OSVERSIONINFOW or OSVERSIONINFOEXW (ERROR_INSUFFICIENT_BUFFER otherwise).
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW versionInformation);

#ifdef __cplusplus
}
#endif
