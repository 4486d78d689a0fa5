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
// Duplicate palette entries are first replaced by jittered copies of random entries, drawn from the palette
// builders' rand() sequence (Palette_Random), which this function does not seed.
#pragma once

#include "platform/crtrand.h"
#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

namespace zpx_tools
{
// The run-time library's rand() sequence the palette builders draw from (the deterministic annealing seeds it
// with 0, the duplicate jitter draws from it), one per thread: a single process-wide state, drawn by images
// converted at the same time on several threads, gave palettes that changed from run to run.
platform::CrtRandGenerator& Palette_Random();
// Restarts this thread's sequence where a fresh process starts it (seed 1). The image converter does so before
// each image, so that an image's palette depends neither on the images converted before it nor on those
// converted beside it: the same whatever the thread count.
void Restart_Palette_Random();

float Optimize_Palette(const PIXEL_IMAGE& source, PALETTE_IMAGE* palette_image, bool dither, int iterations,
                       const ENCODER_LOG* log);

// Checks that a palette image fits its source: format, level count and index memory. Returns 0 or a code.
[[nodiscard]] int Check_Palette_Target(const PIXEL_IMAGE& source, const PALETTE_IMAGE& palette_image,
                                       const ENCODER_LOG* log, const char* who);
} // namespace zpx_tools
