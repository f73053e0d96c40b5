#pragma once
// The second pass of wide printf-style formatting, for when the C runtime refuses a text because
// an 8-bit argument (%hs, %hc) holds bytes that its multibyte conversion cannot decode: texts
// from cameras are not always what they should be, and a log line or an error text must not be
// lost for it. The format is walked conversion by conversion; each 8-bit argument is decoded as
// the runtime decodes it, with every undecodable sequence replaced by U+FFFD, and every other
// conversion is formatted by the runtime on its own. Private to the base library's formatting.

#include <cstdarg>
#include <string>

namespace Quon {
namespace Universal {

// Formats `format` with `args` into `text`, replacing undecodable 8-bit text as above. False for
// a format this pass does not take (positional arguments, %n, conversions outside the C
// standard's set) and when memory runs out; `text` is then unspecified. Call it in the locale the
// first pass ran in.
bool FormatReplacingUndecodableText(std::wstring& text, const wchar_t* format, va_list args);

} // namespace Universal
} // namespace Quon
