/*
 * ImageChunk owns one Implementation pointer and forwards each accessor to it through Checked. A
 * move leaves the source holding null. Any accessor on such a chunk, or on one built from null,
 * throws SdkException with InternalError instead of dereferencing.
 */
#include "QuonCameraSdk/ImageChunk.h"

#include "QuonCameraSdk/SdkException.h"

#include <utility>

namespace Quon {
namespace CameraSdk {

ImageChunk::Implementation::~Implementation() = default;

ImageChunk::ImageChunk(Implementation* implementation) : m_implementation(implementation) {}

ImageChunk::ImageChunk(ImageChunk&& other) noexcept
    : m_implementation(std::exchange(other.m_implementation, nullptr))
{
}

ImageChunk& ImageChunk::operator=(ImageChunk&& other) noexcept
{
    if (this != &other) {
        // The chunk's own implementation is freed before the other's is taken. The self check
        // keeps a self-move from freeing what it is about to keep.
        delete m_implementation;
        m_implementation = std::exchange(other.m_implementation, nullptr);
    }
    return *this;
}

ImageChunk::~ImageChunk()
{
    delete m_implementation;
}

const ImageChunk::Implementation& ImageChunk::Checked() const
{
    if (!m_implementation) {
        throw SdkException("ImageChunk class not correctly constructed", ErrorCode::InternalError);
    }
    return *m_implementation;
}

std::uint32_t ImageChunk::ChunkNumber() const
{
    return Checked().ChunkNumber();
}

std::uint32_t ImageChunk::TotalChunkCount() const
{
    return Checked().TotalChunkCount();
}

std::uint32_t ImageChunk::ChunkByteSize() const
{
    return Checked().ChunkByteSize();
}

std::uint64_t ImageChunk::ImageTotalByteSize() const
{
    return Checked().ImageTotalByteSize();
}

const std::uint8_t* ImageChunk::Data() const
{
    return Checked().Data();
}

} // namespace CameraSdk
} // namespace Quon
