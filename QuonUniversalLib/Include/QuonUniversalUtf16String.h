#pragma once
// Owning holder of one text of UTF-16 code units.

#include "QuonUniversalTextHolder.h"

namespace Quon {
namespace Universal {

class Utf16String : public TextHolder<char16_t> {
public:
    using TextHolder<char16_t>::TextHolder;
    using TextHolder<char16_t>::operator=;
    Utf16String() = default;
};

} // namespace Universal
} // namespace Quon
