/*
 * Turns Windows error codes into errors and text. SystemError_Win keeps a code and a context. Its
 * description is the system message looked up with FormatMessageW, first in US English (or in the
 * user's default language when asked), then in the system's choice, trimmed to one line. The free
 * functions capture GetLastError and report or throw it, or log a given error and throw it.
 */
#include "QuonPlatformSystemError_Win.h"

#include "QuonPlatformWindows.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalLogMsg.h"

#include <cwctype>
#include <initializer_list>

namespace Quon {
namespace Platform {

namespace {

constexpr DWORD kUsEnglishLanguage = 0x0409;
constexpr DWORD kUserDefaultLanguage = 0x0400;
constexpr DWORD kSystemChosenLanguage = 0;

// The system's text in one language, without inserts and on one line; empty when there is none.
Universal::WCharString FormatSystemMessage(DWORD code, DWORD language)
{
    LPWSTR buffer = nullptr;
    // MAX_WIDTH_MASK makes the system drop the message's own line breaks; the system allocates the
    // buffer, which LocalFree releases below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
            FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, code, language, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    Universal::WCharString text;
    if (length != 0 && buffer != nullptr) {
        // One line wide: what remains at the end is blank.
        DWORD end = length;
        while (end > 0 && std::iswspace(buffer[end - 1]))
            buffer[--end] = L'\0';
        text = buffer;
    }
    if (buffer != nullptr)
        LocalFree(buffer);
    return text;
}

} // namespace

SystemError_Win::SystemError_Win(std::uint32_t code, const wchar_t* context)
    : UniversalError(context), m_code(code)
{
}

Universal::WCharString SystemError_Win::GetDescription() const
{
    return GetMessageText(m_code, false);
}

Universal::WCharString SystemError_Win::GetSourceText() const
{
    return Universal::WCharString(L"Windows error");
}

// Tries the preferred language, then lets the system choose; a fixed English sentence is returned
// when neither gives text, so the result is never empty.
Universal::WCharString SystemError_Win::GetMessageText(std::uint32_t code, bool userDefaultLanguage)
{
    for (const DWORD language : {userDefaultLanguage ? kUserDefaultLanguage : kUsEnglishLanguage,
                                 kSystemChosenLanguage}) {
        Universal::WCharString text = FormatSystemMessage(code, language);
        if (!text.IsEmpty())
            return text;
    }
    return Universal::WCharString(L"FormatMessage failed to retrieve error string");
}

void ReportLastSystemError(const wchar_t* api, const Universal::SourceLocation& location)
{
    // GetLastError is read first, before any other call can overwrite it.
    const SystemError_Win error(GetLastError());
    Universal::ReportInternalError(error, location, L"%ls", api);
}

void ThrowLastSystemError(const wchar_t* api, const Universal::SourceLocation& location)
{
    const SystemError_Win error(GetLastError());
    Universal::ThrowInternalError(error, location, L"%ls", api);
}

// Logs with the optional printf-style format, then throws a copy of the error; it never returns.
void LogAndThrowSystemError(const SystemError_Win& error, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    Universal::LogUniversalErrorV(error, format, args);
    va_end(args);
    throw error;
}

void LogAndThrowStdExceptionError(const Universal::StdExceptionError& error, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    Universal::LogUniversalErrorV(error, format, args);
    va_end(args);
    throw error;
}

} // namespace Platform
} // namespace Quon
