#pragma once
// ImageChunk: one received part of an image file, read through the operations of an
// implementation that the chunk owns. The library itself hands out no chunks: a subclass gives
// a chunk its implementation. A chunk without one (moved from, or given none) throws
// SdkException (-1) from every operation.

#include "OstradExport.h"

#include <cstdint>

namespace Quon {
namespace CameraSdk {

class OSTRAD_API ImageChunk {
public:
    // What a chunk reads its values from.
    class OSTRAD_API Implementation {
    public:
        virtual std::uint32_t ChunkNumber() const = 0;
        virtual std::uint32_t TotalChunkCount() const = 0;
        virtual std::uint32_t ChunkByteSize() const = 0;
        virtual std::uint64_t ImageTotalByteSize() const = 0;
        virtual const std::uint8_t* Data() const = 0;
        virtual ~Implementation();
    };

    ImageChunk(const ImageChunk&) = delete;
    ImageChunk& operator=(const ImageChunk&) = delete;
    // The other chunk is left without implementation.
    ImageChunk(ImageChunk&& other) noexcept;
    // Deletes the implementation held before.
    ImageChunk& operator=(ImageChunk&& other) noexcept;
    virtual ~ImageChunk();

    virtual std::uint32_t ChunkNumber() const;
    virtual std::uint32_t TotalChunkCount() const;
    virtual std::uint32_t ChunkByteSize() const;
    virtual std::uint64_t ImageTotalByteSize() const;
    virtual const std::uint8_t* Data() const;

protected:
    // Takes ownership of the implementation.
    explicit ImageChunk(Implementation* implementation);

private:
    const Implementation& Checked() const;

    Implementation* m_implementation;
};

} // namespace CameraSdk
} // namespace Quon
