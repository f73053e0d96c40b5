#pragma once
// Win32Posix internal: thrown inside a thread started by _beginthreadex to end it (TerminateThread
// at its next wait, or _endthreadex). Only that thread's start-up code catches it; it is
// deliberately not a std::exception, so ordinary handlers let it pass.

namespace Quon {
namespace Platform {
namespace Win32Posix {

struct ThreadExitUnwind {};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
