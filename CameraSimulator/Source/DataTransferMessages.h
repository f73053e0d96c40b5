#pragma once
// The messages of the data-transfer class that move one data object between the two ends of a
// channel: the camera's begin, blocks, end, abort and error, the acknowledgements, and readers
// for the fields of the host's messages. Built byte by byte from the wire layout. Stateless.

#include "MessageHeader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {
namespace DataTransferMessages {

enum EnumDataTransferMessage : std::uint8_t {
    kDataBegin = 0x01,
    kDataEnd = 0x02,
    kDataAbort = 0x03,
    kDataBlock = 0x04,
    kDataSeek = 0x05,
    kDataBeginAck = 0x81,
    kDataEndAck = 0x82,
    kDataError = 0xFF,
};

// Error ids of DataError: class 2 in the top byte.
enum EnumDataTransferError : std::uint32_t {
    kError_WrongState = 0x02000002,
    kError_UnknownDataId = 0x02000003,
    kError_BlockDoesNotFit = 0x02000004,
    kError_SeekOutOfRange = 0x02000005,
    kError_SizeMismatch = 0x02000006,
};

constexpr std::uint16_t kDataBeginHeaderSize = 56;
constexpr std::uint16_t kDataEndSize = 32;
constexpr std::uint16_t kDataAbortSize = 24;
constexpr std::uint16_t kDataBlockHeaderSize = 36;
constexpr std::uint16_t kDataSeekSize = 32;
constexpr std::uint16_t kAckSize = 24;
constexpr std::uint16_t kDataErrorHeaderSize = 32;
// Sender's values that mean nothing.
constexpr std::uint32_t kUnusedValue = 0xFFFFFFFF;

// Everything DataBegin carries.
struct BeginFields {
    std::uint32_t dataId = 0;
    // At offset 24. Only the programming channel gives it a meaning; elsewhere it stays 0.
    std::uint32_t dataType = 0;
    std::uint64_t maxSize = 0;
    // The 32-bit field behind the size, at offset 40.
    std::uint32_t valueAfterSize = 0;
    // The sender's value at offset 44; the programming channel's time-out in milliseconds.
    std::uint32_t senderValue = kUnusedValue;
    // The detail string exactly as it travels.
    std::string name;
};

struct ErrorFields {
    std::uint32_t errorId = 0;
    std::uint8_t causeClass = 0;
    std::uint8_t causeType = 0;
    std::uint32_t dataId = 0;
    std::string text;
};

std::vector<std::uint8_t> Begin(const BeginFields& fields);
// The 36-byte head of a DataBlock whose message carries `bytesInMessage` bytes after it;
// `blockSize` says as much unless the block is meant to be malformed.
std::array<std::uint8_t, kDataBlockHeaderSize> BlockHead(std::uint32_t dataId, std::uint32_t blockSize,
                                                         std::uint64_t bytesInMessage);
std::vector<std::uint8_t> End(std::uint32_t dataId, std::uint64_t size);
std::vector<std::uint8_t> Abort(std::uint32_t dataId);
std::vector<std::uint8_t> BeginAck(std::uint32_t dataId);
std::vector<std::uint8_t> EndAck(std::uint32_t dataId);
std::vector<std::uint8_t> Error(const ErrorFields& fields);

// Readers of whole messages (header.messageSize bytes at `message`); nothing when the message is
// too short for its fields.
std::optional<BeginFields> ParseBegin(const MessageHeader& header, const std::uint8_t* message);
std::optional<ErrorFields> ParseError(const MessageHeader& header, const std::uint8_t* message);
// The data id at offset 16 of DataEnd, DataAbort, DataBlock, DataSeek and the acknowledgements,
// when the header reaches `minimumHeaderSize`.
std::optional<std::uint32_t> ParseDataId(const MessageHeader& header, const std::uint8_t* message,
                                         std::uint16_t minimumHeaderSize);
// The u64 at offset 24 of DataEnd (the total size) and DataSeek (the new position).
std::uint64_t ParseSizeField(const std::uint8_t* message);

} // namespace DataTransferMessages
} // namespace Simulator
} // namespace Quon
