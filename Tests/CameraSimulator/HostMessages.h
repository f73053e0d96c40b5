#pragma once
// Messages for the simulator's tests, built by hand from the wire layout with explicit byte
// offsets, independently of the simulator's own packing: the host's requests, and readers for
// the fields of the camera's answers.

#include "HostPackets.h"

#include <cstdint>
#include <optional>
#include <string>

namespace SimulatorTests {

// The 16-byte common header (magic 11 22 33 44, class, type, header size, the 64-bit size of
// the whole message), the rest of the header zero, then the payload.
Bytes Message(std::uint8_t messageClass, std::uint8_t messageType, std::uint16_t headerSize,
              const Bytes& payload = {});

Bytes EnableEvents(std::uint8_t flag);
Bytes GetDeviceInfo();
Bytes GetChannelList();
Bytes GetPropList();
Bytes GetPropDesc(std::uint32_t id);
Bytes GetPropState(std::uint32_t id);
// Header of 24 bytes: id, value size, type, a zero byte; then the value.
Bytes SetPropValue(std::uint32_t id, std::uint8_t type, const Bytes& value);
Bytes RestorePropValue(std::uint32_t id);
Bytes RefreshProp(std::uint32_t id);
Bytes ExecuteCmd(std::uint32_t command, std::uint32_t firstArgument, std::uint32_t secondArgument);

// Image transfer, class 0x68.
Bytes GetStatus();
Bytes EnableTransfer(std::uint8_t flag);
Bytes SetHostStorageSize(std::uint32_t megabytes);

// Live view, class 0x69.
Bytes GetCapabilities();
Bytes GetConfiguration();
Bytes GetControl();
Bytes SetControl(std::uint8_t control);
Bytes GetTime();
Bytes SetWhiteBalancePoint(std::uint32_t x, std::uint32_t y);
// The configuration body of SetConfiguration and of the camera's configuration reply.
struct WireConfiguration {
    std::uint32_t flags, cropX, cropY, cropWidth, cropHeight, preferredMaxDimension;
    float quality, lightness;
    std::uint32_t format;
    std::uint8_t colorMode, noDownsample;
    std::uint16_t id;
    bool operator==(const WireConfiguration& o) const;
};
Bytes SetConfiguration(const WireConfiguration& configuration);
WireConfiguration ParseConfiguration(const Bytes& message);

// Programming, class 0x65.
Bytes GetLog(std::uint32_t logId);

// The fields of a Common error message; nothing when the bytes are not one, or its sizes do not
// add up.
struct CommonErrorFields {
    std::uint32_t errorId;
    std::uint8_t answeredClass;
    std::uint8_t answeredType;
    std::string text;
};
std::optional<CommonErrorFields> ParseCommonError(const Bytes& message);

} // namespace SimulatorTests
