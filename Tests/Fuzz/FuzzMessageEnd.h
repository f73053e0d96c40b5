#pragma once
// Where the message at the front of a fuzz target's camera bytes ends, as its common header says:
// known when the 16 header bytes are there and their sizes can describe a message (they pass the
// receive checks), present when the bytes reach that far. Read from the protocol's layout, not
// through the library.

#include <cstddef>
#include <cstdint>

namespace Quon {
namespace FuzzTest {

class MessageEnd {
public:
    MessageEnd(const std::uint8_t* bytes, std::size_t size)
    {
        if (size < 16)
            return;
        const std::uint32_t headerSize = bytes[6] | std::uint32_t{bytes[7]} << 8;
        const std::uint32_t messageSize = bytes[8] | std::uint32_t{bytes[9]} << 8 | std::uint32_t{bytes[10]} << 16 |
                                          std::uint32_t{bytes[11]} << 24;
        if (headerSize < 16 || messageSize < headerSize)
            return;
        m_known = true;
        m_offset = messageSize;
        m_present = size >= messageSize;
    }

    bool IsKnown() const { return m_known; }
    bool IsPresent() const { return m_present; }
    std::size_t Offset() const { return m_offset; }

private:
    bool m_known = false;
    bool m_present = false;
    std::size_t m_offset = 0;
};

} // namespace FuzzTest
} // namespace Quon
