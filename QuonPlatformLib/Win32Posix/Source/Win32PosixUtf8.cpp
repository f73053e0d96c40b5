/*
 * Converts wide text to UTF-8 and back one character at a time through Utf8Codec, turning
 * non-scalar values and ill-formed byte sequences into U+FFFD, and cuts UTF-8 text to a byte limit
 * without splitting a character.
 */
#include "Win32PosixUtf8.h"

#include "Win32PosixUtf8Codec.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::string Utf8FromWide(const std::wstring& text)
{
    std::string out;
    // Reserves one byte per character, the least each can take.
    out.reserve(text.size());
    for (wchar_t wide : text) {
        char32_t c = static_cast<char32_t>(wide);
        if (!Utf8Codec::IsScalarValue(c))
            c = Utf8Codec::kReplacementCharacter;
        unsigned char encoded[4];
        out.append(reinterpret_cast<const char*>(encoded), Utf8Codec::Encode(c, encoded));
    }
    return out;
}

std::wstring WideFromUtf8(const char* text)
{
    std::wstring out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t remaining = std::char_traits<char>::length(text);
    while (remaining > 0) {
        char32_t c;
        bool wellFormed;
        const size_t taken = Utf8Codec::Decode(bytes, remaining, c, wellFormed);
        // Every step yields one character, U+FFFD for an ill-formed sequence, and consumes at
        // least one byte, so the loop ends.
        out += static_cast<wchar_t>(c);
        bytes += taken;
        remaining -= taken;
    }
    return out;
}

std::string Utf8Prefix(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Walks back from the first dropped byte over continuation bytes. For "aé" (61 C3 A9) and
    // maxBytes 2, text[2] is a continuation byte, so end becomes 1 and the result is "a".
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
