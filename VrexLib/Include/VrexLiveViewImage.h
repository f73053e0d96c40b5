#pragma once
// A view over one live-view image file in memory: the "LVIM" header the camera puts before the
// picture data and an optional status message. The record checks the header once per attached
// file and then gives typed access to its fields; every accessor checks first, so a bad file
// raises a ModuleError on the first access instead of being read.
//
// Ownership: Attach either borrows the bytes (the caller keeps them alive while they are attached)
// or takes them over, in which case they must come from new std::uint8_t[] and are freed with
// delete[] when another file is attached, on detach and on destruction. Pointers the accessors
// hand out (picture data, white balance) stay valid while the same file is attached.
//
// Whatever the header claims, no read leaves the attached bytes: the checks work in 64 bits, so
// no offset, size or rectangle can wrap past them. A record is used by one thread at a time.

#include "QuonUniversalCharString.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class LiveViewImage {
public:
    struct Area {
        std::uint32_t width;
        std::uint32_t height;
    };
    struct Rect {
        std::uint32_t x;
        std::uint32_t y;
        std::uint32_t width;
        std::uint32_t height;
    };
    // A field that older cameras leave out of the header. An absent float reads as NaN, an absent
    // integer as 0.
    template <typename T>
    struct Optional {
        T value;
        bool present;
    };

    LiveViewImage() = default;
    // Frees the file when it is owned.
    ~LiveViewImage();
    LiveViewImage(const LiveViewImage&) = delete;
    LiveViewImage& operator=(const LiveViewImage&) = delete;

    // Drops the current file (freed when owned, unless `data` is that same file) and refers to
    // `data`, not yet checked. A null pointer or a size of 0 only detaches; ownership is then not
    // taken and the caller keeps `data`.
    void Attach(const std::uint8_t* data, std::uint32_t size, bool takeOwnership);

    // Checks the attached file once. Throws ModuleError 0x650069 when nothing is attached and
    // 0x650003 (context: what is wrong) for a malformed file; logs warnings for unusual values
    // that can still be read.
    void Validate() const;

    std::uint32_t GetFormat() const;
    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
    std::uint32_t GetImageSize() const;
    std::uint32_t GetPixelSize() const;
    std::uint32_t GetFrameNumber() const;
    std::uint32_t GetTimestamp() const;
    std::uint32_t GetLineSize() const;
    // The picture data, GetImageSize() bytes.
    const std::uint8_t* GetImageData() const;
    // Degrees, 0 to 270 in steps of 90.
    std::uint32_t GetOrientation() const;
    Area GetSourceArea() const;
    Rect GetSourceCrop() const;
    Rect GetRequestedCrop() const;
    float GetQuality() const;
    float GetLightness() const;
    // The three white-balance factors.
    const float* GetWhiteBalance() const;
    std::uint8_t GetColorMode() const;
    // The status message's bytes as text (cut at an embedded zero byte); empty when there is none.
    Universal::CharString GetStatusMessage() const;

    Optional<float> GetCameraAngle() const;
    Optional<float> GetCameraPitch() const;
    Optional<float> GetSensorTemperature() const;
    // Absent, too, when 0.
    Optional<std::uint32_t> GetIntegrationTime() const;
    Optional<float> GetAnalogGain() const;
    Optional<float> GetDigitalGainRaw() const;
    Optional<float> GetDigitalGainRgb() const;
    // Absent, too, when 0xFFFFFFFF.
    Optional<std::uint32_t> GetFocusEncoder() const;
    Optional<float> GetFocusDistance() const;

    // Logs the header, one information line per field, without checking it first; "LVIM <empty>"
    // when no file of the smallest size is attached.
    void Dump() const;

private:
    template <typename T>
    T Read(std::uint32_t offset) const;
    Area ReadArea(std::uint32_t offset) const;
    Rect ReadRect(std::uint32_t offset) const;
    // Present when the header reaches past the field and its bits are not all ones.
    Optional<float> ReadOptionalFloat(std::uint32_t offset, std::uint32_t neededHeaderSize) const;
    Optional<std::uint32_t> ReadOptionalU32(std::uint32_t offset, std::uint32_t neededHeaderSize,
                                            std::uint32_t absentValue) const;
    [[noreturn]] static void ThrowInvalid(const wchar_t* detail);
    void CheckDataRanges() const;
    void CheckPictureLayout() const;
    void CheckPlacement() const;
    void Release();

    const std::uint8_t* m_pFileData = nullptr;
    std::uint32_t m_fileSize = 0;
    bool m_ownsData = false;
    // Set once the attached file has passed the checks; a new file clears it.
    mutable bool m_validated = false;
    // The white-balance factors, copied out of the file when it is checked so that the pointer
    // handed out is aligned whatever the file's address.
    mutable float m_whiteBalance[3] = {0.0f, 0.0f, 0.0f};
};

} // namespace Vrex
} // namespace Quon
