// Palette images of the PlayStation 2 target: 'PAL8' (one index byte per pixel, 256 colours) and 'PAL4' (two
// pixels per byte, 16 colours), the shapes the palette builders accept and the index layout they share.
//
// Index layout: level after level (level 0 first), each level's rows packed; level l has the size of source level
// l. 'PAL8' stores one byte per pixel; 'PAL4' puts the pixel at position p = row x level width + column into byte
// p / 2, the even position in the low nibble. A 'PAL4' level takes (pixels + 1) / 2 bytes.
//
// Palette: 256 ('PAL8') or 16 ('PAL4') entries of 4 bytes, in the pixel order blue, green, red, alpha while the
// builders work; Build_Palette hands it back in the PS2 layout (Apply_PS2_Palette_Layout).
#pragma once

#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"

#include <cstddef>
#include <cstdint>

namespace zpx_tools
{
struct PALETTE_IMAGE
{
    uint32_t m_Format; // kFormatPAL8 or kFormatPAL4
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_LevelCount;
    uint8_t* m_pIndices;        // caller memory for the indices of every level
    size_t m_IndexBytes;        // size of that memory, at least Palette_Index_Size
    uint8_t m_Palette[256 * 4]; // entries of 4 bytes; 'PAL4' uses the first 16
};

// Number of palette entries of a format: 256 for 'PAL8', 16 for 'PAL4', 0 for any other.
int Palette_Entry_Count(uint32_t format);

// Clamps a requested size to what the format allows: 'PAL8' 16..512 on both sides, 'PAL4' 32..1024 wide and
// 16..1024 high. The caller converts its image to this size before building a palette.
void Palette_Clamp_Size(uint32_t format, int32_t* width, int32_t* height);

// Bytes of the indices of the first `levels` levels of `source` (0 for another format or a bad image).
size_t Palette_Index_Size(uint32_t format, const PIXEL_IMAGE& source, int32_t levels);

// Byte offset of level `level`'s indices.
size_t Palette_Level_Offset(uint32_t format, const PIXEL_IMAGE& source, int32_t level);

// The frame every palette builder starts with: checks the request's format (PAL8 or PAL4), clamps its size, checks
// that source level 0 has that size (the caller converts first) and that the index memory is large enough, then
// sets the result's header: format, size, and level count (1 when the request asks for one level, else the
// source's). The palette is cleared. Returns 0, kEncoderBadFormat, kEncoderBadSize or kEncoderBadArgument.
[[nodiscard]] int Begin_Palette_Image(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request,
                                      PALETTE_IMAGE* result, const ENCODER_LOG* log, const char* who);

// Writes index k for pixel position p of a level whose indices start at `level_indices`.
inline void Put_Palette_Index(uint32_t format, uint8_t* level_indices, size_t p, unsigned k)
{
    if (format == kFormatPAL8)
    {
        level_indices[p] = static_cast<uint8_t>(k);
        return;
    }
    uint8_t& byte = level_indices[p >> 1];
    byte = (p & 1) != 0 ? static_cast<uint8_t>((byte & 0x0F) | ((k & 0x0F) << 4))
                        : static_cast<uint8_t>((byte & 0xF0) | (k & 0x0F));
}

// Reads back index p of a level.
inline unsigned Get_Palette_Index(uint32_t format, const uint8_t* level_indices, size_t p)
{
    if (format == kFormatPAL8)
    {
        return level_indices[p];
    }
    return (p & 1) != 0 ? (level_indices[p >> 1] >> 4) : (level_indices[p >> 1] & 0x0F);
}
} // namespace zpx_tools
