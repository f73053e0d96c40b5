#pragma once
// The rest of one received message, read from its channel in one piece, as a stream for the
// message readers: reads take the next bytes of the buffer and never block. A read past the end
// returns status 4 (disconnected) with what is left, as a channel whose link ended would.
// Writing is refused (status 3): the stream only reads. The buffer is not owned and must outlive
// the stream.

#include "VrexChannelStreamInterface.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class MessageBufferStream : public ChannelStreamInterface {
public:
    MessageBufferStream(const std::uint8_t* bytes, std::uint32_t size) : m_bytes(bytes), m_size(size) {}

    std::int32_t Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override;
    std::int32_t Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                       std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;

    std::uint32_t BytesLeft() const { return m_size - m_offset; }

private:
    const std::uint8_t* m_bytes;
    std::uint32_t m_size;
    std::uint32_t m_offset = 0;
};

} // namespace Vrex
} // namespace Quon
