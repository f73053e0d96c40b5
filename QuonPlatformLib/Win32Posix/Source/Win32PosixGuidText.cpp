/*
 * Converts GUIDs to and from the 38-character braced text, and folds the case of ASCII letters in
 * wide strings. FormatGuid prints each field as fixed-width hex. ParseGuid first checks the fixed
 * layout, then reads each group with ReadHex, and writes the result only when every group parses.
 * SameTextIgnoringCase compares two texts after lowering both with AsciiLower.
 */
#include "Win32PosixGuidText.h"

#include <cstring>
#include <cwchar>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// Braces, 32 hex digits and 4 dashes.
constexpr size_t kGuidTextLength = 38;

int HexValue(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    // Any other character, such as a dash or brace, gives -1, so ReadHex rejects it.
    return -1;
}

// Reads `digits` hex digits at `text`; false when one is not a hex digit.
bool ReadHex(const WCHAR* text, int digits, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0)
            return false;
        // At most 8 digits are read, so the value never overflows; for example, "1A" gives 1*16+10
        // = 26.
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

} // namespace

std::wstring FormatGuid(const GUID& guid, bool upperCase)
{
    wchar_t text[kGuidTextLength + 1];
    // Every field is zero-padded to its full width, so the text is always exactly 38 characters
    // and fits the buffer with its terminator.
    std::swprintf(text, kGuidTextLength + 1,
                  upperCase ? L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                            : L"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool ParseGuid(const WCHAR* text, GUID& guid)
{
    // The dash positions follow from the layout: the brace is at 0, 8 digits take 1–8, and 4-digit
    // groups take 10–13, 15–18 and 20–23, leaving dashes at 9, 14, 19 and 24.
    if (text == nullptr || std::wcslen(text) != kGuidTextLength || text[0] != L'{' || text[37] != L'}' ||
        text[9] != L'-' || text[14] != L'-' || text[19] != L'-' || text[24] != L'-')
        return false;
    uint64_t value = 0;
    GUID parsed{};
    if (!ReadHex(text + 1, 8, value))
        return false;
    parsed.Data1 = static_cast<uint32_t>(value);
    if (!ReadHex(text + 10, 4, value))
        return false;
    parsed.Data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text + 15, 4, value))
        return false;
    parsed.Data3 = static_cast<uint16_t>(value);
    // The first two Data4 bytes sit at 20 and 22, before the dash at 24; the other six follow the
    // dash, two digits apart.
    static const int kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + kByteOffsets[i], 2, value))
            return false;
        parsed.Data4[i] = static_cast<uint8_t>(value);
    }
    // On any failure the caller's guid is left untouched.
    guid = parsed;
    return true;
}

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

std::wstring AsciiLower(std::wstring text)
{
    // Only A–Z change; every other character, including non-ASCII letters, is kept as it is.
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

std::wstring AsciiUpper(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return AsciiLower(a) == AsciiLower(b);
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
