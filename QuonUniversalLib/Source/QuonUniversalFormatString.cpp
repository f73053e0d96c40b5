/*
 * Formats printf-style wide text into the held m_text. It first measures the text, then formats
 * into exactly that many units plus the terminator. If measuring fails, it starts at 128 units and
 * doubles on each truncation until the size limit is reached. Every pass runs under a UTF-8 locale
 * scope, so 8-bit arguments convert fully. A runtime failure reports an internal error and leaves
 * the text empty.
 */
#include "QuonUniversalFormatString.h"

#include "QuonUniversalEncoding.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalStandardError.h"
#include "QuonUniversalTextFormatting.h"
#include "QuonUniversalUtf8LocaleScope.h"

#include <cerrno>

namespace Quon {
namespace Universal {

namespace {

// Only reached when the text could not be measured.
constexpr std::size_t kUnmeasuredStartSize = 128;
// The limit is checked only from the second pass on, so a measured size above it is still tried
// once.
constexpr std::size_t kUnmeasuredSizeLimit = 0x20000;

// A negative result that means "the buffer was too small". glibc reports that without setting
// errno (it was cleared before the pass).
bool IsTruncation(int error)
{
    return error == ERANGE || error == 0;
}

} // namespace

FormatString::FormatString(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void FormatString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void FormatString::FormatV(const wchar_t* format, va_list args)
{
    m_text.Release();
    if (format == nullptr)
        return;
    const Utf8LocaleScope utf8;

    va_list measureArgs;
    // Each pass gets its own va_copy because a va_list consumed by one call cannot be reused; args
    // itself stays untouched for later passes.
    va_copy(measureArgs, args);
    const int measured = MeasureFormatWV(format, measureArgs);
    va_end(measureArgs);
    // When measured is -1, this wraps to 0, but the failure branch below replaces it.
    std::size_t size = static_cast<std::size_t>(measured) + 1;
    if (measured < 0) {
        ReportInternalError(StandardError(nullptr), QUON_SOURCE_LOCATION, L"_vscwprintf");
        size = kUnmeasuredStartSize;
    }

    // Example: measuring fails, so passes try 128, 256, up to 65536 units. Once size has doubled
    // to 0x20000 (131072), the next pass empties the text and returns without a report.
    for (bool firstPass = true;; firstPass = false) {
        if (!firstPass && size >= kUnmeasuredSizeLimit) {
            m_text.Release();
            return;
        }
        wchar_t* buffer = m_text.AllocateBuffer(size);
        if (buffer == nullptr)
            return;
        va_list passArgs;
        va_copy(passArgs, args);
        // errno is cleared first, so a negative result with errno still 0 counts as truncation
        // rather than as a runtime error.
        errno = 0;
        const int result = FormatBoundedWV(buffer, size, format, passArgs);
        const int error = errno;
        va_end(passArgs);
        if (result < 0) {
            if (IsTruncation(error)) {
                size *= 2;
                continue;
            }
            m_text.Release();
            ReportInternalError(StandardError(static_cast<std::uint32_t>(error), nullptr),
                                QUON_SOURCE_LOCATION, L"vswprintf");
            return;
        }
        // A result not below size leaves no room for the terminator, so the pass is retried with
        // result + 1 units.
        if (static_cast<std::size_t>(result) >= size) {
            size = static_cast<std::size_t>(result) + 1;
            continue;
        }
        // An empty result is kept as a null holder, in line with TextHolder's rule for empty
        // texts.
        if (result == 0)
            m_text.Release();
        return;
    }
}

CharString FormatString::ToUtf8() const
{
    return CharString(GetString(), kEncodingUtf8);
}

} // namespace Universal
} // namespace Quon
