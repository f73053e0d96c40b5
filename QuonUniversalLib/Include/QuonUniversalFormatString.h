#pragma once
// A wide text built printf-style: the way every message of the libraries below the SDK is
// formatted. In formats, write %ls for wide and %hs for 8-bit texts, never a bare %s or %S.
// Bytes of an 8-bit text that the runtime cannot decode come out as U+FFFD, one for each
// undecodable sequence, instead of failing the whole text.

#include "QuonUniversalCharString.h"
#include "QuonUniversalWCharString.h"

#include <cstdarg>

namespace Quon {
namespace Universal {

class FormatString {
public:
    FormatString() = default;
    // Builds the text; a null format gives the empty text.
    explicit FormatString(const wchar_t* format, ...);

    // Rebuilds the text. A formatting failure leaves it empty after an internal error line.
    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);

    // The text, or an empty text.
    const wchar_t* GetString() const { return m_text.GetString(); }
    // The text in UTF-8.
    CharString ToUtf8() const;

private:
    WCharString m_text;
};

} // namespace Universal
} // namespace Quon
