/*
 * Prints the image's width, height and byte size; the text ends in a comma and a space.
 */
#include "QuonCameraSdk/LiveViewImage.h"

#include <sstream>

namespace Quon {
namespace CameraSdk {

std::string LiveViewImage::ToString() const
{
    std::ostringstream out;
    out << "LVIM: (" << m_width << "," << m_height << ") " << m_size << " bytes, ";
    return out.str();
}

} // namespace CameraSdk
} // namespace Quon
