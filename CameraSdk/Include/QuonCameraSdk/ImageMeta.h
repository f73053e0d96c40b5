#pragma once
// ImageMeta: the pixel dimensions of a received image, read through the operations of an
// implementation that it owns. The library itself hands out none: a subclass gives an ImageMeta
// its implementation. One without (moved from, or given none) throws SdkException (-1) from
// every operation.

#include "OstradExport.h"

#include <cstdint>

namespace Quon {
namespace CameraSdk {

class OSTRAD_API ImageMeta {
public:
    // What an ImageMeta reads its values from.
    class OSTRAD_API Implementation {
    public:
        virtual std::uint32_t PixelHeight() const = 0;
        virtual std::uint32_t PixelWidth() const = 0;
        virtual std::uint8_t PixelByteSize() const = 0;
        virtual ~Implementation();
    };

    ImageMeta(const ImageMeta&) = delete;
    ImageMeta& operator=(const ImageMeta&) = delete;
    // The other record is left without implementation.
    ImageMeta(ImageMeta&& other) noexcept;
    // Deletes the implementation held before.
    ImageMeta& operator=(ImageMeta&& other) noexcept;
    virtual ~ImageMeta();

    virtual std::uint32_t PixelHeight() const;
    virtual std::uint32_t PixelWidth() const;
    virtual std::uint8_t PixelByteSize() const;

protected:
    // Takes ownership of the implementation.
    explicit ImageMeta(Implementation* implementation);

private:
    const Implementation& Checked() const;

    Implementation* m_implementation;
};

} // namespace CameraSdk
} // namespace Quon
