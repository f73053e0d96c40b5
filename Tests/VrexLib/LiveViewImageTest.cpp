// The live-view image record: which files it accepts and why it refuses the others (including
// offsets, sizes and rectangles that would wrap in 32 bits), the fields it reads back, the
// optional fields by header size, attaching and ownership, and the header dump.
//
// Every file is handed over in a buffer of exactly its size, so under the asan preset a read past
// the file is a failure, and so is a missed or an extra free of an owned file.

#include "QuonTestLogCapture.h"
#include "QuonUniversalModuleError.h"
#include "VrexLiveViewImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Universal::ModuleError;
using Vrex::LiveViewImage;

// The file layout, written out here rather than taken from the record so that a misread offset
// shows up as a failure instead of being mirrored.
enum : std::uint32_t {
    // Byte positions from the start of the file. The gaps give the widths: header size, pixel
    // size, orientation and the status size and offset are 16-bit; the versions and colour mode
    // are single bytes; the source area holds width then height; each crop holds x, y, width,
    // height; the white balance is three floats. A 112-byte header ends where the camera angle
    // begins, and 124, 140 and 148 end the pose, exposure and focus groups.
    kAtMarker = 0,
    kAtHeaderSize = 4,
    kAtMajorVersion = 6,
    kAtMinorVersion = 7,
    kAtImageOffset = 8,
    kAtImageSize = 12,
    kAtFrameNumber = 16,
    kAtTimestamp = 20,
    kAtFormat = 24,
    kAtWidth = 28,
    kAtHeight = 32,
    kAtLineSize = 36,
    kAtPixelSize = 40,
    kAtOrientation = 42,
    kAtSourceArea = 44,
    kAtSourceCrop = 52,
    kAtRequestedCrop = 68,
    kAtQuality = 84,
    kAtLightness = 88,
    kAtWhiteBalance = 92,
    kAtColorMode = 104,
    kAtStatusSize = 108,
    kAtStatusOffset = 110,
    kAtCameraAngle = 112,
    kAtCameraPitch = 116,
    kAtSensorTemperature = 120,
    kAtIntegrationTime = 124,
    kAtAnalogGain = 128,
    kAtDigitalGainRaw = 132,
    kAtDigitalGainRgb = 136,
    kAtFocusEncoder = 140,
    kAtFocusDistance = 144,
};

// Expected from ModuleError::GetCode. The first is for a record with no usable file, the second
// for any file that Validate refuses.
const std::uint32_t kErrorNotAttached = 0x650069;
const std::uint32_t kErrorInvalidFile = 0x650003;

// The default file: a full 148-byte header, a 4 x 2 picture of 3-byte pixels at 148 and the status
// message "ok" right after it, 174 bytes in all. Every field has a value of its own.
class LvimFile {
public:
    // The picture starts right after the full 148-byte header. Its 24 bytes equal width 4 times
    // pixel size 3 times height 2, so the status message sits at 172 and the file is 174 bytes
    // long.
    static const std::uint32_t kPictureOffset = 148;
    static const std::uint32_t kPictureSize = 24;
    static const std::uint32_t kStatusOffset = kPictureOffset + kPictureSize;
    static const std::uint32_t kFileSize = kStatusOffset + 2;

    // Zero-filled first, so padding and any field not written below read as 0.
    LvimFile() : m_bytes(kFileSize, 0)
    {
        // Put copies each value with memcpy in host byte order. The cases below that change single
        // bytes, such as the marker's byte 3, rely on that layout.
        Put<std::uint32_t>(kAtMarker, 0x4D49564C);
        // The full header size, so every optional field group is present by default.
        Put<std::uint16_t>(kAtHeaderSize, 148);
        // Major version 1 is accepted while 0 and 2 are refused; the minor version is never
        // checked.
        Put<std::uint8_t>(kAtMajorVersion, 1);
        Put<std::uint8_t>(kAtMinorVersion, 3);
        Put<std::uint32_t>(kAtImageOffset, kPictureOffset);
        Put<std::uint32_t>(kAtImageSize, kPictureSize);
        Put<std::uint32_t>(kAtFrameNumber, 77);
        Put<std::uint32_t>(kAtTimestamp, 123456);
        // Format 1 needs a pixel size of 3, format 2 needs 4, and format 4 takes 1 but not 0.
        // Format 0x10000 needs line and pixel size 0, and formats such as 3 or 0x20 are accepted
        // with a warning.
        Put<std::uint32_t>(kAtFormat, 1);
        Put<std::uint32_t>(kAtWidth, 4);
        Put<std::uint32_t>(kAtHeight, 2);
        // 12 is exactly width 4 times pixel size 3, and height 2 times 12 is exactly the picture
        // size 24. A one-step change in width, height or pixel size therefore trips a check.
        Put<std::uint32_t>(kAtLineSize, 12);
        Put<std::uint16_t>(kAtPixelSize, 3);
        // A multiple of 90 below 360, so no warning is given.
        Put<std::uint16_t>(kAtOrientation, 90);
        // The source crop covers the whole 640 x 480 area. The requested crop ends at x 330 and y
        // 260, inside it; x 321 would end at 641 and be refused.
        PutArea(kAtSourceArea, 640, 480);
        PutRect(kAtSourceCrop, 0, 0, 640, 480);
        PutRect(kAtRequestedCrop, 10, 20, 320, 240);
        Put<float>(kAtQuality, 0.75f);
        Put<float>(kAtLightness, 0.5f);
        Put<float>(kAtWhiteBalance, 1.5f);
        Put<float>(kAtWhiteBalance + 4, 1.0f);
        Put<float>(kAtWhiteBalance + 8, 2.25f);
        // Colour modes 1 and 2 are accepted quietly; 0 is accepted with a warning.
        Put<std::uint8_t>(kAtColorMode, 1);
        // Two bytes at 172 end at 174, the file's last byte, with no terminator after them.
        Put<std::uint16_t>(kAtStatusSize, 2);
        Put<std::uint16_t>(kAtStatusOffset, kStatusOffset);
        // Each optional field gets a distinct non-zero value, so reading from the wrong offset or
        // the wrong group shows up.
        Put<float>(kAtCameraAngle, 1.25f);
        Put<float>(kAtCameraPitch, -2.5f);
        Put<float>(kAtSensorTemperature, 41.0f);
        Put<std::uint32_t>(kAtIntegrationTime, 5000);
        Put<float>(kAtAnalogGain, 2.0f);
        Put<float>(kAtDigitalGainRaw, 1.5f);
        Put<float>(kAtDigitalGainRgb, 1.125f);
        Put<std::uint32_t>(kAtFocusEncoder, 1234);
        Put<float>(kAtFocusDistance, 3.5f);
        // The bytes 0xA0 to 0xB7 differ from each other and from the header, so a misplaced
        // picture pointer is caught by its first byte.
        for (std::uint32_t i = 0; i < kPictureSize; ++i)
            m_bytes[kPictureOffset + i] = static_cast<std::uint8_t>(0xA0 + i);
        m_bytes[kStatusOffset] = 'o';
        m_bytes[kStatusOffset + 1] = 'k';
    }

    // memcpy writes at any offset without alignment concerns. Put returns *this so changes chain,
    // and it does no bounds check: offset plus the size of T must lie inside the current bytes, so
    // grow the file with Resize first.
    template <typename T>
    LvimFile& Put(std::uint32_t offset, T value)
    {
        std::memcpy(m_bytes.data() + offset, &value, sizeof(T));
        return *this;
    }
    // Width first, then height, as the dump prints them.
    LvimFile& PutArea(std::uint32_t offset, std::uint32_t width, std::uint32_t height)
    {
        return Put(offset, width).Put(offset + 4, height);
    }
    // Written in the order x, y, width, height; the dump prints them as "width x height (x, y)".
    LvimFile& PutRect(std::uint32_t offset, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height)
    {
        return Put(offset, x).Put(offset + 4, y).Put(offset + 8, width).Put(offset + 12, height);
    }
    // Growing pads with zeros; shrinking drops the tail.
    LvimFile& Resize(std::uint32_t size)
    {
        m_bytes.resize(size, 0);
        return *this;
    }
    // No picture and no status message: what is left is the header alone.
    LvimFile& WithoutData()
    {
        // Zeroing the offsets and sizes makes the line check 0 x 0 <= 0 and the pixel check 0 x 3
        // <= 0 both pass, so a header-only file is valid.
        Put<std::uint32_t>(kAtImageOffset, 0).Put<std::uint32_t>(kAtImageSize, 0);
        Put<std::uint32_t>(kAtWidth, 0).Put<std::uint32_t>(kAtHeight, 0).Put<std::uint32_t>(kAtLineSize, 0);
        Put<std::uint16_t>(kAtStatusSize, 0).Put<std::uint16_t>(kAtStatusOffset, 0);
        return Resize(148);
    }

    // The pointer from data() stays valid only until the next Resize.
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    // Narrowed to 32 bits to match Attach's size parameter; test files stay far below that.
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Attached without ownership; the caller keeps `file` alive.
void AttachBorrowed(LiveViewImage& image, LvimFile& file)
{
    // The false flag means the record never frees the bytes, so the file must outlive the image or
    // its next Attach.
    image.Attach(file.Bytes().data(), file.Size(), false);
}

// The number of warning lines, which the record posts for readable oddities.
std::size_t WarningCount(const LogCapture& log)
{
    // Counts captured log lines containing this prefix. The accepted cases expect either none or
    // exactly one.
    return log.Count(L"Warning: ");
}

// Each case starts from the default file and applies one change. It then expects either
// acceptance, with at most one warning, or refusal with a specific context string. When two faults
// are present, the one checked first is named: the header size comes before the version.
TEST(LiveViewImage, ValidationAcceptsOrNamesTheFirstFault)
{
    struct Case {
        const char* what;
        // Mutates a fresh default file in place; it may also resize it.
        std::function<void(LvimFile&)> change;
        // The context of the ModuleError 0x650003; null when the file is accepted.
        const wchar_t* fault;
        // The one warning an accepted file gives; null for none.
        const wchar_t* warning;
    };
    const Case cases[] = {
        {"the default file", [](LvimFile&) {}, nullptr, nullptr},
        {"147 bytes", [](LvimFile& f) { f.WithoutData().Resize(147); }, L"Invalid file size", nullptr},
        {"148 bytes, header 112, no picture or status", [](LvimFile& f) { f.WithoutData().Put<std::uint16_t>(kAtHeaderSize, 112); },
         nullptr, nullptr},
        {"marker LVIN", [](LvimFile& f) { f.Put<std::uint8_t>(3, 'N'); }, L"Invalid header marker", nullptr},
        {"header size 111", [](LvimFile& f) { f.Put<std::uint16_t>(kAtHeaderSize, 111); }, L"Invalid header size",
         nullptr},
        {"major version 2", [](LvimFile& f) { f.Put<std::uint8_t>(kAtMajorVersion, 2); }, L"Unknown version", nullptr},
        {"major version 0", [](LvimFile& f) { f.Put<std::uint8_t>(kAtMajorVersion, 0); }, L"Unknown version", nullptr},
        {"minor version is not checked", [](LvimFile& f) { f.Put<std::uint8_t>(kAtMinorVersion, 0xEE); }, nullptr,
         nullptr},
        {"header size 111 and major version 2: the header size is named",
         [](LvimFile& f) { f.Put<std::uint16_t>(kAtHeaderSize, 111).Put<std::uint8_t>(kAtMajorVersion, 2); },
         L"Invalid header size", nullptr},

        // The picture's place in the file.
        {"empty picture at the file's end", [](LvimFile& f) {
             // The offset equals the file size: 174 + 0 <= 174 is accepted, and 175 in the next
             // case is not. Height 0 keeps height x line size at 0 so the line check still passes.
             f.Put<std::uint32_t>(kAtImageSize, 0).Put<std::uint32_t>(kAtHeight, 0).Put<std::uint32_t>(kAtImageOffset, LvimFile::kFileSize);
         }, nullptr, nullptr},
        {"empty picture beyond the file", [](LvimFile& f) {
             f.Put<std::uint32_t>(kAtImageSize, 0).Put<std::uint32_t>(kAtHeight, 0).Put<std::uint32_t>(kAtImageOffset, LvimFile::kFileSize + 1);
         }, L"Invalid image offset/size", nullptr},
        {"empty picture at offset 0", [](LvimFile& f) {
             // An empty picture may point into the header at 0, while a non-empty one starting at
             // 147 is refused.
             f.Put<std::uint32_t>(kAtImageSize, 0).Put<std::uint32_t>(kAtHeight, 0).Put<std::uint32_t>(kAtImageOffset, 0);
         }, nullptr, nullptr},
        {"picture ending one byte beyond the file",
         [](LvimFile& f) { f.Put<std::uint32_t>(kAtImageOffset, LvimFile::kPictureOffset + 3); },
         L"Invalid image offset/size", nullptr},
        {"picture starting inside the header", [](LvimFile& f) { f.Put<std::uint32_t>(kAtImageOffset, 147); },
         L"Invalid image offset/size", nullptr},
        {"picture offset + size wrapping to 16", [](LvimFile& f) {
             // 160 + 0xFFFFFF70 wraps to 16 in 32 bits, which a plain sum would place inside the
             // file; the record must still refuse it.
             f.Put<std::uint32_t>(kAtImageOffset, 160).Put<std::uint32_t>(kAtImageSize, 0xFFFFFF70u);
         }, L"Invalid image offset/size", nullptr},
        {"picture offset near 4 GiB", [](LvimFile& f) { f.Put<std::uint32_t>(kAtImageOffset, 0xFFFFFFF0u); },
         L"Invalid image offset/size", nullptr},

        // The status message's place in the file.
        {"status beyond the file", [](LvimFile& f) {
             // Even an empty status message must not start past the file's end.
             f.Put<std::uint16_t>(kAtStatusSize, 0).Put<std::uint16_t>(kAtStatusOffset, LvimFile::kFileSize + 1);
         }, L"Invalid status message offset/size", nullptr},
        {"status ending one byte beyond the file", [](LvimFile& f) { f.Put<std::uint16_t>(kAtStatusSize, 3); },
         L"Invalid status message offset/size", nullptr},
        {"status starting inside the header", [](LvimFile& f) { f.Put<std::uint16_t>(kAtStatusOffset, 100); },
         L"Invalid status message offset/size", nullptr},
        {"status inside the picture", [](LvimFile& f) { f.Put<std::uint16_t>(kAtStatusOffset, 160); },
         L"Overlap of data fields", nullptr},
        {"picture starting inside the status", [](LvimFile& f) {
             // The file grows to 200 bytes so both fields fit after the header. The status covers
             // 148..157 and the picture starts at 157, sharing one byte, so only the overlap check
             // can fire.
             f.Resize(200).Put<std::uint16_t>(kAtStatusOffset, 148).Put<std::uint16_t>(kAtStatusSize, 10)
                 .Put<std::uint32_t>(kAtImageOffset, 157);
         }, L"Overlap of data fields", nullptr},
        {"status right after the header while the picture is empty", [](LvimFile& f) {
             // The picture's offset stays 148, the same as the status, but an empty picture
             // overlaps nothing.
             f.Put<std::uint32_t>(kAtImageSize, 0).Put<std::uint32_t>(kAtHeight, 0).Put<std::uint16_t>(kAtStatusOffset, 148);
         }, nullptr, nullptr},

        // Format, line and pixel size.
        {"unknown format 3", [](LvimFile& f) { f.Put<std::uint32_t>(kAtFormat, 3); }, nullptr,
         L"Live view image: unknown format 0x3"},
        {"unknown format has no pixel-size minimum", [](LvimFile& f) {
             // Pixel size 0 gives width x pixel size 0 <= 12, and an unknown format imposes no
             // minimum, so only the warning remains.
             f.Put<std::uint32_t>(kAtFormat, 0x20).Put<std::uint16_t>(kAtPixelSize, 0);
         }, nullptr, L"Live view image: unknown format 0x20"},
        {"picture smaller than height x line size", [](LvimFile& f) { f.Put<std::uint32_t>(kAtHeight, 3); },
         L"Invalid line size", nullptr},
        {"height x line size wrapping to 0", [](LvimFile& f) {
             // 0x10000 x 0x10000 is 2^32, which wraps to 0 and would pass a 32-bit comparison
             // against the picture size 24.
             f.Put<std::uint32_t>(kAtHeight, 0x10000).Put<std::uint32_t>(kAtLineSize, 0x10000);
         }, L"Invalid line size", nullptr},
        {"compressed picture with a line size", [](LvimFile& f) {
             // This format's cases require line size 0, so the default line size of 12 is refused.
             f.Put<std::uint32_t>(kAtFormat, 0x10000).Put<std::uint16_t>(kAtPixelSize, 0);
         }, L"Invalid line size", nullptr},
        {"line shorter than width x pixel size", [](LvimFile& f) { f.Put<std::uint32_t>(kAtWidth, 5); },
         L"Invalid pixel size", nullptr},
        {"width x pixel size wrapping to 0", [](LvimFile& f) {
             // 0x01000000 x 0x100 is 2^32, which wraps to 0 and would fit any line size if
             // multiplied in 32 bits.
             f.Put<std::uint32_t>(kAtWidth, 0x01000000).Put<std::uint16_t>(kAtPixelSize, 0x100);
         }, L"Invalid pixel size", nullptr},
        {"format 1 with pixel size 2", [](LvimFile& f) { f.Put<std::uint16_t>(kAtPixelSize, 2); },
         L"Invalid pixel size", nullptr},
        {"format 2 with pixel size 3", [](LvimFile& f) { f.Put<std::uint32_t>(kAtFormat, 2); },
         L"Invalid pixel size", nullptr},
        {"format 2 with pixel size 4", [](LvimFile& f) {
             // Width 3 x pixel size 4 = 12, exactly the line size.
             f.Put<std::uint32_t>(kAtFormat, 2).Put<std::uint32_t>(kAtWidth, 3).Put<std::uint16_t>(kAtPixelSize, 4);
         }, nullptr, nullptr},
        {"format 4 with pixel size 0", [](LvimFile& f) {
             f.Put<std::uint32_t>(kAtFormat, 4).Put<std::uint16_t>(kAtPixelSize, 0);
         }, L"Invalid pixel size", nullptr},
        {"format 4 with pixel size 1", [](LvimFile& f) {
             // Width 4 x 1 = 4 is below the line size 12; a line may be longer than its pixels.
             f.Put<std::uint32_t>(kAtFormat, 4).Put<std::uint16_t>(kAtPixelSize, 1);
         }, nullptr, nullptr},
        {"compressed picture with a pixel size", [](LvimFile& f) {
             // With line size already 0, only the pixel size of 1 is left to refuse.
             f.Put<std::uint32_t>(kAtFormat, 0x10000).Put<std::uint32_t>(kAtLineSize, 0).Put<std::uint16_t>(kAtPixelSize, 1);
         }, L"Invalid pixel size", nullptr},
        {"compressed picture of any width", [](LvimFile& f) {
             // All-ones width and height are accepted: for this format no product of width or
             // height with a size is checked.
             f.Put<std::uint32_t>(kAtFormat, 0x10000).Put<std::uint32_t>(kAtLineSize, 0).Put<std::uint16_t>(kAtPixelSize, 0)
                 .Put<std::uint32_t>(kAtWidth, 0xFFFFFFFFu).Put<std::uint32_t>(kAtHeight, 0xFFFFFFFFu);
         }, nullptr, nullptr},

        // Colour mode, orientation and the rectangles.
        {"colour mode 2", [](LvimFile& f) { f.Put<std::uint8_t>(kAtColorMode, 2); }, nullptr, nullptr},
        {"colour mode 0", [](LvimFile& f) { f.Put<std::uint8_t>(kAtColorMode, 0); }, nullptr,
         L"Live view image: unknown color mode 0x0"},
        {"orientation 45", [](LvimFile& f) { f.Put<std::uint16_t>(kAtOrientation, 45); },
         L"Invalid orientation (not a multiple of 90)", nullptr},
        {"orientation 270", [](LvimFile& f) { f.Put<std::uint16_t>(kAtOrientation, 270); }, nullptr, nullptr},
        {"orientation 360", [](LvimFile& f) { f.Put<std::uint16_t>(kAtOrientation, 360); }, nullptr,
         L"Live view image: orientation is 360"},
        {"source area 0 wide", [](LvimFile& f) {
             // The crops are narrowed to width 0 so they still fit the empty area; only the
             // warning remains.
             f.PutArea(kAtSourceArea, 0, 480).PutRect(kAtSourceCrop, 0, 0, 0, 480).PutRect(kAtRequestedCrop, 0, 0, 0, 10);
         }, nullptr, L"Live view image: source area is 0"},
        {"source crop one pixel too wide", [](LvimFile& f) { f.PutRect(kAtSourceCrop, 1, 0, 640, 480); },
         L"Invalid source crop", nullptr},
        {"source crop starting right of the area", [](LvimFile& f) { f.PutRect(kAtSourceCrop, 641, 0, 0, 480); },
         L"Invalid source crop", nullptr},
        {"source crop one pixel too high", [](LvimFile& f) { f.PutRect(kAtSourceCrop, 0, 481, 0, 0); },
         L"Invalid source crop", nullptr},
        {"source crop x + width wrapping to 9", [](LvimFile& f) { f.PutRect(kAtSourceCrop, 10, 0, 0xFFFFFFFFu, 480); },
         L"Invalid source crop", nullptr},
        {"requested crop one pixel too wide", [](LvimFile& f) { f.PutRect(kAtRequestedCrop, 321, 20, 320, 240); },
         L"Invalid requested crop", nullptr},
        {"requested crop y + height wrapping to 4", [](LvimFile& f) {
             // 20 + 0xFFFFFFF0 wraps to 4 in 32 bits.
             f.PutRect(kAtRequestedCrop, 10, 20, 320, 0xFFFFFFF0u);
         }, L"Invalid requested crop", nullptr},
    };
    // Each case gets its own file, record and log capture, so counts never carry over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LvimFile file;
        c.change(file);
        // Capture starts after the change and before Attach, so only the record's own lines are
        // counted.
        LogCapture log;
        LiveViewImage image;
        AttachBorrowed(image, file);
        if (c.fault == nullptr) {
            EXPECT_NO_THROW(image.Validate());
            // GetImageData checks too, so an accepted file must pass it as well.
            EXPECT_NO_THROW(image.GetImageData());
            EXPECT_EQ(c.warning == nullptr ? 0u : 1u, WarningCount(log));
            if (c.warning != nullptr) {
                EXPECT_EQ(1u, log.Count(c.warning));
            }
            continue;
        }
        try {
            image.Validate();
            ADD_FAILURE() << "the file was accepted";
        } catch (const ModuleError& error) {
            EXPECT_EQ(kErrorInvalidFile, error.GetCode());
            // The context names which check failed; the error code alone is the same for every
            // refusal.
            EXPECT_STREQ(c.fault, error.GetContext().GetString());
        }
        // Each refusal adds exactly one general line on top of the thrown error.
        EXPECT_EQ(1u, log.Count(L"Invalid live view image file."));
        // A refused file stays refused: every accessor checks again.
        EXPECT_THROW(image.GetWidth(), ModuleError);
    }
}

// An empty record and one detached by a null pointer or a zero size report "not attached", not
// "invalid file".
TEST(LiveViewImage, NothingAttachedIsRefusedAsNotAttached)
{
    LogCapture log;
    LiveViewImage image;
    try {
        image.Validate();
        ADD_FAILURE() << "an empty record validated";
    } catch (const ModuleError& error) {
        EXPECT_EQ(kErrorNotAttached, error.GetCode());
    }
    // Logged once for the single failed Validate.
    EXPECT_EQ(1u, log.Count(L"Live view image not attached."));

    LvimFile file;
    AttachBorrowed(image, file);
    EXPECT_EQ(4u, image.GetWidth());
    // A null pointer detaches even with a non-zero size.
    image.Attach(nullptr, file.Size(), false);
    EXPECT_THROW(image.GetWidth(), ModuleError);
    AttachBorrowed(image, file);
    // A zero size detaches even with a valid pointer, and getters report the not-attached code.
    image.Attach(file.Bytes().data(), 0, false);
    try {
        image.GetStatusMessage();
        ADD_FAILURE() << "a detached record read its status message";
    } catch (const ModuleError& error) {
        EXPECT_EQ(kErrorNotAttached, error.GetCode());
    }
}

// Every plain field is read back from the default file at an aligned and at an odd address.
TEST(LiveViewImage, ReadsEveryFieldAtAnyAddress)
{
    LvimFile file;
    // The same file once at the start of its own buffer and once one byte in, ending with the
    // buffer in both cases: the fields must not be read in place as aligned values.
    std::vector<std::uint8_t> shifted(file.Size() + 1);
    // The copy starts one byte in and ends with the buffer, so any read past the file runs off the
    // allocation.
    std::memcpy(shifted.data() + 1, file.Bytes().data(), file.Size());
    const std::uint8_t* const placements[] = {file.Bytes().data(), shifted.data() + 1};
    for (const std::uint8_t* data : placements) {
        LiveViewImage image;
        image.Attach(data, file.Size(), false);
        EXPECT_EQ(1u, image.GetFormat());
        EXPECT_EQ(4u, image.GetWidth());
        EXPECT_EQ(2u, image.GetHeight());
        EXPECT_EQ(24u, image.GetImageSize());
        EXPECT_EQ(3u, image.GetPixelSize());
        EXPECT_EQ(12u, image.GetLineSize());
        EXPECT_EQ(77u, image.GetFrameNumber());
        EXPECT_EQ(123456u, image.GetTimestamp());
        // The picture pointer points into the attached bytes, not into a copy.
        EXPECT_EQ(data + LvimFile::kPictureOffset, image.GetImageData());
        EXPECT_EQ(0xA0, image.GetImageData()[0]);
        EXPECT_EQ(90u, image.GetOrientation());
        EXPECT_EQ(640u, image.GetSourceArea().width);
        EXPECT_EQ(480u, image.GetSourceArea().height);
        const LiveViewImage::Rect crop = image.GetRequestedCrop();
        EXPECT_EQ(10u, crop.x);
        EXPECT_EQ(20u, crop.y);
        EXPECT_EQ(320u, crop.width);
        EXPECT_EQ(240u, crop.height);
        EXPECT_EQ(640u, image.GetSourceCrop().width);
        // Exact float equality holds because 0.75, 0.5, 1.5, 1.0 and 2.25 are exactly
        // representable.
        EXPECT_EQ(0.75f, image.GetQuality());
        EXPECT_EQ(0.5f, image.GetLightness());
        const float* whiteBalance = image.GetWhiteBalance();
        EXPECT_EQ(1.5f, whiteBalance[0]);
        EXPECT_EQ(1.0f, whiteBalance[1]);
        EXPECT_EQ(2.25f, whiteBalance[2]);
        EXPECT_EQ(1u, image.GetColorMode());
        // The file has no terminator after "ok", so the string comes from the two counted bytes
        // alone.
        EXPECT_STREQ("ok", image.GetStatusMessage().GetString());
    }
}

TEST(LiveViewImage, StatusMessageIsEmptyWhenThereIsNone)
{
    // The offset stays 172; only the size decides that there is no message.
    LvimFile file;
    file.Put<std::uint16_t>(kAtStatusSize, 0);
    LiveViewImage image;
    AttachBorrowed(image, file);
    EXPECT_TRUE(image.GetStatusMessage().IsEmpty());
}

// A group is present only when the header size covers its last field. 123 misses the sensor
// temperature ending at 124, so all three pose fields are absent together.
TEST(LiveViewImage, OptionalFieldsFollowTheHeaderSize)
{
    struct Case {
        std::uint16_t headerSize;
        bool pose;     // camera angle and pitch, sensor temperature
        bool exposure; // integration time and the three gains
        bool focus;    // focus encoder and distance
    };
    const Case cases[] = {
        {112, false, false, false}, {123, false, false, false}, {124, true, false, false}, {139, true, false, false},
        {140, true, true, false},   {147, true, true, false},   {148, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerSize);
        LvimFile file;
        file.Put<std::uint16_t>(kAtHeaderSize, c.headerSize);
        LiveViewImage image;
        AttachBorrowed(image, file);
        // An absent float reads as NaN with present false, so a check of value alone cannot
        // mistake it for data.
        const auto expectFloat = [](const LiveViewImage::Optional<float>& field, bool present, float value) {
            EXPECT_EQ(present, field.present);
            if (present) {
                EXPECT_EQ(value, field.value);
            } else {
                EXPECT_TRUE(std::isnan(field.value));
            }
        };
        expectFloat(image.GetCameraAngle(), c.pose, 1.25f);
        expectFloat(image.GetCameraPitch(), c.pose, -2.5f);
        expectFloat(image.GetSensorTemperature(), c.pose, 41.0f);
        // The integration time is an integer with no NaN, so its value is checked only when
        // present.
        EXPECT_EQ(c.exposure, image.GetIntegrationTime().present);
        if (c.exposure) {
            EXPECT_EQ(5000u, image.GetIntegrationTime().value);
        }
        expectFloat(image.GetAnalogGain(), c.exposure, 2.0f);
        expectFloat(image.GetDigitalGainRaw(), c.exposure, 1.5f);
        expectFloat(image.GetDigitalGainRgb(), c.exposure, 1.125f);
        EXPECT_EQ(c.focus, image.GetFocusEncoder().present);
        if (c.focus) {
            EXPECT_EQ(1234u, image.GetFocusEncoder().value);
        }
        expectFloat(image.GetFocusDistance(), c.focus, 3.5f);
    }
}

// A zero integration time, an all-ones focus encoder and all-ones float bits each read as absent.
// A float 0.0 does not.
TEST(LiveViewImage, OptionalFieldsWithTheirAbsentValuesReadAsAbsent)
{
    LvimFile file;
    // All-ones bits are a NaN pattern when read as a float.
    file.Put<std::uint32_t>(kAtIntegrationTime, 0).Put<std::uint32_t>(kAtFocusEncoder, 0xFFFFFFFFu);
    file.Put<std::uint32_t>(kAtCameraAngle, 0xFFFFFFFFu).Put<std::uint32_t>(kAtFocusDistance, 0xFFFFFFFFu);
    file.Put<float>(kAtAnalogGain, 0.0f);
    LiveViewImage image;
    AttachBorrowed(image, file);
    EXPECT_FALSE(image.GetIntegrationTime().present);
    EXPECT_FALSE(image.GetFocusEncoder().present);
    EXPECT_FALSE(image.GetCameraAngle().present);
    EXPECT_TRUE(std::isnan(image.GetCameraAngle().value));
    EXPECT_FALSE(image.GetFocusDistance().present);
    EXPECT_TRUE(std::isnan(image.GetFocusDistance().value));
    // Zero is a value like any other for the floats.
    EXPECT_TRUE(image.GetAnalogGain().present);
    EXPECT_EQ(0.0f, image.GetAnalogGain().value);
    // Pitch shares a group with the absent angle but stays present: absence is decided per field.
    EXPECT_TRUE(image.GetCameraPitch().present);
}

TEST(LiveViewImage, HeaderLongerThanTheFileReadsOnlyTheFile)
{
    // The header claims 65535 bytes in a 148-byte file; with no picture and no status message it
    // is accepted, and the optional fields come from the file's own 148 bytes.
    LvimFile file;
    // WithoutData keeps the picture and status empty. The over-long header is then limited to the
    // file's 148 bytes instead of being refused.
    file.WithoutData().Put<std::uint16_t>(kAtHeaderSize, 0xFFFF);
    LiveViewImage image;
    AttachBorrowed(image, file);
    EXPECT_EQ(3.5f, image.GetFocusDistance().value);
    EXPECT_EQ(1234u, image.GetFocusEncoder().value);
    // An empty picture at offset 0 yields the file's own start.
    EXPECT_EQ(file.Bytes().data() + 0, image.GetImageData());
    EXPECT_TRUE(image.GetStatusMessage().IsEmpty());
}

// Stored values of 360 or more read modulo 360 with a warning; 65520 is 182 x 360, so it reads 0.
TEST(LiveViewImage, OrientationReadsModulo360AndWarnsOncePerAttach)
{
    struct Case {
        std::uint16_t stored;
        std::uint32_t read;
        bool warned;
    };
    const Case cases[] = {{0, 0, false},   {180, 180, false}, {270, 270, false}, {360, 0, true},
                          {450, 90, true}, {630, 270, true},  {65520, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        LvimFile file;
        file.Put<std::uint16_t>(kAtOrientation, c.stored);
        LogCapture log;
        LiveViewImage image;
        AttachBorrowed(image, file);
        EXPECT_EQ(c.read, image.GetOrientation());
        // A second read adds no warning; the warning comes once per Attach.
        EXPECT_EQ(c.read, image.GetOrientation());
        const std::wstring warning = L"Live view image: orientation is " + std::to_wstring(c.stored);
        EXPECT_EQ(c.warned ? 1u : 0u, log.Count(warning));
        // Attaching the same file again checks it again.
        AttachBorrowed(image, file);
        // Re-attaching checks again, so a warned value now has two warnings.
        EXPECT_EQ(c.read, image.GetOrientation());
        EXPECT_EQ(c.warned ? 2u : 0u, log.Count(warning));
    }
}

// Ownership: the asan preset reports a file the record should have freed as a leak, and one it
// should not have freed as a double free or a use after free; glibc's own checks catch the
// double frees in other builds too.
TEST(LiveViewImage, OwnedFilesAreFreedBorrowedOnesAreNot)
{
    LvimFile file;
    // Each call makes a separate new[] allocation. Attached with ownership it must be freed
    // exactly once by the record; otherwise the test frees it.
    const auto ownedCopy = [&file] {
        std::uint8_t* const copy = new std::uint8_t[file.Size()];
        std::memcpy(copy, file.Bytes().data(), file.Size());
        return copy;
    };
    {
        // Freed on destruction.
        LiveViewImage image;
        // Freed only when the record is destroyed at the closing brace.
        image.Attach(ownedCopy(), file.Size(), true);
        EXPECT_EQ(4u, image.GetWidth());
    }
    {
        // Freed when another file is attached, and when detached with a null pointer or size 0.
        LiveViewImage image;
        image.Attach(ownedCopy(), file.Size(), true);
        // Attaching the borrowed file frees the owned copy before it.
        AttachBorrowed(image, file);
        EXPECT_EQ(file.Bytes().data() + LvimFile::kPictureOffset, image.GetImageData());
        image.Attach(ownedCopy(), file.Size(), true);
        // Freed by detaching with a null pointer.
        image.Attach(nullptr, 0, true);
        image.Attach(ownedCopy(), file.Size(), true);
        std::uint8_t* const kept = ownedCopy();
        // The previous owned copy is freed, but kept is not taken. The record is left detached, so
        // Validate throws.
        image.Attach(kept, 0, true);
        EXPECT_THROW(image.Validate(), ModuleError);
        delete[] kept; // size 0 only detaches: the caller still owns it
    }
    {
        // The same owned pointer attached again is not freed, and is then held as the new call
        // says: here borrowed, so the caller frees it.
        LiveViewImage image;
        std::uint8_t* const data = ownedCopy();
        image.Attach(data, file.Size(), true);
        EXPECT_EQ(4u, image.GetWidth());
        // Freeing here would leave the record reading freed memory on the next line.
        image.Attach(data, file.Size(), true);
        EXPECT_EQ(0xA0, image.GetImageData()[0]);
        // Now borrowed, so the detach below must not free it and the test does.
        image.Attach(data, file.Size(), false);
        EXPECT_EQ(0xA0, image.GetImageData()[0]);
        image.Attach(nullptr, 0, false);
        delete[] data;
    }
}

// The dump logs every header field as stored, without validating, so values the checks refuse
// still appear.
TEST(LiveViewImage, DumpLogsOneLinePerFieldWithoutChecking)
{
    LvimFile file;
    file.Put<std::uint32_t>(kAtIntegrationTime, 0);
    file.Put<std::uint16_t>(kAtOrientation, 45); // refused by the checks, shown by the dump
    LogCapture log;
    LiveViewImage image;
    AttachBorrowed(image, file);
    image.Dump();
    const std::vector<LogCapture::Line> lines = log.Lines();
    // 33 lines: separators first and last, with the field lines between them.
    ASSERT_EQ(33u, lines.size());
    for (const LogCapture::Line& line : lines) {
        EXPECT_EQ(Universal::kLogInfo, line.type);
        // Every line is logged at info level, including lines for fields the checks would refuse.
        EXPECT_NE(std::wstring::npos, line.text.find(L"LVIM ")) << line.text.c_str();
    }
    EXPECT_NE(std::wstring::npos, lines.front().text.find(L"LVIM ------------------------"));
    EXPECT_NE(std::wstring::npos, lines.back().text.find(L"LVIM ------------------------"));
    const wchar_t* const expected[] = {
        L"LVIM headerMarker     0x4D49564C\n",
        L"LVIM headerSize       148\n",
        L"LVIM imageOffset      148\n",
        L"LVIM orientation      45\n",
        L"LVIM sourceArea       640 x 480\n",
        L"LVIM sourceCrop       640 x 480 (0, 0)\n",
        L"LVIM requestedCrop    320 x 240 (10, 20)\n",
        L"LVIM whiteBalance     1.500000, 1.000000, 2.250000\n",
        L"LVIM statusMessage    2 bytes at 172\n",
        L"LVIM cameraPitch      -2.500000\n",
        L"LVIM integrationTime  absent\n",
        L"LVIM focusEncoder     1234\n",
    };
    // Each expected text, trailing newline included, appears in exactly one line.
    for (const wchar_t* text : expected)
        EXPECT_EQ(1u, log.Count(text)) << text;
}

// Neither an empty record nor a file shorter than 148 bytes throws; each dump logs one "<empty>"
// line.
TEST(LiveViewImage, DumpOfNoFileOrATooShortOneSaysEmpty)
{
    LogCapture log;
    LiveViewImage image;
    image.Dump();
    LvimFile file;
    // One byte short of the smallest header, so there is nothing for the dump to read.
    file.Resize(147);
    AttachBorrowed(image, file);
    image.Dump();
    const std::vector<LogCapture::Line> lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    for (const LogCapture::Line& line : lines) {
        EXPECT_EQ(Universal::kLogInfo, line.type);
        EXPECT_NE(std::wstring::npos, line.text.find(L"LVIM <empty>\n"));
    }
}

} // namespace
} // namespace Test
} // namespace Quon
