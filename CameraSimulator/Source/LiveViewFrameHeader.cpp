#include "LiveViewFrameHeader.h"

#include "LittleEndian.h"

#include <cstring>

namespace Quon {
namespace Simulator {
namespace LiveViewFrameHeader {

namespace {

constexpr std::uint32_t kMarker = 0x4D49564C; // "LVIM"
constexpr std::uint32_t kWrongMarker = 0x5849564C; // "LVIX"
constexpr std::uint8_t kMajorVersion = 1;
constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

void PutFloat(std::uint8_t* at, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    LittleEndian::WriteU32(at, bits);
}

} // namespace

Bytes Build(const SimulatedContent::FrameRecipe& recipe, std::uint32_t frameNumber, std::uint32_t timestamp,
            const LiveViewCapabilities& capabilities, const LiveViewConfiguration& configuration,
            std::optional<EnumFrameHeaderFault> fault)
{
    using namespace SimulatedContent;
    Bytes header = {};
    std::uint8_t* h = header.data();
    const std::uint32_t pictureSize = std::uint32_t(FramePictureSize(recipe));
    LittleEndian::WriteU32(h, fault == kFrameHeaderFault_WrongMarker ? kWrongMarker : kMarker);
    LittleEndian::WriteU16(h + 4, std::uint16_t(kFrameHeaderSize));
    h[6] = fault == kFrameHeaderFault_UnknownVersion ? kMajorVersion + 1 : kMajorVersion;
    h[7] = 0;
    LittleEndian::WriteU32(h + 8, std::uint32_t(kFrameHeaderSize));
    LittleEndian::WriteU32(h + 12, fault == kFrameHeaderFault_PictureBeyondFile ? pictureSize + 1 : pictureSize);
    LittleEndian::WriteU32(h + 16, frameNumber);
    LittleEndian::WriteU32(h + 20, timestamp);
    LittleEndian::WriteU32(h + 24, recipe.format);
    LittleEndian::WriteU32(h + 28, recipe.width);
    LittleEndian::WriteU32(h + 32, recipe.height);
    LittleEndian::WriteU32(h + 36, std::uint32_t(FrameLineSize(recipe)));
    LittleEndian::WriteU16(h + 40, FramePixelSize(recipe.format));
    LittleEndian::WriteU16(h + 42, 0); // orientation
    LittleEndian::WriteU32(h + 44, capabilities.sourceWidth);
    LittleEndian::WriteU32(h + 48, capabilities.sourceHeight);
    // The configuration is clamped to the source area, so the crop the host asked for, as the
    // camera took it, is also the crop it used.
    for (const std::size_t crop : {52u, 68u}) {
        LittleEndian::WriteU32(h + crop, configuration.cropX);
        LittleEndian::WriteU32(h + crop + 4, configuration.cropY);
        LittleEndian::WriteU32(h + crop + 8, configuration.cropWidth);
        LittleEndian::WriteU32(h + crop + 12, configuration.cropHeight);
    }
    PutFloat(h + 84, configuration.quality);
    PutFloat(h + 88, configuration.lightness);
    for (const std::size_t factor : {92u, 96u, 100u})
        PutFloat(h + factor, 1.0f);
    h[104] = configuration.colorMode;
    // No status message: size and offset at 108 and 110 stay 0.
    PutFloat(h + 112, 0.0f);  // camera angle
    PutFloat(h + 116, 0.0f);  // camera pitch
    PutFloat(h + 120, 36.5f); // sensor temperature
    LittleEndian::WriteU32(h + 124, 10000); // integration time
    PutFloat(h + 128, 1.0f); // analog gain
    PutFloat(h + 132, 1.0f); // digital gain, raw
    PutFloat(h + 136, 1.0f); // digital gain, RGB
    LittleEndian::WriteU32(h + 140, kAbsent); // focus encoder
    LittleEndian::WriteU32(h + 144, kAbsent); // focus distance
    return header;
}

} // namespace LiveViewFrameHeader
} // namespace Simulator
} // namespace Quon
