#pragma once
// UTF-8 decoding and encoding for the text conversions and for handing wide paths to the POSIX
// file system. Decoding is strict (no overlong forms, no surrogates, nothing above U+10FFFF) and
// replaces each maximal ill-formed subsequence with one U+FFFD, the practice the Unicode
// standard recommends.

#include <stddef.h>

namespace Quon::Platform::Win32Posix {

class Utf8Codec {
public:
    static constexpr char32_t kReplacementCharacter = 0xFFFD;

    // Decodes the character at the start of `bytes` (`length` > 0). Returns the number of bytes it
    // takes (at least 1). An ill-formed sequence yields kReplacementCharacter and `wellFormed`
    // false.
    static size_t Decode(const unsigned char* bytes, size_t length, char32_t& character,
                         bool& wellFormed);

    // Writes the UTF-8 form of a Unicode scalar value to `out` (room for 4 bytes); returns its
    // length.
    static size_t Encode(char32_t character, unsigned char* out);

    // True for code points that UTF-8 may carry: up to U+10FFFF, surrogates excluded.
    static bool IsScalarValue(char32_t character);
};

} // namespace Quon::Platform::Win32Posix
