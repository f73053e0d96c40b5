/*
 * Reads a live view image file held in memory. Attach points at the bytes, and may take ownership
 * of them, and each getter calls Validate before reading its field. Validate checks size, marker,
 * header size and major version, then block ranges, picture layout and crop placement; only when
 * all pass does it mark the buffer valid and copy the white balance out. Fields are read by offset
 * through memcpy, and optional ones report absent when the declared header size is too small or
 * the field holds its absent value. Dump logs the raw header without validating.
 */
#include "VrexLiveViewImage.h"

#include "QuonUniversalAssert.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace Quon {
namespace Vrex {

namespace {

// The bytes "LVIM" read as a little-endian u32.
constexpr std::uint32_t kMarker = 0x4D49564C;
// The smallest file accepted: it holds every header field, optional ones included.
constexpr std::uint32_t kMinFileSize = 148;
// The smallest header size a file may declare.
constexpr std::uint32_t kMinHeaderSize = 112;
// The format code of a compressed picture, which has no line or pixel size.
constexpr std::uint32_t kFormatCompressed = 0x10000;

// Where each header field lies in the file.
constexpr std::uint32_t kOffsetMarker = 0;
// Every fixed field lies below 148: the focus distance at 144 is the last and ends there, so a
// file that passes the kMinFileSize check can be read at any of these offsets.
constexpr std::uint32_t kOffsetHeaderSize = 4;
constexpr std::uint32_t kOffsetMajorVersion = 6;
constexpr std::uint32_t kOffsetMinorVersion = 7;
constexpr std::uint32_t kOffsetImageOffset = 8;
constexpr std::uint32_t kOffsetImageSize = 12;
constexpr std::uint32_t kOffsetFrameNumber = 16;
constexpr std::uint32_t kOffsetTimestamp = 20;
constexpr std::uint32_t kOffsetFormat = 24;
constexpr std::uint32_t kOffsetWidth = 28;
constexpr std::uint32_t kOffsetHeight = 32;
constexpr std::uint32_t kOffsetLineSize = 36;
constexpr std::uint32_t kOffsetPixelSize = 40;
constexpr std::uint32_t kOffsetOrientation = 42;
constexpr std::uint32_t kOffsetSourceArea = 44;
constexpr std::uint32_t kOffsetSourceCrop = 52;
constexpr std::uint32_t kOffsetRequestedCrop = 68;
constexpr std::uint32_t kOffsetQuality = 84;
constexpr std::uint32_t kOffsetLightness = 88;
constexpr std::uint32_t kOffsetWhiteBalance = 92;
constexpr std::uint32_t kOffsetColorMode = 104;
constexpr std::uint32_t kOffsetStatusSize = 108;
constexpr std::uint32_t kOffsetStatusOffset = 110;
constexpr std::uint32_t kOffsetCameraAngle = 112;
constexpr std::uint32_t kOffsetCameraPitch = 116;
constexpr std::uint32_t kOffsetSensorTemperature = 120;
constexpr std::uint32_t kOffsetIntegrationTime = 124;
constexpr std::uint32_t kOffsetAnalogGain = 128;
constexpr std::uint32_t kOffsetDigitalGainRaw = 132;
constexpr std::uint32_t kOffsetDigitalGainRgb = 136;
constexpr std::uint32_t kOffsetFocusEncoder = 140;
constexpr std::uint32_t kOffsetFocusDistance = 144;

// The header sizes from which each group of optional fields is present.
constexpr std::uint32_t kHeaderSizeWithPose = 124;
// Each size is where its group ends: pose fields at 112, 116 and 120 end at 124, exposure fields
// from 124 to 136 end at 140, and focus fields end at 148.
constexpr std::uint32_t kHeaderSizeWithExposure = 140;
constexpr std::uint32_t kHeaderSizeWithFocus = 148;

// An all-ones optional float, or an all-ones focus encoder, reads as absent.
constexpr std::uint32_t kAllBitsSet = 0xFFFFFFFFu;
constexpr std::uint8_t kSupportedMajorVersion = 1;

// The smallest pixel size a known format allows; false for an unknown format.
bool MinimumPixelSize(std::uint32_t format, std::uint32_t& minimum)
{
    // An unknown format leaves minimum as the caller set it; CheckPictureLayout passes 0, so such
    // a format gets no lower bound.
    switch (format) {
    case 1:
        minimum = 3;
        return true;
    case 2:
        minimum = 4;
        return true;
    case 4:
        minimum = 1;
        return true;
    case kFormatCompressed:
        minimum = 0;
        return true;
    default:
        return false;
    }
}

// A non-empty block must start after the header, and any block must end inside the file. The sum
// is taken in 64 bits so that a huge offset or size cannot wrap back into the file.
bool BlockFits(std::uint32_t offset, std::uint32_t size, std::uint32_t headerSize, std::uint32_t fileSize)
{
    // With offset 0xFFFFFFF0 and size 0x20 a 32-bit sum would wrap to 0x10 and pass; in 64 bits it
    // is 0x100000010 and fails. An empty block still needs an offset no greater than the file
    // size.
    if (std::uint64_t{offset} + size > fileSize)
        return false;
    return size == 0 || offset >= headerSize;
}

// The rectangle lies inside the area; 64-bit sums, so x + width cannot wrap below the area's width.
bool RectInside(const LiveViewImage::Rect& rect, const LiveViewImage::Area& area)
{
    // With x 0xFFFFFFFF and width 2 a 32-bit sum would be 1 and fit almost any area.
    return std::uint64_t{rect.x} + rect.width <= area.width && std::uint64_t{rect.y} + rect.height <= area.height;
}

void DumpOptionalFloat(const wchar_t* label, const LiveViewImage::Optional<float>& field)
{
    if (field.present)
        Universal::LogInfo(L"LVIM %ls%f", label, static_cast<double>(field.value));
    else
        Universal::LogInfo(L"LVIM %lsabsent", label);
}

void DumpOptionalU32(const wchar_t* label, const LiveViewImage::Optional<std::uint32_t>& field)
{
    if (field.present)
        Universal::LogInfo(L"LVIM %ls%u", label, field.value);
    else
        Universal::LogInfo(L"LVIM %lsabsent", label);
}

} // namespace

LiveViewImage::~LiveViewImage()
{
    // Owned data is freed through Release.
    Release();
}

void LiveViewImage::Attach(const std::uint8_t* data, std::uint32_t size, bool takeOwnership)
{
    // The same bytes attached again are kept: freeing them would leave the caller with a dangling
    // pointer to what it just handed over.
    if (data == m_pFileData)
        m_ownsData = false;
    // Release drops any earlier buffer and clears the validated flag, so the new bytes are checked
    // again on the next getter call.
    Release();
    // Null or empty input leaves the image detached, and getters then throw a not-initialized
    // internal error.
    if (data == nullptr || size == 0)
        return;
    m_pFileData = data;
    m_fileSize = size;
    // Owned bytes are freed with delete[], so they must come from new[]; unowned bytes must
    // outlive the image.
    m_ownsData = takeOwnership;
}

void LiveViewImage::Release()
{
    if (m_ownsData)
        delete[] m_pFileData;
    m_pFileData = nullptr;
    m_fileSize = 0;
    m_ownsData = false;
    m_validated = false;
}

template <typename T>
T LiveViewImage::Read(std::uint32_t offset) const
{
    // memcpy: the file may sit at any address, so fields are not read in place.
    T value;
    // There is no bounds check here; every fixed offset used is below kMinFileSize, which Validate
    // and Dump check first.
    std::memcpy(&value, m_pFileData + offset, sizeof(T));
    return value;
}

LiveViewImage::Area LiveViewImage::ReadArea(std::uint32_t offset) const
{
    return Area{Read<std::uint32_t>(offset), Read<std::uint32_t>(offset + 4)};
}

LiveViewImage::Rect LiveViewImage::ReadRect(std::uint32_t offset) const
{
    // Reads four consecutive u32 values in the order of the Rect members; ReadArea does the same
    // with two.
    return Rect{Read<std::uint32_t>(offset), Read<std::uint32_t>(offset + 4), Read<std::uint32_t>(offset + 8),
                Read<std::uint32_t>(offset + 12)};
}

LiveViewImage::Optional<float> LiveViewImage::ReadOptionalFloat(std::uint32_t offset,
                                                                std::uint32_t neededHeaderSize) const
{
    // The header size is checked, not the file size. With a declared header of 120, the pose
    // fields read as absent although the 148-byte file holds bytes there, and the absent result
    // carries a NaN.
    if (Read<std::uint16_t>(kOffsetHeaderSize) < neededHeaderSize || Read<std::uint32_t>(offset) == kAllBitsSet)
        return Optional<float>{std::numeric_limits<float>::quiet_NaN(), false};
    return Optional<float>{Read<float>(offset), true};
}

LiveViewImage::Optional<std::uint32_t> LiveViewImage::ReadOptionalU32(std::uint32_t offset,
                                                                      std::uint32_t neededHeaderSize,
                                                                      std::uint32_t absentValue) const
{
    // The caller supplies the absent value: 0 for the integration time, all bits set for the focus
    // encoder.
    const std::uint32_t value = Read<std::uint32_t>(offset);
    if (Read<std::uint16_t>(kOffsetHeaderSize) < neededHeaderSize || value == absentValue)
        return Optional<std::uint32_t>{0, false};
    return Optional<std::uint32_t>{value, true};
}

void LiveViewImage::ThrowInvalid(const wchar_t* detail)
{
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, detail),
                                      L"Invalid live view image file.");
}

void LiveViewImage::Validate() const
{
    // Validation runs once per attached buffer; Release clears the flag.
    if (m_validated)
        return;
    if (m_pFileData == nullptr)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION,
                                      L"Live view image not attached.");
    // The size is checked before any field is read, so the reads that follow stay inside the file.
    if (m_fileSize < kMinFileSize)
        ThrowInvalid(L"Invalid file size");
    if (Read<std::uint32_t>(kOffsetMarker) != kMarker)
        ThrowInvalid(L"Invalid header marker");
    if (Read<std::uint16_t>(kOffsetHeaderSize) < kMinHeaderSize)
        ThrowInvalid(L"Invalid header size");
    // Only the major version is checked; any minor version is accepted.
    if (Read<std::uint8_t>(kOffsetMajorVersion) != kSupportedMajorVersion)
        ThrowInvalid(L"Unknown version");
    CheckDataRanges();
    CheckPictureLayout();
    CheckPlacement();
    // The white balance is copied into the object so GetWhiteBalance can return a float pointer
    // that is aligned, which the file bytes need not be.
    std::memcpy(m_whiteBalance, m_pFileData + kOffsetWhiteBalance, sizeof(m_whiteBalance));
    // This is set only after every check passed; a throw leaves it false, so the next getter
    // validates and throws again.
    m_validated = true;
}

void LiveViewImage::CheckDataRanges() const
{
    const std::uint32_t headerSize = Read<std::uint16_t>(kOffsetHeaderSize);
    const std::uint32_t imageOffset = Read<std::uint32_t>(kOffsetImageOffset);
    const std::uint32_t imageSize = Read<std::uint32_t>(kOffsetImageSize);
    // The status block's offset and size are 16-bit fields, while the image block's are 32-bit.
    const std::uint32_t statusOffset = Read<std::uint16_t>(kOffsetStatusOffset);
    const std::uint32_t statusSize = Read<std::uint16_t>(kOffsetStatusSize);
    if (!BlockFits(imageOffset, imageSize, headerSize, m_fileSize))
        ThrowInvalid(L"Invalid image offset/size");
    if (!BlockFits(statusOffset, statusSize, headerSize, m_fileSize))
        ThrowInvalid(L"Invalid status message offset/size");
    // Blocks overlap when the later start lies before the earlier end. An image at 200 with size
    // 1000 and status at 1100 with size 50 give 1100 < min(1200, 1150) and fail, while status at
    // 1200 gives 1200 < 1200, which is false, and passes.
    if (imageSize != 0 && statusSize != 0) {
        const std::uint64_t imageEnd = std::uint64_t{imageOffset} + imageSize;
        const std::uint64_t statusEnd = std::uint64_t{statusOffset} + statusSize;
        const std::uint64_t laterStart = imageOffset > statusOffset ? imageOffset : statusOffset;
        const std::uint64_t earlierEnd = imageEnd < statusEnd ? imageEnd : statusEnd;
        if (laterStart < earlierEnd)
            ThrowInvalid(L"Overlap of data fields");
    }
}

void LiveViewImage::CheckPictureLayout() const
{
    const std::uint32_t format = Read<std::uint32_t>(kOffsetFormat);
    std::uint32_t minimumPixelSize = 0;
    // An unknown format only warns and keeps the minimum pixel size at 0.
    if (!MinimumPixelSize(format, minimumPixelSize))
        Universal::LogWarning(L"Live view image: unknown format 0x%X", format);
    const bool compressed = format == kFormatCompressed;
    const std::uint32_t lineSize = Read<std::uint32_t>(kOffsetLineSize);
    const std::uint32_t pixelSize = Read<std::uint16_t>(kOffsetPixelSize);
    // Products are taken in 64 bits. A 640 by 480 picture with pixel size 3 needs a line size of
    // at least 1920 and an image size of at least 480 × 1920 = 921600. A compressed picture must
    // give 0 for both line and pixel size, and then both products are 0 and pass.
    if (std::uint64_t{Read<std::uint32_t>(kOffsetHeight)} * lineSize > Read<std::uint32_t>(kOffsetImageSize) ||
        (compressed && lineSize != 0))
        ThrowInvalid(L"Invalid line size");
    if (std::uint64_t{Read<std::uint32_t>(kOffsetWidth)} * pixelSize > lineSize || pixelSize < minimumPixelSize ||
        (compressed && pixelSize != 0))
        ThrowInvalid(L"Invalid pixel size");
}

void LiveViewImage::CheckPlacement() const
{
    const std::uint8_t colorMode = Read<std::uint8_t>(kOffsetColorMode);
    // An unknown color mode only warns.
    if (colorMode != 1 && colorMode != 2)
        Universal::LogWarning(L"Live view image: unknown color mode 0x%X", static_cast<unsigned>(colorMode));
    const std::uint32_t orientation = Read<std::uint16_t>(kOffsetOrientation);
    // Any multiple of 90 passes; 360 or 450 only warn below, and GetOrientation reduces them to 0
    // or 90.
    if (orientation % 90 != 0)
        ThrowInvalid(L"Invalid orientation (not a multiple of 90)");
    if (orientation > 270)
        Universal::LogWarning(L"Live view image: orientation is %u", orientation);
    const Area sourceArea = ReadArea(kOffsetSourceArea);
    // A zero area only warns, but then any crop with a non-zero x, y, width or height fails the
    // checks below.
    if (sourceArea.width == 0 || sourceArea.height == 0)
        Universal::LogWarning(L"Live view image: source area is 0");
    if (!RectInside(ReadRect(kOffsetSourceCrop), sourceArea))
        ThrowInvalid(L"Invalid source crop");
    if (!RectInside(ReadRect(kOffsetRequestedCrop), sourceArea))
        ThrowInvalid(L"Invalid requested crop");
}

std::uint32_t LiveViewImage::GetFormat() const
{
    // Each getter validates first, so the first read from a bad file throws invalid data; after
    // success, fields are read straight from the attached bytes.
    Validate();
    return Read<std::uint32_t>(kOffsetFormat);
}

std::uint32_t LiveViewImage::GetWidth() const
{
    Validate();
    return Read<std::uint32_t>(kOffsetWidth);
}

std::uint32_t LiveViewImage::GetHeight() const
{
    Validate();
    return Read<std::uint32_t>(kOffsetHeight);
}

std::uint32_t LiveViewImage::GetImageSize() const
{
    Validate();
    return Read<std::uint32_t>(kOffsetImageSize);
}

std::uint32_t LiveViewImage::GetPixelSize() const
{
    Validate();
    return Read<std::uint16_t>(kOffsetPixelSize);
}

std::uint32_t LiveViewImage::GetFrameNumber() const
{
    Validate();
    return Read<std::uint32_t>(kOffsetFrameNumber);
}

std::uint32_t LiveViewImage::GetTimestamp() const
{
    Validate();
    return Read<std::uint32_t>(kOffsetTimestamp);
}

std::uint32_t LiveViewImage::GetLineSize() const
{
    Validate();
    return Read<std::uint32_t>(kOffsetLineSize);
}

const std::uint8_t* LiveViewImage::GetImageData() const
{
    Validate();
    // The offset has passed BlockFits, but with an image size of 0 it may point into the header,
    // so the pointer means something only together with GetImageSize.
    return m_pFileData + Read<std::uint32_t>(kOffsetImageOffset);
}

std::uint32_t LiveViewImage::GetOrientation() const
{
    Validate();
    // A validated 450 is returned as 90.
    return Read<std::uint16_t>(kOffsetOrientation) % 360u;
}

LiveViewImage::Area LiveViewImage::GetSourceArea() const
{
    Validate();
    return ReadArea(kOffsetSourceArea);
}

LiveViewImage::Rect LiveViewImage::GetSourceCrop() const
{
    Validate();
    return ReadRect(kOffsetSourceCrop);
}

LiveViewImage::Rect LiveViewImage::GetRequestedCrop() const
{
    Validate();
    return ReadRect(kOffsetRequestedCrop);
}

float LiveViewImage::GetQuality() const
{
    Validate();
    return Read<float>(kOffsetQuality);
}

float LiveViewImage::GetLightness() const
{
    Validate();
    return Read<float>(kOffsetLightness);
}

const float* LiveViewImage::GetWhiteBalance() const
{
    Validate();
    // The pointer points into this object, so it stays valid as long as the object does, and it is
    // rewritten when a newly attached file is validated.
    return m_whiteBalance;
}

std::uint8_t LiveViewImage::GetColorMode() const
{
    Validate();
    return Read<std::uint8_t>(kOffsetColorMode);
}

Universal::CharString LiveViewImage::GetStatusMessage() const
{
    Validate();
    QUON_ASSERT(m_pFileData != NULL);
    Universal::CharString message;
    // The status block was checked by BlockFits, so offset plus size lies inside the file; exactly
    // size bytes are copied.
    const std::uint16_t size = Read<std::uint16_t>(kOffsetStatusSize);
    if (size == 0)
        return message;
    char* const text = message.AllocateBuffer(size);
    // If no buffer comes back, nothing is copied into the message.
    if (text != nullptr)
        std::memcpy(text, m_pFileData + Read<std::uint16_t>(kOffsetStatusOffset), size);
    return message;
}

LiveViewImage::Optional<float> LiveViewImage::GetCameraAngle() const
{
    Validate();
    return ReadOptionalFloat(kOffsetCameraAngle, kHeaderSizeWithPose);
}

LiveViewImage::Optional<float> LiveViewImage::GetCameraPitch() const
{
    Validate();
    return ReadOptionalFloat(kOffsetCameraPitch, kHeaderSizeWithPose);
}

LiveViewImage::Optional<float> LiveViewImage::GetSensorTemperature() const
{
    Validate();
    return ReadOptionalFloat(kOffsetSensorTemperature, kHeaderSizeWithPose);
}

LiveViewImage::Optional<std::uint32_t> LiveViewImage::GetIntegrationTime() const
{
    Validate();
    // An integration time of 0 reads as absent.
    return ReadOptionalU32(kOffsetIntegrationTime, kHeaderSizeWithExposure, 0);
}

LiveViewImage::Optional<float> LiveViewImage::GetAnalogGain() const
{
    Validate();
    return ReadOptionalFloat(kOffsetAnalogGain, kHeaderSizeWithExposure);
}

LiveViewImage::Optional<float> LiveViewImage::GetDigitalGainRaw() const
{
    Validate();
    return ReadOptionalFloat(kOffsetDigitalGainRaw, kHeaderSizeWithExposure);
}

LiveViewImage::Optional<float> LiveViewImage::GetDigitalGainRgb() const
{
    Validate();
    return ReadOptionalFloat(kOffsetDigitalGainRgb, kHeaderSizeWithExposure);
}

LiveViewImage::Optional<std::uint32_t> LiveViewImage::GetFocusEncoder() const
{
    Validate();
    // Here the absent value is all bits set, so 0 is a real encoder position.
    return ReadOptionalU32(kOffsetFocusEncoder, kHeaderSizeWithFocus, kAllBitsSet);
}

LiveViewImage::Optional<float> LiveViewImage::GetFocusDistance() const
{
    Validate();
    return ReadOptionalFloat(kOffsetFocusDistance, kHeaderSizeWithFocus);
}

void LiveViewImage::Dump() const
{
    // Dump skips Validate so it can show a broken header; it needs only the minimum size for its
    // fixed reads to stay inside the file.
    if (m_pFileData == nullptr || m_fileSize < kMinFileSize) {
        Universal::LogInfo(L"LVIM <empty>");
        return;
    }
    const Area sourceArea = ReadArea(kOffsetSourceArea);
    const Rect sourceCrop = ReadRect(kOffsetSourceCrop);
    const Rect requestedCrop = ReadRect(kOffsetRequestedCrop);
    Universal::LogInfo(L"LVIM ------------------------");
    Universal::LogInfo(L"LVIM headerMarker     0x%08X", Read<std::uint32_t>(kOffsetMarker));
    Universal::LogInfo(L"LVIM headerSize       %u", unsigned{Read<std::uint16_t>(kOffsetHeaderSize)});
    Universal::LogInfo(L"LVIM majorVersion     %u", unsigned{Read<std::uint8_t>(kOffsetMajorVersion)});
    Universal::LogInfo(L"LVIM minorVersion     %u", unsigned{Read<std::uint8_t>(kOffsetMinorVersion)});
    Universal::LogInfo(L"LVIM imageOffset      %u", Read<std::uint32_t>(kOffsetImageOffset));
    Universal::LogInfo(L"LVIM imageSize        %u", Read<std::uint32_t>(kOffsetImageSize));
    Universal::LogInfo(L"LVIM frameNumber      %u", Read<std::uint32_t>(kOffsetFrameNumber));
    Universal::LogInfo(L"LVIM timestamp        %u", Read<std::uint32_t>(kOffsetTimestamp));
    Universal::LogInfo(L"LVIM format           0x%X", Read<std::uint32_t>(kOffsetFormat));
    Universal::LogInfo(L"LVIM width            %u", Read<std::uint32_t>(kOffsetWidth));
    Universal::LogInfo(L"LVIM height           %u", Read<std::uint32_t>(kOffsetHeight));
    Universal::LogInfo(L"LVIM lineSize         %u", Read<std::uint32_t>(kOffsetLineSize));
    Universal::LogInfo(L"LVIM pixelSize        %u", unsigned{Read<std::uint16_t>(kOffsetPixelSize)});
    // This logs the raw orientation, not reduced modulo 360 as GetOrientation does.
    Universal::LogInfo(L"LVIM orientation      %u", unsigned{Read<std::uint16_t>(kOffsetOrientation)});
    Universal::LogInfo(L"LVIM sourceArea       %u x %u", sourceArea.width, sourceArea.height);
    Universal::LogInfo(L"LVIM sourceCrop       %u x %u (%u, %u)", sourceCrop.width, sourceCrop.height, sourceCrop.x,
                       sourceCrop.y);
    Universal::LogInfo(L"LVIM requestedCrop    %u x %u (%u, %u)", requestedCrop.width, requestedCrop.height,
                       requestedCrop.x, requestedCrop.y);
    Universal::LogInfo(L"LVIM quality          %f", static_cast<double>(Read<float>(kOffsetQuality)));
    Universal::LogInfo(L"LVIM lightness        %f", static_cast<double>(Read<float>(kOffsetLightness)));
    Universal::LogInfo(L"LVIM whiteBalance     %f, %f, %f", static_cast<double>(Read<float>(kOffsetWhiteBalance)),
                       static_cast<double>(Read<float>(kOffsetWhiteBalance + 4)),
                       static_cast<double>(Read<float>(kOffsetWhiteBalance + 8)));
    Universal::LogInfo(L"LVIM colorMode        0x%X", unsigned{Read<std::uint8_t>(kOffsetColorMode)});
    Universal::LogInfo(L"LVIM statusMessage    %u bytes at %u", unsigned{Read<std::uint16_t>(kOffsetStatusSize)},
                       unsigned{Read<std::uint16_t>(kOffsetStatusOffset)});
    // Optional fields follow the same header-size and absent-value rules as the getters.
    DumpOptionalFloat(L"cameraAngle      ", ReadOptionalFloat(kOffsetCameraAngle, kHeaderSizeWithPose));
    DumpOptionalFloat(L"cameraPitch      ", ReadOptionalFloat(kOffsetCameraPitch, kHeaderSizeWithPose));
    DumpOptionalFloat(L"sensorTemp.      ", ReadOptionalFloat(kOffsetSensorTemperature, kHeaderSizeWithPose));
    DumpOptionalU32(L"integrationTime  ", ReadOptionalU32(kOffsetIntegrationTime, kHeaderSizeWithExposure, 0));
    DumpOptionalFloat(L"analogGain       ", ReadOptionalFloat(kOffsetAnalogGain, kHeaderSizeWithExposure));
    DumpOptionalFloat(L"digitalGainRAW   ", ReadOptionalFloat(kOffsetDigitalGainRaw, kHeaderSizeWithExposure));
    DumpOptionalFloat(L"digitalGainRGB   ", ReadOptionalFloat(kOffsetDigitalGainRgb, kHeaderSizeWithExposure));
    DumpOptionalU32(L"focusEncoder     ", ReadOptionalU32(kOffsetFocusEncoder, kHeaderSizeWithFocus, kAllBitsSet));
    DumpOptionalFloat(L"focusDistance    ", ReadOptionalFloat(kOffsetFocusDistance, kHeaderSizeWithFocus));
    Universal::LogInfo(L"LVIM ------------------------");
}

} // namespace Vrex
} // namespace Quon
