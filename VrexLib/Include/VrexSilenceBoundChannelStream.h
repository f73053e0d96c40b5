#pragma once
// The stream through which a receive thread reads the rest of a message once its common header
// has come: every read ends when the camera has sent nothing for longer than the silence bound,
// however long the read itself takes while bytes keep coming. A camera may stay silent between
// messages for as long as it likes, but one that stops in the middle of a message (a block cut
// short, a begin whose text never comes, a header read out of place that claims bytes which are
// not on their way) would otherwise hold the thread in that read for good, and with it the
// channel: the camera waits for the host's answer to what it sent, the host for the rest of a
// message that is not coming.
//
// A read is handed to the channel in waits of at most an eighth of the bound; a wait that brings
// any byte counts as hearing from the camera. So a slow but steady link is never taken for
// silence, whatever the size of the read, and a camera that stops is found within the bound and
// one such wait. Its silence throws ModuleError 0x6500CF (logged), which costs the channel's link
// as a malformed message does. An infinite bound (the host's debug mode) hands every read on
// unchanged; a caller's own time-out still ends a read with status 2 (timed out).
//
// The wrapped stream and the prefix text are not owned and must outlive this one. One message,
// one thread.

#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class SilenceBoundChannelStream : public ChannelStreamInterface {
public:
    // The camera was last heard from now, when the header of `message` came. `channelPrefix`
    // ("Vrex ch4 ") begins the error text.
    SilenceBoundChannelStream(ChannelStreamInterface& channel, std::uint32_t boundMs,
                              const CommonMessageHeader& message, const wchar_t* channelPrefix);

    std::int32_t Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override;
    std::int32_t Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                       std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;

private:
    [[noreturn]] void ThrowSilent(std::uint64_t silentMs) const;

    ChannelStreamInterface& m_channel;
    const std::uint32_t m_boundMs;
    const std::uint32_t m_waitMs;
    const std::uint8_t m_messageClass;
    const std::uint8_t m_messageType;
    const wchar_t* const m_prefix;
    std::uint64_t m_lastHeardMs;
};

} // namespace Vrex
} // namespace Quon
