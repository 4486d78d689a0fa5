// Dreamcast twiddled layout: 16-bit texels (ARGB1555, RGB565, ARGB4444 or RGB555) in the order of the Dreamcast's
// texture memory, where a texel at row r and column c has the index whose even bits are r's bits and whose odd bits
// are c's bits.
//
// The order is defined for square power-of-two grids only; any other shape is refused with kEncoderBadSize
// (the index of a texel would fall outside the grid).
//
// Output: width x height texels, little-endian, and the format record {texture type word, data size}: pixel format
// in bits 0-7 (0 ARGB1555, 1 RGB565, 2 ARGB4444, 5 RGB555), data layout 0x01 (twiddled) in bits 8-15; data size
// width x height x 2.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"

#include <cstddef>
#include <cstdint>

namespace zpx_tools
{
// The format record of a Dreamcast texture ('IMCV' data of 'DCTW' and 'DCVQ' images).
struct DC_TEXTURE_RECORD
{
    uint32_t m_TypeWord;
    uint32_t m_DataSize;
};

constexpr uint32_t kDcPixelARGB1555 = 0;
constexpr uint32_t kDcPixelRGB565 = 1;
constexpr uint32_t kDcPixelARGB4444 = 2;
constexpr uint32_t kDcPixelYUV422 = 3;
constexpr uint32_t kDcPixelRGB555 = 5;
constexpr uint32_t kDcLayoutTwiddled = 0x01;
constexpr uint32_t kDcLayoutVQ = 0x03;
constexpr uint32_t kDcLayoutVQMipmaps = 0x04;
constexpr uint32_t kDcLayoutSmallVQ = 0x10;
constexpr uint32_t kDcLayoutSmallVQMipmaps = 0x11;

// Twiddled index of (row, column): row bits on the even bit positions, column bits on the odd ones.
uint32_t Twiddle_Index(uint32_t row, uint32_t column);

// Row and column of a twiddled index: the even bits packed together, and the odd bits packed together.
void Untwiddle_Index(uint32_t index, uint32_t* row, uint32_t* column);

// True for a square power-of-two size of at least 1 x 1.
bool Is_Twiddle_Shape(int32_t width, int32_t height);

// Twiddles 16-bit texels (rows of `width` texels) of format '565 ', '555 ', '1555' or '4444' into `out`
// (width x height x 2 bytes). Codes: 0, kEncoderBadSize (shape), kEncoderBadFormat, kEncoderBadArgument.
[[nodiscard]] int Twiddle_Texels(const uint16_t* texels, int32_t width, int32_t height, uint32_t format16, uint8_t* out,
                                 size_t out_size, DC_TEXTURE_RECORD* record, const ENCODER_LOG* log);

// Level 0 of a 32-bit image, converted by its format ('RGB ' -> '565 ', 'RGBP' -> '1555', any other -> '4444',
// channels rounded to their bits as the core's conversion rounds them) and twiddled. The output has one level. Caption
// "Twiddle conversion...%s". Codes as Twiddle_Texels, plus those of Check_Pixel_Image and kEncoderNoMemory.
[[nodiscard]] int Twiddle_Image(const PIXEL_IMAGE& image, uint8_t* out, size_t out_size, DC_TEXTURE_RECORD* record,
                                const ENCODER_LOG* log);

// Converts one 32-bit pixel (blue, green, red, alpha) to a 16-bit texel of '565 ', '555 ', '1555' or '4444',
// each channel rounded to the nearest step (the core's conversion), alpha 128 and above setting the 1555 bit.
uint16_t Pack_Texel_16(const uint8_t* pixel, uint32_t format16);
} // namespace zpx_tools
