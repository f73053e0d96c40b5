#pragma once
// The messages of the Common class (0x01) in their wire layout: EnableEvents, which the library
// sends to switch the camera's event messages on or off, and CommonError, which either side
// sends to answer a message it cannot handle (its header is followed by an 8-bit error text
// without terminator).

#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

enum EnumCommonMessageType : std::uint8_t {
    kCommonMessage_EnableEvents = 0x01,
    kCommonMessage_Error = kMessageType_Error,
};

// The error the library sends for a message of a class or type that the receiving agent does not
// know: category 1 (upper 8 bits), code 1 (lower 24 bits).
constexpr std::uint32_t kErrorId_UnknownMessage = 0x01000001u;

#pragma pack(push, 1)
struct EnableEventsMessage {
    CommonMessageHeader commonHeader;
    std::uint8_t enable; // 0 off, anything else on
    std::uint8_t reserved[3];
};

struct CommonErrorMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t errorId;
    std::uint8_t sourceClass; // class and type of the message that the error answers
    std::uint8_t sourceType;
    std::uint16_t reserved;
    std::uint16_t errorStringSize;
    std::uint16_t errorStringOffset; // from the start of the message
};
#pragma pack(pop)

static_assert(sizeof(EnableEventsMessage) == 20, "EnableEvents is 20 bytes");
static_assert(sizeof(CommonErrorMessageHeader) == 28, "the CommonError header is 28 bytes");

} // namespace Vrex
} // namespace Quon
