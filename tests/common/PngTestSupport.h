// PNG pictures read back in tests (the game program's screenshots and walk-through pictures), through
// libpng's simplified interface; the test program links PNG::PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <png.h>
#include <utility>
#include <vector>

namespace png_test
{
/// The pixels of a picture as 8-bit RGBA, row after row.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

/// A PNG file as 8-bit RGBA; empty when it cannot be read.
inline Picture ReadPng(const std::filesystem::path& path)
{
    Picture picture;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return picture;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba = std::move(pixels);
    return picture;
}
} // namespace png_test
