// FormatMessageW over the system message table.

#include <string>

#include "Win32PosixApiResult.h"
#include "Win32PosixMemory.h"
#include "Win32PosixSystemMessageTable.h"
#include "Win32PosixText.h"

using namespace Quon::Platform::Win32Posix;

namespace {

// The table is English; these ids all resolve to English here.
bool IsSupportedLanguage(DWORD languageId) {
    return languageId == 0 || languageId == LANG_USER_DEFAULT || languageId == LANG_SYSTEM_DEFAULT ||
           languageId == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// Breaks a text of blank-separated words into lines of at most `width` characters (a longer
// word stands on a line of its own), each ending in a line break.
std::wstring WrapAtBlanks(const std::wstring& text, size_t width) {
    std::wstring wrapped;
    size_t lineLength = 0;
    size_t wordStart = 0;
    while (wordStart < text.size()) {
        size_t wordEnd = text.find(L' ', wordStart);
        if (wordEnd == std::wstring::npos) {
            wordEnd = text.size();
        }
        const size_t wordLength = wordEnd - wordStart;
        if (wordLength > 0) {
            if (lineLength > 0 && lineLength + 1 + wordLength > width) {
                wrapped += L"\r\n";
                lineLength = 0;
            } else if (lineLength > 0) {
                wrapped += L' ';
                ++lineLength;
            }
            wrapped.append(text, wordStart, wordLength);
            lineLength += wordLength;
        }
        wordStart = wordEnd + 1;
    }
    wrapped += L"\r\n";
    return wrapped;
}

// A message as the message table stores it ends in a line break. Width 0 keeps it; any other
// width turns it into a blank, and a width below the maximum then wraps the text.
std::wstring LayOut(const wchar_t* text, DWORD width) {
    if (width == 0) {
        return std::wstring(text) + L"\r\n";
    }
    if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) {
        return std::wstring(text) + L" ";
    }
    return WrapAtBlanks(text, width);
}

} // namespace

extern "C" DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId,
                                       DWORD languageId, LPWSTR buffer, DWORD size,
                                       va_list* arguments) {
    (void)arguments; // The table's texts hold no inserts.
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    const bool moduleSource = (flags & FORMAT_MESSAGE_FROM_HMODULE) != 0 && source != nullptr;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_FROM_STRING) != 0 ||
        moduleSource || buffer == nullptr) {
        return FailWith(DWORD(0), ERROR_INVALID_PARAMETER);
    }
    if (allocate) {
        *reinterpret_cast<LPWSTR*>(buffer) = nullptr;
    }
    if (!IsSupportedLanguage(languageId)) {
        return FailWith(DWORD(0), ERROR_RESOURCE_LANG_NOT_FOUND);
    }
    const wchar_t* text = SystemMessageTable::Find(messageId);
    if (text == nullptr) {
        return FailWith(DWORD(0), ERROR_MR_MID_NOT_FOUND);
    }
    return GuardAllocation(DWORD(0), [&]() -> DWORD {
        const std::wstring message = LayOut(text, flags & FORMAT_MESSAGE_MAX_WIDTH_MASK);
        const size_t needed = message.size() + 1;
        wchar_t* target = buffer;
        if (allocate) {
            const size_t count = (needed > size) ? needed : size;
            target = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, count * sizeof(wchar_t)));
            if (target == nullptr) {
                return 0; // LocalAlloc has set the last error.
            }
            *reinterpret_cast<LPWSTR*>(buffer) = target;
        } else if (size < needed) {
            return FailWith(DWORD(0), ERROR_INSUFFICIENT_BUFFER);
        }
        message.copy(target, message.size());
        target[message.size()] = L'\0';
        return static_cast<DWORD>(message.size());
    });
}
