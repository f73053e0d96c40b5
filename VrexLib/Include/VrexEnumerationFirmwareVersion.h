#pragma once
// A camera's firmware version: its number and the text shown for it. Made from a number alone,
// the text reads "major.minor.build" from bits 24 to 31, 16 to 23 and 0 to 15 ("1.02.3"); a
// camera that names its version replaces that text with its own. The record owns its text.

#include "QuonUniversalCharString.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Enumeration {

struct FirmwareVersion {
    // Version 0, shown as "0.00.0".
    FirmwareVersion() : FirmwareVersion(0) {}
    explicit FirmwareVersion(std::uint32_t versionNumber);

    std::uint32_t number;
    Universal::CharString text;
};

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
