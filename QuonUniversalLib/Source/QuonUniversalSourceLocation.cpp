/*
 * Holds where something happened in the source (file, line, function) and renders it as a
 * bracketed text such as `[ Function=F File="...\a\b\c.cpp" Line=12 ]`. The line number is turned
 * into text once, at construction. GetText leaves out any part that is empty and gives an empty
 * text when both file and function are empty.
 */
#include "QuonUniversalSourceLocation.h"

#include "QuonUniversalFormatString.h"

namespace Quon {
namespace Universal {

namespace {

bool IsSeparator(wchar_t character)
{
    return character == L'\\' || character == L'/';
}

// The last two folders and the file name, after "...\"; a shorter path whole.
WCharString ShortenPath(const wchar_t* path)
{
    const WCharString whole(path);
    const std::size_t length = whole.GetLength();
    std::size_t found = 0;
    // Walks back from the end, counting both kinds of separator. For "C:\src\a\b\c.cpp" the third
    // separator from the end is the one before "a", giving "...\a\b\c.cpp". A path with fewer than
    // three separators is kept whole.
    for (std::size_t i = length; i > 0; --i) {
        if (IsSeparator(path[i - 1]) && ++found == 3) {
            WCharString shortened(L"...\\");
            shortened.Append(path + i);
            return shortened;
        }
    }
    return whole;
}

} // namespace

SourceLocation::SourceLocation(const wchar_t* file, std::uint32_t line, const wchar_t* function)
    : m_file(file), m_function(function), m_line(line)
{
    // A zero line gives no text, so GetText writes no Line part.
    if (line != 0)
        m_lineText = FormatString(L"%u", line).GetString();
}

WCharString SourceLocation::GetText() const
{
    WCharString text;
    if (m_file.IsEmpty() && m_function.IsEmpty())
        return text;
    text = L"[";
    if (!m_function.IsEmpty()) {
        text.Append(L" Function=");
        text.Append(m_function.GetString());
    }
    if (!m_file.IsEmpty()) {
        text.Append(L" File=\"");
        text.Append(ShortenPath(m_file.GetString()).GetString());
        text.Append(L"\"");
        if (!m_lineText.IsEmpty()) {
            text.Append(L" Line=");
            text.Append(m_lineText.GetString());
        }
    }
    text.Append(L" ]");
    return text;
}

} // namespace Universal
} // namespace Quon
