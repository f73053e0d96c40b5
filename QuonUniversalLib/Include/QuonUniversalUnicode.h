#pragma once
// Conversions between the Unicode encoding forms. The UTF-16 and UTF-32 sides take a byte-order
// id (EnumByteOrder): units in any order other than the platform's own are byte-swapped on the way
// in or out. A null or empty source gives an empty result; a malformed source gives an empty result
// after an internal error line.

#include "QuonUniversalCharString.h"
#include "QuonUniversalUtf16String.h"
#include "QuonUniversalUtf32String.h"
#include "QuonUniversalWCharString.h"

#include <cstdint>

namespace Quon {
namespace Universal {

Utf16String Utf8ToUtf16(const char* utf8, std::uint32_t utf16Order);
CharString Utf16ToUtf8(const char16_t* utf16, std::uint32_t utf16Order);
Utf32String Utf8ToUtf32(const char* utf8, std::uint32_t utf32Order);
CharString Utf32ToUtf8(const char32_t* utf32, std::uint32_t utf32Order);
Utf32String Utf16ToUtf32(const char16_t* utf16, std::uint32_t utf16Order, std::uint32_t utf32Order);
Utf16String Utf32ToUtf16(const char32_t* utf32, std::uint32_t utf32Order, std::uint32_t utf16Order);

// A copy of UTF-16 units in the platform's own order (swapped unless `order` is native).
Utf16String Utf16StringFromUnits(const char16_t* units, std::uint32_t order);
// A wide text from UTF-16 units in the given order.
WCharString WCharStringFromUtf16(const char16_t* units, std::uint32_t order);
// The UTF-32 units of a wide text, in the platform's own order.
Utf32String Utf32StringFromWide(const wchar_t* text);
// A wide text from UTF-32 units in the platform's own order.
WCharString WCharStringFromUtf32(const char32_t* units);

} // namespace Universal
} // namespace Quon
