/*
 * ImageMeta owns its Implementation the same way ImageChunk does: moves pass the pointer on and
 * null the source. Each pixel accessor goes through Checked, which throws SdkException with
 * InternalError when no implementation is held.
 */
#include "QuonCameraSdk/ImageMeta.h"

#include "QuonCameraSdk/SdkException.h"

#include <utility>

namespace Quon {
namespace CameraSdk {

ImageMeta::Implementation::~Implementation() = default;

ImageMeta::ImageMeta(Implementation* implementation) : m_implementation(implementation) {}

ImageMeta::ImageMeta(ImageMeta&& other) noexcept : m_implementation(std::exchange(other.m_implementation, nullptr))
{
}

ImageMeta& ImageMeta::operator=(ImageMeta&& other) noexcept
{
    if (this != &other) {
        // Freed first, since the pointer is overwritten next. A self-move is skipped so the
        // implementation is not freed while still kept.
        delete m_implementation;
        m_implementation = std::exchange(other.m_implementation, nullptr);
    }
    return *this;
}

ImageMeta::~ImageMeta()
{
    delete m_implementation;
}

const ImageMeta::Implementation& ImageMeta::Checked() const
{
    if (!m_implementation) {
        throw SdkException("ImageMeta class not correctly constructed", ErrorCode::InternalError);
    }
    return *m_implementation;
}

std::uint32_t ImageMeta::PixelHeight() const
{
    return Checked().PixelHeight();
}

std::uint32_t ImageMeta::PixelWidth() const
{
    return Checked().PixelWidth();
}

std::uint8_t ImageMeta::PixelByteSize() const
{
    return Checked().PixelByteSize();
}

} // namespace CameraSdk
} // namespace Quon
