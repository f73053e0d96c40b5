/*
 * Formats printf-style arguments into a std::string by measuring the result first, then writing it
 * into a buffer of exactly that size.
 */
#include "Format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Quon {
namespace Simulator {

std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // vsnprintf consumes the argument list, so the measuring pass needs its own copy.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    // A zero or negative length, meaning empty output or an encoding error, gives an empty string.
    if (length > 0) {
        std::vector<char> buffer(std::size_t(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.assign(buffer.data(), std::size_t(length));
    }
    va_end(arguments);
    return text;
}

} // namespace Simulator
} // namespace Quon
