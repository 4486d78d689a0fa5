// Error-diffusion dithering of a palette image: serpentine scan, Floyd-Steinberg weights scaled by three quarters,
// in 16.16 fixed point over a ring of three rows.
//
// Inputs: the 32-bit source chain and a palette image whose palette is final (pixel order blue, green, red, alpha)
// and whose level count and index memory fit the source (Check_Palette_Target). Any level size works, one row or
// one column included.
//
// Output: the indices of every level. Result: the root-mean-square error per channel in 8-bit units over all levels,
// normalised like Optimize_Palette's (by 4 x level-0 pixels) so that the two compare; -1.0 on unusable inputs.
// Cancel (the log's "Broken" flag) ends the level being dithered.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

namespace zpx_tools
{
float Dither_Image(const PIXEL_IMAGE& source, PALETTE_IMAGE* palette_image, const ENCODER_LOG* log);
} // namespace zpx_tools
