#pragma once
// What the simulated camera announces and checks when a channel opens, and the camera it is:
// its device information, channel list and properties. A plain value that the simulator copies
// at construction.

#include "ChannelDescriptor.h"
#include "DefaultProperties.h"
#include "DeviceInfo.h"
#include "SimulatedProperty.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

struct SimulatorConfig {
    // The camera's authentication code. Every OpenRequest must carry its SHA-256 digest, except
    // those of enumeration (0.0) and development (255.0), which carry 32 zero bytes; an empty code
    // means the host must send 32 zero bytes everywhere. A wrong digest is refused with status 6.
    std::string authCode;
    // Largest Data payload the camera accepts from the host (announced in every OpenReply).
    std::uint16_t maxPayload = 0xFFFF;
    // Alignment byte of the OpenReply: high nibble = shift the host pads its packets to, low
    // nibble = shift the camera pads its own packets to (Data, Null and PingRequest; the fixed
    // 256-byte packets are aligned up to 256 already). Each is at most 8: padding is one byte
    // long, so no packet can be padded to more than 256 bytes.
    std::uint8_t alignment = 0;
    // Time-out in milliseconds announced in every OpenReply.
    std::uint32_t timeoutMs = 10000;
    // Announced in every OpenReply (flags bit 0). The host only logs it: its time-outs stay on.
    bool debug = false;

    // The GetDeviceInfo answer on channel 0.0.
    DeviceInfo deviceInfo;
    // The GetChannelList answer. Without one the camera lists channels 0.0, 1.0, 2.0, 4.1, 4.2,
    // 5.1, 5.2 and 255.0, each reached the way the request came: the TCP port the host connected
    // to, or the USB endpoint it wrote to.
    std::optional<std::vector<ChannelDescriptor>> channelList;
    // The properties of channel 2.0, in the camera's order; a test may change them at run time
    // through the device-control service.
    std::vector<SimulatedProperty> properties = DefaultProperties();

    std::uint8_t HostToCameraShift() const { return std::uint8_t(alignment >> 4); }
    std::uint8_t CameraToHostShift() const { return std::uint8_t(alignment & 0x0F); }

    // Throws std::invalid_argument for an alignment shift above 8, a channel list of more than
    // 255 entries, or a property table that ValidatePropertyTable rejects.
    void Validate() const;
};

} // namespace Simulator
} // namespace Quon
