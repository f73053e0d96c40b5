#pragma once
// The system's message texts for FormatMessageW: Win32 errors, Winsock errors and the COM codes
// that the libraries meet. English only; one line per message, without inserts.

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

class SystemMessageTable {
public:
    // The text for `code`, or null. An HRESULT of facility Win32 (0x8007xxxx) finds the text of
    // its Win32 code.
    static const wchar_t* Find(DWORD code);
};

} // namespace Quon::Platform::Win32Posix
