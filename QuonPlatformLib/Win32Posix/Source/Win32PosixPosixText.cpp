/*
 * Converts wide text to and from UTF-8 one code point at a time through Utf8Codec, putting U+FFFD
 * where a unit or sequence is not valid. Copies results into caller buffers by the Windows size
 * rule: a success returns the length, and a short or null buffer returns the length plus one.
 */
#include "Win32PosixPosixText.h"

#include "Win32PosixUtf8Codec.h"

namespace Quon::Platform::Win32Posix {

std::string PosixText::ToUtf8(const wchar_t* text) {
    std::string result;
    for (; *text != L'\0'; ++text) {
        // Each wchar_t is taken as one whole code point, so a surrogate or out-of-range unit
        // becomes the replacement character.
        auto character = static_cast<char32_t>(*text);
        if (!Utf8Codec::IsScalarValue(character)) {
            character = Utf8Codec::kReplacementCharacter;
        }
        unsigned char encoded[4];
        const size_t length = Utf8Codec::Encode(character, encoded);
        result.append(reinterpret_cast<const char*>(encoded), length);
    }
    return result;
}

std::wstring PosixText::FromUtf8(const std::string& text) {
    std::wstring result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t position = 0;
    while (position < text.size()) {
        char32_t character;
        bool wellFormed;
        position += Utf8Codec::Decode(bytes + position, text.size() - position, character, wellFormed);
        result.push_back(static_cast<wchar_t>(character));
    }
    return result;
}

DWORD PosixText::CopyToCallerBuffer(const std::wstring& text, LPWSTR buffer, DWORD bufferLength) {
    // The terminator needs room too. Text of 5 characters with bufferLength 5 returns 6 and writes
    // nothing; with bufferLength 6 it copies the text and returns 5.
    if (buffer == nullptr || text.size() >= bufferLength) {
        return static_cast<DWORD>(text.size() + 1);
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

} // namespace Quon::Platform::Win32Posix
