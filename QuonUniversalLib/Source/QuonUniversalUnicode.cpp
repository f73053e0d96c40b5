/*
 * Converts text among UTF-8, UTF-16 and UTF-32, with a caller-chosen byte order for the 16- and
 * 32-bit units. Every path goes through native code points. UTF-8 is read and written by the
 * standard codecvt facet, and the decoded points are checked for surrogates and for values beyond
 * U+10FFFF. UTF-16 is paired and split by hand. CopyUnits swaps bytes on the way in and on the way
 * out when the order is not native. Null or empty input gives an empty result at once. Malformed
 * input throws inside Convert, which reports it and gives an empty result. The wide-string helpers
 * choose UTF-16 or UTF-32 by the size of wchar_t.
 */
#include "QuonUniversalUnicode.h"

#include "QuonUniversalEncoding.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalStdExceptionError.h"

#include <algorithm>
#include <cwchar>
#include <locale>
#include <stdexcept>
#include <string>

namespace Quon {
namespace Universal {

namespace {

// The standard UTF-8 conversion facet for code units `Unit`; usable on its own.
template <typename Unit>
struct Utf8Facet : std::codecvt<Unit, char, std::mbstate_t> {
    // std::codecvt's own destructor is protected; this public one lets the facet live on the
    // stack, outside any locale.
    ~Utf8Facet() override = default;
};

template <typename Unit>
bool IsEmptyText(const Unit* text)
{
    return text == nullptr || text[0] == Unit();
}

char16_t SwapBytes(char16_t unit)
{
    // 0x12AB becomes 0xAB12; the cast drops the bits that the left shift moves above 16.
    return static_cast<char16_t>((unit << 8) | (unit >> 8));
}

char32_t SwapBytes(char32_t unit)
{
    // 0x11223344 becomes 0x44332211.
    return ((unit & 0xFFu) << 24) | ((unit & 0xFF00u) << 8) | ((unit >> 8) & 0xFF00u) | (unit >> 24);
}

template <typename Unit>
std::basic_string<Unit> CopyUnits(const Unit* text, bool swapBytes)
{
    // Copies up to the terminating zero unit. A swap never turns a non-zero unit into zero.
    std::basic_string<Unit> units(text);
    if (swapBytes) {
        for (Unit& unit : units)
            unit = SwapBytes(unit);
    }
    return units;
}

// Surrogates (U+D800 to U+DFFF) and values above U+10FFFF are no characters.
bool IsCharacter(char32_t point)
{
    // 0xD800 and 0x110000 both fail; 0xFFFF and 0x10FFFF pass.
    return point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
}

void CheckCharacters(const std::u32string& code, const char* malformed)
{
    if (!std::all_of(code.begin(), code.end(), IsCharacter))
        throw std::range_error(malformed);
}

// The code points of UTF-8 text. The standard facet decodes encoded surrogates as if they were
// characters (and a pair of them as a valid-looking UTF-16 pair): they are malformed input.
std::u32string DecodeUtf8(const std::string& utf8)
{
    const Utf8Facet<char32_t> facet;
    std::mbstate_t state{};
    // No more code points than UTF-8 has bytes.
    std::u32string code(utf8.size(), U'\0');
    const char* fromNext = nullptr;
    char32_t* toNext = nullptr;
    const auto result = facet.in(state, utf8.data(), utf8.data() + utf8.size(), fromNext, &code[0],
                                 &code[0] + code.size(), toNext);
    // Any result other than ok, such as partial for a sequence cut off at the end, and any byte
    // left unread make the whole text malformed.
    if (result != std::codecvt_base::ok || fromNext != utf8.data() + utf8.size())
        throw std::range_error("malformed UTF-8 sequence");
    // Trims the spare room to the points actually written.
    code.resize(static_cast<std::size_t>(toNext - &code[0]));
    CheckCharacters(code, "malformed UTF-8 sequence");
    return code;
}

template <typename Unit>
std::string EncodeUtf8(const std::basic_string<Unit>& units)
{
    const Utf8Facet<Unit> facet;
    std::mbstate_t state{};
    // Four bytes per unit is enough. A UTF-32 point needs at most four, a lone UTF-16 unit at most
    // three, and a surrogate pair four for its two units.
    std::string utf8(units.size() * 4, '\0');
    const Unit* fromNext = nullptr;
    char* toNext = nullptr;
    const auto result = facet.out(state, units.data(), units.data() + units.size(), fromNext, &utf8[0],
                                  &utf8[0] + utf8.size(), toNext);
    if (result != std::codecvt_base::ok || fromNext != units.data() + units.size())
        throw std::range_error("malformed UTF-16 or UTF-32 sequence");
    utf8.resize(static_cast<std::size_t>(toNext - &utf8[0]));
    return utf8;
}

std::u32string DecodeUtf16(const std::u16string& units)
{
    std::u32string code;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        // A high surrogate followed by a low one forms one point. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            throw std::range_error("unpaired UTF-16 surrogate");
        } else {
            code.push_back(unit);
        }
    }
    return code;
}

std::u16string EncodeUtf16(const std::u32string& code)
{
    // Checked first, so that a surrogate or a value above U+10FFFF is never written out as units.
    CheckCharacters(code, "invalid UTF-32 code point");
    std::u16string units;
    for (const char32_t point : code) {
        if (point >= 0x10000) {
            // The reverse of the pairing in DecodeUtf16: 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10
            // = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
    }
    return units;
}

// Runs a conversion; a standard exception from it is reported and gives the empty result.
template <typename Result, typename Conversion>
Result Convert(Conversion conversion)
{
    try {
        return conversion();
    } catch (const std::exception& exception) {
        ReportInternalError(StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
        return Result();
    }
}

template <typename Holder, typename Unit>
Holder ToHolder(const std::basic_string<Unit>& units)
{
    return Holder(units.c_str());
}

} // namespace

Utf16String Utf8ToUtf16(const char* utf8, std::uint32_t utf16Order)
{
    if (IsEmptyText(utf8))
        return Utf16String();
    return Convert<Utf16String>([&] {
        const std::u16string native = EncodeUtf16(DecodeUtf8(utf8));
        // Swaps after encoding, so that the units go out in the requested order.
        return ToHolder<Utf16String>(CopyUnits(native.c_str(), utf16Order != kByteOrderUtf16Native));
    });
}

CharString Utf16ToUtf8(const char16_t* utf16, std::uint32_t utf16Order)
{
    if (IsEmptyText(utf16))
        return CharString();
    return Convert<CharString>([&] {
        // Swaps before encoding, so that the facet reads native units.
        return ToHolder<CharString>(EncodeUtf8(CopyUnits(utf16, utf16Order != kByteOrderUtf16Native)));
    });
}

Utf32String Utf8ToUtf32(const char* utf8, std::uint32_t utf32Order)
{
    if (IsEmptyText(utf8))
        return Utf32String();
    return Convert<Utf32String>([&] {
        const std::u32string native = DecodeUtf8(utf8);
        return ToHolder<Utf32String>(CopyUnits(native.c_str(), utf32Order != kByteOrderUtf32Native));
    });
}

CharString Utf32ToUtf8(const char32_t* utf32, std::uint32_t utf32Order)
{
    if (IsEmptyText(utf32))
        return CharString();
    return Convert<CharString>([&] {
        const std::u32string native = CopyUnits(utf32, utf32Order != kByteOrderUtf32Native);
        // The standard facet would encode a surrogate as if it were a character.
        CheckCharacters(native, "invalid UTF-32 code point");
        return ToHolder<CharString>(EncodeUtf8(native));
    });
}

Utf32String Utf16ToUtf32(const char16_t* utf16, std::uint32_t utf16Order, std::uint32_t utf32Order)
{
    if (IsEmptyText(utf16))
        return Utf32String();
    return Convert<Utf32String>([&] {
        // The input is brought to native order before pairing, and the output is put into the
        // requested order afterwards.
        const std::u32string native = DecodeUtf16(CopyUnits(utf16, utf16Order != kByteOrderUtf16Native));
        return ToHolder<Utf32String>(CopyUnits(native.c_str(), utf32Order != kByteOrderUtf32Native));
    });
}

Utf16String Utf32ToUtf16(const char32_t* utf32, std::uint32_t utf32Order, std::uint32_t utf16Order)
{
    if (IsEmptyText(utf32))
        return Utf16String();
    return Convert<Utf16String>([&] {
        const std::u16string native = EncodeUtf16(CopyUnits(utf32, utf32Order != kByteOrderUtf32Native));
        return ToHolder<Utf16String>(CopyUnits(native.c_str(), utf16Order != kByteOrderUtf16Native));
    });
}

Utf16String Utf16StringFromUnits(const char16_t* units, std::uint32_t order)
{
    if (IsEmptyText(units))
        return Utf16String();
    // The units are only reordered; surrogates are not checked here.
    return ToHolder<Utf16String>(CopyUnits(units, order != kByteOrderUtf16Native));
}

WCharString WCharStringFromUtf16(const char16_t* units, std::uint32_t order)
{
    // Where wchar_t is 16 bits the native UTF-16 units are taken as they are; otherwise they are
    // decoded to code points.
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        const Utf16String native = Utf16StringFromUnits(units, order);
        return WCharString(reinterpret_cast<const wchar_t*>(native.GetString()));
    } else {
        const Utf32String code = Utf16ToUtf32(units, order, kByteOrderUtf32Native);
        return WCharStringFromUtf32(code.GetString());
    }
}

Utf32String Utf32StringFromWide(const wchar_t* text)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t))
        return Utf16ToUtf32(reinterpret_cast<const char16_t*>(text), kByteOrderUtf16Native, kByteOrderUtf32Native);
    else
        return Utf32String(reinterpret_cast<const char32_t*>(text));
}

WCharString WCharStringFromUtf32(const char32_t* units)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        const Utf16String utf16 = Utf32ToUtf16(units, kByteOrderUtf32Native, kByteOrderUtf16Native);
        return WCharString(reinterpret_cast<const wchar_t*>(utf16.GetString()));
    } else {
        return WCharString(reinterpret_cast<const wchar_t*>(units));
    }
}

} // namespace Universal
} // namespace Quon
