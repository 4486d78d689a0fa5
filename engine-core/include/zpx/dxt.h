// Decoding of one 4 x 4 block of the block-compressed formats DXT1, DXT3 and DXT5 to 32-bit colours 0xAARRGGBB
// (blue, green, red, alpha bytes in memory), shared by the core's conversion and the renderer so that a picture
// read back through the core is the one the game draws.
#pragma once

#include <cstdint>

namespace zpx_dxt
{
enum class KIND
{
    Dxt1, // colours only, with DXT1's three-colour mode (its fourth entry transparent black)
    Dxt3, // sixteen explicit 4-bit alphas, then the colours
    Dxt5  // two alpha endpoints and 3-bit indices, then the colours
};

/// Bytes of one block of the kind.
constexpr int Block_Bytes(KIND kind)
{
    return kind == KIND::Dxt1 ? 8 : 16;
}

/// A 5-6-5 colour as 8-bit red, green and blue, full scale kept by bit replication.
inline void Color565(uint16_t c, uint32_t& r, uint32_t& g, uint32_t& b)
{
    const uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    r = (r5 << 3) | (r5 >> 2);
    g = (g6 << 2) | (g6 >> 4);
    b = (b5 << 3) | (b5 >> 2);
}

/// The 8-byte colour half of every block into 16 colours. Only DXT1 has the three-colour mode (first endpoint not
/// above the second) whose fourth entry is transparent black.
inline void Decode_Colors(const uint8_t* block, bool three_colour_mode, uint32_t* out)
{
    const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
    const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
    uint32_t r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    Color565(c0, r[0], g[0], b[0]);
    Color565(c1, r[1], g[1], b[1]);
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

/// DXT3: sixteen 4-bit alphas, two a byte, the lower nibble first.
inline void Decode_Explicit_Alpha(const uint8_t* block, uint32_t* out)
{
    for (int p = 0; p < 16; ++p)
    {
        const uint32_t nibble = (block[p / 2] >> ((p & 1) * 4)) & 15u;
        out[p] = (out[p] & 0x00ffffffu) | (nibble * 17u) << 24;
    }
}

/// DXT5: two alpha endpoints and sixteen 3-bit indices into the eight (or six plus 0 and 255) values between.
inline void Decode_Interpolated_Alpha(const uint8_t* block, uint32_t* out)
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

/// One block of the kind (Block_Bytes of it readable at block) into its 16 pixels, row by row (pixel p is row
/// p / 4, column p % 4 of the block).
inline void Decode_Block(KIND kind, const uint8_t* block, uint32_t* out)
{
    if (kind == KIND::Dxt1)
    {
        Decode_Colors(block, true, out);
        return;
    }
    Decode_Colors(block + 8, false, out);
    if (kind == KIND::Dxt3)
        Decode_Explicit_Alpha(block, out);
    else
        Decode_Interpolated_Alpha(block, out);
}
} // namespace zpx_dxt
