#pragma once
// Internal setting of the synchronisation layer: how long an untimed lock or wait on a mutex waits
// before it posts its deadlock warning, and how long the end of a terminated thread is awaited
// between the lines that say it has not come (10 s). Only tests change it.

#include <cstdint>

namespace Quon {
namespace Platform {
namespace Detail {

std::uint32_t GetDeadlockWarningMs();
// Values of 0xFFFFFFFF (no limit) are taken as 0xFFFFFFFE.
void SetDeadlockWarningMs(std::uint32_t milliseconds);

} // namespace Detail
} // namespace Platform
} // namespace Quon
