#pragma once
// The LVIM header of a live-view frame file, byte by byte from the file layout: the recipe's
// format and dimensions, the frame's number and time, and the source area, crop, quality,
// lightness and colour mode of the camera's live view; or, on request, a malformed one.
// Stateless.

#include "LiveViewService.h"
#include "SimulatedContent.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Quon {
namespace Simulator {
namespace LiveViewFrameHeader {

using Bytes = std::array<std::uint8_t, SimulatedContent::kFrameHeaderSize>;

// The picture follows the header at once; the file has no status message. Besides its own
// fields the header carries a camera angle and pitch of 0, a sensor temperature of 36.5, an
// integration time of 10000, gains of 1 and white-balance factors of 1; focus encoder and
// distance are absent.
Bytes Build(const SimulatedContent::FrameRecipe& recipe, std::uint32_t frameNumber, std::uint32_t timestamp,
            const LiveViewCapabilities& capabilities, const LiveViewConfiguration& configuration,
            std::optional<EnumFrameHeaderFault> fault);

} // namespace LiveViewFrameHeader
} // namespace Simulator
} // namespace Quon
