/*
 * Byte blocks from array new; Free takes what Allocate returned, or null.
 */
#include "VrexAllocator.h"

namespace Quon {
namespace Vrex {

unsigned char* Allocator::Allocate(std::uint32_t count)
{
    return new unsigned char[count];
}

void Allocator::Free(unsigned char* pointer)
{
    delete[] pointer;
}

} // namespace Vrex
} // namespace Quon
