#include "QuonUniversalTextFormatting.h"

#include "QuonUniversalUtf8LocaleScope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace Quon {
namespace Universal {

int FormatBoundedA(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = FormatBoundedAV(buffer, size, format, args);
    va_end(args);
    return count;
}

int FormatBoundedAV(char* buffer, std::size_t size, const char* format, va_list args)
{
    const Utf8LocaleScope utf8;
    return std::vsnprintf(buffer, size, format, args);
}

int FormatBoundedW(wchar_t* buffer, std::size_t size, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = FormatBoundedWV(buffer, size, format, args);
    va_end(args);
    return count;
}

int FormatBoundedWV(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args)
{
    const Utf8LocaleScope utf8;
    return std::vswprintf(buffer, size, format, args);
}

int MeasureFormatWV(const wchar_t* format, va_list args)
{
#ifdef _WIN32
    return _vscwprintf(format, args);
#else
    // glibc has no counting form of wide formatted output; a wide memory stream counts exactly.
    const Utf8LocaleScope utf8;
    wchar_t* text = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_wmemstream(&text, &length);
    if (stream == nullptr)
        return -1;
    const int count = std::vfwprintf(stream, format, args);
    std::fclose(stream);
    std::free(text);
    return count;
#endif
}

CharString NarrowByRuntime(const wchar_t* text)
{
    CharString result;
    if (text == nullptr || text[0] == L'\0')
        return result;
    // Measured first: one wide character may take several bytes, and none is cut in half.
    const int count = FormatBoundedA(nullptr, 0, "%ls", text);
    if (count <= 0)
        return result;
    char* buffer = result.AllocateBuffer(static_cast<std::size_t>(count));
    if (buffer != nullptr && FormatBoundedA(buffer, static_cast<std::size_t>(count) + 1, "%ls", text) != count)
        result.Release();
    return result;
}

WCharString WidenByRuntime(const char* text)
{
    WCharString result;
    if (text == nullptr || text[0] == '\0')
        return result;
    // A byte never becomes more than one wide character.
    const std::size_t length = std::strlen(text);
    wchar_t* buffer = result.AllocateBuffer(length);
    if (buffer != nullptr && FormatBoundedW(buffer, length + 1, L"%hs", text) <= 0)
        result.Release();
    return result;
}

} // namespace Universal
} // namespace Quon
