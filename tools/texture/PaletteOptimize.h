// Palette refinement and index assignment: every pixel takes its nearest palette colour (k-d tree search), and the
// palette is refined by repeated cluster means (Lloyd iterations), optionally followed by error diffusion.
//
// Inputs: the 32-bit source chain and a palette image whose header and palette a builder has set (level count at
// most the source's, index memory of Palette_Index_Size bytes). `iterations` 0 assigns the nearest colours once
// (or, with `dither`, leaves everything to the ditherer); n > 0 runs up to n passes, each followed by a mean update.
//
// Output: the indices of every level (layout of PaletteImage.h) and the refined palette, still in the pixel order
// blue, green, red, alpha.
//
// Result: the root-mean-square error per channel, sqrt(sum of squared byte differences of the last pass over all
// levels / (4 x level-0 pixels)); the ditherer's error when no pass ran; -1.0 when the inputs are unusable (a log
// line says why; the indices are then untouched). Cancel (the log's "Broken" flag) stops rows, updates and passes;
// the indices written so far stay.
//
// Duplicate palette entries are first replaced by jittered copies of random entries, drawn from the process-wide
// rand() (platform::CrtRand), which this function does not seed.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

namespace zpx_tools
{
float Optimize_Palette(const PIXEL_IMAGE& source, PALETTE_IMAGE* palette_image, bool dither, int iterations,
                       const ENCODER_LOG* log);

// Checks that a palette image fits its source: format, level count and index memory. Returns 0 or a code.
[[nodiscard]] int Check_Palette_Target(const PIXEL_IMAGE& source, const PALETTE_IMAGE& palette_image,
                                       const ENCODER_LOG* log, const char* who);
} // namespace zpx_tools
