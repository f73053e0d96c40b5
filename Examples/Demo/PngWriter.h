#pragma once
// Writes 8-bit grey, RGB or RGBA pixels as a PNG file, through libpng.

#include <cstdint>
#include <string>

namespace OstradDemo {

// The pixels are rows of width * channels bytes, one after the other, top row first; channels
// is 1 (grey), 3 (RGB) or 4 (RGBA). Returns false with a reason in error when the file could
// not be written.
bool WritePng(const std::string& path, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
              unsigned int channels, std::string& error);

} // namespace OstradDemo
