#pragma once
// Win32Posix: the shell's known-folder query (SHGetFolderPathW), mapped onto the XDG base
// directories:
//   CSIDL_APPDATA        (roaming application data)  $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA  (local application data)    $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA (data of all users)         first folder of $XDG_DATA_DIRS, else
//                                                    /usr/local/share
// Relative XDG values are ignored, as the XDG rules say. The home folder is $HOME, else the
// user database's entry.

#include "windows.h"

#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

#ifndef HRESULT_FROM_WIN32
#define HRESULT_FROM_WIN32(x) \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000)))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Writes the folder (no trailing separator, at most MAX_PATH characters with the terminator) to
// `path`. With CSIDL_FLAG_CREATE a missing folder is created with its parents. Results: S_OK;
// E_INVALIDARG for another folder id or a null `path`; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when the folder does not exist and may not be created (unless CSIDL_FLAG_DONT_VERIFY);
// HRESULT_FROM_WIN32 of the failure when it cannot be created or its path is too long.
// `owner`, `token` and `flags` are not used.
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

#ifdef __cplusplus
}
#endif
