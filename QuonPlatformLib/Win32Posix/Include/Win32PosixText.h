#pragma once
// Win32Posix: text conversion between code pages and system error texts.
//
// Wide text is `wchar_t`, which is 32-bit on Linux: wide strings here are UTF-32, so a character
// outside the Basic Multilingual Plane takes one wide unit (two on Windows).
//
// Code pages: CP_UTF8 (65001), CP_ACP (the ANSI code page, which is UTF-8 on this system), 1252
// (Western European), 28591 (ISO-8859-1) and 20127 (US-ASCII). Any other code page fails with
// ERROR_INVALID_PARAMETER. The single-byte pages map what they cannot represent to the default
// character without any "best fit" approximation (as with WC_NO_BEST_FIT_CHARS on Windows).
//
// System error texts come from a message table of our own (English only) holding the Windows,
// Winsock and COM codes that the libraries use or report.

#include <stdarg.h>

#include "Win32PosixTypes.h"

// Further error codes set by these functions.
#define ERROR_ARITHMETIC_OVERFLOW 534L

#define CP_ACP 0
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(langId) ((WORD)(langId) & 0x3FF)
#define SUBLANGID(langId) ((WORD)(langId) >> 10)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)

#ifdef __cplusplus
extern "C" {
#endif

// Converts 8-bit text in `codePage` to wide text. `byteCount` -1 means null-terminated (the
// terminator is converted and counted); `wideCapacity` 0 asks for the size needed. Returns the
// number of wide units written (or needed), 0 on failure with the last error set:
// ERROR_INVALID_PARAMETER (bad arguments or code page), ERROR_INVALID_FLAGS (CP_UTF8 takes only
// MB_ERR_INVALID_CHARS; CP_ACP and the single-byte pages also MB_PRECOMPOSED),
// ERROR_INSUFFICIENT_BUFFER, ERROR_ARITHMETIC_OVERFLOW (the result exceeds INT_MAX),
// ERROR_NO_UNICODE_TRANSLATION (an ill-formed UTF-8 sequence with MB_ERR_INVALID_CHARS; without
// it each maximal ill-formed subsequence becomes U+FFFD).
// In 20127 a byte above 0x7F loses its high bit, as on Windows; 1252's five unassigned bytes map
// to the C1 control characters of the same value.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteText, int byteCount,
                               LPWSTR wideText, int wideCapacity);

// Converts wide text to 8-bit text in `codePage`; lengths as above. For CP_UTF8 the flags may be
// 0 or WC_ERR_INVALID_CHARS and both default-character pointers must be null
// (ERROR_INVALID_PARAMETER otherwise); a wide unit that is no Unicode scalar value (a surrogate,
// or above U+10FFFF) becomes U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under
// WC_ERR_INVALID_CHARS. CP_ACP converts as UTF-8 but, like a Windows ANSI code page, accepts the
// default-character pointers (`*usedDefaultChar` tells whether a U+FFFD was substituted). The
// single-byte pages accept WC_NO_BEST_FIT_CHARS and put `*defaultChar` (or '?') in place of
// every character they cannot represent, setting `*usedDefaultChar`.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideCount,
                               LPSTR multiByteText, int byteCapacity, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar);

// Gives the system's text for an error code. Supported: FORMAT_MESSAGE_FROM_SYSTEM (with
// FORMAT_MESSAGE_FROM_HMODULE only for a null module), FORMAT_MESSAGE_IGNORE_INSERTS,
// FORMAT_MESSAGE_ALLOCATE_BUFFER (then `buffer` is really an LPWSTR* receiving a LocalAlloc
// block that the caller frees with LocalFree; `size` is the minimum to allocate) and the width
// mask: 0 keeps the message's line break ("...\r\n"), FORMAT_MESSAGE_MAX_WIDTH_MASK turns it
// into a blank, other widths wrap the text at blanks. The table's texts hold no inserts, so
// `arguments` is never read. Codes are Win32 errors, Winsock errors and the COM codes of the
// table; an HRESULT of facility Win32 (0x8007xxxx) reads as its Win32 code.
// Languages: 0, LANG_USER_DEFAULT, LANG_SYSTEM_DEFAULT and US English (1033); any other fails
// with ERROR_RESOURCE_LANG_NOT_FOUND. An unknown code fails with ERROR_MR_MID_NOT_FOUND; a too
// small buffer with ERROR_INSUFFICIENT_BUFFER; FORMAT_MESSAGE_FROM_STRING, a module source or a
// missing FORMAT_MESSAGE_FROM_SYSTEM with ERROR_INVALID_PARAMETER.
// Returns the number of characters stored, without the terminator.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                            LPWSTR buffer, DWORD size, va_list* arguments);

#ifdef __cplusplus
}
#endif
