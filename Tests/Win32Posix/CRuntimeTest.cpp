// The Microsoft C runtime functions that the libraries call.

#include <windows.h>

#include <errno.h>
#include <share.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"

namespace {

// Reads the whole file in 256-byte chunks until fread returns 0. If the file cannot be opened, the
// failure is recorded and an empty string comes back, so the caller's comparison fails as well.
std::string ReadBytes(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    EXPECT_NE(nullptr, file);
    std::string bytes;
    if (file != nullptr) {
        char buffer[256];
        size_t count;
        while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) {
            bytes.append(buffer, count);
        }
        fclose(file);
    }
    return bytes;
}

TEST(CRuntimeTest, WideStreamWithUtf8EncodingWritesUtf8) {
    ScratchFolder folder;
    // The non-ASCII letter in the file name also checks that the wide path reaches the file system
    // intact.
    const std::wstring path = folder.Path(L"log-\u00E9.txt");
    // Each text is written through a separate open in append mode, so the second must land after
    // the first and the file holds both in order.
    for (const wchar_t* text : {L"h\u00E9", L"\u20AC!"}) {
        // The log file's mode: appended text, UTF-8, shared with other writers and readers.
        FILE* file = _wfsopen(path.c_str(), L"at, ccs=UTF-8", _SH_DENYNO);
        ASSERT_NE(nullptr, file);
        EXPECT_GE(fputws(text, file), 0);
        EXPECT_EQ(0, fclose(file));
    }
    std::string bytes = ReadBytes(path);
#ifdef _WIN32
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3); // Windows' runtime may put a byte-order mark first.
    }
#endif
    // The expected bytes are both texts, in order, as UTF-8, with no byte-order mark between them
    // from the second open.
    EXPECT_EQ("h\xC3\xA9\xE2\x82\xAC!", bytes);
}

TEST(CRuntimeTest, OpeningAMissingFileSetsErrno) {
    ScratchFolder folder;
    // Cleared first, so the ENOENT checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(nullptr, _wfsopen(folder.Path(L"missing.txt").c_str(), L"rt", _SH_DENYNO));
    EXPECT_EQ(ENOENT, errno);
}

#ifndef _WIN32
// Windows' runtime sends these to its invalid-parameter handler; here they fail with EINVAL.
TEST(CRuntimeTest, ModesThatCannotBeHonouredFail) {
    ScratchFolder folder;
    const std::wstring path = folder.Path(L"file.txt");
    const struct {
        const wchar_t* mode;
        int shareFlag;
    } refused[] = {
        {L"wt", _SH_DENYWR},           {L"q", _SH_DENYNO},
        {L"wtb", _SH_DENYNO},          {L"w, ccs=UTF-16LE", _SH_DENYNO},
        {L"a, ccs=", _SH_DENYNO},      {L"ax", _SH_DENYNO},
    };
    // Each entry holds a mode string or share flag that the call must refuse. The trace prints the
    // flag and the mode, with each wide character cut to a char, which is enough for these ASCII
    // modes.
    for (const auto& call : refused) {
        SCOPED_TRACE(testing::Message() << call.shareFlag << " "
                                        << std::string(call.mode, call.mode + wcslen(call.mode)));
        errno = 0;
        EXPECT_EQ(nullptr, _wfsopen(path.c_str(), call.mode, call.shareFlag));
        EXPECT_EQ(EINVAL, errno);
    }
}
#endif

TEST(CRuntimeTest, ErrorTextOfAnErrorNumber) {
    wchar_t text[256];
    // 256 characters is ample room, so this must succeed with the full message.
    ASSERT_EQ(0, _wcserror_s(text, 256, ENOENT));
    EXPECT_EQ(std::wstring(L"No such file or directory"), text);
#ifndef _WIN32
    // A 5-character buffer gets the first 4 characters and the terminating null instead of an
    // error.
    ASSERT_EQ(0, _wcserror_s(text, 5, ENOENT));
    EXPECT_EQ(std::wstring(L"No s"), text);
    // A null buffer is reported as EINVAL rather than written through.
    EXPECT_EQ(EINVAL, _wcserror_s(nullptr, 5, ENOENT));
#endif
}

TEST(CRuntimeTest, CalendarTimeInUtc) {
    // The expected struct tm values, zero-based as tm keeps them: year counts from 1900, month
    // runs 0-11, weekday 0 is Sunday, and day of year runs 0-365.
    struct Case {
        __time64_t seconds;
        int year, month, day, hour, minute, second, weekday, dayOfYear;
    };
    // In the second case, tm_year 100 is 2000 and tm_mon 1 is February. Its tm_yday of 59 is the
    // 31 days of January plus the 28 days before the 29th. In the third case, 3000 is not a leap
    // year, so its last day is yday 364.
    const Case cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},                  // 1970-01-01, a Thursday
        {951827696, 100, 1, 29, 12, 34, 56, 2, 59},    // 2000-02-29 12:34:56, a Tuesday
        {32535215999, 1100, 11, 31, 23, 59, 59, 3, 364} // the last second of the year 3000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        struct tm calendar;
        ASSERT_EQ(0, _gmtime64_s(&calendar, &c.seconds));
        EXPECT_EQ(c.year, calendar.tm_year);
        EXPECT_EQ(c.month, calendar.tm_mon);
        EXPECT_EQ(c.day, calendar.tm_mday);
        EXPECT_EQ(c.hour, calendar.tm_hour);
        EXPECT_EQ(c.minute, calendar.tm_min);
        EXPECT_EQ(c.second, calendar.tm_sec);
        EXPECT_EQ(c.weekday, calendar.tm_wday);
        EXPECT_EQ(c.dayOfYear, calendar.tm_yday);
        // UTC never reports daylight saving.
        EXPECT_EQ(0, calendar.tm_isdst);
    }
}

#ifndef _WIN32
TEST(CRuntimeTest, CalendarTimeInTheLocalZone) {
    const char* previous = getenv("TZ");
    // Copied now because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TZ", "XYZ-3", 1); // Three hours east of UTC, no daylight saving.
    // tzset makes the runtime read TZ again; without it the old zone could stay in effect.
    tzset();
    const __time64_t seconds = 0;
    struct tm calendar;
    EXPECT_EQ(0, _localtime64_s(&calendar, &seconds));
    // Epoch 0 is midnight UTC, so three hours east reads 03:00 on the same day of 1970.
    EXPECT_EQ(3, calendar.tm_hour);
    EXPECT_EQ(70, calendar.tm_year);
    // Restores the variable exactly, leaving it unset if it was unset. tzset runs again so later
    // tests see the old zone.
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Windows' runtime reports these through its invalid-parameter handler first.
TEST(CRuntimeTest, CalendarTimeOutsideTheRangeFails) {
    // -1 is one second before the epoch. 32535216000 is one second after the last second accepted
    // in CalendarTimeInUtc, the first second of 3001.
    for (const __time64_t seconds : {__time64_t(-1), __time64_t(32535216000)}) {
        SCOPED_TRACE(seconds);
        struct tm calendar;
        EXPECT_EQ(EINVAL, _localtime64_s(&calendar, &seconds));
        // On failure the result's fields are set to -1 rather than left as they were, so stale
        // values cannot pass for a result.
        EXPECT_EQ(-1, calendar.tm_year);
        EXPECT_EQ(-1, calendar.tm_mday);
        EXPECT_EQ(EINVAL, _gmtime64_s(&calendar, &seconds));
        EXPECT_EQ(-1, calendar.tm_hour);
    }
    struct tm calendar;
    // A null time pointer is refused the same way.
    EXPECT_EQ(EINVAL, _gmtime64_s(&calendar, nullptr));
}
#endif

// msvcrt.dll, the C runtime a default mingw-w64 build links, predates _set_abort_behavior; the
// later runtimes (and the universal one) have it.
#if !defined(__MINGW32__) || defined(_UCRT)
TEST(CRuntimeTest, AbortBehaviourChangesOnlyTheMaskedFlags) {
    // A zero mask changes nothing, so this call only reads the current flags.
    const unsigned int original = _set_abort_behavior(0, 0);
    // Each call returns the flags as they were before it. Clearing _WRITE_ABORT_MSG returns the
    // original. Setting _CALL_REPORTFAULT then returns the original without _WRITE_ABORT_MSG. A
    // final read shows both changes together, with no other bit moved.
    EXPECT_EQ(original, _set_abort_behavior(0, _WRITE_ABORT_MSG));
    EXPECT_EQ(original & ~_WRITE_ABORT_MSG, _set_abort_behavior(_CALL_REPORTFAULT, _CALL_REPORTFAULT));
    EXPECT_EQ((original & ~_WRITE_ABORT_MSG) | _CALL_REPORTFAULT, _set_abort_behavior(0, 0));
    // Puts both touched bits back to their original values.
    _set_abort_behavior(original, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
}
#endif

TEST(CRuntimeTest, ErrorModeIsKeptAndReported) {
    // _REPORT_ERRMODE only queries and leaves the mode as it was.
    const int original = _set_error_mode(_REPORT_ERRMODE);
    EXPECT_EQ(original, _set_error_mode(_OUT_TO_MSGBOX));
    EXPECT_EQ(_OUT_TO_MSGBOX, _set_error_mode(_REPORT_ERRMODE));
    // Restoring returns the mode just set, which confirms that the query in between changed
    // nothing.
    EXPECT_EQ(_OUT_TO_MSGBOX, _set_error_mode(original));
#ifndef _WIN32
    errno = 0;
    // A value outside the accepted modes returns -1 and sets errno.
    EXPECT_EQ(-1, _set_error_mode(7));
    EXPECT_EQ(EINVAL, errno);
#endif
}

// Measures, then formats with the same argument list, as the base library's formatter does.
std::wstring MeasureThenFormat(int& measured, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The count of characters the output needs, without the terminating null. A negative result
    // means a format error, which the next line turns into a buffer of one.
    measured = _vscwprintf(format, arguments);
    // One more than measured, for the terminating null that vswprintf writes; for "ab-42-x" that
    // is 7 + 1 = 8.
    std::wstring text(size_t(measured > 0 ? measured : 0) + 1, L'\0');
    // The same list is used again after measuring, so the result is right only if _vscwprintf left
    // the arguments unconsumed.
    const int written = vswprintf(&text[0], text.size(), format, arguments);
    va_end(arguments);
    // Drops the null; a negative result gives an empty string.
    text.resize(size_t(written > 0 ? written : 0));
    return text;
}

TEST(CRuntimeTest, CountingFormatMeasuresWithoutUsingUpTheArguments) {
    int measured = 0;
    EXPECT_EQ(L"ab-42-x", MeasureThenFormat(measured, L"%ls-%d-%lc", L"ab", 42, wint_t(L'x')));
    EXPECT_EQ(7, measured);

    const std::wstring longText(5000, L'z');
    // A 5000-character argument plus the two brackets must measure 5002 and format in full.
    EXPECT_EQ(L"<" + longText + L">", MeasureThenFormat(measured, L"<%ls>", longText.c_str()));
    EXPECT_EQ(5002, measured);
}

} // namespace
