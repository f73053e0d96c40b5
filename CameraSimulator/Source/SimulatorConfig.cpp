#include "SimulatorConfig.h"

#include <stdexcept>

namespace Quon {
namespace Simulator {

namespace {

// See the alignment field: padding is one byte long.
constexpr std::uint8_t kMaxAlignmentShift = 8;

} // namespace

void SimulatorConfig::Validate() const
{
    if (HostToCameraShift() > kMaxAlignmentShift || CameraToHostShift() > kMaxAlignmentShift)
        throw std::invalid_argument("alignment shifts must be 0 to 8");
    // The list's count is one byte.
    if (channelList && channelList->size() > 0xFF)
        throw std::invalid_argument("a channel list has at most 255 entries");
    ValidatePropertyTable(properties);
}

} // namespace Simulator
} // namespace Quon
