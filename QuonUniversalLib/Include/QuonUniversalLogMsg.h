#pragma once
// Posting to the process-wide log, and the fixed text forms the system relies on: the kind
// prefixes, the text of an error and the internal-error line. Every posting function takes a
// printf-style wide format (%ls for wide, %hs for 8-bit texts) and ends the line with "\n".

#include "QuonUniversalLogMsgType.h"
#include "QuonUniversalSourceLocation.h"
#include "QuonUniversalWCharString.h"

#include <cstdarg>
#include <cstdint>

namespace Quon {
namespace Universal {

class UniversalError;

void LogMessage(const wchar_t* format, ...);
void LogInfo(const wchar_t* format, ...);
void LogWarning(const wchar_t* format, ...);
void LogError(const wchar_t* format, ...);

// "Error: " + FormatErrorText of the error with the formatted message (none when the format is
// null or empty).
void LogUniversalError(const UniversalError& error, const wchar_t* format, ...);
void LogUniversalErrorV(const UniversalError& error, const wchar_t* format, va_list args);
// The same for the calling thread's current errno.
void LogStandardError(const wchar_t* format, ...);
// The same for a Windows error code.
void LogSystemError(std::uint32_t windowsErrorCode, const wchar_t* format, ...);

// "Internal Error: " + text + " " + the location's text.
void LogInternalError(const wchar_t* text, const SourceLocation& location);

// [message " - "] "(source#id) " source text ": " description [" - " context].
WCharString FormatErrorText(const UniversalError& error, const wchar_t* message);

} // namespace Universal
} // namespace Quon
