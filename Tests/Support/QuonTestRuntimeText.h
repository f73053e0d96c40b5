#pragma once
// Test support: the 8-bit text of the base library's runtime formatting ("%hs" in wide formats,
// "%ls" in 8-bit ones, and the conversions built on them). On Linux the library formats its own
// texts in UTF-8, whatever the process locale. On Windows the C runtime's current locale rules, as
// for any Windows program; in its default "C" locale each byte is the character of the same value
// and a character above U+00FF has no 8-bit form.

namespace Quon {
namespace Test {

#ifdef _WIN32
constexpr bool kRuntimeTextIsUtf8 = false;
#else
constexpr bool kRuntimeTextIsUtf8 = true;
#endif

// "café" as the runtime formatting's 8-bit text.
constexpr const char* kCafeRuntimeBytes = kRuntimeTextIsUtf8 ? "caf\xC3\xA9" : "caf\xE9";

}  // namespace Test
}  // namespace Quon
