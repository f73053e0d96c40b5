#pragma once
// What the simulated camera sends, as functions of a few numbers, so that a test checks every
// byte it receives without keeping a copy: the image files that captures produce and the
// pictures of live-view frames. The camera cuts them all from one pattern that it generates once
// for the largest size it needs, and sends them from there without copying.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quon {
namespace Simulator {
namespace SimulatedContent {

// The pattern every payload is cut from: byte k is the XOR of the eight bytes of k, so no short
// stretch of it repeats, and a block that lands a few bytes off shows.
inline std::uint8_t PatternByte(std::uint64_t k)
{
    k ^= k >> 32;
    k ^= k >> 16;
    k ^= k >> 8;
    return std::uint8_t(k);
}

// Image n starts (n mod kPatternShifts) bytes into the pattern, so that consecutive images differ.
constexpr std::uint32_t kPatternShifts = 64;

// Byte i of the image file that capture n produces (captures count from 1).
inline std::uint8_t ImageByte(std::uint32_t imageNumber, std::uint64_t i)
{
    return PatternByte(i + imageNumber % kPatternShifts);
}

// "IMG_0001.pelx" for image 1.
std::string ImageFileName(std::uint32_t imageNumber);

// Live-view frame formats and the bytes per pixel each has in its lines.
enum EnumFrameFormat : std::uint32_t {
    kFrameFormat_ThreeBytes = 1,
    kFrameFormat_FourBytes = 2,
    kFrameFormat_OneByte = 4,
    kFrameFormat_Compressed = 0x10000, // no lines: the picture is `compressedSize` bytes
};

// A frame file is its LVIM header (all fields up to the focus distance) followed by the picture;
// it has no status message.
constexpr std::size_t kFrameHeaderSize = 148;
// The picture begins with a stamp of five little-endian u32: marker, format, width, height and
// frame number (cut short when the picture is smaller).
constexpr std::size_t kFrameStampSize = 20;
// "VSIM"
constexpr std::uint32_t kDefaultFrameMarker = 0x4D495356;

struct FrameRecipe {
    std::uint32_t format = kFrameFormat_ThreeBytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t marker = kDefaultFrameMarker;
    std::uint32_t compressedSize = 0; // the picture's size for the compressed format only
};

// 3, 4 and 1 for the line formats, 0 for the compressed one, 1 for any other code.
inline std::uint16_t FramePixelSize(std::uint32_t format)
{
    switch (format) {
    case kFrameFormat_ThreeBytes: return 3;
    case kFrameFormat_FourBytes: return 4;
    case kFrameFormat_Compressed: return 0;
    default: return 1;
    }
}

inline std::uint64_t FrameLineSize(const FrameRecipe& recipe)
{
    return std::uint64_t(recipe.width) * FramePixelSize(recipe.format);
}

inline std::uint64_t FramePictureSize(const FrameRecipe& recipe)
{
    return recipe.format == kFrameFormat_Compressed ? recipe.compressedSize : FrameLineSize(recipe) * recipe.height;
}

// Byte i of the picture of frame `frameNumber`: the stamp, then the pattern from
// (i + frameNumber mod kPatternShifts) on.
inline std::uint8_t FramePictureByte(const FrameRecipe& recipe, std::uint32_t frameNumber, std::uint64_t i)
{
    if (i < kFrameStampSize) {
        const std::uint32_t stamp[] = {recipe.marker, recipe.format, recipe.width, recipe.height, frameNumber};
        return std::uint8_t(stamp[i / 4] >> (8 * (i % 4)));
    }
    return PatternByte(i + frameNumber % kPatternShifts);
}

// "LV_000001.lvim" for frame 1.
std::string FrameFileName(std::uint32_t frameNumber);

} // namespace SimulatedContent
} // namespace Simulator
} // namespace Quon
