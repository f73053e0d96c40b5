/*
 * Byte buffers come from nothrow array new, so a failed allocation returns null; Deallocate frees
 * them with delete[].
 */
#include "QuonCameraSdk/BufferAllocator.h"

#include <new>

namespace Quon {
namespace CameraSdk {

unsigned char* SimpleBufferAllocator::Allocate(unsigned int size)
{
    return new (std::nothrow) unsigned char[size];
}

void SimpleBufferAllocator::Deallocate(unsigned char* data)
{
    delete[] data;
}

} // namespace CameraSdk
} // namespace Quon
