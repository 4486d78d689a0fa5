/*
 * Converts single pixels between their stored bytes and 0xAARRGGBB, and answers size and bit-depth
 * questions about formats. Decoding reads a little-endian word or four bytes, cuts out the
 * channels and widens each to 8 bits; encoding narrows them and packs them in the same layout. The
 * two must change together, or a picture written in a format reads back with other colours.
 * Nothing is kept between calls, and the caller supplies a pointer with enough bytes for the
 * format.
 */
#include "image/PixelFormat.h"

#include "zpx/material.h"

namespace zpx_core
{
namespace
{
// n-bit channel value to 8 bits by bit replication, so full scale stays full scale.
uint32_t Expand(uint32_t value, int bits)
{
    // The value must already be masked to its width, since stray high bits would spill into the
    // neighbouring channel. With 5 bits, 16 gives 128 | 4 = 132 and 31 gives 255.
    switch (bits)
    {
    case 1:
        return value ? 255u : 0u;
    case 4:
        return value * 17u;
    case 5:
        return (value << 3) | (value >> 2);
    case 6:
        return (value << 2) | (value >> 4);
    default:
        return value & 0xffu;
    }
}

// 8-bit channel value to the nearest n-bit value.
uint32_t Quantize(uint32_t value, int bits)
{
    // Adding 127 before the division rounds to nearest: 128 in 5 bits is (3968 + 127) / 255 = 16,
    // which Expand turns into 132.
    uint32_t top = (1u << bits) - 1u;
    return (value * top + 127u) / 255u;
}

uint16_t Get_U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Put_U16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
} // namespace

bool Is_Plain_Format(ZPX_ID format)
{
    // Derived from the size, so a format added to Pixel_Bytes counts as plain at once and needs
    // its own branch in Decode_Pixel and Encode_Pixel unless it has the four-byte layout.
    return Pixel_Bytes(format) != 0;
}

bool Is_Palette_Format(ZPX_ID format)
{
    return format == zpx_format::PAL8 || format == zpx_format::PAL4;
}

int Pixel_Bytes(ZPX_ID format)
{
    if (format == zpx_format::R565 || format == zpx_format::R555 || format == zpx_format::A1555 ||
        format == zpx_format::A4444 || format == zpx_format::PS16)
        return 2;
    if (format == zpx_format::RGB || format == zpx_format::RGBA || format == zpx_format::RGBP ||
        format == zpx_format::RGBU)
        return 4;
    return 0;
}

int Alpha_Bits(ZPX_ID format)
{
    // Going through Block_Format gives the generic block formats the answer of the blocks they
    // hold.
    if (format == zpx_format::A1555 || format == zpx_format::PS16 || Block_Format(format) == zpx_format::DXT1)
        return 1;
    if (format == zpx_format::A4444 || format == zpx_format::DXT3)
        return 4;
    if (Block_Format(format) == zpx_format::DXT5)
        return 8;
    if (format == zpx_format::RGBA || format == zpx_format::RGBP || format == zpx_format::RGBU ||
        Is_Palette_Format(format))
        return 8;
    return 0;
}

int Color_Bits(ZPX_ID format)
{
    // 565 counts as 5 because red and blue are narrower than its 6-bit green.
    if (format == zpx_format::R565 || format == zpx_format::R555 || format == zpx_format::A1555 ||
        format == zpx_format::PS16)
        return 5;
    if (format == zpx_format::A4444)
        return 4;
    return 8;
}

uint32_t Decode_Pixel(ZPX_ID format, const uint8_t* p)
{
    // Alpha starts opaque and stays so for formats that store none.
    uint32_t a = 255, r, g, b;
    if (format == zpx_format::R565)
    {
        uint32_t v = Get_U16(p);
        r = Expand(v >> 11, 5), g = Expand((v >> 5) & 63, 6), b = Expand(v & 31, 5);
    }
    else if (format == zpx_format::R555 || format == zpx_format::A1555)
    {
        uint32_t v = Get_U16(p);
        r = Expand((v >> 10) & 31, 5), g = Expand((v >> 5) & 31, 5), b = Expand(v & 31, 5);
        if (format == zpx_format::A1555)
            a = Expand(v >> 15, 1);
    }
    else if (format == zpx_format::PS16)
    {
        // PS2 16-bit texel: red in the low bits, then green, blue and the alpha bit.
        uint32_t v = Get_U16(p);
        r = Expand(v & 31, 5), g = Expand((v >> 5) & 31, 5), b = Expand((v >> 10) & 31, 5), a = Expand(v >> 15, 1);
    }
    else if (format == zpx_format::A4444)
    {
        uint32_t v = Get_U16(p);
        a = Expand(v >> 12, 4), r = Expand((v >> 8) & 15, 4), g = Expand((v >> 4) & 15, 4), b = Expand(v & 15, 4);
    }
    else
    {
        // 4 bytes in memory order blue, green, red, alpha; 'RGB ' keeps no alpha.
        b = p[0], g = p[1], r = p[2];
        if (format != zpx_format::RGB)
            a = p[3];
    }
    return a << 24 | r << 16 | g << 8 | b;
}

void Encode_Pixel(ZPX_ID format, uint32_t argb, uint8_t* p)
{
    // One-bit alpha is set from 128 up, the same cut as Quantize(a, 1). 555 has its spare top bit
    // set, which decoding ignores.
    uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    if (format == zpx_format::R565)
        Put_U16(p, Quantize(r, 5) << 11 | Quantize(g, 6) << 5 | Quantize(b, 5));
    else if (format == zpx_format::R555)
        Put_U16(p, 0x8000u | Quantize(r, 5) << 10 | Quantize(g, 5) << 5 | Quantize(b, 5));
    else if (format == zpx_format::A1555)
        Put_U16(p, (a >= 128 ? 0x8000u : 0u) | Quantize(r, 5) << 10 | Quantize(g, 5) << 5 | Quantize(b, 5));
    else if (format == zpx_format::PS16)
        Put_U16(p, (a >= 128 ? 0x8000u : 0u) | Quantize(b, 5) << 10 | Quantize(g, 5) << 5 | Quantize(r, 5));
    else if (format == zpx_format::A4444)
        Put_U16(p, Quantize(a, 4) << 12 | Quantize(r, 4) << 8 | Quantize(g, 4) << 4 | Quantize(b, 4));
    else
    {
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(format == zpx_format::RGB ? 255u : a);
    }
}
} // namespace zpx_core
