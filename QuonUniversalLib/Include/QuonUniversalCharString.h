#pragma once
// Owning holder of one 8-bit text (UTF-8 or another encoding named by its user).

#include "QuonUniversalTextHolder.h"

#include <cstdint>

namespace Quon {
namespace Universal {

class CharString : public TextHolder<char> {
public:
    using TextHolder<char>::TextHolder;
    using TextHolder<char>::operator=;
    CharString() = default;

    // The 8-bit form of a wide text in the given encoding (EnumEncoding).
    CharString(const wchar_t* text, std::uint32_t encoding);
};

} // namespace Universal
} // namespace Quon
