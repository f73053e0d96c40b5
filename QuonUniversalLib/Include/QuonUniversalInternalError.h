#pragma once
// How throw sites report: an "Internal Error: " line with the error, the site's message and its
// source location, then (for the throwing form) a copy of the error thrown by its own class; or an
// "Error: " line with the site's message and no location before the throw.

#include "QuonUniversalErrorCopy.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalSourceLocation.h"

#include <cstdarg>

namespace Quon {
namespace Universal {

class ModuleError;
class StandardError;

// Posts the internal-error line for `error`; `format` (printf-style, may be null) is the message.
void ReportInternalError(const UniversalError& error, const SourceLocation& location,
                         const wchar_t* format, ...);
void ReportInternalErrorV(const UniversalError& error, const SourceLocation& location,
                          const wchar_t* format, va_list args);

// Posts the internal-error line, then throws a copy of `error` by its class T.
template <typename T>
[[noreturn]] void ThrowInternalError(const T& error, const SourceLocation& location,
                                     const wchar_t* format, ...)
{
    const Detail::ThrowError::ErrorCopyTemplate<T> copy(error);
    va_list args;
    va_start(args, format);
    ReportInternalErrorV(copy.GetError(), location, format, args);
    va_end(args);
    Detail::ThrowError::Throw(copy);
}

// Post the "Error: " line for the error with the formatted message, then throw a copy of it.
[[noreturn]] void LogAndThrowModuleError(const ModuleError& error, const wchar_t* format, ...);
[[noreturn]] void LogAndThrowStandardError(const StandardError& error, const wchar_t* format, ...);

} // namespace Universal
} // namespace Quon

