#pragma once
// The error of a failed Windows call (a Win32 or Windows-sockets error code), with the system's
// text for the code, and the helpers through which the platform library reports or throws one.

#include "QuonUniversalSourceLocation.h"
#include "QuonUniversalStdExceptionError.h"
#include "QuonUniversalUniversalError.h"

#include <cstdint>

namespace Quon {
namespace Platform {

class SystemError_Win : public Universal::UniversalError {
public:
    explicit SystemError_Win(std::uint32_t code, const wchar_t* context = nullptr);

    // The system's text for the code in US English, else in the system's choice of language,
    // else "FormatMessage failed to retrieve error string".
    Universal::WCharString GetDescription() const override;
    std::uint32_t GetSource() const override { return Universal::kErrorSourceWindows; }
    Universal::WCharString GetSourceText() const override;
    std::uint32_t GetId() const override { return m_code; }

    // The system's single-line text for `code`; in the user's default UI language when asked,
    // otherwise in US English. Either falls back to the system's choice of language.
    static Universal::WCharString GetMessageText(std::uint32_t code, bool userDefaultLanguage);

private:
    std::uint32_t m_code;
};

// Posts an internal error for the calling thread's last Windows error, naming the failed `api`.
void ReportLastSystemError(const wchar_t* api, const Universal::SourceLocation& location);
// The same, then throws the SystemError_Win.
[[noreturn]] void ThrowLastSystemError(const wchar_t* api, const Universal::SourceLocation& location);

// Post the error as an "Error: " line with the formatted message, then throw a copy of it.
[[noreturn]] void LogAndThrowSystemError(const SystemError_Win& error, const wchar_t* format, ...);
[[noreturn]] void LogAndThrowStdExceptionError(const Universal::StdExceptionError& error,
                                               const wchar_t* format, ...);

} // namespace Platform
} // namespace Quon
