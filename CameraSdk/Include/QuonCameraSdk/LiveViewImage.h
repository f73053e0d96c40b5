#pragma once
// LiveViewImage: one live-view image of a camera with what the camera tells about it. The bytes
// are a buffer of the library, shared by copies of the record, and stay valid until the last
// copy goes, also after newer images came and after the camera or the SDK closed. width ×
// height pixels of m_pixelSize bytes lie inside the m_size bytes, and both crops inside the
// source area: the library refuses an image for which this does not hold.

#include "OstradExport.h"
#include "SdkValues.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quon {
namespace CameraSdk {

enum class LiveViewBitmapFormat : std::uint32_t {
    Undefined = 0,
    Rgb24 = 1, // RGB, 24-bit pixels
};

struct OSTRAD_API LiveViewImage {
    // "LVIM: (" width "," height ") " size " bytes, ".
    std::string ToString() const;

    std::uint32_t m_size = 0;                 // bytes of image data
    std::shared_ptr<const std::uint8_t> m_data;
    std::uint32_t m_width = 0;                // pixels
    std::uint32_t m_height = 0;               // pixels
    std::uint32_t m_pixelSize = 0;            // bytes per pixel
    ValueRect m_sourceCrop;
    ValueRect m_requestedCrop;
    ValueArea m_sourceArea;
    LiveViewBitmapFormat m_format = LiveViewBitmapFormat::Undefined;
};

} // namespace CameraSdk
} // namespace Quon
