#pragma once
// The Windows convention for texts that a function writes to its caller's buffer.

#include <string>

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

class CallerBuffer {
public:
    // Copies `text` with its terminator to `buffer` when it fits `bufferLength` characters and
    // returns its length; otherwise leaves the buffer alone and returns the size needed,
    // terminator included.
    static DWORD CopyText(const std::wstring& text, LPWSTR buffer, DWORD bufferLength);
};

} // namespace Quon::Platform::Win32Posix
