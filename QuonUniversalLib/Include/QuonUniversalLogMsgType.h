#pragma once
// The kind of a log line: a bit value handed to log handlers unchanged.

#include <cstdint>

namespace Quon {
namespace Universal {

enum EnumLogMsgType : std::uint32_t {
    kLogMessage = 1, // plain message, the most detailed level
    kLogInfo = 2,
    kLogWarning = 4,       // "Warning: "
    kLogError = 8,         // "Error: "
    kLogInternalError = 16, // "Internal Error: "
    kLogAssertion = 32,    // "Assertion failed: "
};

} // namespace Universal
} // namespace Quon
