// Deterministic annealing palette: soft clustering of the image's distinct colours (quantised to 4 bits per
// channel, alpha included) with Gibbs probabilities at a temperature falling by 0.9 per step from the mean squared
// code distance down to 100, then one hard assignment; the indices come from Optimize_Palette (10 passes with the
// optimise flag, else 1; dither as asked).
//
// Inputs and frame as Begin_Palette_Image; 256 ('PAL8') or 16 ('PAL4') codes. The palette builders'
// rand() sequence (Palette_Random, one per thread) is seeded with 0, so two runs on one image give one palette.
//
// Working memory: 4 doubles and a few scalars per distinct colour (at most 65536 of them), plus the table of
// exponentials when it fits kAnnealingCacheBytes; above that the exponentials are recomputed from the codes, which
// gives the same values. At low temperature a colour whose exponentials all underflow pulls no code, and a code that
// no colour pulls stays where it is, so no code ever becomes NaN; an image of one colour gives that colour.
//
// Output: the palette (pixel order blue, green, red, alpha) and the indices. Cancel (the log's "Broken" flag)
// stops the annealing at the start of a temperature step; the palette is finished from the codes as they are.
//
// Codes: those of Begin_Palette_Image, kEncoderNoMemory.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/PaletteImage.h"

#include <cstddef>
#include <vector>

namespace zpx_tools
{
// Largest table of exponentials (points x codes doubles) kept in memory.
constexpr size_t kAnnealingCacheBytes = size_t{32} << 20;

struct ANNEALING_STATE
{
    double m_T;
    double m_T0;
    double m_Cooling; // 0.9 as a single-precision value widened to double
    int m_PointCount;
    int m_CodeCount;                 // K
    std::vector<double> m_Points;    // per point: red, green, blue, alpha
    std::vector<double> m_Codes;     // per code: red, green, blue, alpha
    std::vector<double> m_Committed; // per code: where its distances were last computed from
    std::vector<double> m_CodeSums;  // per code: sum of its probabilities in the current update
    std::vector<double> m_Z;         // per point: sum of its exponentials
    std::vector<double> m_E;         // per point and code, when cached (empty otherwise)
    std::vector<double> m_Column;    // per point: the exponential of the code being updated
    std::vector<int> m_Assignment;   // per point: the code chosen at the end
    std::vector<int> m_Order;        // visiting order of the codes
    bool m_UseCache;                 // m_E holds the exponentials (else they are recomputed)
    bool m_HaveE;                    // the exponentials exist at the current temperature
};

// Fills the training points of `state` with the distinct quantised colours of one level, in colour-set order
// (bucket = sum of the four quantised bytes modulo 256, buckets in order, each in insertion order).
[[nodiscard]] int Collect_Palette_Colours(const PIXEL_LEVEL& level, ANNEALING_STATE* state);

// Seeds rand() with 0, draws the K codes from the points and the visiting order; T0 = mean squared distance.
// `cache_bytes` bounds the table of exponentials (kAnnealingCacheBytes in normal use; 0 never keeps it).
[[nodiscard]] int Annealing_Init(ANNEALING_STATE* state, int code_count, size_t cache_bytes);

// Cools and updates the codes; returns kEncoderCancelled when the log's "Broken" flag stopped it, else 0.
int Annealing_Run(ANNEALING_STATE* state, const ENCODER_LOG* log, const char* title);

// Assigns each point to its most probable code (the nearest one when every probability underflowed) and moves each
// code to the mean of its points; a code without points becomes (0, 0, 0, 0).
void Annealing_Finish(ANNEALING_STATE* state);

[[nodiscard]] int Palette_Deterministic_Annealing(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request,
                                                  PALETTE_IMAGE* result, float* error, const ENCODER_LOG* log);
} // namespace zpx_tools
