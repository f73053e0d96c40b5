#pragma once
// The live-view class (0x69): the camera's live-view capabilities and configuration as the host
// keeps them, and the messages in their wire layout. The host reads the capabilities, reads and
// sets the configuration, starts, pauses and stops the stream (the control value), reads the
// camera's clock and sets a white-balance point; the camera answers each read and each change
// with the matching reply, and may send replies of its own accord.

#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

enum EnumLiveViewMessageType : std::uint8_t {
    kLiveView_GetCapabilities = 0x01,
    kLiveView_GetConfiguration = 0x02,
    kLiveView_SetConfiguration = 0x03,
    kLiveView_GetControl = 0x04,
    kLiveView_SetControl = 0x05,
    kLiveView_GetTime = 0x06,
    kLiveView_SetWhiteBalancePoint = 0x07,
    kLiveView_Capabilities = 0x81,
    kLiveView_Configuration = 0x83,
    kLiveView_Control = 0x85,
    kLiveView_Time = 0x86,
};

// The control value: whether the camera streams live-view images.
enum EnumLiveViewControl : std::uint32_t {
    kLiveViewControl_Stopped = 0,
    kLiveViewControl_Running = 1,
    kLiveViewControl_Paused = 2,
};

// What the camera can do in live view.
struct LiveViewCapabilities {
    std::uint32_t flags = 0; // bit 0: a white-balance point can be set
    std::uint32_t sourceAreaWidth = 0;
    std::uint32_t sourceAreaHeight = 0;
    std::uint32_t maxDimension = 0;
    float qualityMin = 0;
    float qualityMax = 0;
    float lightnessMin = 0;
    float lightnessMax = 0;
    std::uint32_t formatMask = 0;
    std::uint8_t colorMask = 0;
};

// How the camera makes its live-view images. The id names a configuration the host has set, so
// that a reply to an older one can be told apart.
struct LiveViewConfiguration {
    std::uint16_t configurationId = 0;
    std::uint32_t flags = 0;
    std::uint32_t cropX = 0;
    std::uint32_t cropY = 0;
    std::uint32_t cropWidth = 0;
    std::uint32_t cropHeight = 0;
    std::uint32_t preferredMaxDimension = 0;
    float quality = 0;
    float lightness = 0;
    std::uint32_t format = 0;
    std::uint32_t colorMode = 0;
    std::uint8_t noDownsample = 0;
};

constexpr std::uint32_t kLiveViewCapability_WhiteBalancePoint = 0x1;

#pragma pack(push, 1)
// The capabilities reply.
struct LiveViewCapabilitiesMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t flags;
    std::uint32_t sourceAreaWidth;
    std::uint32_t sourceAreaHeight;
    std::uint32_t maxDimension;
    float quality[2];   // a range, in either order
    float lightness[2]; // a range, in either order
    std::uint32_t formatMask;
    std::uint8_t colorMask;
    std::uint8_t reserved[3];
};

// SetConfiguration and the configuration reply.
struct LiveViewConfigurationMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t flags;
    std::uint32_t cropX;
    std::uint32_t cropY;
    std::uint32_t cropWidth;
    std::uint32_t cropHeight;
    std::uint32_t preferredMaxDimension;
    float quality;
    float lightness;
    std::uint32_t format;
    std::uint8_t colorMode;
    std::uint8_t noDownsample; // non-zero: true
    std::uint16_t configurationId;
};

// SetControl and the control reply.
struct LiveViewControlMessage {
    CommonMessageHeader commonHeader;
    std::uint8_t control;
    std::uint8_t reserved[3];
};

struct LiveViewTimeMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t currentTime;
};

struct LiveViewWhiteBalancePointMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t x;
    std::uint32_t y;
};
#pragma pack(pop)

static_assert(sizeof(LiveViewCapabilitiesMessage) == 56, "the capabilities reply is 56 bytes");
static_assert(sizeof(LiveViewConfigurationMessage) == 56, "the configuration messages are 56 bytes");
static_assert(sizeof(LiveViewControlMessage) == 20, "the control messages are 20 bytes");
static_assert(sizeof(LiveViewTimeMessage) == 20, "the time reply is 20 bytes");
static_assert(sizeof(LiveViewWhiteBalancePointMessage) == 24, "SetWhiteBalancePoint is 24 bytes");

} // namespace Vrex
} // namespace Quon
