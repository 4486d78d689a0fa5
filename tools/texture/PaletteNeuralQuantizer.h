// Neural quantizer palette: the NeuQuant Kohonen network colour quantizer (A. Dekker, 1994) trained on the blue,
// green and red bytes of the top level, every pixel sampled, 100 learning cycles; the indices come from
// Optimize_Palette (10 passes with the optimise flag, else 1; dither as asked).
//
// Inputs and frame as Begin_Palette_Image. Network size 256 ('PAL8') or 16 ('PAL4'), initial radius size / 8.
// Pictures of any size work, including those smaller than the sampling step (the position wraps around the
// picture) and those of fewer than 100 pixels (every sample is then a cycle).
//
// Output: entries in neuron order (blue, green, red; alpha 0 until Optimize_Palette refines it). Cancel (the log's
// "Broken" flag) ends the learning; the palette is still built from the network as it stands.
//
// Codes: those of Begin_Palette_Image, kEncoderNoMemory. The network is per call, so several may run at once.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

namespace zpx_tools
{
[[nodiscard]] int Palette_Neural_Quantizer(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request,
                                           PALETTE_IMAGE* result, float* error, const ENCODER_LOG* log);
} // namespace zpx_tools
