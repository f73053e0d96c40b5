#include "QuonTestLogCapture.h"
#include "QuonTestRuntimeText.h"
#include "QuonUniversalString.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace Quon::Universal;
using Quon::Test::LogCapture;
using Quon::Test::kCafeRuntimeBytes;
using Quon::Test::kRuntimeTextIsUtf8;

TEST(FormatString, BuildsShortLongAndNonAsciiTexts)
{
    EXPECT_STREQ(L"7", FormatString(L"%u", 7u).GetString());
    EXPECT_STREQ(L"", FormatString(nullptr).GetString());

    const std::wstring format1000(1000, L'x');
    EXPECT_EQ(format1000, FormatString(format1000.c_str()).GetString());

    const std::wstring longText(300000, L'\u00E9');
    const FormatString longResult(L"[%ls]", longText.c_str());
    EXPECT_EQ(L"[" + longText + L"]", longResult.GetString());

    EXPECT_STREQ(L"caf\u00E9 \U0001F600", FormatString(L"%hs %ls", kCafeRuntimeBytes, L"\U0001F600").GetString());
    if (kRuntimeTextIsUtf8) {
        // 8-bit arguments are UTF-8, whatever the process locale.
        EXPECT_STREQ(L"caf\u00E9 \u20AC \U0001F600 \u00FC", FormatString(L"%hs %ls %hs", "caf\xC3\xA9 \xE2\x82\xAC", L"\U0001F600", "\xC3\xBC").GetString());
    }
    EXPECT_STREQ("\xE2\x82\xAC 5", FormatString(L"%ls %d", L"\u20AC", 5).ToUtf8().GetString());
}

// An 8-bit argument the runtime cannot decode (a camera's text need not be valid) loses neither
// the text nor the other arguments: each undecodable sequence becomes one U+FFFD.
TEST(FormatString, UndecodableBytesOfAnArgumentBecomeReplacementCharacters)
{
    LogCapture log;
    struct Case {
        const char* bytes;
        const wchar_t* utf8Text; // where the runtime's 8-bit text is UTF-8
        const wchar_t* byteText; // where each byte is the character of the same value
    };
    const Case cases[] = {
        {"\xFF\xFE", L"<\uFFFD\uFFFD>", L"<\u00FF\u00FE>"},
        {"caf\xC3\xA9\xFF!", L"<caf\u00E9\uFFFD!>", L"<caf\u00C3\u00A9\u00FF!>"},
        // The start of a character cut short is one U+FFFD, in the text or at its end.
        {"a\xE2\x82" "b\xE2\x82", L"<a\uFFFDb\uFFFD>", L"<a\u00E2\u0082b\u00E2\u0082>"},
        {"\xC0\xAF", L"<\uFFFD\uFFFD>", L"<\u00C0\u00AF>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_STREQ(kRuntimeTextIsUtf8 ? c.utf8Text : c.byteText, FormatString(L"<%hs>", c.bytes).GetString());
    }
    // The arguments around it keep their places, widths and precisions.
    const FormatString mixed(L"%u|%-4hs|%ls|%02X|%.2hs|%hc|%5.1f", 7u, "\xFF", L"\u20AC", 0xABu, "\xFE\xFD\xFC",
                             '\xFF', 2.7);
    EXPECT_STREQ(kRuntimeTextIsUtf8 ? L"7|\uFFFD   |\u20AC|AB|\uFFFD\uFFFD|\uFFFD|  2.7"
                                    : L"7|\u00FF   |\u20AC|AB|\u00FE\u00FD|\u00FF|  2.7",
                 mixed.GetString());
    EXPECT_STREQ(kRuntimeTextIsUtf8 ? L"\uFFFDx" : L"\u00FFx", WidenByRuntime("\xFFx").GetString());
    EXPECT_EQ(0u, log.Count(L"Internal Error: "));
}

TEST(TextHolders, EmptyAssignmentLeavesNullAndAppendJoins)
{
    WCharString text(L"abc");
    text = L"";
    EXPECT_TRUE(text.IsNull());
    EXPECT_STREQ(L"", text.GetString());

    text.Append(L"ab");
    text.Append(nullptr);
    text.Append(L"");
    text.Append(text.GetString() + 1); // a part of its own text
    EXPECT_STREQ(L"abb", text.GetString());

    text = text.GetString(); // its own buffer: unchanged
    EXPECT_STREQ(L"abb", text.GetString());
    const WCharString copy(text);
    EXPECT_STREQ(L"abb", copy.GetString());
    EXPECT_NE(copy.GetString(), text.GetString());
}

TEST(Trim, CutsBlanksAndTabsByMode)
{
    const std::string input = " \t a b \t";
    struct Case {
        std::uint32_t mode;
        const char* expected;
    };
    const Case cases[] = {
        {0, "a b"}, {3, "a b"}, {1, "a b \t"}, {2, " \t a b"}, {4, "ab"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expected, Trim(input, c.mode).GetString()) << c.mode;
    for (const std::uint32_t mode : {0u, 1u, 2u, 4u})
        EXPECT_STREQ("", Trim(" \t \t", mode).GetString());
}

TEST(Unicode, ConvertsBetweenFormsAndSwapsForeignByteOrder)
{
    const char* utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const Utf16String utf16 = Utf8ToUtf16(utf8, kByteOrderUtf16Native);
    EXPECT_EQ(std::u16string(u"A\u00E9\u20AC\U0001F600"), utf16.GetString());
    EXPECT_STREQ(utf8, Utf16ToUtf8(utf16.GetString(), kByteOrderUtf16Native).GetString());

    const Utf32String utf32 = Utf8ToUtf32(utf8, kByteOrderUtf32Native);
    EXPECT_EQ(std::u32string(U"A\u00E9\u20AC\U0001F600"), utf32.GetString());
    EXPECT_STREQ(utf8, Utf32ToUtf8(utf32.GetString(), kByteOrderUtf32Native).GetString());
    EXPECT_EQ(std::u32string(utf32.GetString()),
              Utf16ToUtf32(utf16.GetString(), kByteOrderUtf16Native, kByteOrderUtf32Native).GetString());
    EXPECT_EQ(std::u16string(utf16.GetString()),
              Utf32ToUtf16(utf32.GetString(), kByteOrderUtf32Native, kByteOrderUtf16Native).GetString());

    // Big-endian units on a little-endian machine (and the reverse): swapped on the way in.
    const char16_t swapped[] = {0x4100, 0xE900, 0xAC20, 0};
    EXPECT_STREQ("A\xC3\xA9\xE2\x82\xAC", Utf16ToUtf8(swapped, 0x2002).GetString());
    EXPECT_EQ(std::u16string(swapped), Utf8ToUtf16("A\xC3\xA9\xE2\x82\xAC", 0x2002).GetString());
    EXPECT_STREQ(L"A\u00E9\u20AC", WCharStringFromUtf16(swapped, 0x2002).GetString());
    EXPECT_STREQ(L"A\u00E9\u20AC\U0001F600", WCharStringFromUtf32(utf32.GetString()).GetString());
    EXPECT_EQ(std::u32string(utf32.GetString()), Utf32StringFromWide(L"A\u00E9\u20AC\U0001F600").GetString());

    EXPECT_TRUE(Utf8ToUtf16(nullptr, kByteOrderUtf16Native).IsNull());
    EXPECT_TRUE(Utf8ToUtf32("", kByteOrderUtf32Native).IsNull());
}

TEST(Unicode, MalformedSourceGivesEmptyResultAndAnInternalError)
{
    LogCapture log;
    EXPECT_TRUE(Utf8ToUtf16("ok\xC3", kByteOrderUtf16Native).IsNull());
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_TRUE(Utf16ToUtf32(loneSurrogate, kByteOrderUtf16Native, kByteOrderUtf32Native).IsNull());
    EXPECT_EQ(2u, log.Count(L"Internal Error: (3#0) Standard exception: "));
}

// Surrogate code points (U+D800 to U+DFFF) are no characters: encoded in UTF-8 or UTF-32 they
// are malformed like any other bad sequence, also as a pair that would look valid in UTF-16.
TEST(Unicode, SurrogateCodePointsAreMalformedInUtf8AndUtf32)
{
    LogCapture log;
    const char* const utf8Cases[] = {"\xED\xA0\x80", "a\xED\xBF\xBFz", "\xED\xA0\x80\xED\xB0\x80"};
    for (const char* utf8 : utf8Cases) {
        SCOPED_TRACE(utf8);
        EXPECT_TRUE(Utf8ToUtf16(utf8, kByteOrderUtf16Native).IsNull());
        EXPECT_TRUE(Utf8ToUtf32(utf8, kByteOrderUtf32Native).IsNull());
    }
    const char32_t surrogate[] = {U'a', 0xD800, 0};
    EXPECT_TRUE(Utf32ToUtf8(surrogate, kByteOrderUtf32Native).IsNull());
    // One internal error line for each refused conversion.
    EXPECT_EQ(2 * std::size(utf8Cases) + 1, log.Count(L"Internal Error: (3#0) Standard exception: "));

    // The same characters outside the surrogate range convert.
    EXPECT_EQ(std::u32string(U"\uD7FF\uE000\U00010000"),
              Utf8ToUtf32("\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80", kByteOrderUtf32Native).GetString());
}

TEST(RuntimeConversions, KeepEveryCharacterOfTheRuntimeText)
{
    EXPECT_STREQ(kCafeRuntimeBytes, NarrowByRuntime(L"caf\u00E9").GetString());
    EXPECT_STREQ(L"caf\u00E9", WidenByRuntime(kCafeRuntimeBytes).GetString());
    if (kRuntimeTextIsUtf8) {
        EXPECT_STREQ("\xE2\x82\xAC\xE2\x82\xAC x", NarrowByRuntime(L"\u20AC\u20AC x").GetString());
        EXPECT_STREQ(L"\u20AC\u00E9 x", WidenByRuntime("\xE2\x82\xAC\xC3\xA9 x").GetString());
    } else {
        // A character the runtime's 8-bit text cannot hold fails the formatting: an empty result.
        EXPECT_TRUE(NarrowByRuntime(L"\u20AC x").IsNull());
    }
    EXPECT_TRUE(NarrowByRuntime(nullptr).IsNull());
    EXPECT_TRUE(WidenByRuntime("").IsNull());

    char small[4];
    EXPECT_EQ(5, FormatBoundedA(small, sizeof(small), "%s", "abcde"));
    EXPECT_STREQ("abc", small);
}

TEST(EncodingConversions, RoundTripThroughNamedEncodings)
{
    struct Case {
        std::uint32_t encoding;
        const char* bytes;
    };
    const Case cases[] = {
        {kEncodingUtf8, "caf\xC3\xA9 \xE2\x82\xAC"},
        {kEncodingWindows1252, "caf\xE9 \x80"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.bytes, CharString(L"caf\u00E9 \u20AC", c.encoding).GetString()) << c.encoding;
        EXPECT_STREQ(L"caf\u00E9 \u20AC", WCharString(c.bytes, c.encoding).GetString()) << c.encoding;
    }
    EXPECT_STREQ("caf\xE9", CharString(L"caf\u00E9", kEncodingIso8859_1).GetString());
}
