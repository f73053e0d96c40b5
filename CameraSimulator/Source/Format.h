#pragma once
// printf-style formatting into a standard string, for the simulator's log lines and faults.

#include <string>

namespace Quon {
namespace Simulator {

// Format checking on Linux only: mingw-w64 checks against the Windows runtime's conversions.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
std::string Format(const char* format, ...);

} // namespace Simulator
} // namespace Quon
