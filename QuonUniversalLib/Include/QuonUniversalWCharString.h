#pragma once
// Owning holder of one wide text: every text of the libraries below the SDK is held in one.

#include "QuonUniversalTextHolder.h"

#include <cstdint>

namespace Quon {
namespace Universal {

class WCharString : public TextHolder<wchar_t> {
public:
    using TextHolder<wchar_t>::TextHolder;
    using TextHolder<wchar_t>::operator=;
    WCharString() = default;

    // The wide form of an 8-bit text in the given encoding (EnumEncoding).
    WCharString(const char* text, std::uint32_t encoding);

    // Appends `addition`; a null or empty one changes nothing. A failed allocation empties the
    // holder.
    void Append(const wchar_t* addition);
};

} // namespace Universal
} // namespace Quon
