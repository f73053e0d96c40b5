#pragma once
// What the image-transfer and live-view agents hand on: a finished object (an image file or a
// live-view image) and, for those who follow an image as it arrives, one received block. Both
// carry a counted handle to the pool buffer that holds the bytes, so the bytes travel without a
// copy and the buffer returns to its pool when the last copy of the handle goes.

#include "QuonUniversalCharString.h"
#include "QuonUniversalWCharString.h"
#include "VrexBufferPool.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

// One finished object; its bytes start at the beginning of the buffer.
struct ImageReceivePackage {
    std::uint32_t imageId = 0; // the transfer's data id
    Universal::WCharString fileName;
    BufferPtr buffer;
    std::uint64_t size = 0; // the bytes received
};

// One received block: `size` bytes at `position` of the buffer.
struct ImageChunkPackage {
    std::uint32_t dataId = 0;
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint32_t maxSize = 0;
    Universal::CharString name; // as the camera sent it (UTF-8)
    BufferPtr buffer;
};

} // namespace Vrex
} // namespace Quon
