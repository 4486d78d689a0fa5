// Median cut palette: Wu's colour quantizer (greedy orthogonal bipartition of the RGB cube minimising the summed
// variance, with cumulative moment tables; X. Wu, Graphics Gems II, 1991) over the red, green and blue bytes of
// every pixel of every level, at 5 bits per channel.
//
// Inputs and frame as Begin_Palette_Image. K = 256 ('PAL8') or 16 ('PAL4') colours; with one-bit alpha K is one
// less and the last entry is (0, 0, 0, 0) for transparent pixels.
//
// Indices: with the optimise flag Optimize_Palette (10 passes, dither as asked); with the dither flag alone
// Optimize_Palette with 0 passes (dithering at once); with neither the box numbers themselves, transparent pixels
// taking the reserved entry, and `error` left untouched.
//
// Codes: those of Begin_Palette_Image, kEncoderNoMemory.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

namespace zpx_tools
{
[[nodiscard]] int Palette_Median_Cut(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request,
                                     PALETTE_IMAGE* result, float* error, const ENCODER_LOG* log);
} // namespace zpx_tools
