// PNG pictures read back in tests (the game program's screenshots and walk-through pictures), through
// libpng's simplified interface; the test program links PNG::PNG.
#pragma once

#include <algorithm>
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

    bool Empty() const { return rgba.empty(); }
    /// The RGBA of the pixel at column x, row y (row 0 at the top).
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    /// The pixels of the rectangle [x0, x1) x [y0, y1), clipped to the picture, for which test(pixel) holds.
    template <typename Test> int Count(int x0, int y0, int x1, int y1, const Test& test) const
    {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    template <typename Test> int CountAll(const Test& test) const { return Count(0, 0, width, height, test); }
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
