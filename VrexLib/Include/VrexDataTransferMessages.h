#pragma once
// The messages of the data-transfer class (0x02) in their wire layout. One transfer moves one
// object (an image file, a live-view image): the sender announces it with DataBegin (id, maximum
// size, name), sends DataBlocks that land at the receiver's write position, may move that
// position with DataSeek, and closes with DataEnd (total size); the receiver acknowledges the
// begin and the end. Either side may abort a transfer or report an error.
//
// Besides the layouts: the builders of the messages the library sends, and the two readers that
// every receiving side needs (a message of fixed size, the text behind a header), so that the
// receivers of channels 1, 4 and 5 fill and read the same bytes the same way.

#include "QuonUniversalFormatString.h"
#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"
#include "VrexTransportPipeInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quon {
namespace Vrex {

// The data id of no transfer.
constexpr std::uint32_t kNoDataId = 0xFFFFFFFFu;

// A size in whole MiB, rounded up, as the log lines show announced and total sizes.
constexpr unsigned long long RoundedUpMiB(std::uint64_t size)
{
    return (static_cast<unsigned long long>(size) + 0xFFFFF) >> 20;
}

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
    // The kind of object on the programming channel (the camera sends 0 for its logs); 0
    // elsewhere. Where the programming channel puts it is our choice (see VrexProgrammingTransfer).
    std::uint32_t dataType;
    std::uint32_t reserved2;
    std::uint64_t maxSize;
    // Recorded by the camera; the programming channel's uploads carry 0x1000000 here.
    std::uint32_t reserved3;
    // 0xFFFFFFFF when unused; only recorded on channels 4 and 5. On the programming channel it is
    // the transfer's time-out in milliseconds (0xFFFFFFFF: none).
    std::uint32_t senderValue;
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
static_assert(offsetof(DataBeginMessageHeader, dataType) == 24 && offsetof(DataBeginMessageHeader, reserved3) == 40 &&
                  offsetof(DataBeginMessageHeader, senderValue) == 44,
              "the DataBegin fields behind the data id");
static_assert(sizeof(DataEndMessage) == 32, "DataEnd is 32 bytes");
static_assert(sizeof(DataIdMessage) == 24, "DataAbort and the acknowledgements are 24 bytes");
static_assert(sizeof(DataBlockMessageHeader) == 36, "the DataBlock header is 36 bytes");
static_assert(sizeof(DataSeekMessage) == 32, "DataSeek is 32 bytes");
static_assert(sizeof(DataErrorMessageHeader) == 32, "the DataError header is 32 bytes");

// Builders ----------------------------------------------------------------------------------------

// DataAbort, DataBeginAck or DataEndAck (`messageType`) for `dataId`.
DataIdMessage MakeDataIdMessage(std::uint8_t messageType, std::uint32_t dataId);
// DataError without text, answering the message whose common header is `causingHeader`.
DataErrorMessageHeader MakeDataErrorMessage(std::uint32_t errorId, const CommonMessageHeader& causingHeader,
                                            std::uint32_t dataId);
// "DataError (error=2:3)": the defining class and the error number, as the send log names it.
Universal::FormatString DescribeDataError(std::uint32_t errorId);
// DataBegin with its detail string (`detailSize` bytes of `detail`, sent as they are) behind it.
std::vector<std::uint8_t> BuildDataBegin(const DataBeginMessageHeader& fields, const char* detail,
                                         std::uint16_t detailSize);
DataEndMessage MakeDataEndMessage(std::uint32_t dataId, std::uint64_t endSize);
// A DataBlock header for `blockSize` bytes; the caller puts the bytes behind it.
DataBlockMessageHeader MakeDataBlockHeader(std::uint32_t dataId, std::uint32_t blockSize);

// Readers -----------------------------------------------------------------------------------------

// The largest message a channel that carries data transfers can have: a DataBlock of the
// transfer under way, whose DataBegin announced `announcedSize` bytes (0 while none is under way),
// behind the largest header, or any message a control channel may carry, whichever is larger.
std::uint64_t MaxDataChannelMessageSize(std::uint64_t announcedSize);

// Reads a message of fixed layout, whose common header was read, into `message` (pre-filled with
// defaults: a shorter camera header leaves them, a header shorter than `size` throws) and skips
// whatever the camera sent beyond it. A header that claims more than MaxDataChannelMessageSize(0)
// throws (CheckMessageSizeLimit) with nothing read: no such message comes near it, and skipping
// what it claims would take everything the camera sends on the channel from then on. True when
// every read succeeded.
bool ReadFixedMessage(void* message, std::uint32_t size, const CommonMessageHeader& commonHeader,
                      const wchar_t* prefix, ChannelStreamInterface& stream,
                      const Transport::WaitObjectList& waitObjects);
// Reads the `textSize` bytes of text that follow a header already read (`receivedHeader` is its
// common header) into `text`, terminated, and skips the rest of the message. A text longer than
// the rest of the message throws ModuleError 0x650003 with the context "<prefix><context>" and
// the message "<sizeField> (<textSize>) is too large.", and a message larger than
// MaxDataChannelMessageSize(0) throws as ReadFixedMessage does. True when every read succeeded.
bool ReadMessageText(std::uint16_t textSize, const CommonMessageHeader& receivedHeader, const wchar_t* prefix,
                     const wchar_t* context, const wchar_t* sizeField, std::vector<char>& text,
                     ChannelStreamInterface& stream, const Transport::WaitObjectList& waitObjects);

} // namespace Vrex
} // namespace Quon
