/*
 * Turns image and live-view frame numbers into zero-padded file names.
 */
#include "SimulatedContent.h"

#include "Format.h"

namespace Quon {
namespace Simulator {
namespace SimulatedContent {

std::string ImageFileName(std::uint32_t imageNumber)
{
    // For example, 7 gives IMG_0007.pelx and 12345 gives IMG_12345.pelx.
    return Format("IMG_%04u.pelx", imageNumber);
}

std::string FrameFileName(std::uint32_t frameNumber)
{
    return Format("LV_%06u.lvim", frameNumber);
}

} // namespace SimulatedContent
} // namespace Simulator
} // namespace Quon
