#pragma once
// Joins the Data payloads of one channel on one link into whole messages, by the sizes in each
// message's common header. A header whose sizes cannot be right breaks the stream: nothing
// after it can be cut into messages any more, so the assembler drops what it holds and ignores
// the channel's data until it is reset (the channel is opened again). Used by the link's reader
// thread only; owns the bytes of the unfinished message.

#include "MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

class MessageAssembler {
public:
    enum EnumResult {
        kResult_NeedMore,  // no whole message yet
        kResult_Message,   // `message` holds one whole message
        kResult_Malformed, // `header` cannot be right; `problem` says why
    };

    // Larger messages are refused as malformed: the host never sends one anywhere near this.
    static constexpr std::uint64_t kLargestMessage = 64u * 1024 * 1024;

    void Append(const std::uint8_t* data, std::size_t size);
    // The next whole message: its bytes stay valid until the next Append, Next or Reset.
    EnumResult Next(MessageHeader& header, const std::uint8_t*& message, std::string& problem);
    void Reset();

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0; // bytes of m_buffer already handed out
    bool m_broken = false;
};

} // namespace Simulator
} // namespace Quon
