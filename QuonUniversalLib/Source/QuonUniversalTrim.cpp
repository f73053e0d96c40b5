/*
 * Trims spaces and tabs. kTrimStart trims only the start and kTrimEnd only the end; any other mode
 * trims both ends, and kTrimAll also removes every blank inside. For example, "  a b " gives "a
 * b", or "ab" with kTrimAll. A text that is empty or all blanks gives an empty result, and so does
 * a standard exception, which is reported.
 */
#include "QuonUniversalTrim.h"

#include "QuonUniversalInternalError.h"
#include "QuonUniversalStdExceptionError.h"

#include <algorithm>

namespace Quon {
namespace Universal {

CharString Trim(const std::string& text, std::uint32_t mode)
{
    static const char* const kBlanks = " \t";
    try {
        const bool fromStart = mode != kTrimEnd;
        const bool fromEnd = mode != kTrimStart;
        const std::size_t first = fromStart ? text.find_first_not_of(kBlanks) : 0;
        if (first == std::string::npos)
            return CharString();
        // `text.size() - 1` is only reached with kTrimStart, whose start search has already
        // returned for an empty text, so it never wraps.
        const std::size_t last = fromEnd ? text.find_last_not_of(kBlanks) : text.size() - 1;
        if (last == std::string::npos)
            return CharString();
        std::string trimmed = text.substr(first, last - first + 1);
        if (mode == kTrimAll)
            trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(),
                                         [](char c) { return c == ' ' || c == '\t'; }),
                          trimmed.end());
        return CharString(trimmed.c_str());
    } catch (const std::exception& exception) {
        ReportInternalError(StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
        return CharString();
    }
}

} // namespace Universal
} // namespace Quon
