// Code-page conversions, checked against documented Windows behaviour.

#include <windows.h>

#include <gtest/gtest.h>

#include "QuonTestWine.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests MultiByteToWideChar and WideCharToMultiByte case by case, each case naming a code page,
// flags and input, then either the expected output or the expected last error. Decode and Encode
// first query the size, then convert into a buffer of exactly that size, and keep the text or the
// error in Converted. CheckDecodeCases and CheckEncodeCases run a table through them under
// SCOPED_TRACE with each case's name, skipping cases marked wineConverts when running under Wine.
// Further tests call the functions directly for length -1, short buffers and invalid arguments.
struct Converted {
    std::wstring wide;
    std::string bytes;
    DWORD error = 0; // 0: the conversion succeeded.
    // -1 is neither TRUE nor FALSE, so it shows when no pointer was passed or the call stored
    // nothing.
    BOOL usedDefault = -1;
};

// Sizes the result with a query first, as callers do, then converts into a buffer of that size.
Converted Decode(UINT codePage, DWORD flags, const std::string& bytes) {
    Converted result;
    const int needed =
        MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    // 0 is the only failure result, so the error is read before any other call can change it. An
    // empty input also ends here with an error, as RejectsInvalidArguments shows.
    if (needed == 0) {
        result.error = GetLastError();
        return result;
    }
    result.wide.assign(size_t(needed), L'\0');
    // The converting call must produce exactly the size that the query predicted.
    EXPECT_EQ(needed, MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()),
                                          &result.wide[0], needed));
    return result;
}

Converted Encode(UINT codePage, DWORD flags, const std::wstring& wide, const char* defaultChar,
                 bool askUsedDefault) {
    Converted result;
    // A pointer is passed only when the case asks for one, because UTF-8 refuses it.
    BOOL* usedDefault = askUsedDefault ? &result.usedDefault : nullptr;
    const int needed = WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr,
                                           0, defaultChar, usedDefault);
    if (needed == 0) {
        result.error = GetLastError();
        return result;
    }
    result.bytes.assign(size_t(needed), '\0');
    EXPECT_EQ(needed, WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()),
                                          &result.bytes[0], needed, defaultChar, usedDefault));
    return result;
}

// A high surrogate with no low surrogate after it, which has no valid encoding on its own.
const std::wstring kLoneSurrogate(1, wchar_t(0xD800));

struct DecodeCase {
    const char* name;
    UINT codePage;
    DWORD flags;
    std::string bytes;
    std::wstring expected;
    DWORD expectedError;
    // A flag or argument check that Windows documents and Wine does not make: it converts.
    bool wineConverts = false;
};

// Only cases flagged wineConverts are skipped, and only under Wine; everywhere else every case
// runs.
bool SkippedUnderWine(bool wineConverts) {
    return wineConverts && Quon::Test::RunningUnderWine();
}

void CheckDecodeCases(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (SkippedUnderWine(c.wineConverts)) {
            continue;
        }
        const Converted result = Decode(c.codePage, c.flags, c.bytes);
        EXPECT_EQ(c.expectedError, result.error);
        EXPECT_EQ(c.expected, result.wide);
    }
}

struct EncodeCase {
    const char* name;
    UINT codePage;
    DWORD flags;
    std::wstring wide;
    const char* defaultChar;
    bool askUsedDefault;
    std::string expected;
    BOOL expectedUsedDefault;
    DWORD expectedError;
    bool wineConverts = false; // as in DecodeCase
};

void CheckEncodeCases(const std::vector<EncodeCase>& cases) {
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (SkippedUnderWine(c.wineConverts)) {
            continue;
        }
        const Converted result =
            Encode(c.codePage, c.flags, c.wide, c.defaultChar, c.askUsedDefault);
        EXPECT_EQ(c.expectedError, result.error);
        EXPECT_EQ(c.expected, result.bytes);
        // usedDefault is compared only when its pointer was passed and the call succeeded;
        // otherwise it is still -1.
        if (c.askUsedDefault && c.expectedError == 0) {
            EXPECT_EQ(c.expectedUsedDefault, result.usedDefault);
        }
    }
}

TEST(TextConversionTest, DecodesEachCodePage) {
    // With MB_ERR_INVALID_CHARS, a byte that would otherwise become U+FFFD makes the whole call
    // fail with ERROR_NO_UNICODE_TRANSLATION and no output.
    CheckDecodeCases({
        {"UTF-8, one to four bytes", CP_UTF8, 0, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         L"A\u00E9\u20AC\U0001F600", 0},
        {"UTF-8, stray continuation byte", CP_UTF8, 0, "a\x80z", L"a\uFFFDz", 0},
        {"UTF-8, byte that never occurs", CP_UTF8, 0, "\xFF", L"\uFFFD", 0},
        {"UTF-8, strict and well-formed", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", L"\u00E9", 0},
        {"UTF-8, strict and ill-formed", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFFz", L"",
         ERROR_NO_UNICODE_TRANSLATION},
        {"UTF-8 takes no MB_PRECOMPOSED", CP_UTF8, MB_PRECOMPOSED, "a", L"", ERROR_INVALID_FLAGS,
         true},
        {"1252, the range 0x80-0x9F", 1252, 0, "\x80\x8A\x9F\xE9" "A",
         L"\u20AC\u0160\u0178\u00E9" L"A", 0},
        {"1252, unassigned bytes", 1252, 0, "\x81\x8D", L"\u0081\u008D", 0},
        {"1252 with MB_PRECOMPOSED", 1252, MB_PRECOMPOSED, "\xE9", L"\u00E9", 0},
        {"28591", 28591, 0, "\x80\xA4\xFF", L"\u0080\u00A4\u00FF", 0},
        {"20127", 20127, 0, "Az~", L"Az~", 0},
        {"unknown code page", 12345, 0, "a", L"", ERROR_INVALID_PARAMETER},
    });
}

TEST(TextConversionTest, EncodesEachCodePage) {
    // In 1252, 28591 and 20127 a character the page lacks becomes the default character, '?'
    // unless the caller gives one, and sets usedDefault TRUE. For UTF-8, a default character, a
    // used-default pointer or WC_NO_BEST_FIT_CHARS is an error.
    CheckEncodeCases({
        {"UTF-8, one to four bytes", CP_UTF8, 0, L"A\u00E9\u20AC\U0001F600", nullptr, false,
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", FALSE, 0},
        {"UTF-8, lone surrogate", CP_UTF8, 0, L"a" + kLoneSurrogate + L"z", nullptr, false,
         "a\xEF\xBF\xBDz", FALSE, 0},
        {"UTF-8, strict and lone surrogate", CP_UTF8, WC_ERR_INVALID_CHARS, kLoneSurrogate,
         nullptr, false, "", FALSE, ERROR_NO_UNICODE_TRANSLATION},
        {"UTF-8 takes no used-default pointer", CP_UTF8, 0, L"a", nullptr, true, "", FALSE,
         ERROR_INVALID_PARAMETER, true},
        {"UTF-8 takes no default character", CP_UTF8, 0, L"a", "#", false, "", FALSE,
         ERROR_INVALID_PARAMETER, true},
        {"UTF-8 takes no WC_NO_BEST_FIT_CHARS", CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", nullptr,
         false, "", FALSE, ERROR_INVALID_FLAGS, true},
        {"1252, all representable", 1252, 0, L"\u20AC\u00E9\u0178", nullptr, true, "\x80\xE9\x9F",
         FALSE, 0},
        {"1252, default character", 1252, WC_NO_BEST_FIT_CHARS, L"a\u4E2Dz", nullptr, true, "a?z",
         TRUE, 0},
        {"1252, caller's default character", 1252, WC_NO_BEST_FIT_CHARS, L"\u4E2D", "#", true, "#",
         TRUE, 0},
        {"28591", 28591, WC_NO_BEST_FIT_CHARS, L"\u00FF\u0100", nullptr, true, "\xFF?", TRUE, 0},
        {"20127", 20127, WC_NO_BEST_FIT_CHARS, L"caf\u00E9", nullptr, true, "caf?", TRUE, 0},
        {"20127 takes no WC_ERR_INVALID_CHARS", 20127, WC_ERR_INVALID_CHARS, L"a", nullptr, false,
         "", FALSE, ERROR_INVALID_FLAGS, true},
        {"unknown code page", 12345, 0, L"a", nullptr, false, "", FALSE, ERROR_INVALID_PARAMETER},
    });
}

#ifndef _WIN32
// Choices of this system where Windows depends on its configuration or leaves the detail open.
TEST(TextConversionTest, ThisSystemsChoices) {
    // The 20127 case keeps the low seven bits: 0xE9 & 0x7F is 0x69, 'i'.
    CheckDecodeCases({
        {"the ANSI code page is UTF-8", CP_ACP, MB_PRECOMPOSED, "\xC3\xA9", L"\u00E9", 0},
        {"truncated sequence: one replacement", CP_UTF8, 0, "\xE2\x82", L"\uFFFD", 0},
        {"encoded surrogate: one replacement per byte", CP_UTF8, 0, "\xED\xA0\x80",
         L"\uFFFD\uFFFD\uFFFD", 0},
        {"overlong form", CP_UTF8, 0, "\xC0\xAF", L"\uFFFD\uFFFD", 0},
        {"20127 drops the high bit", 20127, 0, "\xE9", L"i", 0},
    });
    // CP_ACP converts as UTF-8 here, yet it accepts a default character and a used-default
    // pointer. For a lone surrogate it writes the same bytes as CP_UTF8 does, not the given '?',
    // and still reports usedDefault TRUE.
    CheckEncodeCases({
        {"the ANSI code page is UTF-8", CP_ACP, 0, L"\u00E9", nullptr, true, "\xC3\xA9", FALSE, 0},
        {"the ANSI code page reports a replacement", CP_ACP, 0, kLoneSurrogate, "?", true,
         "\xEF\xBF\xBD", TRUE, 0},
        {"beyond U+10FFFF", CP_UTF8, 0, std::wstring(1, wchar_t(0x110000)), nullptr, false,
         "\xEF\xBF\xBD", FALSE, 0},
    });
}
#endif

TEST(TextConversionTest, LengthMinusOneConvertsAndCountsTheTerminator) {
    wchar_t wide[8];
    // With length -1 the input runs to its terminator and the count includes it. h and é plus the
    // terminator make 3 wide characters, and encoding them back gives 1 + 2 + 1 = 4 bytes.
    ASSERT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0));
    ASSERT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, wide, 8));
    // The strings built from the buffers stop at the terminator that the conversion wrote.
    EXPECT_EQ(std::wstring(L"h\u00E9"), std::wstring(wide));

    char bytes[8];
    ASSERT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, L"h\u00E9", -1, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, L"h\u00E9", -1, bytes, 8, nullptr, nullptr));
    EXPECT_EQ(std::string("h\xC3\xA9"), std::string(bytes));
}

TEST(TextConversionTest, ShortBufferFailsWithInsufficientBuffer) {
    wchar_t wide[2];
    SetLastError(0);
    // Three characters cannot fit in two. Below, é needs two UTF-8 bytes where one is offered, and
    // abc needs three bytes in 1252 where two are offered.
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());

    char bytes[2];
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", 1, bytes, 1, nullptr, nullptr));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(1252, 0, L"abc", 3, bytes, 2, nullptr, nullptr));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(TextConversionTest, RejectsInvalidArguments) {
    wchar_t wide[4];
    char bytes[4];
    // Each call has exactly one bad argument: zero length, null input, or null output with a
    // nonzero capacity. A zero-length input is rejected, unlike a zero-capacity size query.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"empty input", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4); }},
        {"null input", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4); }},
        {"null output with a capacity",
         [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4); }},
        {"wide: empty input",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 0, bytes, 4, nullptr, nullptr); }},
        {"wide: null input",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, bytes, 4, nullptr, nullptr); }},
        {"wide: null output with a capacity",
         [&] { return WideCharToMultiByte(1252, 0, L"a", 1, nullptr, 4, nullptr, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The error is reset first so that the ERROR_INVALID_PARAMETER checked below must come
        // from this call.
        SetLastError(0);
        EXPECT_EQ(0, call());
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    }
}

} // namespace
