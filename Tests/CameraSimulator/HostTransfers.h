#pragma once
// The host's side of the data-transfer messages in the simulator's tests, built and read by hand
// from the wire layout with explicit byte offsets, independently of the simulator's packing: the
// acknowledgements, aborts and errors the host sends, the messages of an upload, readers for
// the camera's begin, blocks and errors, and the host's whole part in receiving one object.

#include "HostMessenger.h"
#include "HostPackets.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SimulatorTests {

Bytes DataBeginAck(std::uint32_t dataId);
Bytes DataEndAck(std::uint32_t dataId);
Bytes DataAbort(std::uint32_t dataId);
Bytes DataError(std::uint32_t errorId, std::uint8_t causeClass, std::uint8_t causeType, std::uint32_t dataId,
                const std::string& text);
// An upload's begin as the programming channel sends it: the data type at 24, 0x1000000 behind
// the size, no time-out (all bits set) and `name` exactly as given (the caller adds the zero).
Bytes DataBegin(std::uint32_t dataId, std::uint32_t dataType, std::uint64_t maxSize, const std::string& name);
Bytes DataBlock(std::uint32_t dataId, const Bytes& bytes);
Bytes DataEnd(std::uint32_t dataId, std::uint64_t size);
Bytes DataSeek(std::uint32_t dataId, std::uint64_t offset);

bool IsMessage(const Bytes& message, std::uint8_t messageClass, std::uint8_t messageType);

struct BeginFields {
    std::uint32_t dataId;
    std::uint32_t dataType;
    std::uint64_t maxSize;
    std::uint32_t valueAfterSize;
    std::uint32_t senderValue;
    std::string name;
};
// Nothing when the bytes are not a DataBegin with a 56-byte header whose name lies within it.
std::optional<BeginFields> ParseDataBegin(const Bytes& message);

struct BlockFields {
    std::uint32_t dataId;
    std::uint32_t blockSize;
    Bytes bytes;
};
// Nothing when the bytes are not a DataBlock with a 36-byte header carrying its blockSize bytes.
std::optional<BlockFields> ParseDataBlock(const Bytes& message);

struct DataErrorFields {
    std::uint32_t errorId;
    std::uint8_t causeClass;
    std::uint8_t causeType;
    std::uint32_t dataId;
    std::string text;
};
std::optional<DataErrorFields> ParseDataError(const Bytes& message);

// What the host received of one object.
struct ReceivedObject {
    BeginFields begin;
    std::uint8_t subChannel = 0; // of the begin
    std::set<std::uint8_t> blockSubChannels;
    std::vector<std::uint32_t> blockSizes;
    Bytes bytes;
    // Messages of other classes that came meanwhile, in order.
    std::vector<Bytes> others;
};

// The host's part in one transfer on `channel`, acknowledging on `ackSubChannel`: waits for a
// DataBegin on any sub-channel and acknowledges it, takes the blocks (each in order, carrying
// its blockSize and within the announced size) until DataEnd, checks its size and acknowledges
// it. Data-transfer messages of `leftoverDataId` (a transfer broken off, whose messages may
// still be on their way) that come before the DataBegin are set aside. Adds a test failure and
// gives nothing when the camera breaks the protocol or falls silent for `timeout`.
std::optional<ReceivedObject> ReceiveObject(HostMessenger& host, std::uint8_t channel, std::uint8_t ackSubChannel,
                                            std::optional<std::uint32_t> leftoverDataId = std::nullopt,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
// As ReceiveObject, but leaves the DataEndAck to the caller.
std::optional<ReceivedObject> ReceiveObjectUntilEnd(HostMessenger& host, std::uint8_t channel,
                                                    std::uint8_t ackSubChannel,
                                                    std::optional<std::uint32_t> leftoverDataId = std::nullopt,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace SimulatorTests
