#pragma once
// The messages of the development class (0xFF) on channel 255.0: a common header of any type
// followed by a payload that only the caller and the camera understand. The library builds them
// for its caller and hands the camera's to one receiver whole; it interprets none of them.

#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"
#include "VrexSendMessageCommand.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quon {
namespace Vrex {
namespace Development {

// The largest payload the library takes from the camera. The header's size field would allow
// almost 4 GiB, which a faulty camera could make the library allocate; development messages are
// small, and a larger one is skipped with an error line.
constexpr std::uint32_t kLargestReceivedPayload = 0x1000000;

// A development message of `messageType` with `payloadSize` bytes of `payload` (none when it is
// null) behind a 16-byte header, described in the send log as "message 0x10 (payload=3)".
std::unique_ptr<SendMessageCommand> BuildMessage(std::uint8_t messageType, const void* payload,
                                                 std::uint32_t payloadSize, std::uint32_t timeoutMs);

// Reads the rest of a development message whose common header was read and checked: the rest of
// a longer header is dropped and the payload (messageSize - messageHeaderSize bytes) read into
// `payload`. A payload above kLargestReceivedPayload is logged as an error with `channelPrefix`
// and skipped: `accepted` is then false and `payload` empty. Returns the read status.
std::uint32_t ReadMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                          const Transport::WaitObjectList& waitObjects, const wchar_t* channelPrefix,
                          std::vector<std::uint8_t>& payload, bool& accepted);

} // namespace Development
} // namespace Vrex
} // namespace Quon
