#pragma once
// Where an error or an assertion arose: the file, the function and the line of the site. The
// location owns copies of its texts; it is printed after internal errors and assertions.

#include "QuonUniversalWCharString.h"

#include <cstdint>

// The location of the current line, for internal errors and assertions. The function text is
// left empty: the file and line name the site.
#define QUON_SOURCE_LOCATION ::Quon::Universal::SourceLocation(L"" __FILE__, __LINE__, L"")

namespace Quon {
namespace Universal {

class SourceLocation {
public:
    // Copies the file and function texts when they are given; a line of 0 leaves the line text empty.
    SourceLocation(const wchar_t* file, std::uint32_t line, const wchar_t* function);

    const wchar_t* GetFile() const { return m_file.GetString(); }
    const wchar_t* GetFunction() const { return m_function.GetString(); }
    const wchar_t* GetLineText() const { return m_lineText.GetString(); }
    std::uint32_t GetLine() const { return m_line; }

    // "[ Function=... File="...\dir\dir\file" Line=n ]", or empty when neither file nor function
    // is known. Only the last two folders of the file's path are kept.
    WCharString GetText() const;

private:
    WCharString m_file;
    WCharString m_function;
    WCharString m_lineText;
    std::uint32_t m_line;
};

} // namespace Universal
} // namespace Quon
