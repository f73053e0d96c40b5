#pragma once
// Owning holder of one text of UTF-32 code units.

#include "QuonUniversalTextHolder.h"

namespace Quon {
namespace Universal {

class Utf32String : public TextHolder<char32_t> {
public:
    using TextHolder<char32_t>::TextHolder;
    using TextHolder<char32_t>::operator=;
    Utf32String() = default;
};

} // namespace Universal
} // namespace Quon
