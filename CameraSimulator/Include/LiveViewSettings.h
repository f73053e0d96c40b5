#pragma once
// What the simulated camera's live view is: the capabilities it announces, the configuration
// it holds (as the host set it, clamped to the capabilities) and how it makes its frames (size,
// rate, marker). Plain values.

#include "SimulatedContent.h"
#include "TransferOptions.h"

#include <cstdint>

namespace Quon {
namespace Simulator {

enum EnumLiveViewControl : std::uint8_t {
    kLiveView_Stopped = 0,
    kLiveView_Running = 1,
    kLiveView_Paused = 2,
};

struct LiveViewCapabilities {
    std::uint32_t flags = 1; // bit 0: a white-balance point can be set
    std::uint32_t sourceWidth = 6000;
    std::uint32_t sourceHeight = 4000;
    std::uint32_t maxDimension = 2048;
    float qualityMin = 0.0f;
    float qualityMax = 100.0f;
    float lightnessMin = -1.0f;
    float lightnessMax = 1.0f;
    // The frame formats offered, as the OR of their codes.
    std::uint32_t formatMask = SimulatedContent::kFrameFormat_ThreeBytes | SimulatedContent::kFrameFormat_FourBytes |
                               SimulatedContent::kFrameFormat_OneByte | SimulatedContent::kFrameFormat_Compressed;
    // The colour modes offered: bit 0 mode 1, bit 1 mode 2.
    std::uint8_t colorMask = 3;
};

struct LiveViewConfiguration {
    std::uint16_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t cropX = 0;
    std::uint32_t cropY = 0;
    std::uint32_t cropWidth = 6000;
    std::uint32_t cropHeight = 4000;
    std::uint32_t preferredMaxDimension = 1024;
    float quality = 80.0f;
    float lightness = 0.0f;
    // The format of the frames the camera sends.
    std::uint32_t format = SimulatedContent::kFrameFormat_ThreeBytes;
    std::uint8_t colorMode = 1;
    bool noDownsample = false;
};

struct LiveViewFrameSettings {
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    // The picture's size in the compressed format.
    std::uint32_t compressedSize = 64 * 1024;
    // 0: each frame as soon as the host has acknowledged the one before.
    std::uint32_t framesPerSecond = 15;
    std::uint32_t marker = SimulatedContent::kDefaultFrameMarker;
    std::uint32_t blockSize = 0x20000;
    EnumTransferSubChannels subChannels = kSubChannels_Alternate;
};

} // namespace Simulator
} // namespace Quon
