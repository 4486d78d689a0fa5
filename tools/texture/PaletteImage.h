// Palette images of the PlayStation 2 target: 'PAL8' (one index byte per pixel, 256 colours) and 'PAL4' (two
// pixels per byte, 16 colours), the shapes the palette builders accept and the index layout they share.
//
// Index layout: level after level (level 0 first), each level's rows packed; level l has the size of source level
// l. 'PAL8' stores one byte per pixel; 'PAL4' two pixels per byte, the even column in the low nibble, each row
// starting on a byte of its own: a level takes (width + 1) / 2 x height bytes, as the core lays the format out.
// Rows that ran on from one pixel position to the next would give the same bytes for every even width, but a level
// of odd width (a 33-pixel-wide image, the 1 x 2 level of a 32 x 64 chain) would then be shorter than the core's
// layout of it: the core would read its rows shifted and could not lock the last levels at all.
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

// Pixel positions per row of a level: its width for 'PAL8', the width rounded up to even for 'PAL4' (a row's last
// odd pixel leaves the high nibble of its byte unused). Pixel (x, y) is at position y x this + x.
inline size_t Palette_Row_Positions(uint32_t format, int32_t width)
{
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    return format == kFormatPAL8 ? w : (w + 1) & ~size_t{1};
}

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
