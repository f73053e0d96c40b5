#pragma once
// The messages of the device-programming class (0x65) on the programming channel 1.0, in their
// wire layout: GetLog asks the camera for one of its logs; its acknowledgement says whether the
// log follows and under which data id the data-transfer messages of the same channel carry it.

#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Programming {

enum EnumProgrammingMessageType : std::uint8_t {
    kProgramming_GetLog = 0x01,
    kProgramming_GetLogAck = 0x81,
};

enum EnumGetLogResult : std::uint32_t {
    kGetLog_Success = 0,
    kGetLog_NotExist = 1,
    kGetLog_NotAvailable = 2,
};

// The log the camera keeps of its main program; every other id names a file of the user's.
constexpr std::uint32_t kLogId_MainBack = 1;

#pragma pack(push, 1)
struct GetLogMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t logId;
};

struct GetLogAckMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t logId;
    std::uint32_t result; // EnumGetLogResult
    std::uint32_t dataId; // of the transfer that carries the log
};
#pragma pack(pop)

static_assert(sizeof(GetLogMessage) == 20, "GetLog is 20 bytes");
static_assert(sizeof(GetLogAckMessage) == 28, "the GetLog acknowledgement is 28 bytes");

} // namespace Programming
} // namespace Vrex
} // namespace Quon
