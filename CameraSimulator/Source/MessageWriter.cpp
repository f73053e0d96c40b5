/*
 * Builds one outgoing message in a byte vector. The constructor zero-fills a header of the given
 * size and packs the common header at its start. The Put calls write fields in place at absolute
 * offsets, each checked against the bytes written so far, and the Append calls grow the payload;
 * multi-byte values are little-endian. Finish then writes the total size and moves the bytes out.
 * CommonError shows the order of calls: construct, put the header fields, append the payload, and
 * call Finish last so the size covers everything.
 */
#include "MessageWriter.h"

#include "LittleEndian.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// Sixteen bytes of common header, then the error id (16), the answered class (20) and type (21),
// two unwritten bytes that stay zero, the text length (24) and the text offset (26).
constexpr std::uint16_t kCommonErrorHeaderSize = 28;

} // namespace

MessageWriter::MessageWriter(std::uint8_t messageClass, std::uint8_t messageType, std::uint16_t headerSize)
    : m_bytes(headerSize, 0)
{
    // Without this check, Pack below would write a full common header into a buffer shorter than
    // one.
    if (headerSize < kMessageHeaderSize)
        throw std::invalid_argument("MessageWriter: a header of fewer than 16 bytes");
    MessageHeader header;
    header.messageClass = messageClass;
    header.messageType = messageType;
    header.headerSize = headerSize;
    // The message size is left for Finish to write, once the payload is known.
    header.Pack(m_bytes.data());
}

void MessageWriter::PutU8(std::size_t offset, std::uint8_t value)
{
    *Field(offset, 1) = value;
}

void MessageWriter::PutU16(std::size_t offset, std::uint16_t value)
{
    LittleEndian::WriteU16(Field(offset, 2), value);
}

void MessageWriter::PutU32(std::size_t offset, std::uint32_t value)
{
    LittleEndian::WriteU32(Field(offset, 4), value);
}

void MessageWriter::Append(const void* data, std::size_t size)
{
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void MessageWriter::AppendU8(std::uint8_t value)
{
    m_bytes.push_back(value);
}

void MessageWriter::AppendU16(std::uint16_t value)
{
    std::uint8_t bytes[2];
    LittleEndian::WriteU16(bytes, value);
    Append(bytes, sizeof(bytes));
}

void MessageWriter::AppendU32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    LittleEndian::WriteU32(bytes, value);
    Append(bytes, sizeof(bytes));
}

std::uint8_t* MessageWriter::Field(std::size_t offset, std::size_t width)
{
    // The offset is compared first so that the subtraction cannot wrap. With 28 bytes written,
    // offset 26 and width 2 pass, while offset 27 and width 2 throw.
    if (offset > m_bytes.size() || width > m_bytes.size() - offset)
        throw std::out_of_range("MessageWriter: a field beyond the bytes written");
    return m_bytes.data() + offset;
}

std::vector<std::uint8_t> MessageWriter::Finish()
{
    // The size counts the header and the payload. The bytes are moved out, so Finish is the last
    // call on a writer.
    LittleEndian::WriteU64(m_bytes.data() + 8, m_bytes.size());
    return std::move(m_bytes);
}

std::vector<std::uint8_t> MessageWriter::CommonError(std::uint32_t errorId, std::uint8_t answeredClass,
                                                     std::uint8_t answeredType, const std::string& text)
{
    MessageWriter writer(kMessageClass_Common, kCommonMessage_Error, kCommonErrorHeaderSize);
    writer.PutU32(16, errorId);
    writer.PutU8(20, answeredClass);
    writer.PutU8(21, answeredType);
    // The text goes right behind the header; the error text field is 16 bits wide.
    const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
    writer.PutU16(24, std::uint16_t(length));
    // The text offset is 28 because nothing else is appended before the text.
    writer.PutU16(26, kCommonErrorHeaderSize);
    writer.Append(text.data(), length);
    return writer.Finish();
}

} // namespace Simulator
} // namespace Quon
