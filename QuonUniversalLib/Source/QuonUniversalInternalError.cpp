/*
 * Turns an error and an optional printf-style message into log lines. ReportInternalError logs
 * them with a source location as an internal error. The LogAndThrow pair log through
 * LogUniversalErrorV and then throw the error by its own class.
 */
#include "QuonUniversalInternalError.h"

#include "QuonUniversalFormatString.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalStandardError.h"

namespace Quon {
namespace Universal {

void ReportInternalError(const UniversalError& error, const SourceLocation& location,
                         const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportInternalErrorV(error, location, format, args);
    va_end(args);
}

void ReportInternalErrorV(const UniversalError& error, const SourceLocation& location,
                          const wchar_t* format, va_list args)
{
    FormatString message;
    // An absent or empty format leaves the message empty, so FormatErrorText omits the message
    // part.
    if (format != nullptr && format[0] != L'\0')
        message.FormatV(format, args);
    LogInternalError(FormatErrorText(error, message.GetString()).GetString(), location);
}

void LogAndThrowModuleError(const ModuleError& error, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogUniversalErrorV(error, format, args);
    va_end(args);
    // va_end has already run, so the argument list is closed before the throw. The thrown object
    // is a copy of the ModuleError type.
    throw error;
}

void LogAndThrowStandardError(const StandardError& error, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogUniversalErrorV(error, format, args);
    va_end(args);
    throw error;
}

} // namespace Universal
} // namespace Quon
