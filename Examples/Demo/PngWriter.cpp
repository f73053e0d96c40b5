/*
 * Writes a packed buffer of 8-bit channels as a PNG through libpng, choosing gray, RGB or RGBA
 * from the bytes per pixel. libpng errors go to OnPngError, which stores the message in the
 * caller's error string and jumps back to WritePng's setjmp point. After any failure the partial
 * file is removed and false returned.
 */
#include "PngWriter.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace OstradDemo {

namespace {

// libpng reports an error by long jump; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // Does not return: control resumes at WritePng's setjmp, which then yields 1.
    png_longjmp(png, 1);
}

// Warnings are dropped.
void OnPngWarning(png_structp, png_const_charp) {}

} // namespace

bool WritePng(const std::string& path, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
              unsigned int channels, std::string& error)
{
    const int colourType = channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : channels == 3 ? PNG_COLOR_TYPE_RGB
                           : channels == 4 ? PNG_COLOR_TYPE_RGBA
                                           : -1;
    if (colourType < 0 || width == 0 || height == 0) {
        error = "no PNG colour type for " + std::to_string(channels) + " bytes per pixel, or an empty image";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create the file";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before the jump point: libpng may jump back to it at any of its calls below.
    std::vector<png_const_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are packed: with width 640 and 3 channels, row y starts at y*1920 bytes.
        rows[y] = pixels + std::size_t(y) * width * channels;
    }
    bool written = false;
    if (!info) {
        error = "libpng could not start";
    } else if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, const_cast<png_bytepp>(rows.data()));
        png_write_end(png, nullptr);
        written = true;
    }
    // Frees whichever structures were made; null stands for one that was not.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // A failing fclose counts only when libpng itself succeeded, so libpng's message is not
    // overwritten.
    if (std::fclose(file) != 0 && written) {
        error = "cannot finish the file";
        written = false;
    }
    if (!written) {
        std::remove(path.c_str());
    }
    return written;
}

} // namespace OstradDemo
