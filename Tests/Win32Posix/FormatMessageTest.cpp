// System error texts through FormatMessageW, as the platform library asks for them.

#include <windows.h>

#include <gtest/gtest.h>

#include "QuonTestWine.h"

#include <string>

namespace {

// Every test that compares texts asks for this language, so both sides of each comparison come
// from the same message table.
const DWORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// IGNORE_INSERTS leaves placeholders such as %1 in the text as they are, since no call here passes
// any arguments.
const DWORD kSystemText = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The text in a buffer that FormatMessageW allocates; false (and the last error) on failure.
bool AllocatedText(DWORD code, DWORD languageId, DWORD width, std::wstring& text) {
    LPWSTR buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of the pointer, cast
    // to LPWSTR, and the system stores its own LocalAlloc buffer there; the size argument 0 is
    // then only a minimum size.
    const DWORD length =
        FormatMessageW(kSystemText | FORMAT_MESSAGE_ALLOCATE_BUFFER | width, nullptr, code,
                       languageId, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Zero is the only failure signal; the last error is left as FormatMessageW set it, so callers
    // read it straight after.
    if (length == 0) {
        return false;
    }
    text.assign(buffer, length);
    // The returned count excludes the terminator, so it must equal wcslen; a text with an embedded
    // null would fail here.
    EXPECT_EQ(size_t(length), wcslen(buffer));
    // LocalFree returns null on success.
    EXPECT_EQ(nullptr, LocalFree(buffer));
    return true;
}

std::wstring OneLineText(DWORD code) {
    std::wstring text;
    // The width mask makes the system text a single line, which the first test checks. On a miss
    // the test fails without stopping and an empty string is returned, so later comparisons fail
    // instead of crashing; the streamed last error is only read on failure, right after the call.
    EXPECT_TRUE(AllocatedText(code, kUsEnglish, FORMAT_MESSAGE_MAX_WIDTH_MASK, text))
        << "code " << code << ", error " << GetLastError();
    return text;
}

std::wstring WithoutTrailingBlanks(std::wstring text) {
    // find_last_not_of gives npos for an empty or all-blank text, and npos + 1 wraps to 0, so
    // everything is erased. Example: L"abc \r\n" has its last non-blank at 2, so erasing from 3
    // leaves L"abc".
    text.erase(text.find_last_not_of(L" \r\n") + 1);
    return text;
}

TEST(FormatMessageTest, KnowsTheCodesTheLibrariesReport) {
    const DWORD codes[] = {
        // Files, modules, handles, waits, text conversion and USB.
        0, 2, 3, 5, 6, 8, 22, 31, 87, 121, 122, 126, 127, 183, 193, 206, 259, 288, 995, 996, 997,
        1113, 1167, 1460,
        // Windows Sockets: every code the socket layer tells apart, and name resolution.
        10004, 10009, 10013, 10022, 10035, 10036, 10037, 10038, 10048, 10049, 10050, 10051, 10052,
        10053, 10054, 10056, 10057, 10058, 10060, 10061, 10064, 10065, 10093, 10101, 11001};
    for (const DWORD code : codes) {
        SCOPED_TRACE(code);
        std::wstring text;
        const bool found = AllocatedText(code, kUsEnglish, FORMAT_MESSAGE_MAX_WIDTH_MASK, text);
        // Saved right after the call, so the checks below see FormatMessageW's error and not one
        // left by later calls.
        const DWORD error = GetLastError();
        // Windows has a text for each of these codes; Wine lacks many (most Winsock codes).
        if (!found && error == DWORD(ERROR_MR_MID_NOT_FOUND) && Quon::Test::RunningUnderWine()) {
            // Only this exact combination is skipped: any other error, or a missing text on
            // Windows, reaches the assertion below.
            continue;
        }
        // ASSERT ends the whole test at the first code without text, so the codes after it go
        // unchecked.
        ASSERT_TRUE(found) << "error " << error;
        EXPECT_FALSE(WithoutTrailingBlanks(text).empty());
        // With the maximum width flag no line break may remain anywhere, not just at the end.
        EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n"));
    }
}

TEST(FormatMessageTest, WidthZeroKeepsTheLineBreakThatTheMaximumWidthRemoves) {
    wchar_t buffer[512];
    // With neither ALLOCATE_BUFFER nor a width flag the text keeps its line break; 512 is the
    // buffer size in wchar_t.
    const DWORD length = FormatMessageW(kSystemText, nullptr, ERROR_ACCESS_DENIED, kUsEnglish,
                                        buffer, 512, nullptr);
    // More than 2 so that the size() - 2 below cannot wrap around and a body exists before the CR
    // LF.
    ASSERT_GT(length, 2u);
    const std::wstring withBreak(buffer, length);
    EXPECT_EQ(L"\r\n", withBreak.substr(withBreak.size() - 2));
    // Trailing blanks are trimmed on the one-line side only, so a blank left where the break was
    // still matches.
    EXPECT_EQ(withBreak.substr(0, withBreak.size() - 2),
              WithoutTrailingBlanks(OneLineText(ERROR_ACCESS_DENIED)));
}

TEST(FormatMessageTest, CallersBufferMustHoldTextAndTerminator) {
    const std::wstring text = OneLineText(ERROR_FILE_NOT_FOUND);
    const DWORD flags = kSystemText | FORMAT_MESSAGE_MAX_WIDTH_MASK;

    // One longer than the text and filled with '#', so a wrong count or a missing terminator shows
    // in the comparison below.
    std::wstring exact(text.size() + 1, L'#');
    EXPECT_EQ(DWORD(text.size()), FormatMessageW(flags, nullptr, ERROR_FILE_NOT_FOUND, kUsEnglish,
                                                 &exact[0], DWORD(exact.size()), nullptr));
    EXPECT_EQ(text + L'\0', exact);

    wchar_t small[4];
    // Cleared first so the check below sees an error this call set, not an older one.
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageW(flags, nullptr, ERROR_FILE_NOT_FOUND, kUsEnglish, small, 4,
                                 nullptr));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(FormatMessageTest, UnknownCodeFailsWithMessageNotFound) {
    std::wstring text;
    SetLastError(0);
    // The customer bit: no system message ever has it.
    EXPECT_FALSE(AllocatedText(0x2000ABCDu, kUsEnglish, FORMAT_MESSAGE_MAX_WIDTH_MASK, text));
    EXPECT_EQ(DWORD(ERROR_MR_MID_NOT_FOUND), GetLastError());
}

TEST(FormatMessageTest, NeutralAndDefaultLanguagesGiveTheEnglishText) {
    const std::wstring english = OneLineText(ERROR_PATH_NOT_FOUND);
    // Language 0 and the user default must both resolve to the same text as explicit US English.
    for (const DWORD languageId : {DWORD(0), DWORD(LANG_USER_DEFAULT)}) {
        SCOPED_TRACE(languageId);
        std::wstring text;
        ASSERT_TRUE(AllocatedText(ERROR_PATH_NOT_FOUND, languageId, FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  text));
        EXPECT_EQ(english, text);
    }
}

TEST(FormatMessageTest, HresultOfFacilityWin32ReadsAsItsWin32Code) {
    // The HRESULT has the failure bit, facility 7 (FACILITY_WIN32) and low word 5, which is
    // ERROR_ACCESS_DENIED, so it must give that code's text.
    EXPECT_EQ(OneLineText(ERROR_ACCESS_DENIED), OneLineText(0x80070005u));
}

#ifndef _WIN32
// The message table here is English only; Windows' answer depends on the installed languages.
TEST(FormatMessageTest, LanguageWithoutTextFails) {
    std::wstring text;
    SetLastError(0);
    // An explicit language gets no fallback, unlike 0 or the user default: the lookup fails.
    EXPECT_FALSE(AllocatedText(ERROR_FILE_NOT_FOUND, MAKELANGID(0x07, 0x01),
                               FORMAT_MESSAGE_MAX_WIDTH_MASK, text));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_LANG_NOT_FOUND), GetLastError());
}

TEST(FormatMessageTest, SmallWidthWrapsAtBlanksWithoutLosingWords) {
    const DWORD code = 10060;
    const std::wstring oneLine = WithoutTrailingBlanks(OneLineText(code));
    std::wstring wrapped;
    // Width 20 makes the system break lines at blanks; the loop below checks that no line exceeds
    // 20 characters.
    ASSERT_TRUE(AllocatedText(code, kUsEnglish, 20, wrapped));

    std::wstring rejoined;
    size_t lineStart = 0;
    size_t lineEnd;
    // Each line is cut at CR LF and the lines are joined with one blank each. Example: lines "ab"
    // and "cd" rejoin to "ab cd". Any word split or dropped at a wrap point then breaks the
    // equality with the one-line text.
    while ((lineEnd = wrapped.find(L"\r\n", lineStart)) != std::wstring::npos) {
        const std::wstring line = wrapped.substr(lineStart, lineEnd - lineStart);
        EXPECT_LE(line.size(), 20u) << line;
        rejoined += (rejoined.empty() ? L"" : L" ") + line;
        lineStart = lineEnd + 2;
    }
    // If text followed the last CR LF, lineStart would stop short of the end.
    EXPECT_EQ(wrapped.size(), lineStart) << "every line ends in a line break";
    EXPECT_EQ(oneLine, rejoined);
}

TEST(FormatMessageTest, OnlySystemMessagesAreSupported) {
    wchar_t buffer[64];
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"text", 0, 0, buffer, 64, nullptr));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}
#endif

} // namespace
