#pragma once
// The device-control messages the camera sends (PropList, PropDesc, PropState), built byte by
// byte from the wire layout, and the message types of the device-control class. Stateless.

#include "SimulatedProperty.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quon {
namespace Simulator {
namespace PropertyMessages {

enum EnumDeviceControlMessage : std::uint8_t {
    kGetPropList = 0x02,
    kGetPropDesc = 0x03,
    kGetPropState = 0x04,
    kSetPropValue = 0x05,
    kRestorePropValue = 0x06,
    kRefreshProp = 0x07,
    kExecuteCmd = 0x0A,
    kPropList = 0x82,
    kPropDesc = 0x83,
    kPropState = 0x84,
};

// Header sizes of the requests the camera reads: every field it needs lies within them.
constexpr std::uint16_t kPropertyRequestHeaderSize = 20; // GetPropDesc, GetPropState, Restore, Refresh
constexpr std::uint16_t kSetPropValueHeaderSize = 24;
constexpr std::uint16_t kExecuteCmdHeaderSize = 28;
// The property id of Restore and Refresh that means every property.
constexpr std::uint32_t kAllProperties = 0xFFFFFFFF;

std::vector<std::uint8_t> PropList(const std::vector<std::uint32_t>& ids);
// Header, attribute records in order, then the five texts one after the other.
std::vector<std::uint8_t> PropDesc(const SimulatedProperty& property);
// Header, value bytes, display text and, when present, the extra word.
std::vector<std::uint8_t> PropState(const SimulatedProperty& property);

// Bytes of one attribute record: head, value, text and the optional extra word.
std::size_t AttributeRecordSize(const PropertyAttribute& attribute);
// Where the texts of the property's PropDesc begin: behind the header and the attribute records.
std::size_t TextsOffset(const SimulatedProperty& property);

} // namespace PropertyMessages
} // namespace Simulator
} // namespace Quon
