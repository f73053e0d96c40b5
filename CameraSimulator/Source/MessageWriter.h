#pragma once
// Builds one message the camera sends, byte by byte from the wire layout: the common header,
// the fields of the message's own header at their offsets, then the payload in order. The
// message size follows what was written. Owns the bytes until Finish hands them over.

#include "MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

class MessageWriter {
public:
    // A message whose header (the common header included) is `headerSize` bytes, all zero but
    // for the common header.
    MessageWriter(std::uint8_t messageClass, std::uint8_t messageType, std::uint16_t headerSize);

    // Fields of the header or of what has been appended, at absolute offsets.
    void PutU8(std::size_t offset, std::uint8_t value);
    void PutU16(std::size_t offset, std::uint16_t value);
    void PutU32(std::size_t offset, std::uint32_t value);
    // Appends to the payload.
    void Append(const void* data, std::size_t size);
    void AppendU8(std::uint8_t value);
    void AppendU16(std::uint16_t value);
    void AppendU32(std::uint32_t value);
    std::size_t Size() const { return m_bytes.size(); }
    // Writes the message size and hands over the whole message.
    std::vector<std::uint8_t> Finish();

    // The Common class error message: the answered message's class and type, and the text
    // behind the 28-byte header.
    static std::vector<std::uint8_t> CommonError(std::uint32_t errorId, std::uint8_t answeredClass,
                                                 std::uint8_t answeredType, const std::string& text);

private:
    // The `width` bytes at `offset`; throws std::out_of_range beyond the bytes written.
    std::uint8_t* Field(std::size_t offset, std::size_t width);

    std::vector<std::uint8_t> m_bytes;
};

} // namespace Simulator
} // namespace Quon
