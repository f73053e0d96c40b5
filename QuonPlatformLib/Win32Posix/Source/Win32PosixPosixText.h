#pragma once
// Wide text at the border to POSIX: names and paths go to the system as UTF-8 and come back as
// wide text; results go to the caller's buffer with the Windows size rule.

#include <string>

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

class PosixText {
public:
    // The UTF-8 form of a wide text; a unit that is no Unicode scalar value becomes U+FFFD.
    static std::string ToUtf8(const wchar_t* text);

    // The wide form of UTF-8 text; each ill-formed sequence becomes U+FFFD.
    static std::wstring FromUtf8(const std::string& text);

    // Copies `text` with its terminator to `buffer` when it fits `bufferLength` characters and
    // returns its length; otherwise leaves the buffer alone and returns the size needed,
    // terminator included.
    static DWORD CopyToCallerBuffer(const std::wstring& text, LPWSTR buffer, DWORD bufferLength);
};

} // namespace Quon::Platform::Win32Posix
