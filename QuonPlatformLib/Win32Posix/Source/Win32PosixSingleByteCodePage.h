#pragma once
// The single-byte code pages of the text conversions: Windows-1252, ISO-8859-1 and US-ASCII.

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

class SingleByteCodePage {
public:
    // The page for a Windows code page number (1252, 28591, 20127), or null for any other.
    static const SingleByteCodePage* Find(UINT codePage);

    wchar_t ToUnicode(unsigned char byte) const;

    // The byte for `character`, or false when the page cannot represent it.
    bool FromUnicode(wchar_t character, unsigned char& byte) const;

private:
    enum class EnumPage { kWindows1252, kLatin1, kUsAscii };

    explicit constexpr SingleByteCodePage(EnumPage page) : m_page(page) {}

    EnumPage m_page;
};

} // namespace Quon::Platform::Win32Posix
