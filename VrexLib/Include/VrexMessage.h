#pragma once
// The message layer that every agent shares, above the channels: completing and skipping the
// headers and payloads of received messages, the receive steps common to all agents (reading and
// checking the common header, the Common error message, messages the agent does not know), and
// the sending of queued messages by an agent's send thread.
//
// Every function works on a ChannelStreamInterface (a Channel in the library) and passes the
// caller's wait objects to each read and write, so that signalling one of them (as a rule the
// calling thread's stop event) ends any wait. Statuses are those of the channel's Read and Write
// (EnumTransferStatus: 0 done, 1 aborted, 2 timed out, 3 closed, 4 disconnected).
//
// The channel prefix names the agent in log lines and error texts: "Vrex ch2 " (with its
// trailing space) for the device-control agent, "Vrex ch0 ", "Vrex ch1 ", "Vrex ch4 ",
// "Vrex ch5 ", "Vrex ch255 " for the others; null counts as empty.
//
// Malformed sizes from the camera end in ModuleError 0x650003 (logged, then thrown); the stream
// then stands somewhere inside the message, and the agent's receive thread decides how to go on.
// ReadMessageHeader asserts what CheckCommonMessageHeader checks: read camera bytes through
// ReadCommonMessageHeader (or check them) before handing a header on.

#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"
#include "VrexSendMessageCommand.h"
#include "VrexSendMessageQueue.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

// Receiving -------------------------------------------------------------------------------------

// Completes the header of a message whose common header was read already: copies `commonHeader`
// to the start of `pMessageDest`, reads the rest of the camera's header up to `destSize` bytes
// and drops what the camera's header has beyond that. A header shorter than `destSize` leaves the
// caller's pre-filled defaults in the remaining fields; one shorter than `minHeaderSize` throws
// ModuleError 0x650003. Sizes that only a programming error can get wrong are asserted.
std::uint32_t ReadMessageHeader(void* pMessageDest, std::uint32_t destSize, std::uint32_t minHeaderSize,
                                const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                                const Transport::WaitObjectList& waitObjects);

// Reads and drops `count` bytes through a small scratch buffer.
std::uint32_t DiscardMessageBytes(std::uint32_t count, ChannelStreamInterface& channel,
                                  const Transport::WaitObjectList& waitObjects);

// Reads the next message's 16-byte common header and checks its sizes (CheckCommonMessageHeader).
// A non-zero read status is returned before any check.
std::uint32_t ReadCommonMessageHeader(CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                                      const Transport::WaitObjectList& waitObjects, std::uint32_t timeoutMs,
                                      const wchar_t* channelPrefix);

// Throws ModuleError 0x650003 ("<prefix>message header size too small." or "<prefix>message size
// too small.") when the header cannot describe a message.
void CheckCommonMessageHeader(const CommonMessageHeader& commonHeader, const wchar_t* channelPrefix);

// Handles a received Common error message (class 0x01, type 0xFF) whose common header was read:
// reads the rest of it and logs the error id, the class and type it answers and its text as three
// error lines. 0 on success; a non-zero read status is returned with nothing logged. A text
// longer than the message throws ModuleError 0x650003.
std::uint32_t ReadCommonErrorMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                                     const Transport::WaitObjectList& waitObjects, const wchar_t* channelPrefix);

// The largest message of a channel that carries no data transfer (device control, development):
// each of its messages is read whole or field by field, and none of a real camera comes near it.
constexpr std::uint32_t kMaxControlMessageSize = 16 * 1024 * 1024;

// Throws ModuleError 0x650003 ("<prefix>message too large.") when the header claims more than
// `maxMessageSize` bytes, more than any message of the channel can have: the bytes read as its
// header were not one, and the channel's stream is out of place.
void CheckMessageSizeLimit(const CommonMessageHeader& commonHeader, std::uint64_t maxMessageSize,
                           const wchar_t* channelPrefix);

// Handles a message of a class or type that the agent does not know, whose common header was
// read: logs it as an error, queues a CommonError answer on `pQueue` (null while the agent's send
// thread does not run: then nothing is queued) and drops the rest of the message. A newer camera
// may send such messages, and they begin with the message magic like every message. A header
// without the magic was read out of place and throws ModuleError 0x650003 ("<prefix>message out
// of place."); one that claims more than `maxMessageSize` bytes cannot be such a message either
// and throws (CheckMessageSizeLimit). Either way nothing past the header is read or queued.
std::uint32_t SkipUnknownMessage(const CommonMessageHeader& commonHeader, SendMessageQueue* pQueue,
                                 ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                                 const wchar_t* channelPrefix, std::uint64_t maxMessageSize);

// Sending ---------------------------------------------------------------------------------------

// Writes one command's message in one channel write with the command's time-out and logs it.
// A command without bytes sends and logs nothing and returns 0. Errors thrown by the write are
// logged and thrown on.
std::uint32_t SendQueuedMessage(const SendMessageCommand& command, ChannelStreamInterface& channel,
                                const Transport::WaitObjectList& waitObjects, const wchar_t* logPrefix);

// The body of an agent's send thread: sends queued commands in order until one of `waitObjects`
// is signalled while the queue is empty (returns 1) or a write fails (returns its status; that
// message is lost, later ones stay queued).
std::uint32_t RunSendLoop(SendMessageQueue& queue, ChannelStreamInterface& channel,
                          const Transport::WaitObjectList& waitObjects, const wchar_t* logPrefix);

// Queue the Common class messages; neither waits for the write.
void SendEnableEvents(SendMessageQueue& queue, std::uint8_t enable);
// Answers the message whose common header is `commonHeader` with `errorId` and no text.
void SendCommonError(SendMessageQueue& queue, std::uint32_t errorId, const CommonMessageHeader& commonHeader);

} // namespace Vrex
} // namespace Quon
