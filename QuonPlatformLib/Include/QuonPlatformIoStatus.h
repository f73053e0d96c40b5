#pragma once
// The outcome of one transfer or connect on a socket, a USB endpoint or a pipe. Link problems
// travel as these values, never as exceptions, so reader threads can tell a request to stop
// (closed) from a lost link (disconnected) without unwinding.

#include <cstdint>

namespace Quon {
namespace Platform {

enum EnumIoStatus : std::int32_t {
    kIoStatus_Done = 0,
    kIoStatus_Aborted = 1,       // one of the caller's abort objects became signalled
    kIoStatus_TimedOut = 2,
    kIoStatus_Closed = 3,        // closed on our side
    kIoStatus_Disconnected = 4   // the link or the device is gone
};

} // namespace Platform
} // namespace Quon
