// Decoding of the block-compressed formats (DXT1, DXT3, DXT5 and the generic images that carry their blocks) to
// 32-bit colours. The arithmetic is the renderer's own, so a picture read back through Convert is the one the
// game draws.
#include "image/PixelFormat.h"
#include "zpx/material.h"

#include <cstring>

namespace zpx_core
{
namespace
{
// A 5-6-5 colour as 8-bit red, green and blue, full scale kept by bit replication.
void Block_Color565(uint16_t c, uint32_t& r, uint32_t& g, uint32_t& b)
{
    const uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    r = (r5 << 3) | (r5 >> 2);
    g = (g6 << 2) | (g6 >> 4);
    b = (b5 << 3) | (b5 >> 2);
}

// The 8-byte colour half of every DXT block into 16 colours 0xAARRGGBB. Only DXT1 has the three-colour mode
// (first endpoint not above the second) whose fourth entry is transparent black.
void Block_Decode_Colors(const uint8_t* block, bool three_colour_mode, uint32_t* out)
{
    const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
    const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
    uint32_t r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    Block_Color565(c0, r[0], g[0], b[0]);
    Block_Color565(c1, r[1], g[1], b[1]);
    if (c0 > c1 || !three_colour_mode)
    {
        r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, b[3] = (b[0] + 2 * b[1]) / 3;
    }
    else
    {
        r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
        r[3] = g[3] = b[3] = a[3] = 0;
    }
    const uint32_t bits =
        uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
    for (int p = 0; p < 16; ++p)
    {
        const uint32_t k = (bits >> (2 * p)) & 3u;
        out[p] = a[k] << 24 | r[k] << 16 | g[k] << 8 | b[k];
    }
}

// DXT3: sixteen 4-bit alphas, two a byte, the lower nibble first.
void Block_Decode_Explicit_Alpha(const uint8_t* block, uint32_t* out)
{
    for (int p = 0; p < 16; ++p)
    {
        const uint32_t nibble = (block[p / 2] >> ((p & 1) * 4)) & 15u;
        out[p] = (out[p] & 0x00ffffffu) | (nibble * 17u) << 24;
    }
}

// DXT5: two alpha endpoints and sixteen 3-bit indices into the eight (or six plus 0 and 255) values between.
void Block_Decode_Interpolated_Alpha(const uint8_t* block, uint32_t* out)
{
    uint32_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    if (a[0] > a[1])
        for (uint32_t i = 1; i < 7; ++i)
            a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    else
    {
        for (uint32_t i = 1; i < 5; ++i)
            a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int p = 0; p < 16; ++p)
        out[p] = (out[p] & 0x00ffffffu) | a[(bits >> (3 * p)) & 7u] << 24;
}
} // namespace

ZPX_ID Block_Format(ZPX_ID format)
{
    if (format == zpx_format::DXT1 || format == zpx_format::GNRC)
        return zpx_format::DXT1;
    if (format == zpx_format::DXT5 || format == zpx_format::GNRA)
        return zpx_format::DXT5;
    if (format == zpx_format::DXT3)
        return zpx_format::DXT3;
    return 0;
}

int Block_Bytes(ZPX_ID format)
{
    const ZPX_ID blocks = Block_Format(format);
    return blocks == 0 ? 0 : blocks == zpx_format::DXT1 ? 8 : 16;
}

bool Decode_Blocks(ZPX_ID format, const uint8_t* data, uint64_t size, uint64_t pitch, int width, int height,
                   uint32_t* out)
{
    const ZPX_ID blocks = Block_Format(format);
    const int block_bytes = Block_Bytes(format);
    if (blocks == 0 || data == nullptr || width <= 0 || height <= 0)
        return false;
    const uint64_t columns = (uint64_t(width) + 3) / 4, rows = (uint64_t(height) + 3) / 4;
    if (pitch < columns * uint64_t(block_bytes) || (rows - 1) * pitch + columns * uint64_t(block_bytes) > size)
        return false;
    for (uint64_t by = 0; by < rows; ++by)
        for (uint64_t bx = 0; bx < columns; ++bx)
        {
            const uint8_t* block = data + by * pitch + bx * uint64_t(block_bytes);
            uint32_t pixels[16];
            if (blocks == zpx_format::DXT1)
                Block_Decode_Colors(block, true, pixels);
            else
            {
                Block_Decode_Colors(block + 8, false, pixels);
                if (blocks == zpx_format::DXT3)
                    Block_Decode_Explicit_Alpha(block, pixels);
                else
                    Block_Decode_Interpolated_Alpha(block, pixels);
            }
            // Block rows follow the rows of the picture in memory: the first four memory rows are the first
            // block row, and pixel p of a block is row p / 4, column p % 4 of it.
            for (int p = 0; p < 16; ++p)
            {
                const uint64_t x = bx * 4 + uint64_t(p % 4), y = by * 4 + uint64_t(p / 4);
                if (x < uint64_t(width) && y < uint64_t(height))
                    out[y * uint64_t(width) + x] = pixels[p];
            }
        }
    return true;
}
} // namespace zpx_core
