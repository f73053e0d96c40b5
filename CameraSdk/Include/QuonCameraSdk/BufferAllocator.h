#pragma once
// Buffers for image data that a client assembles itself: an allocator interface, its plain
// implementation over the array forms of new and delete, and a chunk of bytes held with shared
// ownership. No operation of the library takes or returns them.

#include "OstradExport.h"

#include <cstdint>
#include <memory>

namespace Quon {
namespace CameraSdk {

template <typename T>
class IAllocator {
public:
    // Null when nothing could be allocated.
    virtual T* Allocate(unsigned int size) = 0;
    // Takes back what Allocate gave; null is accepted.
    virtual void Deallocate(T* data) = 0;
    virtual ~IAllocator() = default;
};

class OSTRAD_API SimpleBufferAllocator : public IAllocator<unsigned char> {
public:
    unsigned char* Allocate(unsigned int size) override;
    void Deallocate(unsigned char* data) override;
};

struct SmartDataChunk {
    std::shared_ptr<unsigned char> m_data;
    std::uint32_t m_chunkNumber = 0;
    std::uint32_t m_totalChunkCount = 0;
    std::uint32_t m_chunkByteSize = 0;
    std::uint32_t m_imageTotalByteSize = 0;
};

} // namespace CameraSdk
} // namespace Quon
