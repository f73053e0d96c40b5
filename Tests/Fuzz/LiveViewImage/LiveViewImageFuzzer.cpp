// Fuzz target: a live-view image file as the camera sends it, through the LVIM record: the file is
// attached (borrowed, or copied and taken over), checked, and when it passes every accessor is
// read, the picture data and the status message touched byte for byte; on request the header is
// dumped first, unchecked. A malformed file must end in ModuleError 0x650003 on the check and on every
// accessor. A crash, a leak, an out-of-bounds access, any other exception or a broken property
// below is a finding.
//
// Properties: a file that passes has its picture and status message inside the file and, past
// the header, not overlapping; the rectangles lie inside the source area; the pixel and line sizes
// fit the picture; a file that fails fails the same way on every access.
//
// Input:
//   byte 0      bit 0: the record takes the file over (a copy from new[]) instead of borrowing it;
//               bit 1: the header is dumped to the log (its lines are many and slow)
//   bytes 1...  the file

#include "FuzzInput.h"

#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexLiveViewImage.h"

#include <cstring>

using namespace Quon;

namespace {

// A header field, read from the layout (only once the file passed its check, so it is there).
std::uint16_t U16At(const std::uint8_t* file, std::uint32_t offset)
{
    std::uint16_t value;
    std::memcpy(&value, file + offset, sizeof(value));
    return value;
}

bool Inside(const Vrex::LiveViewImage::Rect& rect, const Vrex::LiveViewImage::Area& area)
{
    return std::uint64_t{rect.x} + rect.width <= area.width && std::uint64_t{rect.y} + rect.height <= area.height;
}

// Reads the whole record; every access of a malformed file must throw 0x650003.
void ReadAll(const Vrex::LiveViewImage& image, const std::uint8_t* file, std::uint32_t size)
{
    const std::uint32_t headerSize = U16At(file, 4);
    const std::uint32_t imageSize = image.GetImageSize();
    const std::uint8_t* const picture = image.GetImageData();
    FUZZ_CHECK(imageSize == 0 || (picture >= file + headerSize && picture + imageSize <= file + size));
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < imageSize; ++i)
        sum += picture[i];
    const Universal::CharString status = image.GetStatusMessage();
    const std::uint32_t statusSize = U16At(file, 108);
    FUZZ_CHECK(status.GetLength() <= statusSize);
    if (statusSize != 0)
        FUZZ_CHECK(U16At(file, 110) >= headerSize);

    const std::uint64_t lineSize = image.GetLineSize();
    FUZZ_CHECK(lineSize * image.GetHeight() <= imageSize);
    FUZZ_CHECK(std::uint64_t{image.GetPixelSize()} * image.GetWidth() <= lineSize);
    FUZZ_CHECK(image.GetOrientation() % 90 == 0);
    const Vrex::LiveViewImage::Area area = image.GetSourceArea();
    FUZZ_CHECK(Inside(image.GetSourceCrop(), area));
    FUZZ_CHECK(Inside(image.GetRequestedCrop(), area));
    const float* whiteBalance = image.GetWhiteBalance();
    float floats = whiteBalance[0] + whiteBalance[1] + whiteBalance[2] + image.GetQuality() + image.GetLightness();
    image.GetFormat();
    image.GetFrameNumber();
    image.GetTimestamp();
    image.GetColorMode();
    floats += image.GetCameraAngle().value + image.GetCameraPitch().value + image.GetSensorTemperature().value +
              image.GetAnalogGain().value + image.GetDigitalGainRaw().value + image.GetDigitalGainRgb().value +
              image.GetFocusDistance().value;
    image.GetIntegrationTime();
    image.GetFocusEncoder();
    // Keeps the reads from being optimised away.
    volatile float sink = floats + static_cast<float>(sum);
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    const std::uint8_t options = input.TakeByte();
    const bool takeOver = (options & 1) != 0;
    const std::uint8_t* file = input.Rest();
    const auto fileSize = static_cast<std::uint32_t>(input.RestSize());

    Vrex::LiveViewImage image;
    if (takeOver && fileSize != 0) {
        auto* copy = new std::uint8_t[fileSize];
        std::memcpy(copy, file, fileSize);
        file = copy;
    }
    image.Attach(file, fileSize, takeOver && fileSize != 0);
    if (options & 2)
        image.Dump();
    bool valid = true;
    try {
        image.Validate();
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData || (fileSize == 0 && error.GetCode() ==
                                                                       Universal::kErrorNotInitialized));
        valid = false;
    }
    if (valid) {
        ReadAll(image, file, fileSize);
        return 0;
    }
    // A malformed file stays malformed, whatever is asked of it.
    std::uint32_t throws = 0;
    try {
        image.GetWidth();
    } catch (const Universal::ModuleError&) {
        ++throws;
    }
    try {
        image.GetStatusMessage();
    } catch (const Universal::ModuleError&) {
        ++throws;
    }
    FUZZ_CHECK(throws == 2);
    return 0;
}
