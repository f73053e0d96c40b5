/*
 * Builds each log line from a prefix, a text and a newline, and posts it to LogMsgManager under a
 * message type. The plain levels format their arguments through FormatString. The error forms add
 * FormatErrorText's rendering of the error's source, id, texts and context. Internal errors and
 * assertions append the source location's text.
 */
#include "QuonUniversalLogMsg.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsgManager.h"
#include "QuonUniversalStandardError.h"

#include <cstdlib>

namespace Quon {
namespace Universal {

namespace {

// prefix + formatted text + "\n", posted as `type`.
void PostFormatted(EnumLogMsgType type, const wchar_t* prefix, const wchar_t* format, va_list args)
{
    FormatString message;
    message.FormatV(format, args);
    // A null prefix, as LogMessage and LogInfo pass, gives an empty start, because the holder
    // keeps null as the empty text.
    WCharString line(prefix);
    line.Append(message.GetString());
    line.Append(L"\n");
    LogMsgManager::PostMessage(type, line.GetString());
}

// prefix + text + " " + the location's text + "\n", posted as `type`.
void PostLocated(EnumLogMsgType type, const wchar_t* prefix, const wchar_t* text, const SourceLocation& location)
{
    WCharString line(prefix);
    line.Append(text);
    line.Append(L" ");
    line.Append(location.GetText().GetString());
    line.Append(L"\n");
    LogMsgManager::PostMessage(type, line.GetString());
}

} // namespace

void LogMessage(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kLogMessage, nullptr, format, args);
    va_end(args);
}

void LogInfo(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kLogInfo, nullptr, format, args);
    va_end(args);
}

void LogWarning(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kLogWarning, L"Warning: ", format, args);
    va_end(args);
}

void LogError(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kLogError, L"Error: ", format, args);
    va_end(args);
}

void LogUniversalError(const UniversalError& error, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogUniversalErrorV(error, format, args);
    va_end(args);
}

void LogUniversalErrorV(const UniversalError& error, const wchar_t* format, va_list args)
{
    FormatString message;
    // An absent or empty format skips formatting, so the line starts directly with the error code
    // part.
    if (format != nullptr && format[0] != L'\0')
        message.FormatV(format, args);
    WCharString line(L"Error: ");
    line.Append(FormatErrorText(error, message.GetString()).GetString());
    line.Append(L"\n");
    LogMsgManager::PostMessage(kLogError, line.GetString());
}

void LogStandardError(const wchar_t* format, ...)
{
    // The error is built before any formatting, which clears errno, so it captures errno as the
    // caller left it.
    const StandardError error(nullptr);
    va_list args;
    va_start(args, format);
    LogUniversalErrorV(error, format, args);
    va_end(args);
}

void LogSystemError(std::uint32_t windowsErrorCode, const wchar_t* format, ...)
{
    const Platform::SystemError_Win error(windowsErrorCode);
    va_list args;
    va_start(args, format);
    LogUniversalErrorV(error, format, args);
    va_end(args);
}

void LogInternalError(const wchar_t* text, const SourceLocation& location)
{
    PostLocated(kLogInternalError, L"Internal Error: ", text, location);
}

void AssertionFailed(const wchar_t* expression, const SourceLocation& location)
{
    PostLocated(kLogAssertion, L"Assertion failed: ", expression, location);
    // The dialog offers only OK: whatever the answer, the process ends.
    Platform::ShowAssertionDialog(expression, location);
    // Posted before abort so receivers still get the line; abort does not return.
    LogMsgManager::PostMessage(kLogAssertion, L"Aborting the application\n");
    std::abort();
}

// Example: source 2, id 13 and message "open" give "open - (2#13) ", then the source text, ": "
// and the description. " - " and the context follow only when the context is not empty.
WCharString FormatErrorText(const UniversalError& error, const wchar_t* message)
{
    WCharString text;
    if (message != nullptr && message[0] != L'\0') {
        text = message;
        text.Append(L" - ");
    }
    // The source and id numbers always appear, even when the message is empty.
    text.Append(FormatString(L"(%u#%u) ", error.GetSource(), error.GetId()).GetString());
    text.Append(error.GetSourceText().GetString());
    text.Append(L": ");
    text.Append(error.GetDescription().GetString());
    const WCharString context = error.GetContext();
    if (!context.IsEmpty()) {
        text.Append(L" - ");
        text.Append(context.GetString());
    }
    return text;
}

} // namespace Universal
} // namespace Quon
