#include "Win32PosixSingleByteCodePage.h"

namespace Quon::Platform::Win32Posix {

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the page equals ISO-8859-1. The five bytes that
// 1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value,
// as on Windows, so every byte survives a round trip.
constexpr wchar_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

const SingleByteCodePage* SingleByteCodePage::Find(UINT codePage) {
    static constexpr SingleByteCodePage windows1252(EnumPage::kWindows1252);
    static constexpr SingleByteCodePage latin1(EnumPage::kLatin1);
    static constexpr SingleByteCodePage usAscii(EnumPage::kUsAscii);
    switch (codePage) {
    case 1252:
        return &windows1252;
    case 28591:
        return &latin1;
    case 20127:
        return &usAscii;
    default:
        return nullptr;
    }
}

wchar_t SingleByteCodePage::ToUnicode(unsigned char byte) const {
    switch (m_page) {
    case EnumPage::kWindows1252:
        return (byte >= 0x80 && byte <= 0x9F) ? kWindows1252High[byte - 0x80] : byte;
    case EnumPage::kLatin1:
        return byte;
    case EnumPage::kUsAscii:
        // Windows' table for this page drops the high bit rather than rejecting the byte.
        return static_cast<wchar_t>(byte & 0x7F);
    }
    return byte;
}

bool SingleByteCodePage::FromUnicode(wchar_t character, unsigned char& byte) const {
    const auto code = static_cast<uint32_t>(character);
    switch (m_page) {
    case EnumPage::kWindows1252:
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            byte = static_cast<unsigned char>(code);
            return true;
        }
        for (unsigned i = 0; i < 32; ++i) {
            if (static_cast<uint32_t>(kWindows1252High[i]) == code) {
                byte = static_cast<unsigned char>(0x80 + i);
                return true;
            }
        }
        return false;
    case EnumPage::kLatin1:
        byte = static_cast<unsigned char>(code);
        return code <= 0xFF;
    case EnumPage::kUsAscii:
        byte = static_cast<unsigned char>(code);
        return code < 0x80;
    }
    return false;
}

} // namespace Quon::Platform::Win32Posix
