#pragma once
// The messages of the data-transfer class (0x02) in their wire layout. One transfer moves one
// object (an image file, a live-view image): the sender announces it with DataBegin (id, maximum
// size, name), sends DataBlocks that land at the receiver's write position, may move that
// position with DataSeek, and closes with DataEnd (total size); the receiver acknowledges the
// begin and the end. Either side may abort a transfer or report an error.

#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

enum EnumDataTransferMessageType : std::uint8_t {
    kDataTransfer_Begin = 0x01,
    kDataTransfer_End = 0x02,
    kDataTransfer_Abort = 0x03,
    kDataTransfer_Block = 0x04,
    kDataTransfer_Seek = 0x05,
    kDataTransfer_BeginAck = 0x81,
    kDataTransfer_EndAck = 0x82,
    kDataTransfer_Error = kMessageType_Error,
};

// Error ids of DataError: the defining class in the top byte, the error number below.
enum EnumDataTransferError : std::uint32_t {
    kDataError_WrongState = 0x02000002u,
    kDataError_UnknownDataId = 0x02000003u,
    kDataError_BlockBeyondMaxSize = 0x02000004u,
    kDataError_SeekBeyondMaxSize = 0x02000005u,
    kDataError_EndSizeMismatch = 0x02000006u,
};

#pragma pack(push, 1)
// Followed by the object's name: UTF-8, `detailStringSize` bytes, no terminating zero.
struct DataBeginMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t reserved1;
    std::uint32_t dataId;
    std::uint8_t reserved2[8];
    std::uint64_t maxSize;
    std::uint32_t reserved3;
    std::uint32_t senderValue; // 0xFFFFFFFF when unused; only recorded
    std::uint16_t detailStringSize;
    std::uint16_t detailStringOffset;
    std::uint32_t reserved4;
};

struct DataEndMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t dataId;
    std::uint32_t reserved;
    std::uint64_t endSize;
};

// DataAbort, DataBeginAck and DataEndAck: the data id alone.
struct DataIdMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t dataId;
    std::uint32_t reserved;
};

// Followed by `blockSize` bytes of the object (and possibly more that the receiver skips).
struct DataBlockMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t dataId;
    std::uint8_t reserved[8];
    std::uint32_t senderValue; // 0xFFFFFFFF when unused; only recorded
    std::uint32_t blockSize;
};

struct DataSeekMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t dataId;
    std::uint32_t reserved;
    std::uint64_t offset;
};

// Followed by an 8-bit error text of `errorStringSize` bytes.
struct DataErrorMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t errorId;
    std::uint8_t sourceClass; // class and type of the message that caused the error
    std::uint8_t sourceType;
    std::uint16_t reserved;
    std::uint16_t errorStringSize;
    std::uint16_t errorStringOffset;
    std::uint32_t dataId;
};
#pragma pack(pop)

static_assert(sizeof(DataBeginMessageHeader) == 56, "the DataBegin header is 56 bytes");
static_assert(sizeof(DataEndMessage) == 32, "DataEnd is 32 bytes");
static_assert(sizeof(DataIdMessage) == 24, "DataAbort and the acknowledgements are 24 bytes");
static_assert(sizeof(DataBlockMessageHeader) == 36, "the DataBlock header is 36 bytes");
static_assert(sizeof(DataSeekMessage) == 32, "DataSeek is 32 bytes");
static_assert(sizeof(DataErrorMessageHeader) == 32, "the DataError header is 32 bytes");

} // namespace Vrex
} // namespace Quon
