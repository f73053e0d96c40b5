#pragma once
// Win32Posix: the Microsoft C runtime functions that the libraries call and glibc lacks, with the
// runtime's names and semantics: opening files by wide name with a Unicode encoding, wide error
// texts, 64-bit calendar conversions, the abort and error-report settings, and the counting form
// of wide formatted output.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <wchar.h>

typedef int errno_t;
typedef int64_t __time64_t;

// Sharing modes of _wfsopen.
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// _set_abort_behavior flags.
#define _WRITE_ABORT_MSG 0x1
#define _CALL_REPORTFAULT 0x2

// _set_error_mode modes.
#define _OUT_TO_DEFAULT 0
#define _OUT_TO_STDERR 1
#define _OUT_TO_MSGBOX 2
#define _REPORT_ERRMODE 3

#ifdef __cplusplus
extern "C" {
#endif

// Opens a file by wide name (UTF-8 on the file system). The mode is the runtime's: "r", "w" or
// "a", optionally '+', 't' or 'b', 'x' (must not exist) and 'N' (not inherited by child
// processes), then optionally ", ccs=UTF-8", which makes the stream wide-oriented and encodes its
// wide text as UTF-8 whatever the locale. Text mode does not translate line ends here.
// Only _SH_DENYNO can be honoured (POSIX has no sharing denial): any other sharing mode, another
// ccs encoding or a malformed mode fails with errno EINVAL. Other failures set errno as fopen.
FILE* _wfsopen(const wchar_t* fileName, const wchar_t* mode, int shareFlag);

// _wfsopen with _SH_DENYNO.
FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode);

// The runtime's English text for an error number ("Unknown error" for an unknown one),
// truncated to fit `sizeInWords` characters with the terminator. EINVAL for a null buffer or a
// size of 0.
errno_t _wcserror_s(wchar_t* buffer, size_t sizeInWords, int errorNumber);

// Calendar time of `*sourceTime` (seconds since 1970-01-01 UTC) in local time or UTC. A time
// before 1970 or after the year 3000, or a null pointer, gives EINVAL (and every field of
// `*tmDest`, if given, -1).
errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime);
errno_t _gmtime64_s(struct tm* tmDest, const __time64_t* sourceTime);

// Sets the bits of `mask` in the abort flags to those of `flags`; returns the old flags (both set
// at start). abort() on this system writes no message and makes no fault report whatever the
// flags say; they are kept so that callers can read them back.
unsigned int _set_abort_behavior(unsigned int flags, unsigned int mask);

// Sets where the runtime reports errors (_OUT_TO_*) and returns the previous mode;
// _REPORT_ERRMODE returns the mode only. Another value returns -1 with errno EINVAL. The mode is
// kept for callers that read it back; nothing on this system reports through a message box.
int _set_error_mode(int mode);

// The number of wide characters that formatting `format` with `arguments` produces (without the
// terminator), or -1 when it cannot be formatted. Formats under the calling thread's locale, as
// vswprintf does. Unlike glibc's own v-functions it does not use up `arguments`: the caller may
// pass the same list on to vswprintf, as on Windows.
int _vscwprintf(const wchar_t* format, va_list arguments);

#ifdef __cplusplus
}
#endif
