#pragma once
// LiveViewImageDescription: what the camera transport tells about one live-view image beside
// its bytes.

#include "QuonCameraSdk/SdkValues.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

struct LiveViewImageDescription {
    std::uint32_t m_size = 0;       // bytes of image data
    std::uint32_t m_pixelSize = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    CameraSdk::ValueRect m_sourceCrop;
    CameraSdk::ValueRect m_requestedCrop;
    CameraSdk::ValueArea m_sourceArea;
    std::uint32_t m_format = 0;     // 1 RGB with 24-bit pixels, 0 undefined
};

} // namespace CameraSdkC
} // namespace Quon
