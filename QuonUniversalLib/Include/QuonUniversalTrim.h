#pragma once
// Trimming of blanks and tabs, used when reading configured texts.

#include "QuonUniversalCharString.h"

#include <cstdint>
#include <string>

namespace Quon {
namespace Universal {

enum EnumTrimMode : std::uint32_t {
    kTrimStart = 1,
    kTrimEnd = 2,
    kTrimAll = 4, // both ends, then every blank and tab inside
    // Any other value trims both ends.
};

CharString Trim(const std::string& text, std::uint32_t mode);

} // namespace Universal
} // namespace Quon
