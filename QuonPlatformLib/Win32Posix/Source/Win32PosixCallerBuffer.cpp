/*
 * Copies a text into the caller's buffer only when its terminator fits too; a 5-character text
 * with a buffer of 5 gets back 6.
 */
#include "Win32PosixCallerBuffer.h"

namespace Quon::Platform::Win32Posix {

DWORD CallerBuffer::CopyText(const std::wstring& text, LPWSTR buffer, DWORD bufferLength) {
    if (buffer == nullptr || text.size() >= bufferLength) {
        return static_cast<DWORD>(text.size() + 1);
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

} // namespace Quon::Platform::Win32Posix
