/*
 * Builds an 8-bit text from a wide one through the platform's encoding conversion.
 */
#include "QuonUniversalCharString.h"

#include "QuonPlatformGeneral_Win.h"

namespace Quon {
namespace Universal {

CharString::CharString(const wchar_t* text, std::uint32_t encoding)
    : CharString(Platform::ToMultiByte(text, encoding))
{
}

} // namespace Universal
} // namespace Quon
