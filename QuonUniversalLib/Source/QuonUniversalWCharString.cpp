/*
 * Converts narrow text in a named encoding through the platform's ToWide, and appends by building
 * a new joined buffer.
 */
#include "QuonUniversalWCharString.h"

#include "QuonPlatformGeneral_Win.h"

#include <cwchar>

namespace Quon {
namespace Universal {

WCharString::WCharString(const char* text, std::uint32_t encoding)
    : WCharString(Platform::ToWide(text, encoding))
{
}

void WCharString::Append(const wchar_t* addition)
{
    if (addition == nullptr || addition[0] == L'\0')
        return;
    const std::size_t oldLength = GetLength();
    const std::size_t addLength = Length(addition);
    // When allocation fails, the old text is still released below, and the string is left null.
    wchar_t* joined = new (std::nothrow) wchar_t[oldLength + addLength + 1];
    if (joined != nullptr) {
        std::wmemcpy(joined, GetString(), oldLength);
        // Copies `addLength + 1` characters, so the terminator comes with the addition.
        std::wmemcpy(joined + oldLength, addition, addLength + 1);
    }
    Release();
    m_pText = joined;
}

} // namespace Universal
} // namespace Quon
