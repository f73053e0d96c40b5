// The Microsoft C runtime functions that glibc lacks.

#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <atomic>
#include <new>
#include <string>

#include "Win32PosixCRuntime.h"
#include "Win32PosixUtf8.h"

using Quon::Platform::Win32Posix::Utf8FromWide;

namespace {

std::atomic<unsigned int> g_abortBehavior{_WRITE_ABORT_MSG | _CALL_REPORTFAULT};
std::atomic<int> g_errorMode{_OUT_TO_DEFAULT};

// 3000-12-31 23:59:59 UTC, the last second the runtime's 64-bit calendar functions accept.
constexpr __time64_t kLastCalendarSecond = 32535215999;

void SkipBlanks(const wchar_t*& text) {
    while (*text == L' ') {
        ++text;
    }
}

bool StartsWithIgnoringCase(const wchar_t* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (towlower(static_cast<wint_t>(*text)) != static_cast<wint_t>(*prefix)) {
            return false;
        }
    }
    return true;
}

// Parses ", ccs=UTF-8" (the comma already consumed); the only encoding supported.
bool ParseEncoding(const wchar_t* text) {
    SkipBlanks(text);
    if (!StartsWithIgnoringCase(text, "ccs")) {
        return false;
    }
    text += 3;
    SkipBlanks(text);
    if (*text != L'=') {
        return false;
    }
    ++text;
    SkipBlanks(text);
    if (!StartsWithIgnoringCase(text, "utf-8")) {
        return false;
    }
    text += 5;
    SkipBlanks(text);
    return *text == L'\0';
}

// Translates the runtime's file mode into fopen's ('e' is close-on-exec) and tells whether the
// stream is to be a wide UTF-8 one; false for a mode the runtime would refuse or that cannot be
// honoured here.
bool TranslateMode(const wchar_t* mode, std::string& posixMode, bool& wideUtf8) {
    SkipBlanks(mode);
    if (*mode != L'r' && *mode != L'w' && *mode != L'a') {
        return false;
    }
    posixMode.assign(1, static_cast<char>(*mode));
    bool update = false;
    bool translationGiven = false;
    bool exclusive = false;
    bool notInherited = false;
    for (++mode; *mode != L'\0' && *mode != L','; ++mode) {
        switch (*mode) {
        case L'+':
            if (update) {
                return false;
            }
            update = true;
            break;
        case L't':
        case L'b':
            if (translationGiven) {
                return false;
            }
            translationGiven = true;
            break;
        case L'x':
            exclusive = true;
            break;
        case L'N':
            notInherited = true;
            break;
        case L' ':
            break;
        default:
            return false;
        }
    }
    if (exclusive && posixMode[0] != 'w') {
        return false;
    }
    if (update) {
        posixMode += '+';
    }
    if (exclusive) {
        posixMode += 'x';
    }
    if (notInherited) {
        posixMode += 'e';
    }
    wideUtf8 = *mode == L',';
    return !wideUtf8 || ParseEncoding(mode + 1);
}

// The process's UTF-8 character-type locale, made once and kept: wide streams oriented under it
// keep referring to its conversion functions.
locale_t Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return utf8;
}

// Opens a wide-oriented stream that writes and reads its wide text as UTF-8 whatever the locale.
// Orienting it under the UTF-8 locale fixes its conversion for good; glibc's own ",ccs=UTF-8"
// leaks its conversion steps at every close, so it serves only where that locale is missing.
FILE* OpenWideUtf8(const std::string& path, const std::string& posixMode) {
    const locale_t utf8 = Utf8Locale();
    if (utf8 == locale_t(nullptr)) {
        return fopen(path.c_str(), (posixMode + ",ccs=UTF-8").c_str());
    }
    FILE* file = fopen(path.c_str(), posixMode.c_str());
    if (file != nullptr) {
        const locale_t previous = uselocale(utf8);
        fwide(file, 1);
        uselocale(previous);
    }
    return file;
}

errno_t InvalidArgument() {
    errno = EINVAL;
    return EINVAL;
}

errno_t ToCalendar(struct tm* tmDest, const __time64_t* sourceTime, bool local) {
    if (tmDest == nullptr) {
        return InvalidArgument();
    }
    if (sourceTime != nullptr && *sourceTime >= 0 && *sourceTime <= kLastCalendarSecond) {
        const time_t seconds = static_cast<time_t>(*sourceTime);
        if ((local ? localtime_r(&seconds, tmDest) : gmtime_r(&seconds, tmDest)) != nullptr) {
            return 0;
        }
    }
    *tmDest = tm{};
    tmDest->tm_sec = tmDest->tm_min = tmDest->tm_hour = -1;
    tmDest->tm_mday = tmDest->tm_mon = tmDest->tm_year = -1;
    tmDest->tm_wday = tmDest->tm_yday = tmDest->tm_isdst = -1;
    return InvalidArgument();
}

} // namespace

extern "C" FILE* _wfsopen(const wchar_t* fileName, const wchar_t* mode, int shareFlag) {
    try {
        std::string posixMode;
        bool wideUtf8 = false;
        if (fileName == nullptr || mode == nullptr || shareFlag != _SH_DENYNO ||
            !TranslateMode(mode, posixMode, wideUtf8)) {
            errno = EINVAL;
            return nullptr;
        }
        const std::string path = Utf8FromWide(fileName);
        return wideUtf8 ? OpenWideUtf8(path, posixMode) : fopen(path.c_str(), posixMode.c_str());
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode) {
    return _wfsopen(fileName, mode, _SH_DENYNO);
}

extern "C" errno_t _wcserror_s(wchar_t* buffer, size_t sizeInWords, int errorNumber) {
    if (buffer == nullptr || sizeInWords == 0) {
        return InvalidArgument();
    }
    // The runtime's texts do not depend on the locale; glibc's descriptions are English too.
    const char* text = strerrordesc_np(errorNumber);
    if (text == nullptr) {
        text = "Unknown error";
    }
    size_t length = 0;
    for (; text[length] != '\0' && length + 1 < sizeInWords; ++length) {
        buffer[length] = static_cast<unsigned char>(text[length]);
    }
    buffer[length] = L'\0';
    return 0;
}

extern "C" errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime) {
    return ToCalendar(tmDest, sourceTime, true);
}

extern "C" errno_t _gmtime64_s(struct tm* tmDest, const __time64_t* sourceTime) {
    return ToCalendar(tmDest, sourceTime, false);
}

extern "C" unsigned int _set_abort_behavior(unsigned int flags, unsigned int mask) {
    unsigned int old = g_abortBehavior.load();
    while (!g_abortBehavior.compare_exchange_weak(old, (old & ~mask) | (flags & mask))) {
    }
    return old;
}

extern "C" int _set_error_mode(int mode) {
    if (mode == _REPORT_ERRMODE) {
        return g_errorMode.load();
    }
    if (mode < _OUT_TO_DEFAULT || mode > _OUT_TO_MSGBOX) {
        errno = EINVAL;
        return -1;
    }
    return g_errorMode.exchange(mode);
}

extern "C" int _vscwprintf(const wchar_t* format, va_list arguments) {
    if (format == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // A wide memory stream counts exactly what vswprintf would write, at any length.
    wchar_t* text = nullptr;
    size_t length = 0;
    FILE* stream = open_wmemstream(&text, &length);
    if (stream == nullptr) {
        return -1;
    }
    va_list copy;
    va_copy(copy, arguments);
    const int count = vfwprintf(stream, format, copy);
    va_end(copy);
    fclose(stream);
    free(text);
    return count;
}
