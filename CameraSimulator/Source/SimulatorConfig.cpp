#include "SimulatorConfig.h"

#include <stdexcept>

namespace Quon {
namespace Simulator {

namespace {

// See the alignment field: the fixed 24-byte ping packets are only aligned up to 8 bytes.
constexpr std::uint8_t kMaxAlignmentShift = 3;

} // namespace

void SimulatorConfig::Validate() const
{
    if (HostToCameraShift() > kMaxAlignmentShift || CameraToHostShift() > kMaxAlignmentShift)
        throw std::invalid_argument("alignment shifts must be 0 to 3 (24-byte ping packets)");
    // The list's count is one byte.
    if (channelList && channelList->size() > 0xFF)
        throw std::invalid_argument("a channel list has at most 255 entries");
    ValidatePropertyTable(properties);
}

} // namespace Simulator
} // namespace Quon
