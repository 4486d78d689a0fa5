// What the parts of the DXT compressor share (DxtCompress.cpp, DxtCompress_ColorSearch.cpp, DxtCompress_Alpha.cpp,
// DxtCompress_Kernels.cpp): the channel constants and tables, the block fit, the pair sets and the kernel that scores
// them. Not for use outside them.
#pragma once

#include "texture/DxtCompress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zpx_tools::dxt
{
// Per channel (0 blue, 1 green, 2 red): error weight, candidate step, 5-6-5 mask and the shift that copies the top
// bits into the low ones when a candidate is expanded back to 8 bits.
inline constexpr float kWeight[3] = {0.27f, 0.62f, 0.36f};
inline constexpr int kStep[3] = {8, 4, 8};
inline constexpr int kMask[3] = {0xF8, 0xFC, 0xF8};
inline constexpr int kExpandShift[3] = {5, 6, 5};
inline constexpr int kColorMargin = 64;
inline constexpr int kAlphaMargin = 64;
inline constexpr float kFirstBound = 1e20f;
inline constexpr float kPixelMinimumStart = 65536.0f;
inline constexpr float kAlphaFirstBound = 1048576.0f;

// Rounded thirds (n + 1) / 3 for n = 0 .. 765; the last two entries of the 768-byte table hold 255.
constexpr std::array<uint8_t, 768> Make_Third_Table()
{
    std::array<uint8_t, 768> table{};
    for (int n = 0; n < 768; ++n)
    {
        table[static_cast<size_t>(n)] = n <= 765 ? static_cast<uint8_t>((n + 1) / 3) : 255;
    }
    return table;
}
inline constexpr std::array<uint8_t, 768> kThird = Make_Third_Table();

struct CHANNEL_RANGE
{
    int m_Lo;
    int m_Hi;
};

inline int Expand(int value, int channel)
{
    return value | (value >> kExpandShift[channel]);
}

// The four candidate palette values of one channel for the endpoint pair (a, b).
inline void Candidate_Palette(int a, int b, int channel, int* palette)
{
    const int ea = Expand(a, channel);
    const int eb = Expand(b, channel);
    palette[0] = ea;
    palette[1] = eb;
    palette[2] = kThird[static_cast<size_t>(2 * ea + eb)];
    palette[3] = kThird[static_cast<size_t>(ea + 2 * eb)];
}

struct COLOR_FIT
{
    const uint8_t* m_pPixels;
    bool m_Transparent;
    bool m_Remember[3];               // per channel: look its searches up in the image's memo
    alignas(16) uint8_t m_Row[3][16]; // per channel, the 16 values (filled only when there is a memo)
    CHANNEL_RANGE m_A[3];
    CHANNEL_RANGE m_B[3];
};

inline bool Is_Transparent_Pixel(const COLOR_FIT& fit, int i)
{
    return fit.m_Transparent && fit.m_pPixels[i * 4 + 3] < 128;
}

// Error of one pixel channel at distance d from a palette value, computed exactly as the plain search does:
// (weight x d) x d in float. Both searches below score with these terms so their sums match bit for bit.
struct TERM_TABLE
{
    float m_Term[3][256];
};
extern const TERM_TABLE kTerms;

// The float sum of up to 16 terms (weight x d) x d, each rounded twice and summed with one rounding per addition,
// is at least weight x (sum of d^2) x (1 - 17 x 2^-24). The factor below leaves a wide margin on that bound, so a
// pair whose bound reaches a float error can never score below it.
inline constexpr double kLowerBoundFactor = 1.0 - 0x1p-18;

inline double Lower_Bound(int channel, uint32_t squares)
{
    return static_cast<double>(kWeight[channel]) * static_cast<double>(squares) * kLowerBoundFactor;
}

// Position of the first of values[from .. count) that is at most `limit`, or `count`. `count` is a multiple of 4 and
// `values` 16-byte aligned; groups of four above the limit are passed over at once.
inline int Next_At_Most(const int32_t* values, int from, int count, int32_t limit)
{
#if defined(__x86_64__) || defined(__i386__)
    while (from < count && (from & 3) != 0)
    {
        if (values[from] <= limit)
        {
            return from;
        }
        ++from;
    }
    const __m128i bar = _mm_set1_epi32(limit);
    for (; from + 8 <= count; from += 8)
    {
        const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(values + from));
        const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(values + from + 4));
        const __m128i above = _mm_packs_epi32(_mm_cmpgt_epi32(v0, bar), _mm_cmpgt_epi32(v1, bar));
        if (_mm_movemask_epi8(above) != 0xFFFF)
        {
            break;
        }
    }
    for (; from < count; from += 4)
    {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(values + from));
        const int above = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, bar)));
        if (above != 0xF)
        {
            return from + __builtin_ctz(static_cast<unsigned>(~above & 0xF));
        }
    }
    return count;
#else
    while (from < count && values[from] > limit)
    {
        ++from;
    }
    return from;
#endif
}

// Smallest of `count` values (a multiple of 8, 16-byte aligned) and the position of one that holds it.
inline int Position_Of_Smallest(const int32_t* values, int count)
{
    int32_t smallest = INT32_MAX;
#if defined(__x86_64__) || defined(__i386__)
    // Two running minimums (count is a multiple of 8) halve the dependency chain.
    __m128i low = _mm_set1_epi32(INT32_MAX);
    __m128i low2 = low;
    for (int i = 0; i < count; i += 8)
    {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i v2 = _mm_load_si128(reinterpret_cast<const __m128i*>(values + i + 4));
        const __m128i less = _mm_cmplt_epi32(v, low);
        const __m128i less2 = _mm_cmplt_epi32(v2, low2);
        low = _mm_or_si128(_mm_and_si128(less, v), _mm_andnot_si128(less, low));
        low2 = _mm_or_si128(_mm_and_si128(less2, v2), _mm_andnot_si128(less2, low2));
    }
    const __m128i less = _mm_cmplt_epi32(low2, low);
    low = _mm_or_si128(_mm_and_si128(less, low2), _mm_andnot_si128(less, low));
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), low);
    smallest = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
#else
    for (int i = 0; i < count; ++i)
    {
        smallest = std::min(smallest, values[i]);
    }
#endif
    return Next_At_Most(values, 0, count, smallest);
}

// Float errors of up to 8 pairs at once: lane j sums, in pixel order, (weight x d) x d of each value's distance d to
// pair j's palette value (the palette entry `chosen[i]`, or the nearest of `colors` entries when `chosen` is null),
// the same operations in the same order as a pair-by-pair sum, so every lane's result is bit for bit that sum.
// Lanes past `lanes` repeat lane 0. Built only without fused multiply-add, which would round differently.
struct PAIR_BATCH
{
    alignas(16) int16_t m_Palette[4][8];
    int m_Lanes;
};
void Batch_Float_Errors(const PAIR_BATCH& batch, const uint8_t* values, const uint8_t* chosen, int count, int colors,
                        int channel, float* sums);

// The candidate of the channel whose 8-bit expansion lies nearest to `value`, the lower one on ties.
int Nearest_Candidate(int value, int channel);

// Candidate endpoint pairs of one channel laid out flat, pair n = (a index) x (b count) + (b index), with the four
// palette values of every pair in separate byte rows so many pairs are scored at once.
inline constexpr int kMaxPairs = 33 * 33;
inline constexpr int kPairLanes = 32;
inline constexpr int kPairCapacity = (kMaxPairs + kPairLanes - 1) / kPairLanes * kPairLanes;
static_assert(kMaxPairs - 33 + 48 <= kPairCapacity, "a row's fixed-size copy must stay inside the pair set");

struct PAIR_SET
{
    int m_Count;
    int m_BCount;
    int m_ALo;
    int m_BLo;
    alignas(32) uint8_t m_Palette[8][kPairCapacity]; // colour pairs use 4 rows, alpha pairs 8
    alignas(32) uint32_t m_Squares[kPairCapacity];
};

// The pair kernel: see Pair_Squares_Scalar (DxtCompress_Kernels.cpp) for what every kernel computes.
using PAIR_SQUARES = int32_t (*)(PAIR_SET&, const uint8_t*, const uint8_t*, int, int, int32_t);
/// The kernel in use: the widest the processor runs, unless Dxt_Select_Pair_Kernel chose another.
extern std::atomic<PAIR_SQUARES> gPairSquares;

// The colour searches of one channel (DxtCompress_ColorSearch.cpp).
float Search_Color_Indices(COLOR_FIT& fit, int p, float bound, uint8_t* indices);
float Refine_Channel(COLOR_FIT& fit, int q, float limit, const uint8_t* indices);

inline void Put_U16(uint8_t* out, unsigned value)
{
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
} // namespace zpx_tools::dxt
