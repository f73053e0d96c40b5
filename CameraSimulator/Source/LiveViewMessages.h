#pragma once
// The live-view class's messages the camera sends (capabilities, configuration, control and
// time replies), and the configuration read from the host's SetConfiguration, byte by byte from
// the wire layout. Stateless.

#include "LiveViewSettings.h"
#include "MessageHeader.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Simulator {
namespace LiveViewMessages {

enum EnumLiveViewMessage : std::uint8_t {
    kGetCapabilities = 0x01,
    kGetConfiguration = 0x02,
    kSetConfiguration = 0x03,
    kGetControl = 0x04,
    kSetControl = 0x05,
    kGetTime = 0x06,
    kSetWhiteBalancePoint = 0x07,
    kCapabilities = 0x81,
    kConfiguration = 0x83,
    kControl = 0x85,
    kTime = 0x86,
};

// Header sizes of the requests that carry fields.
constexpr std::uint16_t kSetConfigurationSize = 56;
constexpr std::uint16_t kSetControlSize = 20;
constexpr std::uint16_t kSetWhiteBalancePointSize = 24;

std::vector<std::uint8_t> Capabilities(const LiveViewCapabilities& capabilities);
std::vector<std::uint8_t> Configuration(const LiveViewConfiguration& configuration);
std::vector<std::uint8_t> Control(std::uint8_t control);
std::vector<std::uint8_t> Time(std::uint32_t time);
// The configuration body at offsets 16 to 55 of a SetConfiguration.
LiveViewConfiguration ParseConfiguration(const std::uint8_t* message);

} // namespace LiveViewMessages
} // namespace Simulator
} // namespace Quon
