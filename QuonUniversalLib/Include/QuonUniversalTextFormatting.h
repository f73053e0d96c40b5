#pragma once
// Bounded printf-style formatting into a caller's buffer, wide and 8-bit, and the two conversions
// between wide and 8-bit text that go through it (rather than through a named encoding). 8-bit
// texts are UTF-8 on Linux; on Windows they follow the C runtime's current locale (see
// Utf8LocaleScope).

#include "QuonUniversalCharString.h"
#include "QuonUniversalWCharString.h"

#include <cstdarg>
#include <cstddef>

namespace Quon {
namespace Universal {

// Format into `buffer` of `size` units; the count of units written without the terminator, or a
// negative value on failure or when the text does not fit. In the wide forms, an 8-bit argument
// with bytes that the runtime cannot decode does not fail the text: each undecodable sequence
// becomes U+FFFD.
int FormatBoundedA(char* buffer, std::size_t size, const char* format, ...);
int FormatBoundedAV(char* buffer, std::size_t size, const char* format, va_list args);
int FormatBoundedW(wchar_t* buffer, std::size_t size, const wchar_t* format, ...);
int FormatBoundedWV(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args);

// The count of wide characters that `format` produces, or a negative value on failure.
int MeasureFormatWV(const wchar_t* format, va_list args);

// 8-bit form of a wide text through the runtime's formatted output ("%.*ls"); empty on failure.
CharString NarrowByRuntime(const wchar_t* text);
// Wide form of an 8-bit text through the runtime's formatted output ("%.*hs"); empty on failure.
WCharString WidenByRuntime(const char* text);

} // namespace Universal
} // namespace Quon
