#pragma once
// Where the memory of the image and live-view buffer pools comes from. The camera makes one heap
// allocator and shares it with the pools of its agents; a pool keeps a share of it for as long as
// any of its buffers exists, so a buffer that a client releases after the camera has gone can
// still be freed by the allocator that made it.

#include <cstdint>

namespace Quon {
namespace Vrex {

// An allocator of arrays of T. Allocation failures throw (std::bad_alloc or an error of the
// UniversalError family); Free takes what Allocate returned, or null.
template <typename T>
class IAllocator {
public:
    virtual T* Allocate(std::uint32_t count) = 0;
    virtual void Free(T* pointer) = 0;
    virtual ~IAllocator() = default;
};

// The heap allocator of bytes. The memory is not cleared: every buffer is overwritten by the
// image that fills it.
class Allocator : public IAllocator<unsigned char> {
public:
    unsigned char* Allocate(std::uint32_t count) override;
    void Free(unsigned char* pointer) override;
};

} // namespace Vrex
} // namespace Quon
