// Reader of Truevision TGA pictures: uncompressed and run-length encoded true-colour images of 16, 24 or 32
// bits. The result is stored bottom row first like every core image: 16-bit pictures as '1555', 24-bit as
// 'RGB ' and 32-bit as 'RGBA' (4 bytes a pixel, blue, green, red, alpha).
#pragma once

#include "zpx/ids.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zpx_core
{
struct Tga_Picture
{
    int Width = 0;
    int Height = 0;
    ZPX_ID Format = 0;
    std::vector<uint8_t> Pixels; // Height rows of Width pixels, bottom row first, no padding
};

/// Largest width or height accepted.
constexpr int kTgaMaxSide = 16384;

/// Decodes a whole TGA file held in memory. 0, 5 for a malformed or truncated file or an unsupported kind
/// (colour-mapped, grey, other depths), 10 when memory runs out. Never reads outside data.
int Read_Tga(const uint8_t* data, size_t size, Tga_Picture& picture);
} // namespace zpx_core
