#include "QuonUniversalTextFormatting.h"

#include "QuonUniversalReplacingFormat.h"
#include "QuonUniversalUtf8LocaleScope.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace Quon {
namespace Universal {

namespace {

// The runtime refuses a whole wide text when an 8-bit argument holds bytes that it cannot decode
// (EILSEQ); a second pass then formats it with those bytes replaced
// (FormatReplacingUndecodableText).
bool IsUndecodableText(int result, int error)
{
    return result < 0 && error == EILSEQ;
}

// The second pass into the caller's buffer, with the results of the runtime's own formatting: the
// count, or -1 with ERANGE and as much of the text as fits when the buffer is too small, or -1
// with EILSEQ when the second pass cannot take the format either.
int FormatReplacingInto(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args)
{
    std::wstring text;
    if (!FormatReplacingUndecodableText(text, format, args) || text.size() > static_cast<std::size_t>(INT_MAX)) {
        errno = EILSEQ;
        return -1;
    }
    if (text.size() >= size) {
        if (size > 0) {
            std::wmemcpy(buffer, text.c_str(), size - 1);
            buffer[size - 1] = L'\0';
        }
        errno = ERANGE;
        return -1;
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

// The runtime's count of the wide characters that `format` produces.
int MeasureByRuntime(const wchar_t* format, va_list args)
{
#ifdef _WIN32
    return _vscwprintf(format, args);
#else
    // glibc has no counting form of wide formatted output; a wide memory stream counts exactly.
    wchar_t* text = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_wmemstream(&text, &length);
    if (stream == nullptr)
        return -1;
    const int count = std::vfwprintf(stream, format, args);
    const int error = errno;
    std::fclose(stream);
    std::free(text);
    errno = error;
    return count;
#endif
}

} // namespace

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
    va_list secondPassArgs;
    va_copy(secondPassArgs, args);
    errno = 0;
    int count = std::vswprintf(buffer, size, format, args);
    if (IsUndecodableText(count, errno))
        count = FormatReplacingInto(buffer, size, format, secondPassArgs);
    va_end(secondPassArgs);
    return count;
}

int MeasureFormatWV(const wchar_t* format, va_list args)
{
    const Utf8LocaleScope utf8;
    va_list secondPassArgs;
    va_copy(secondPassArgs, args);
    errno = 0;
    int count = MeasureByRuntime(format, args);
    if (IsUndecodableText(count, errno)) {
        std::wstring text;
        if (FormatReplacingUndecodableText(text, format, secondPassArgs) &&
            text.size() <= static_cast<std::size_t>(INT_MAX))
            count = static_cast<int>(text.size());
        else
            errno = EILSEQ;
    }
    va_end(secondPassArgs);
    return count;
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
