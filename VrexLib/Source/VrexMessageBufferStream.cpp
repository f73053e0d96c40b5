/*
 * Serves a stream from bytes already in memory. Each read copies what is left from the current
 * offset and moves the offset on, and writes are refused. Wait objects and time-outs are ignored.
 */
#include "VrexMessageBufferStream.h"

#include <algorithm>
#include <cstring>

namespace Quon {
namespace Vrex {

std::int32_t MessageBufferStream::Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList&,
                                       std::uint32_t* bytesRead, std::uint32_t)
{
    const std::uint32_t count = std::min(size, BytesLeft());
    if (count > 0)
        std::memcpy(buffer, m_bytes + m_offset, count);
    m_offset += count;
    if (bytesRead != nullptr)
        *bytesRead = count;
    // A short read reports a disconnect after copying what was left. For example, asking for 10
    // bytes with 4 left copies the 4.
    return count == size ? Transport::kTransfer_Done : Transport::kTransfer_Disconnected;
}

std::int32_t MessageBufferStream::Write(const void*, std::uint32_t, const Transport::WaitObjectList&,
                                        std::uint32_t* bytesWritten, std::uint32_t)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    return Transport::kTransfer_Closed;
}

} // namespace Vrex
} // namespace Quon
