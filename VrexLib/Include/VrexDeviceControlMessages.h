#pragma once
// The messages of the device-control class (0x66) on channel 2.0: the wire layouts, the builders
// of the seven requests the library sends, and the readers of the three replies it understands.
//
// Builders return a command for the agent's send queue, with the message bytes, the name the send
// log gives it and no write time limit. Readers take a message whose 16-byte common header was
// read already and read the rest of it from the stream, so that the stream ends at the next
// message; they need no thread and no camera, only a ChannelStreamInterface. A read that does not
// end with status 0 returns that status and nothing is filled in. Sizes the camera gets wrong end
// in ModuleError 0x650003 (logged, then thrown); every size from the wire is checked against the
// bytes the message still has before anything is read or allocated by it.

#include "VrexChannelStreamInterface.h"
#include "VrexCommonMessageHeader.h"
#include "VrexPropertyRecords.h"
#include "VrexSendMessageCommand.h"
#include "VrexTransportPipeInterface.h"
#include "VrexValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quon {
namespace Vrex {
namespace DeviceControl {

enum EnumDeviceControlMessageType : std::uint8_t {
    kDeviceControl_GetPropList = 0x02,
    kDeviceControl_GetPropDesc = 0x03,
    kDeviceControl_GetPropState = 0x04,
    kDeviceControl_SetPropValue = 0x05,
    kDeviceControl_RestorePropValue = 0x06,
    kDeviceControl_RefreshProp = 0x07,
    kDeviceControl_ExecuteCmd = 0x0A,
    kDeviceControl_PropList = 0x82,
    kDeviceControl_PropDesc = 0x83,
    kDeviceControl_PropState = 0x84,
};

// The property id that names every property in RestorePropValue and RefreshProp.
constexpr std::uint32_t kAllProperties = 0xFFFFFFFFu;
// The most properties a camera may have: real cameras list hundreds, and each property costs the
// host about a kilobyte of records, so a longer list is refused.
constexpr std::uint32_t kMaxPropertyCount = 10000;
// The largest value a SetPropValue carries: its size travels in 16 bits.
constexpr std::uint64_t kMaxSetValueSize = 0xFFFF;

// The ExecuteCmd command that releases the shutter (with arguments 0, 0).
constexpr std::uint32_t kCommand_Capture = 1;

#pragma pack(push, 1)
// Requests that name one property: GetPropDesc, GetPropState, RestorePropValue, RefreshProp.
struct PropertyIdMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t propertyId;
};

// Followed by `valueSize` value bytes.
struct SetPropValueMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t propertyId;
    std::uint16_t valueSize;
    std::uint8_t valueType; // the low byte of the value's type code
    std::uint8_t reserved;
};

struct ExecuteCmdMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t command;
    std::uint32_t argument1;
    std::uint32_t argument2;
};

// Followed by `propertyCount` property ids of 32 bits.
struct PropListMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t propertyCount;
};

struct PropDescText {
    std::uint16_t size;   // 0: the text is absent
    std::uint16_t offset; // from the first byte of the message
};

// Followed by `attributeCount` attribute records, then the texts at their offsets.
struct PropDescMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t propertyId;
    std::uint32_t flags;
    std::uint8_t valueType;
    std::uint8_t userLevel;
    std::uint16_t attributeCount;
    std::uint32_t displayIndex;
    PropDescText texts[kTextCount];
};

// Followed, within `attributeSize` bytes in all, by the value bytes, the value's display text and
// an optional 32-bit word.
struct AttributeRecordHead {
    std::uint16_t attributeSize;
    std::uint8_t kind;
    std::uint8_t reserved;
    std::uint16_t valueSize;
    std::uint8_t valueType;
    std::uint8_t valueStringSize;
};

// Followed by the value bytes, the value's display text and an optional 32-bit word.
struct PropStateMessageHeader {
    CommonMessageHeader commonHeader;
    std::uint32_t propertyId;
    std::uint32_t flags;
    std::uint16_t valueSize;
    std::uint8_t valueType;
    std::uint8_t valueStringSize;
    std::uint32_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(PropertyIdMessage) == 20, "requests naming a property are 20 bytes");
static_assert(sizeof(SetPropValueMessageHeader) == 24, "the SetPropValue header is 24 bytes");
static_assert(sizeof(ExecuteCmdMessage) == 28, "ExecuteCmd is 28 bytes");
static_assert(sizeof(PropListMessageHeader) == 20, "the PropList header is 20 bytes");
static_assert(sizeof(PropDescMessageHeader) == 52, "the PropDesc header is 52 bytes");
static_assert(sizeof(AttributeRecordHead) == 8, "an attribute record's head is 8 bytes");
static_assert(sizeof(PropStateMessageHeader) == 32, "the PropState header is 32 bytes");

// Requests -------------------------------------------------------------------------------------

std::unique_ptr<SendMessageCommand> BuildGetPropList();
std::unique_ptr<SendMessageCommand> BuildGetPropDesc(std::uint32_t propertyId);
std::unique_ptr<SendMessageCommand> BuildGetPropState(std::uint32_t propertyId);
// Throws as CheckSetValueSize.
std::unique_ptr<SendMessageCommand> BuildSetPropValue(std::uint32_t propertyId, const Value& value);
std::unique_ptr<SendMessageCommand> BuildRestorePropValue(std::uint32_t propertyId);
std::unique_ptr<SendMessageCommand> BuildRefreshProp(std::uint32_t propertyId);
std::unique_ptr<SendMessageCommand> BuildExecuteCmd(std::uint32_t command, std::uint32_t argument1,
                                                    std::uint32_t argument2);

// Throws ModuleError 0x650005 ("Vrex value is too large.") for a value that SetPropValue cannot
// carry; a property write checks this before it changes anything.
void CheckSetValueSize(const Value& value);

// Replies ----------------------------------------------------------------------------------------

// The property's current name for the log lines of the readers (empty when unknown).
using PropertyNameLookup = std::function<std::string(std::uint32_t propertyId)>;

// The property ids of a PropList, in the camera's order, as received (no check of their values);
// a list of more than kMaxPropertyCount ids is refused as malformed.
std::uint32_t ReadPropList(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                           const Transport::WaitObjectList& waitObjects, std::vector<std::uint32_t>& propertyIds);

// A PropDesc as a descriptor with its id, type, flags, display index, user level, texts and
// attributes as received; the fields that the attributes fill are left to the property model.
std::uint32_t ReadPropDesc(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                           const Transport::WaitObjectList& waitObjects, const PropertyNameLookup& nameOf,
                           PropertyDescriptor& descriptor);

// A PropState as a state record. Its value keeps type 0 when the message carries no value bytes;
// the record's own type is the one the message names.
std::uint32_t ReadPropState(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                            const Transport::WaitObjectList& waitObjects, const PropertyNameLookup& nameOf,
                            PropertyState& state);

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
