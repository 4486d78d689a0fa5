// Palette front end of the PlayStation 2 target: runs one palette builder, or all of them and keeps the best, and
// brings the winning palette into the PS2's layout.
//
// Methods (request.m_Options): 0 median cut, 1 neural quantizer, 2 deterministic annealing, 3 all three: the median
// cut and the annealing always, the neural quantizer only for images of more than 256 pixels (as asked for, before the
// size limits); the lowest error wins, the earlier builder on ties, and "MC-", "NQ-" or "DA-" is written to the log's
// stream (no line end).
//
// Inputs: the source at the request's size after Palette_Clamp_Size (the caller converts first); `result` with
// index memory of Palette_Index_Size bytes for the source and the level count the request gives.
// Output: header, PS2-layout palette and indices in `result`; the winner's error in `error` when not null.
// Codes: those of the builders; kEncoderBadFormat for an unknown method.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

namespace zpx_tools
{
// image_pixels: width x height of the image asked for, before its conversion to the palette sizes (method 3 runs
// the neural quantizer only when it is above 256); -1 takes the source's own top level.
[[nodiscard]] int Build_Palette(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, PALETTE_IMAGE* result,
                                float* error, const ENCODER_LOG* log, int64_t image_pixels = -1);

// Turns a palette from the pixel order into the PS2 order: each entry becomes red, green, blue, alpha / 2, and a
// 'PAL8' palette is reordered so that stored entry i is the entry whose index is i with bits 3 and 4 exchanged
// (entries 8..15 and 16..23 of every 32 trade places).
void Apply_PS2_Palette_Layout(PALETTE_IMAGE* palette_image);

// The error Optimize_Palette would report for the indices as they stand: sqrt(sum of squared byte differences over
// all levels / (4 x level-0 pixels)); the palette must still be in the pixel order. -1.0 on unusable inputs.
float Palette_Error(const PIXEL_IMAGE& source, const PALETTE_IMAGE& palette_image);
} // namespace zpx_tools
