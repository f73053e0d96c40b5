/*
 * Cuts one channel's byte stream into messages. Append drops what Next already handed out and adds
 * the new bytes. Next checks the common header's sizes, then returns a pointer into the buffer and
 * advances m_start past that message.
 */
#include "MessageAssembler.h"

#include "Format.h"

namespace Quon {
namespace Simulator {

void MessageAssembler::Append(const std::uint8_t* data, std::size_t size)
{
    // After a broken header, all data is ignored until Reset.
    if (m_broken)
        return;
    // Messages handed out are gone by now; less than one message is left in front.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_start));
    m_start = 0;
    m_buffer.insert(m_buffer.end(), data, data + size);
}

MessageAssembler::EnumResult MessageAssembler::Next(MessageHeader& header, const std::uint8_t*& message,
                                                    std::string& problem)
{
    const std::size_t available = m_buffer.size() - m_start;
    if (m_broken || available < kMessageHeaderSize)
        return kResult_NeedMore;
    header = MessageHeader::Parse(m_buffer.data() + m_start);
    // For example, headerSize 16 with messageSize 8 fails the second check.
    if (header.headerSize < kMessageHeaderSize)
        problem = Format("message header size %u is below 16", header.headerSize);
    else if (header.messageSize < header.headerSize)
        problem = Format("message size %llu is below its header size %u",
                         static_cast<unsigned long long>(header.messageSize), header.headerSize);
    else if (header.messageSize > kLargestMessage)
        problem = Format("message size %llu is above the camera's largest, %llu",
                         static_cast<unsigned long long>(header.messageSize),
                         static_cast<unsigned long long>(kLargestMessage));
    if (!problem.empty()) {
        // The buffer is dropped, but header and problem still reach the caller.
        Reset();
        m_broken = true;
        return kResult_Malformed;
    }
    // A partial message stays buffered for the next Append.
    if (available < header.messageSize)
        return kResult_NeedMore;
    message = m_buffer.data() + m_start;
    m_start += std::size_t(header.messageSize);
    return kResult_Message;
}

void MessageAssembler::Reset()
{
    m_buffer.clear();
    m_start = 0;
    m_broken = false;
}

} // namespace Simulator
} // namespace Quon
