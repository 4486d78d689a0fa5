// Decoding of the block-compressed formats (DXT1, DXT3, DXT5 and the generic images that carry their blocks) to
// 32-bit colours, a block at a time by zpx/dxt.h, which the renderer decodes by too: a picture read back through
// Convert is the one the game draws.
#include "image/PixelFormat.h"
#include "zpx/dxt.h"
#include "zpx/material.h"

namespace zpx_core
{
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
            zpx_dxt::Decode_Block(blocks == zpx_format::DXT1   ? zpx_dxt::KIND::Dxt1
                                  : blocks == zpx_format::DXT3 ? zpx_dxt::KIND::Dxt3
                                                               : zpx_dxt::KIND::Dxt5,
                                  block, pixels);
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
