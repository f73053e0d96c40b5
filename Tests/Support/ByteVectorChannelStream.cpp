/*
 * AddBytes grows the buffer. Read walks it with m_readOffset and stops at the buffer's end or at
 * the FailReadsAt offset. Write records each write whole or returns the status set by
 * SetWriteStatus.
 */
#include "ByteVectorChannelStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Quon {
namespace Test {

ByteVectorChannelStream::ByteVectorChannelStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

void ByteVectorChannelStream::AddBytes(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void ByteVectorChannelStream::FailReadsAt(std::size_t offset, std::int32_t status)
{
    m_failReads = true;
    m_failOffset = offset;
    m_failStatus = status;
}

std::int32_t ByteVectorChannelStream::Read(void* buffer, std::uint32_t size, const Vrex::Transport::WaitObjectList&,
                                           std::uint32_t* bytesRead, std::uint32_t)
{
    // Cleared first, so callers see 0 on every early return.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (size == 0)
        return 0;
    if (buffer == nullptr)
        throw std::invalid_argument("ByteVectorChannelStream::Read: null buffer");
    m_readSizes.push_back(size);

    std::size_t end = m_bytes.size();
    std::int32_t statusAtEnd = kEndOfBytesStatus;
    // The failure point counts only inside the buffer. With 10 bytes, FailReadsAt(6, 9) and 4
    // already read, a read of 5 gets 2 bytes and returns 9. An offset of 10 or more leaves status
    // 4 at the end.
    if (m_failReads && m_failOffset < end) {
        end = m_failOffset;
        statusAtEnd = m_failStatus;
    }
    // Zero, not an unsigned wrap, when reads have already passed a failure offset set later.
    const std::size_t available = end > m_readOffset ? end - m_readOffset : 0;
    const std::size_t count = std::min<std::size_t>(size, available);
    if (count > 0)
        std::memcpy(buffer, m_bytes.data() + m_readOffset, count);
    m_readOffset += count;
    if (bytesRead != nullptr)
        *bytesRead = static_cast<std::uint32_t>(count);
    return count == size ? 0 : statusAtEnd;
}

std::int32_t ByteVectorChannelStream::Write(const void* data, std::uint32_t size,
                                            const Vrex::Transport::WaitObjectList&, std::uint32_t* bytesWritten,
                                            std::uint32_t)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (size == 0)
        return 0;
    if (data == nullptr)
        throw std::invalid_argument("ByteVectorChannelStream::Write: null data");
    // Checked after the size check, so a zero-size write still returns 0 while a write status is
    // set.
    if (m_writeStatus != 0)
        return m_writeStatus;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_writes.emplace_back(bytes, bytes + size);
    if (bytesWritten != nullptr)
        *bytesWritten = size;
    return 0;
}

} // namespace Test
} // namespace Quon
