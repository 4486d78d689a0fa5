// DXT block compressors: bounded brute-force endpoint search, one colour channel driving the indices at a time.
//
// The search is deliberately the library's own and is kept as it is, even where a wider search would find better
// endpoints on some blocks: textures already converted must come out the same.
#include "texture/DxtCompress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zpx_tools
{
namespace
{
// Per channel (0 blue, 1 green, 2 red): error weight, candidate step, 5-6-5 mask and the shift that copies the top
// bits into the low ones when a candidate is expanded back to 8 bits.
constexpr float kWeight[3] = {0.27f, 0.62f, 0.36f};
constexpr int kStep[3] = {8, 4, 8};
constexpr int kMask[3] = {0xF8, 0xFC, 0xF8};
constexpr int kExpandShift[3] = {5, 6, 5};
constexpr int kColorMargin = 64;
constexpr int kAlphaMargin = 64;
constexpr float kFirstBound = 1e20f;
constexpr float kPixelMinimumStart = 65536.0f;
constexpr float kAlphaFirstBound = 1048576.0f;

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
constexpr std::array<uint8_t, 768> kThird = Make_Third_Table();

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

TERM_TABLE Make_Term_Table()
{
    TERM_TABLE table{};
    for (int ch = 0; ch < 3; ++ch)
    {
        for (int d = 0; d < 256; ++d)
        {
            const float fd = static_cast<float>(d);
            const float e = kWeight[ch] * fd;
            table.m_Term[ch][d] = e * fd;
        }
    }
    return table;
}
const TERM_TABLE kTerms = Make_Term_Table();

// The float sum of up to 16 terms (weight x d) x d, each rounded twice and summed with one rounding per addition,
// is at least weight x (sum of d^2) x (1 - 17 x 2^-24). The factor below leaves a wide margin on that bound, so a
// pair whose bound reaches a float error can never score below it.
constexpr double kLowerBoundFactor = 1.0 - 0x1p-18;

inline double Lower_Bound(int channel, uint32_t squares)
{
    return static_cast<double>(kWeight[channel]) * static_cast<double>(squares) * kLowerBoundFactor;
}

// The largest squared error whose lower bound is at most `reach` and below `bound` (-1 when there is none): no pair
// above it can score a float error that is both below the bound and no worse than the pair that set `reach`.
int64_t Squares_Cut(int channel, double reach, double bound)
{
    constexpr int64_t kMostSquares = 16 * 255 * 255;
    const double limit = std::min(reach, bound);
    if (!(limit >= 0.0))
    {
        return -1;
    }
    const double estimate = limit / (static_cast<double>(kWeight[channel]) * kLowerBoundFactor);
    int64_t cut = estimate >= static_cast<double>(kMostSquares) ? kMostSquares : static_cast<int64_t>(estimate) + 2;
    while (cut >= 0 && (Lower_Bound(channel, static_cast<uint32_t>(cut)) > reach ||
                        Lower_Bound(channel, static_cast<uint32_t>(cut)) >= bound))
    {
        --cut;
    }
    return cut;
}

// Position of the first of values[from .. count) that is at most `limit`, or `count`. `count` is a multiple of 4 and
// `values` 16-byte aligned; groups of four above the limit are passed over at once.
int Next_At_Most(const int32_t* values, int from, int count, int32_t limit)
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
int Position_Of_Smallest(const int32_t* values, int count)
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
                        int channel, float* sums)
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 weight = _mm_set1_ps(kWeight[channel]);
    __m128i palette[4];
    for (int k = 0; k < 4; ++k)
    {
        palette[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(batch.m_Palette[k]));
    }
    __m128 low_sum = _mm_setzero_ps();
    __m128 high_sum = _mm_setzero_ps();
    for (int i = 0; i < count; ++i)
    {
        const __m128i v = _mm_set1_epi16(static_cast<int16_t>(values[i]));
        __m128i d;
        if (chosen != nullptr)
        {
            const __m128i entry = palette[chosen[i]];
            d = _mm_max_epi16(_mm_sub_epi16(v, entry), _mm_sub_epi16(entry, v));
        }
        else
        {
            d = _mm_max_epi16(_mm_sub_epi16(v, palette[0]), _mm_sub_epi16(palette[0], v));
            for (int k = 1; k < colors; ++k)
            {
                d = _mm_min_epi16(d, _mm_max_epi16(_mm_sub_epi16(v, palette[k]), _mm_sub_epi16(palette[k], v)));
            }
        }
        const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero));
        const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero));
        low_sum = _mm_add_ps(low_sum, _mm_mul_ps(_mm_mul_ps(weight, low), low));
        high_sum = _mm_add_ps(high_sum, _mm_mul_ps(_mm_mul_ps(weight, high), high));
    }
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, low_sum);
    _mm_store_ps(lanes + 4, high_sum);
    std::memcpy(sums, lanes, sizeof(float) * static_cast<size_t>(batch.m_Lanes));
#else
    const float* term = kTerms.m_Term[channel];
    for (int j = 0; j < batch.m_Lanes; ++j)
    {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            int nearest = 255;
            if (chosen != nullptr)
            {
                nearest = std::abs(values[i] - batch.m_Palette[chosen[i]][j]);
            }
            else
            {
                for (int k = 0; k < colors; ++k)
                {
                    nearest = std::min(nearest, std::abs(values[i] - batch.m_Palette[k][j]));
                }
            }
            sum += term[nearest];
        }
        sums[j] = sum;
    }
#endif
}

// The candidate of the channel whose 8-bit expansion lies nearest to `value`, the lower one on ties.
int Nearest_Candidate_Scan(int value, int channel)
{
    int best = 0;
    int best_error = 256;
    for (int v = 0; v <= kMask[channel]; v += kStep[channel])
    {
        const int error = std::abs(Expand(v, channel) - value);
        if (error < best_error)
        {
            best_error = error;
            best = v;
        }
    }
    return best;
}

struct NEAREST_TABLE
{
    uint8_t m_Candidate[3][256];
};

NEAREST_TABLE Make_Nearest_Table()
{
    NEAREST_TABLE table{};
    for (int ch = 0; ch < 3; ++ch)
    {
        for (int v = 0; v < 256; ++v)
        {
            table.m_Candidate[ch][v] = static_cast<uint8_t>(Nearest_Candidate_Scan(v, ch));
        }
    }
    return table;
}
const NEAREST_TABLE kNearest = Make_Nearest_Table();

inline int Nearest_Candidate(int value, int channel)
{
    return kNearest.m_Candidate[channel][value];
}

// Candidate values of one channel by step number j (value j x step): their 8-bit expansions and, for a pair
// (ja, jb), the palette's rounded thirds T(2a' + b') and T(a' + 2b').
struct CANDIDATE_TABLE
{
    // Rows run past the last candidate so a row's pairs are copied in one fixed-size move.
    uint8_t m_Expanded[128];
    uint8_t m_Near[64][128];
    uint8_t m_Far[64][128];
};

std::array<CANDIDATE_TABLE, 3> Make_Candidate_Tables()
{
    std::array<CANDIDATE_TABLE, 3> tables{};
    for (int ch = 0; ch < 3; ++ch)
    {
        const int count = 256 / kStep[ch];
        for (int ja = 0; ja < count; ++ja)
        {
            tables[ch].m_Expanded[ja] = static_cast<uint8_t>(Expand(ja * kStep[ch], ch));
            for (int jb = 0; jb < count; ++jb)
            {
                int palette[4];
                Candidate_Palette(ja * kStep[ch], jb * kStep[ch], ch, palette);
                tables[ch].m_Near[ja][jb] = static_cast<uint8_t>(palette[2]);
                tables[ch].m_Far[ja][jb] = static_cast<uint8_t>(palette[3]);
            }
        }
    }
    return tables;
}
const std::array<CANDIDATE_TABLE, 3> kCandidates = Make_Candidate_Tables();

// Candidate endpoint pairs of one channel laid out flat, pair n = (a index) x (b count) + (b index), with the four
// palette values of every pair in separate byte rows so many pairs are scored at once.
constexpr int kMaxPairs = 33 * 33;
constexpr int kPairLanes = 32;
constexpr int kPairCapacity = (kMaxPairs + kPairLanes - 1) / kPairLanes * kPairLanes;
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

// Sums, for every pair, the squared distance of each counted value to its nearest palette value (of `colors`: 3, 4
// or 8), times the number of pixels holding that value (`counts`, or 1 for every value when null). Partial sums only
// grow, so a group of pairs whose partial sums all pass `give_up` is dropped early and stored as INT32_MAX: none of
// them can matter to the caller. Returns the smallest sum stored (padding lanes included).
int32_t Pair_Squares_Scalar(PAIR_SET& set, const uint8_t* values, const uint8_t* counts, int count, int colors,
                            int32_t give_up)
{
    int32_t smallest = INT32_MAX;
    for (int n = 0; n < set.m_Count; ++n)
    {
        uint32_t sum = 0;
        for (int i = 0; i < count; ++i)
        {
            int nearest = 255;
            for (int k = 0; k < colors; ++k)
            {
                nearest = std::min(nearest, std::abs(values[i] - set.m_Palette[k][n]));
            }
            sum += static_cast<uint32_t>(nearest * nearest) * (counts == nullptr ? 1u : counts[i]);
            if (sum > static_cast<uint32_t>(give_up))
            {
                sum = INT32_MAX;
                break;
            }
        }
        set.m_Squares[n] = sum;
        smallest = std::min(smallest, static_cast<int32_t>(sum));
    }
    return smallest;
}

#if defined(__x86_64__) || defined(__i386__)
// kWeighted: some value stands for several pixels, so its squares are multiplied by its count (16-bit products split
// into low and high halves); otherwise every count is 1 and the squares are widened directly.
template <int kColors, bool kWeighted>
int32_t Pair_Squares_Sse2_T(PAIR_SET& set, const uint8_t* values, const uint8_t* counts, int count, int32_t give_up)
{
    __m128i low = _mm_set1_epi32(INT32_MAX);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bar = _mm_set1_epi32(give_up);
    const __m128i dropped = _mm_set1_epi32(INT32_MAX);
    for (int n = 0; n < set.m_Count; n += 16)
    {
        __m128i p[8];
        for (int k = 0; k < kColors; ++k)
        {
            p[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(set.m_Palette[k] + n));
        }
        __m128i acc[4] = {zero, zero, zero, zero};
        for (int i = 0; i < count; ++i)
        {
            const __m128i v = _mm_set1_epi8(static_cast<char>(values[i]));
            __m128i d = _mm_or_si128(_mm_subs_epu8(v, p[0]), _mm_subs_epu8(p[0], v));
            for (int k = 1; k < kColors; ++k)
            {
                d = _mm_min_epu8(d, _mm_or_si128(_mm_subs_epu8(v, p[k]), _mm_subs_epu8(p[k], v)));
            }
            const __m128i lo = _mm_unpacklo_epi8(d, zero);
            const __m128i hi = _mm_unpackhi_epi8(d, zero);
            const __m128i lo2 = _mm_mullo_epi16(lo, lo);
            const __m128i hi2 = _mm_mullo_epi16(hi, hi);
            if constexpr (kWeighted)
            {
                const __m128i c = _mm_set1_epi16(static_cast<int16_t>(counts[i]));
                const __m128i lo_low = _mm_mullo_epi16(lo2, c);
                const __m128i lo_high = _mm_mulhi_epu16(lo2, c);
                const __m128i hi_low = _mm_mullo_epi16(hi2, c);
                const __m128i hi_high = _mm_mulhi_epu16(hi2, c);
                acc[0] = _mm_add_epi32(acc[0], _mm_unpacklo_epi16(lo_low, lo_high));
                acc[1] = _mm_add_epi32(acc[1], _mm_unpackhi_epi16(lo_low, lo_high));
                acc[2] = _mm_add_epi32(acc[2], _mm_unpacklo_epi16(hi_low, hi_high));
                acc[3] = _mm_add_epi32(acc[3], _mm_unpackhi_epi16(hi_low, hi_high));
            }
            else
            {
                acc[0] = _mm_add_epi32(acc[0], _mm_unpacklo_epi16(lo2, zero));
                acc[1] = _mm_add_epi32(acc[1], _mm_unpackhi_epi16(lo2, zero));
                acc[2] = _mm_add_epi32(acc[2], _mm_unpacklo_epi16(hi2, zero));
                acc[3] = _mm_add_epi32(acc[3], _mm_unpackhi_epi16(hi2, zero));
            }
            if ((i & 3) == 3)
            {
                const __m128i above =
                    _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(acc[0], bar), _mm_cmpgt_epi32(acc[1], bar)),
                                  _mm_and_si128(_mm_cmpgt_epi32(acc[2], bar), _mm_cmpgt_epi32(acc[3], bar)));
                if (_mm_movemask_epi8(above) == 0xFFFF)
                {
                    acc[0] = acc[1] = acc[2] = acc[3] = dropped;
                    break;
                }
            }
        }
        for (int j = 0; j < 4; ++j)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(set.m_Squares + n + 4 * j), acc[j]);
            const __m128i less = _mm_cmplt_epi32(acc[j], low);
            low = _mm_or_si128(_mm_and_si128(less, acc[j]), _mm_andnot_si128(less, low));
        }
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), low);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

int32_t Pair_Squares_Sse2(PAIR_SET& set, const uint8_t* values, const uint8_t* counts, int count, int colors,
                          int32_t give_up)
{
    const bool weighted = counts != nullptr;
    switch (colors)
    {
    case 3:
        return weighted ? Pair_Squares_Sse2_T<3, true>(set, values, counts, count, give_up)
                        : Pair_Squares_Sse2_T<3, false>(set, values, counts, count, give_up);
    case 4:
        return weighted ? Pair_Squares_Sse2_T<4, true>(set, values, counts, count, give_up)
                        : Pair_Squares_Sse2_T<4, false>(set, values, counts, count, give_up);
    default:
        return weighted ? Pair_Squares_Sse2_T<8, true>(set, values, counts, count, give_up)
                        : Pair_Squares_Sse2_T<8, false>(set, values, counts, count, give_up);
    }
}

template <int kColors, bool kWeighted>
__attribute__((target("avx2"))) int32_t Pair_Squares_Avx2_T(PAIR_SET& set, const uint8_t* values, const uint8_t* counts,
                                                            int count, int32_t give_up)
{
    __m256i low = _mm256_set1_epi32(INT32_MAX);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bar = _mm256_set1_epi32(give_up);
    const __m256i dropped = _mm256_set1_epi32(INT32_MAX);
    for (int n = 0; n < set.m_Count; n += 32)
    {
        __m256i p[8];
        for (int k = 0; k < kColors; ++k)
        {
            p[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(set.m_Palette[k] + n));
        }
        __m256i acc[4] = {zero, zero, zero, zero};
        for (int i = 0; i < count; ++i)
        {
            const __m256i v = _mm256_set1_epi8(static_cast<char>(values[i]));
            __m256i d = _mm256_or_si256(_mm256_subs_epu8(v, p[0]), _mm256_subs_epu8(p[0], v));
            for (int k = 1; k < kColors; ++k)
            {
                d = _mm256_min_epu8(d, _mm256_or_si256(_mm256_subs_epu8(v, p[k]), _mm256_subs_epu8(p[k], v)));
            }
            const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d));
            const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d, 1));
            const __m256i lo2 = _mm256_mullo_epi16(lo, lo);
            const __m256i hi2 = _mm256_mullo_epi16(hi, hi);
            if constexpr (kWeighted)
            {
                // In-lane unpacking: acc[0] holds pairs 0-3 and 8-11, acc[1] 4-7 and 12-15, acc[2] and acc[3] the
                // same for pairs 16-31; the order is restored when storing.
                const __m256i c = _mm256_set1_epi16(static_cast<int16_t>(counts[i]));
                const __m256i lo_low = _mm256_mullo_epi16(lo2, c);
                const __m256i lo_high = _mm256_mulhi_epu16(lo2, c);
                const __m256i hi_low = _mm256_mullo_epi16(hi2, c);
                const __m256i hi_high = _mm256_mulhi_epu16(hi2, c);
                acc[0] = _mm256_add_epi32(acc[0], _mm256_unpacklo_epi16(lo_low, lo_high));
                acc[1] = _mm256_add_epi32(acc[1], _mm256_unpackhi_epi16(lo_low, lo_high));
                acc[2] = _mm256_add_epi32(acc[2], _mm256_unpacklo_epi16(hi_low, hi_high));
                acc[3] = _mm256_add_epi32(acc[3], _mm256_unpackhi_epi16(hi_low, hi_high));
            }
            else
            {
                acc[0] = _mm256_add_epi32(acc[0], _mm256_cvtepu16_epi32(_mm256_castsi256_si128(lo2)));
                acc[1] = _mm256_add_epi32(acc[1], _mm256_cvtepu16_epi32(_mm256_extracti128_si256(lo2, 1)));
                acc[2] = _mm256_add_epi32(acc[2], _mm256_cvtepu16_epi32(_mm256_castsi256_si128(hi2)));
                acc[3] = _mm256_add_epi32(acc[3], _mm256_cvtepu16_epi32(_mm256_extracti128_si256(hi2, 1)));
            }
            if ((i & 3) == 3)
            {
                const __m256i above = _mm256_and_si256(
                    _mm256_and_si256(_mm256_cmpgt_epi32(acc[0], bar), _mm256_cmpgt_epi32(acc[1], bar)),
                    _mm256_and_si256(_mm256_cmpgt_epi32(acc[2], bar), _mm256_cmpgt_epi32(acc[3], bar)));
                if (_mm256_movemask_epi8(above) == -1)
                {
                    acc[0] = acc[1] = acc[2] = acc[3] = dropped;
                    break;
                }
            }
        }
        if constexpr (kWeighted)
        {
            const __m256i a0 = _mm256_permute2x128_si256(acc[0], acc[1], 0x20);
            const __m256i a1 = _mm256_permute2x128_si256(acc[0], acc[1], 0x31);
            const __m256i a2 = _mm256_permute2x128_si256(acc[2], acc[3], 0x20);
            const __m256i a3 = _mm256_permute2x128_si256(acc[2], acc[3], 0x31);
            acc[0] = a0;
            acc[1] = a1;
            acc[2] = a2;
            acc[3] = a3;
        }
        for (int j = 0; j < 4; ++j)
        {
            _mm256_store_si256(reinterpret_cast<__m256i*>(set.m_Squares + n + 8 * j), acc[j]);
            low = _mm256_min_epi32(low, acc[j]);
        }
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), low);
    int32_t smallest = lanes[0];
    for (int j = 1; j < 8; ++j)
    {
        smallest = std::min(smallest, lanes[j]);
    }
    return smallest;
}

__attribute__((target("avx2"))) int32_t Pair_Squares_Avx2(PAIR_SET& set, const uint8_t* values, const uint8_t* counts,
                                                          int count, int colors, int32_t give_up)
{
    const bool weighted = counts != nullptr;
    switch (colors)
    {
    case 3:
        return weighted ? Pair_Squares_Avx2_T<3, true>(set, values, counts, count, give_up)
                        : Pair_Squares_Avx2_T<3, false>(set, values, counts, count, give_up);
    case 4:
        return weighted ? Pair_Squares_Avx2_T<4, true>(set, values, counts, count, give_up)
                        : Pair_Squares_Avx2_T<4, false>(set, values, counts, count, give_up);
    default:
        return weighted ? Pair_Squares_Avx2_T<8, true>(set, values, counts, count, give_up)
                        : Pair_Squares_Avx2_T<8, false>(set, values, counts, count, give_up);
    }
}
#endif

using PAIR_SQUARES = int32_t (*)(PAIR_SET&, const uint8_t*, const uint8_t*, int, int, int32_t);

bool Cpu_Has_Avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The widest kernel this processor runs: AVX2 when present, else SSE2 (the x86-64 baseline), else plain code.
int Best_Pair_Kernel()
{
#if defined(__x86_64__) || defined(__i386__)
    return Cpu_Has_Avx2() ? kDxtKernelAvx2 : kDxtKernelSse2;
#else
    return kDxtKernelScalar;
#endif
}

PAIR_SQUARES Pair_Kernel(int kernel)
{
#if defined(__x86_64__) || defined(__i386__)
    if (kernel == kDxtKernelAvx2)
    {
        return Pair_Squares_Avx2;
    }
    if (kernel == kDxtKernelSse2)
    {
        return Pair_Squares_Sse2;
    }
#endif
    (void)kernel;
    return Pair_Squares_Scalar;
}

std::atomic<PAIR_SQUARES> gPairSquares{Pair_Kernel(Best_Pair_Kernel())};

// The pixel-by-pixel search over a few pairs (fast mode has one), where setting up the kernels costs more than it
// saves; same result as the search below.
float Search_Color_Indices_Few(COLOR_FIT& fit, int p, float bound, uint8_t* indices)
{
    const float weight = kWeight[p];
    const int step = kStep[p];
    const int colors = fit.m_Transparent ? 3 : 4;
    int best_a = fit.m_A[p].m_Lo;
    int best_b = fit.m_B[p].m_Lo;
    uint8_t trial[16];
    for (int a = fit.m_A[p].m_Lo; a <= fit.m_A[p].m_Hi; a += step)
    {
        for (int b = fit.m_B[p].m_Lo; b <= fit.m_B[p].m_Hi; b += step)
        {
            int palette[4];
            Candidate_Palette(a, b, p, palette);
            float sum = 0.0f;
            bool dropped = false;
            for (int i = 0; i < 16; ++i)
            {
                if (Is_Transparent_Pixel(fit, i))
                {
                    trial[i] = 3;
                    continue;
                }
                const int v = fit.m_pPixels[i * 4 + p];
                float minimum = kPixelMinimumStart;
                int chosen = 0;
                for (int k = 0; k < colors; ++k)
                {
                    const float d = static_cast<float>(v - palette[k]);
                    const float e = weight * d * d;
                    if (e < minimum)
                    {
                        minimum = e;
                        chosen = k;
                    }
                }
                trial[i] = static_cast<uint8_t>(chosen);
                sum += minimum;
                if (sum >= bound)
                {
                    dropped = true;
                    break;
                }
            }
            if (!dropped && sum < bound)
            {
                bound = sum;
                best_a = a;
                best_b = b;
                std::memcpy(indices, trial, 16);
            }
        }
    }
    fit.m_A[p] = {best_a, best_a};
    fit.m_B[p] = {best_b, best_b};
    return bound;
}

// Picks, for channel p alone, the endpoint pair and the indices with the lowest weighted error below `bound`: the
// first pair in (a, b) order whose float error is the lowest, exactly as a pixel-by-pixel float scan would choose.
// Integer squared errors of all pairs come first; only pairs whose lower bound can still win get the float sum.
// Channel p of A and B is fixed to the winning pair. Returns the last bound: unchanged when no pair beats it.
float Search_Color_Indices(COLOR_FIT& fit, int p, float bound, uint8_t* indices)
{
    const int step = kStep[p];
    if ((fit.m_A[p].m_Hi - fit.m_A[p].m_Lo) / step + 1 <= 2 && (fit.m_B[p].m_Hi - fit.m_B[p].m_Lo) / step + 1 <= 2)
    {
        return Search_Color_Indices_Few(fit, p, bound, indices);
    }
    const int colors = fit.m_Transparent ? 3 : 4;
    uint8_t values[16];
    uint8_t positions[16];
    int count = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (!Is_Transparent_Pixel(fit, i))
        {
            values[count] = fit.m_pPixels[i * 4 + p];
            positions[count] = static_cast<uint8_t>(i);
            ++count;
        }
    }

    // On the stack: no zeroing (plain members), and no thread-local storage in a library loaded at run time.
    alignas(32) PAIR_SET set;
    set.m_ALo = fit.m_A[p].m_Lo;
    set.m_BLo = fit.m_B[p].m_Lo;
    const int a_count = fit.m_A[p].m_Hi >= fit.m_A[p].m_Lo ? (fit.m_A[p].m_Hi - fit.m_A[p].m_Lo) / step + 1 : 0;
    set.m_BCount = fit.m_B[p].m_Hi >= fit.m_B[p].m_Lo ? (fit.m_B[p].m_Hi - fit.m_B[p].m_Lo) / step + 1 : 0;
    set.m_Count = a_count * set.m_BCount;
    const CANDIDATE_TABLE& table = kCandidates[p];
    const int jb = set.m_BLo / step;
    int n = 0;
    for (int ia = 0; ia < a_count; ++ia, n += set.m_BCount)
    {
        const int ja = set.m_ALo / step + ia;
        // 48 bytes cover a row of up to 33 pairs; the next row overwrites the excess.
        std::memset(set.m_Palette[0] + n, table.m_Expanded[ja], 48);
        std::memcpy(set.m_Palette[1] + n, table.m_Expanded + jb, 48);
        std::memcpy(set.m_Palette[2] + n, table.m_Near[ja] + jb, 48);
        std::memcpy(set.m_Palette[3] + n, table.m_Far[ja] + jb, 48);
    }
    // Padding lanes repeat the last pair, so they never hold a smaller error than a real pair.
    const int padded = (n + kPairLanes - 1) / kPairLanes * kPairLanes;
    for (; n < padded; ++n)
    {
        for (int k = 0; k < 4; ++k)
        {
            set.m_Palette[k][n] = set.m_Palette[k][set.m_Count - 1];
        }
    }
    // Pairs above this squared error cannot score below the bound.
    const int64_t give_up = Squares_Cut(p, static_cast<double>(bound), static_cast<double>(bound));
    if (give_up < 0)
    {
        fit.m_A[p] = {fit.m_A[p].m_Lo, fit.m_A[p].m_Lo};
        fit.m_B[p] = {fit.m_B[p].m_Lo, fit.m_B[p].m_Lo};
        return bound;
    }
    // Each distinct value once, with the number of pixels that hold it: smooth blocks have few.
    uint8_t distinct[16];
    uint8_t counts[16];
    int distinct_count = 0;
    for (int i = 0; i < count; ++i)
    {
        int at = 0;
        while (at < distinct_count && distinct[at] != values[i])
        {
            ++at;
        }
        if (at == distinct_count)
        {
            distinct[distinct_count] = values[i];
            counts[distinct_count] = 0;
            ++distinct_count;
        }
        ++counts[at];
    }

    const float* term = kTerms.m_Term[p];
#if defined(__x86_64__) || defined(__i386__)
    // The 16 distances to the nearest palette value at once; the terms are then added in pixel order.
    alignas(16) uint8_t value_row[16] = {};
    std::memcpy(value_row, values, static_cast<size_t>(count));
    const __m128i value_vector = _mm_load_si128(reinterpret_cast<const __m128i*>(value_row));
    alignas(16) uint8_t lane_row[16] = {};
    for (int i = 0; i < count; ++i)
    {
        lane_row[i] = 0xFF;
    }
    const __m128i lanes_used = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_row));
    // Each counted pixel's distance to the pair's nearest palette value (0 in unused lanes).
    const auto distances = [&](int pair)
    {
        __m128i nearest = _mm_set1_epi8(static_cast<char>(0xFF));
        for (int k = 0; k < colors; ++k)
        {
            const __m128i entry = _mm_set1_epi8(static_cast<char>(set.m_Palette[k][pair]));
            nearest = _mm_min_epu8(
                nearest, _mm_or_si128(_mm_subs_epu8(value_vector, entry), _mm_subs_epu8(entry, value_vector)));
        }
        return _mm_and_si128(nearest, lanes_used);
    };
    const auto float_error = [&](int pair)
    {
        alignas(16) uint8_t distance[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(distance), distances(pair));
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            sum += term[distance[i]];
        }
        return sum;
    };
#else
    const auto float_error = [&](int pair)
    {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            int nearest = 255;
            for (int k = 0; k < colors; ++k)
            {
                nearest = std::min(nearest, std::abs(values[i] - set.m_Palette[k][pair]));
            }
            sum += term[nearest];
        }
        return sum;
    };
#endif

    // A likely good pair, the candidates nearest the channel's extremes, caps the winner's squared error: the
    // kernels drop groups of pairs that pass the cap early.
    int64_t cap = give_up;
    if (count > 0)
    {
        int low = 255;
        int high = 0;
        for (int i = 0; i < count; ++i)
        {
            low = std::min<int>(low, values[i]);
            high = std::max<int>(high, values[i]);
        }
        const int a_index = std::clamp((Nearest_Candidate(low, p) - set.m_ALo) / step, 0, a_count - 1);
        const int b_index = std::clamp((Nearest_Candidate(high, p) - set.m_BLo) / step, 0, set.m_BCount - 1);
        cap = std::min(cap, Squares_Cut(p, static_cast<double>(float_error(a_index * set.m_BCount + b_index)),
                                        static_cast<double>(bound)));
    }
    const int32_t least_squares = gPairSquares.load(std::memory_order_relaxed)(
        set, distinct, distinct_count == count ? nullptr : counts, distinct_count, colors,
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(cap, 0), INT32_MAX - 1)));

    int best_pair = -1;
    if (set.m_Count > 0)
    {
        for (int pair = set.m_Count; pair < padded; ++pair)
        {
            set.m_Squares[pair] = INT32_MAX;
        }
        const int smallest = Next_At_Most(reinterpret_cast<const int32_t*>(set.m_Squares), 0, padded, least_squares);
        // No pair scoring above this one can be the first with the lowest float error. A pair of no error at all
        // is the first lowest one outright.
        int64_t cut = -1;
        if (set.m_Squares[smallest] == 0 && 0.0f < bound)
        {
            bound = 0.0f;
            best_pair = smallest;
        }
        else
        {
            cut = Squares_Cut(p, static_cast<double>(float_error(smallest)), static_cast<double>(bound));
        }
        const int32_t* squares = reinterpret_cast<const int32_t*>(set.m_Squares);
        // The pairs that can still win, scored eight at a time; then the first with the lowest error below the
        // bound wins, as in a pair-by-pair scan.
        int survivors[kPairCapacity];
        int survivor_count = 0;
#if defined(__x86_64__) || defined(__i386__)
        constexpr int kSeenSignatures = 16;
        __m128i seen[kSeenSignatures];
        int seen_count = 0;
#endif
        for (int pair = Next_At_Most(squares, 0, padded, static_cast<int32_t>(cut)); pair < set.m_Count;
             pair = Next_At_Most(squares, pair + 1, padded, static_cast<int32_t>(cut)))
        {
            if (Lower_Bound(p, set.m_Squares[pair]) >= static_cast<double>(bound))
            {
                continue;
            }
#if defined(__x86_64__) || defined(__i386__)
            // A pair whose pixels lie at the same distances as an earlier survivor's has the same float error, so
            // it cannot be the first lowest: smooth blocks have many such ties.
            const __m128i signature = distances(pair);
            bool repeat = false;
            for (int j = 0; j < seen_count && !repeat; ++j)
            {
                repeat = _mm_movemask_epi8(_mm_cmpeq_epi8(signature, seen[j])) == 0xFFFF;
            }
            if (repeat)
            {
                continue;
            }
            if (seen_count < kSeenSignatures)
            {
                seen[seen_count++] = signature;
            }
#endif
            survivors[survivor_count++] = pair;
        }
        for (int first = 0; first < survivor_count; first += 8)
        {
            PAIR_BATCH batch;
            batch.m_Lanes = std::min(8, survivor_count - first);
            for (int j = 0; j < 8; ++j)
            {
                const int pair = survivors[first + (j < batch.m_Lanes ? j : 0)];
                for (int k = 0; k < 4; ++k)
                {
                    batch.m_Palette[k][j] = set.m_Palette[k][pair];
                }
            }
            float sums[8];
            Batch_Float_Errors(batch, values, nullptr, count, colors, p, sums);
            for (int j = 0; j < batch.m_Lanes; ++j)
            {
                if (sums[j] < bound)
                {
                    bound = sums[j];
                    best_pair = survivors[first + j];
                }
            }
        }
    }

    int best_a = fit.m_A[p].m_Lo;
    int best_b = fit.m_B[p].m_Lo;
    if (best_pair >= 0)
    {
        best_a = set.m_ALo + best_pair / set.m_BCount * step;
        best_b = set.m_BLo + best_pair % set.m_BCount * step;
        for (int i = 0; i < 16; ++i)
        {
            indices[i] = 3;
        }
#if defined(__x86_64__) || defined(__i386__)
        // Each pixel's index is the first palette entry at its nearest distance: entries are tried from the last
        // down, so the first one at that distance is written last.
        const __m128i nearest = distances(best_pair);
        __m128i chosen = _mm_setzero_si128();
        for (int k = colors - 1; k >= 0; --k)
        {
            const __m128i entry = _mm_set1_epi8(static_cast<char>(set.m_Palette[k][best_pair]));
            const __m128i d = _mm_or_si128(_mm_subs_epu8(value_vector, entry), _mm_subs_epu8(entry, value_vector));
            const __m128i at = _mm_cmpeq_epi8(_mm_and_si128(d, lanes_used), nearest);
            chosen = _mm_or_si128(_mm_and_si128(at, _mm_set1_epi8(static_cast<char>(k))), _mm_andnot_si128(at, chosen));
        }
        alignas(16) uint8_t chosen_row[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(chosen_row), chosen);
        for (int i = 0; i < count; ++i)
        {
            indices[positions[i]] = chosen_row[i];
        }
#else
        for (int i = 0; i < count; ++i)
        {
            int nearest = 256;
            int chosen = 0;
            for (int k = 0; k < colors; ++k)
            {
                const int d = std::abs(values[i] - set.m_Palette[k][best_pair]);
                if (d < nearest)
                {
                    nearest = d;
                    chosen = k;
                }
            }
            indices[positions[i]] = static_cast<uint8_t>(chosen);
        }
#endif
    }
    fit.m_A[p] = {best_a, best_a};
    fit.m_B[p] = {best_b, best_b};
    return bound;
}

// Fits channel q of A and B to the fixed indices: the first pair in (a, b) order with the lowest float error below
// `limit` (the upper ends of the ranges are not tried; the lower ends always are). Returns the channel's final limit:
// that error, or `limit` unchanged when no pair beats it (the channel then keeps the lower ends). Every pair's integer
// squared error comes in constant time from the per-index counts, sums and sums of squares; the float error, summed
// pixel by pixel in order, decides among the pairs that can still win.
float Refine_Channel(COLOR_FIT& fit, int q, float limit, const uint8_t* indices)
{
    const int step = kStep[q];
    uint8_t values[16];
    uint8_t chosen[16];
    int count = 0;
    int64_t n_k[4] = {};
    int64_t s_k[4] = {};
    int64_t q_sum = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (fit.m_Transparent && indices[i] == 3)
        {
            continue;
        }
        const int v = fit.m_pPixels[i * 4 + q];
        values[count] = static_cast<uint8_t>(v);
        chosen[count] = indices[i];
        ++count;
        n_k[indices[i]] += 1;
        s_k[indices[i]] += v;
        q_sum += v * v;
    }
    const int a_lo = fit.m_A[q].m_Lo;
    const int b_lo = fit.m_B[q].m_Lo;
    const int a_count = fit.m_A[q].m_Hi > a_lo ? (fit.m_A[q].m_Hi - a_lo + step - 1) / step : 1;
    const int b_count = fit.m_B[q].m_Hi > b_lo ? (fit.m_B[q].m_Hi - b_lo + step - 1) / step : 1;

    // Sum over the pixels of (v - P(index))^2 = sum over k of n_k P_k^2 - 2 P_k s_k, plus the sum of v^2.
    [[maybe_unused]] const auto squares = [&](int ea, int eb)
    {
        const int64_t p2 = kThird[static_cast<size_t>(2 * ea + eb)];
        const int64_t p3 = kThird[static_cast<size_t>(ea + 2 * eb)];
        return static_cast<uint32_t>(ea * (n_k[0] * ea - 2 * s_k[0]) + eb * (n_k[1] * eb - 2 * s_k[1]) +
                                     p2 * (n_k[2] * p2 - 2 * s_k[2]) + p3 * (n_k[3] * p3 - 2 * s_k[3]) + q_sum);
    };
    const float* term = kTerms.m_Term[q];
    const auto float_error = [&](int ea, int eb)
    {
        int palette[4] = {ea, eb, kThird[static_cast<size_t>(2 * ea + eb)], kThird[static_cast<size_t>(ea + 2 * eb)]};
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            sum += term[std::abs(values[i] - palette[chosen[i]])];
        }
        return sum;
    };

    if (a_count * b_count <= 4)
    {
        // A few pairs: scored pixel by pixel in float directly.
        int best_a = a_lo;
        int best_b = b_lo;
        for (int ia = 0; ia < a_count; ++ia)
        {
            for (int ib = 0; ib < b_count; ++ib)
            {
                const float err = float_error(Expand(a_lo + ia * step, q), Expand(b_lo + ib * step, q));
                if (err < limit)
                {
                    limit = err;
                    best_a = a_lo + ia * step;
                    best_b = b_lo + ib * step;
                }
            }
        }
        fit.m_A[q] = {best_a, best_a};
        fit.m_B[q] = {best_b, best_b};
        return limit;
    }
    // Each index's share of the squared error, P x (n P - 2 s), is at least its least value over all P. So
    // a pair's squared error is at least R(a) + C(b): its index-0 and index-1 shares plus the least shares of
    // indices 2 and 3. One pair's float error caps the winner's squared error; rows and columns whose bound
    // already passes that cap are never scored, and the rest form one box of pairs.
    const auto share = [&](int k, int64_t value) { return value * (n_k[k] * value - 2 * s_k[k]); };
    const auto least_share = [&](int k)
    {
        if (n_k[k] == 0)
        {
            return int64_t{0};
        }
        const int64_t mid = std::min<int64_t>(s_k[k] / n_k[k], 255);
        return std::min(share(k, mid), share(k, std::min<int64_t>(mid + 1, 255)));
    };
    const int64_t fixed = least_share(2) + least_share(3) + q_sum;
    int64_t row_bound[32];
    int64_t column_bound[32];
    int least_row = 0;
    int least_column = 0;
    for (int ia = 0; ia < a_count; ++ia)
    {
        row_bound[ia] = share(0, Expand(a_lo + ia * step, q)) + fixed;
        least_row = row_bound[ia] < row_bound[least_row] ? ia : least_row;
    }
    for (int ib = 0; ib < b_count; ++ib)
    {
        column_bound[ib] = share(1, Expand(b_lo + ib * step, q));
        least_column = column_bound[ib] < column_bound[least_column] ? ib : least_column;
    }
    const int64_t cap = Squares_Cut(
        q, static_cast<double>(float_error(Expand(a_lo + least_row * step, q), Expand(b_lo + least_column * step, q))),
        static_cast<double>(limit));
    int row_first = a_count;
    int row_last = -1;
    for (int ia = 0; ia < a_count; ++ia)
    {
        if (row_bound[ia] + column_bound[least_column] <= cap)
        {
            row_first = std::min(row_first, ia);
            row_last = ia;
        }
    }
    int column_first = b_count;
    int column_last = -1;
    for (int ib = 0; ib < b_count; ++ib)
    {
        if (column_bound[ib] + row_bound[least_row] <= cap)
        {
            column_first = std::min(column_first, ib);
            column_last = ib;
        }
    }
    // When the pixels use only one endpoint, pairs that share it have the same float error: only the first of
    // them (the range's first candidate for the other endpoint, never pruned above) can win.
    if (n_k[1] == 0 && n_k[2] == 0 && n_k[3] == 0)
    {
        column_last = std::min(column_last, column_first);
    }
    if (n_k[0] == 0 && n_k[2] == 0 && n_k[3] == 0)
    {
        row_last = std::min(row_last, row_first);
    }
    int best_pair = -1;
    if (row_last >= 0 && column_last >= 0)
    {
        const int rows = row_last - row_first + 1;
        const int width = column_last - column_first + 1;
        // Squared errors of the box's pairs, row a by row a, rows padded to whole groups of eight.
        const int stride = (width + 7) / 8 * 8;
        alignas(16) int32_t pair_squares[32 * 40];
        alignas(16) int16_t expanded_b[40];
        alignas(16) int32_t b_terms[40];
        for (int ib = 0; ib < stride; ++ib)
        {
            const int eb = Expand(std::min(b_lo + (column_first + ib) * step, 255) & kMask[q], q);
            expanded_b[ib] = static_cast<int16_t>(eb);
            b_terms[ib] = static_cast<int32_t>(eb * (n_k[1] * eb - 2 * s_k[1]));
        }
        for (int ia = 0; ia < rows; ++ia)
        {
            const int ea = Expand(a_lo + (row_first + ia) * step, q);
            int32_t* row = pair_squares + ia * stride;
#if defined(__x86_64__) || defined(__i386__)
            // (v - P)^2 summed per index: P2 and P3 are rounded thirds, taken as (x x 21846) >> 16, exact for
            // x <= 766; each index's n P^2 - 2 s P is P x (n P - 2 s), two of them per 16-bit multiply-add.
            const int32_t a_term = static_cast<int32_t>(ea * (n_k[0] * ea - 2 * s_k[0]) + q_sum);
            const __m128i third = _mm_set1_epi16(21846);
            const __m128i x2_base = _mm_set1_epi16(static_cast<int16_t>(2 * ea + 1));
            const __m128i x3_base = _mm_set1_epi16(static_cast<int16_t>(ea + 1));
            const __m128i n2 = _mm_set1_epi16(static_cast<int16_t>(n_k[2]));
            const __m128i n3 = _mm_set1_epi16(static_cast<int16_t>(n_k[3]));
            const __m128i s2 = _mm_set1_epi16(static_cast<int16_t>(2 * s_k[2]));
            const __m128i s3 = _mm_set1_epi16(static_cast<int16_t>(2 * s_k[3]));
            const __m128i base = _mm_set1_epi32(a_term);
            for (int ib = 0; ib < stride; ib += 8)
            {
                const __m128i eb = _mm_load_si128(reinterpret_cast<const __m128i*>(expanded_b + ib));
                const __m128i p2 = _mm_mulhi_epu16(_mm_add_epi16(x2_base, eb), third);
                const __m128i p3 = _mm_mulhi_epu16(_mm_add_epi16(x3_base, _mm_add_epi16(eb, eb)), third);
                const __m128i y2 = _mm_sub_epi16(_mm_mullo_epi16(p2, n2), s2);
                const __m128i y3 = _mm_sub_epi16(_mm_mullo_epi16(p3, n3), s3);
                const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(p2, p3), _mm_unpacklo_epi16(y2, y3));
                const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(p2, p3), _mm_unpackhi_epi16(y2, y3));
                const __m128i b_lo_terms = _mm_load_si128(reinterpret_cast<const __m128i*>(b_terms + ib));
                const __m128i b_hi_terms = _mm_load_si128(reinterpret_cast<const __m128i*>(b_terms + ib + 4));
                _mm_store_si128(reinterpret_cast<__m128i*>(row + ib),
                                _mm_add_epi32(_mm_add_epi32(lo, b_lo_terms), base));
                _mm_store_si128(reinterpret_cast<__m128i*>(row + ib + 4),
                                _mm_add_epi32(_mm_add_epi32(hi, b_hi_terms), base));
            }
#else
            for (int ib = 0; ib < width; ++ib)
            {
                row[ib] = static_cast<int32_t>(squares(ea, expanded_b[ib]));
            }
#endif
        }
        for (int ia = 0; ia < rows; ++ia)
        {
            for (int ib = width; ib < stride; ++ib)
            {
                pair_squares[ia * stride + ib] = INT32_MAX;
            }
        }
        // Any pair of the smallest squared error gives a float error no winner can exceed.
        const int smallest = Position_Of_Smallest(pair_squares, rows * stride);
        const int smallest_a = smallest / stride;
        const int smallest_b = smallest % stride;
        int64_t cut = -1;
        if (pair_squares[smallest] == 0 && 0.0f < limit)
        {
            // No error at all: the first such pair wins outright.
            limit = 0.0f;
            best_pair = (row_first + smallest_a) * b_count + column_first + smallest_b;
        }
        else
        {
            cut = std::min(
                cap, Squares_Cut(q,
                                 static_cast<double>(float_error(Expand(a_lo + (row_first + smallest_a) * step, q),
                                                                 expanded_b[smallest_b])),
                                 static_cast<double>(limit)));
        }
        const int total = rows * stride;
        // The pairs that can still win, scored eight at a time in (a, b) order; the first lowest error wins.
        int survivors[32 * 40];
        int survivor_count = 0;
        for (int at = Next_At_Most(pair_squares, 0, total, static_cast<int32_t>(cut)); at < total;
             at = Next_At_Most(pair_squares, at + 1, total, static_cast<int32_t>(cut)))
        {
            if (Lower_Bound(q, static_cast<uint32_t>(pair_squares[at])) < static_cast<double>(limit))
            {
                survivors[survivor_count++] = at;
            }
        }
        for (int first = 0; first < survivor_count; first += 8)
        {
            PAIR_BATCH batch;
            batch.m_Lanes = std::min(8, survivor_count - first);
            for (int j = 0; j < 8; ++j)
            {
                const int at = survivors[first + (j < batch.m_Lanes ? j : 0)];
                const int ea = Expand(a_lo + (row_first + at / stride) * step, q);
                const int eb = expanded_b[at % stride];
                batch.m_Palette[0][j] = static_cast<int16_t>(ea);
                batch.m_Palette[1][j] = static_cast<int16_t>(eb);
                batch.m_Palette[2][j] = kThird[static_cast<size_t>(2 * ea + eb)];
                batch.m_Palette[3][j] = kThird[static_cast<size_t>(ea + 2 * eb)];
            }
            float sums[8];
            Batch_Float_Errors(batch, values, chosen, count, 4, q, sums);
            for (int j = 0; j < batch.m_Lanes; ++j)
            {
                if (sums[j] < limit)
                {
                    limit = sums[j];
                    const int at = survivors[first + j];
                    best_pair = (row_first + at / stride) * b_count + column_first + at % stride;
                }
            }
        }
    }
    int best_a = a_lo;
    int best_b = b_lo;
    if (best_pair >= 0)
    {
        best_a = a_lo + best_pair / b_count * step;
        best_b = b_lo + best_pair % b_count * step;
    }

    fit.m_A[q] = {best_a, best_a};
    fit.m_B[q] = {best_b, best_b};
    return limit;
}

// Results of the channel searches of one image, by the channel's 16 values (and, for a refinement, the indices):
// textures repeat these patterns in flat areas, ramps and tiles. A search's answer does not depend on its bound
// except through one comparison: the first pair with the lowest error overall is also the first lowest among the
// pairs below any bound its error is below, and when no pair beats a bound none beats a smaller one. So an entry
// keeps either that pair and its error, or the largest bound no pair was found below.
struct MEMO_ENTRY
{
    uint64_t m_Key[3];
    float m_Error; // the pair's error when m_Found, else the bound no pair beat
    uint8_t m_Valid;
    uint8_t m_Found;
    uint8_t m_A;
    uint8_t m_B;
    uint8_t m_Indices[16];
};

struct DXT_MEMO
{
    std::unique_ptr<MEMO_ENTRY[]> m_Entries;
    uint32_t m_PairMask; // entry pairs - 1 (a power of two less one)
};

// A memo sized to the image: about one entry per block, from 512 to 8192 entries (384 KiB), so small images neither
// pay for nor page in a large table. Null when the memory is not there (every block is then searched).
std::unique_ptr<DXT_MEMO> Make_Memo(const PIXEL_IMAGE& image)
{
    const int64_t blocks =
        static_cast<int64_t>((image.m_pLevels[0].m_Width + 3) / 4) * ((image.m_pLevels[0].m_Height + 3) / 4);
    uint32_t entries = 512;
    while (entries < 8192 && entries < blocks)
    {
        entries *= 2;
    }
    std::unique_ptr<DXT_MEMO> memo(new (std::nothrow) DXT_MEMO());
    if (memo != nullptr)
    {
        memo->m_Entries.reset(new (std::nothrow) MEMO_ENTRY[entries]());
        memo->m_PairMask = entries / 2 - 1;
    }
    return memo != nullptr && memo->m_Entries != nullptr ? std::move(memo) : nullptr;
}

struct MEMO_KEY
{
    uint64_t m_Word[3];
};

// Key of one channel's search (tag 1) or refinement (tag 2): its 16 values, the transparent pixels or the indices.
MEMO_KEY Make_Memo_Key(const COLOR_FIT& fit, int channel, int tag, uint32_t extra)
{
    MEMO_KEY key{};
    std::memcpy(key.m_Word, fit.m_Row[channel], 16);
    key.m_Word[2] = static_cast<uint64_t>(channel) | static_cast<uint64_t>(tag) << 2 |
                    static_cast<uint64_t>(fit.m_Transparent ? 1 : 0) << 4 | static_cast<uint64_t>(extra) << 32;
    return key;
}

bool Memo_Matches(const MEMO_ENTRY& entry, const MEMO_KEY& key)
{
    return entry.m_Valid != 0 && entry.m_Key[0] == key.m_Word[0] && entry.m_Key[1] == key.m_Word[1] &&
           entry.m_Key[2] == key.m_Word[2];
}

// The entry for `key`: two slots per hash, the latest used first. Returns the slot to read and then to fill; it
// holds the key's entry when `Memo_Matches` says so, else it is free (the older entry of the pair is dropped).
MEMO_ENTRY& Memo_Slot(DXT_MEMO& memo, const MEMO_KEY& key)
{
    uint64_t h = key.m_Word[0] * 0x9E3779B97F4A7C15ull;
    h ^= (key.m_Word[1] + (h >> 29)) * 0xC2B2AE3D27D4EB4Full;
    h ^= (key.m_Word[2] + (h >> 31)) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    MEMO_ENTRY* pair = &memo.m_Entries[(h & memo.m_PairMask) * 2];
    if (!Memo_Matches(pair[0], key))
    {
        if (Memo_Matches(pair[1], key))
        {
            std::swap(pair[0], pair[1]);
        }
        else
        {
            pair[1] = pair[0];
            pair[0].m_Valid = 0;
        }
    }
    return pair[0];
}

void Memo_Store(MEMO_ENTRY& entry, const MEMO_KEY& key, bool found, float error, int a, int b, const uint8_t* indices)
{
    std::memcpy(entry.m_Key, key.m_Word, sizeof(entry.m_Key));
    entry.m_Valid = 1;
    entry.m_Found = found ? 1 : 0;
    entry.m_Error = error;
    entry.m_A = static_cast<uint8_t>(a);
    entry.m_B = static_cast<uint8_t>(b);
    if (indices != nullptr)
    {
        std::memcpy(entry.m_Indices, indices, 16);
    }
}

// True when the channel holds few enough distinct values for its pattern to come back: noisy channels never repeat,
// and looking them up would only cost a cache miss per search.
bool Worth_Remembering(const COLOR_FIT& fit, int channel)
{
    constexpr int kMostDistinct = 8;
    uint64_t seen[4] = {};
    int distinct = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int v = fit.m_Row[channel][i];
        const uint64_t bit = uint64_t{1} << (v & 63);
        distinct += (seen[v >> 6] & bit) == 0 ? 1 : 0;
        seen[v >> 6] |= bit;
    }
    return distinct <= kMostDistinct;
}

// Search_Color_Indices through the memo (when there is one).
float Search_Color_Indices_Memo(COLOR_FIT& fit, int p, float bound, uint8_t* indices, DXT_MEMO* memo)
{
    if (memo == nullptr || !fit.m_Remember[p])
    {
        return Search_Color_Indices(fit, p, bound, indices);
    }
    uint32_t transparent_pixels = 0;
    for (int i = 0; i < 16; ++i)
    {
        transparent_pixels |= Is_Transparent_Pixel(fit, i) ? 1u << i : 0u;
    }
    const MEMO_KEY key = Make_Memo_Key(fit, p, 1, transparent_pixels);
    MEMO_ENTRY& entry = Memo_Slot(*memo, key);
    if (Memo_Matches(entry, key))
    {
        if (entry.m_Found != 0 && entry.m_Error < bound)
        {
            fit.m_A[p] = {entry.m_A, entry.m_A};
            fit.m_B[p] = {entry.m_B, entry.m_B};
            std::memcpy(indices, entry.m_Indices, 16);
            return entry.m_Error;
        }
        if (entry.m_Found != 0 || !(bound > entry.m_Error))
        {
            fit.m_A[p] = {fit.m_A[p].m_Lo, fit.m_A[p].m_Lo};
            fit.m_B[p] = {fit.m_B[p].m_Lo, fit.m_B[p].m_Lo};
            return bound;
        }
    }
    const float error = Search_Color_Indices(fit, p, bound, indices);
    const bool found = error < bound;
    Memo_Store(entry, key, found, found ? error : bound, fit.m_A[p].m_Lo, fit.m_B[p].m_Lo, found ? indices : nullptr);
    return error;
}

// Refine_Channel through the memo (when there is one).
float Refine_Channel_Memo(COLOR_FIT& fit, int q, float limit, const uint8_t* indices, DXT_MEMO* memo)
{
    if (memo == nullptr || !fit.m_Remember[q])
    {
        return Refine_Channel(fit, q, limit, indices);
    }
    uint32_t packed = 0;
    for (int i = 0; i < 16; ++i)
    {
        packed |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    }
    const MEMO_KEY key = Make_Memo_Key(fit, q, 2, packed);
    MEMO_ENTRY& entry = Memo_Slot(*memo, key);
    if (Memo_Matches(entry, key))
    {
        if (entry.m_Found != 0 && entry.m_Error < limit)
        {
            fit.m_A[q] = {entry.m_A, entry.m_A};
            fit.m_B[q] = {entry.m_B, entry.m_B};
            return entry.m_Error;
        }
        if (entry.m_Found != 0 || !(limit > entry.m_Error))
        {
            fit.m_A[q] = {fit.m_A[q].m_Lo, fit.m_A[q].m_Lo};
            fit.m_B[q] = {fit.m_B[q].m_Lo, fit.m_B[q].m_Lo};
            return limit;
        }
    }
    const float error = Refine_Channel(fit, q, limit, indices);
    const bool found = error < limit;
    Memo_Store(entry, key, found, found ? error : limit, fit.m_A[q].m_Lo, fit.m_B[q].m_Lo, nullptr);
    return error;
}

// With the indices fixed, fits the two channels other than p one after the other (blue, green, red order).
// Returns the sum of the channels' final limits.
float Refine_Color_Endpoints(COLOR_FIT& fit, int p, float bound, const uint8_t* indices, DXT_MEMO* memo)
{
    float result = 0.0f;
    for (int q = 0; q < 3; ++q)
    {
        if (q != p)
        {
            result += Refine_Channel_Memo(fit, q, bound - result + 0.1f, indices, memo);
        }
    }
    return result;
}
inline void Put_U16(uint8_t* out, unsigned value)
{
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Pack_Color_Block(const int* a, const int* b, bool transparent, const uint8_t* chosen, uint8_t* out)
{
    // a and b are blue, green, red candidates already on their 5-6-5 steps.
    unsigned ca = static_cast<unsigned>(((a[2] & 0xF8) << 8) | ((a[1] & 0xFC) << 3) | (a[0] >> 3));
    unsigned cb = static_cast<unsigned>(((b[2] & 0xF8) << 8) | ((b[1] & 0xFC) << 3) | (b[0] >> 3));
    uint8_t indices[16];
    std::memcpy(indices, chosen, 16);
    if (!transparent && ca == cb)
    {
        // One colour: written like a three-colour block with every pixel on the first endpoint.
        std::memset(indices, 0, 16);
    }
    else if (!transparent && ca < cb)
    {
        // A four-colour block needs c0 > c1: swap the endpoints, and with them index 0/1 and 2/3.
        std::swap(ca, cb);
        for (uint8_t& k : indices)
        {
            k = static_cast<uint8_t>(k ^ 1);
        }
    }
    else if (transparent && ca > cb)
    {
        // A three-colour block needs c0 <= c1; the midpoint (2) and transparent (3) indices do not move.
        std::swap(ca, cb);
        for (uint8_t& k : indices)
        {
            if (k < 2)
            {
                k = static_cast<uint8_t>(k ^ 1);
            }
        }
    }
    Put_U16(out, ca);
    Put_U16(out + 2, cb);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        bits |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    }
    for (int i = 0; i < 4; ++i)
    {
        out[4 + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
    }
}

void Build_Alpha_Palette(int a0, int a1, int mode, int* palette)
{
    palette[0] = a0;
    palette[1] = a1;
    if (mode == 0)
    {
        for (int i = 1; i <= 6; ++i)
        {
            palette[1 + i] = ((7 - i) * a0 + i * a1) / 7;
        }
    }
    else
    {
        for (int i = 1; i <= 4; ++i)
        {
            palette[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        }
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Every pair's palette for the pair set: eight byte rows, pairs in (a, b) order.
int Fill_Alpha_Pairs(PAIR_SET& set, int mode, CHANNEL_RANGE a_range, CHANNEL_RANGE b_range)
{
    set.m_ALo = a_range.m_Lo;
    set.m_BLo = b_range.m_Lo;
    set.m_BCount = b_range.m_Hi >= b_range.m_Lo ? (b_range.m_Hi - b_range.m_Lo) / 8 + 1 : 0;
    int n = 0;
    for (int a = a_range.m_Lo; a <= a_range.m_Hi; a += 8)
    {
        for (int b = b_range.m_Lo; b <= b_range.m_Hi; b += 8, ++n)
        {
            int palette[8];
            Build_Alpha_Palette(a, b, mode, palette);
            for (int k = 0; k < 8; ++k)
            {
                set.m_Palette[k][n] = static_cast<uint8_t>(palette[k]);
            }
        }
    }
    set.m_Count = n;
    return n;
}

// Picks the first pair in (a, b) order with the lowest squared alpha error below `bound`, and its indices (the first
// nearest entry per pixel). The errors are whole numbers far below 2^24, so comparing them in float, as the pixel-
// by-pixel search does, is comparing the integers: the integer kernels score every pair at once and decide alone.
float Search_Alpha_Indices(const uint8_t* pixels, int mode, CHANNEL_RANGE a_range, CHANNEL_RANGE b_range, float bound,
                           int* best_a, int* best_b, uint8_t* indices)
{
    alignas(32) PAIR_SET set;
    const int count = Fill_Alpha_Pairs(set, mode, a_range, b_range);
    if (count == 0 || !(bound > 0.0f))
    {
        return bound;
    }
    const int padded = (count + kPairLanes - 1) / kPairLanes * kPairLanes;
    for (int n = count; n < padded; ++n)
    {
        for (int k = 0; k < 8; ++k)
        {
            set.m_Palette[k][n] = set.m_Palette[k][count - 1];
        }
    }
    uint8_t distinct[16];
    uint8_t counts[16];
    int distinct_count = 0;
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t v = pixels[i * 4 + 3];
        int at = 0;
        while (at < distinct_count && distinct[at] != v)
        {
            ++at;
        }
        if (at == distinct_count)
        {
            distinct[distinct_count] = v;
            counts[distinct_count] = 0;
            ++distinct_count;
        }
        ++counts[at];
    }
    // Sums at or above the bound never win; sums are at most 16 x 255^2.
    const double limit = static_cast<double>(bound);
    const int32_t give_up = limit > 2000000.0 ? 2000000 : static_cast<int32_t>(std::ceil(limit)) - 1;
    const int32_t least_squares = gPairSquares.load(std::memory_order_relaxed)(
        set, distinct, distinct_count == 16 ? nullptr : counts, distinct_count, 8, give_up);
    for (int n = count; n < padded; ++n)
    {
        set.m_Squares[n] = INT32_MAX;
    }
    const int smallest = Next_At_Most(reinterpret_cast<const int32_t*>(set.m_Squares), 0, padded, least_squares);
    const uint32_t error = set.m_Squares[smallest];
    if (!(static_cast<double>(error) < limit))
    {
        return bound;
    }
    *best_a = set.m_ALo + smallest / set.m_BCount * 8;
    *best_b = set.m_BLo + smallest % set.m_BCount * 8;
    for (int i = 0; i < 16; ++i)
    {
        const int v = pixels[i * 4 + 3];
        int nearest = 256;
        int chosen = 0;
        for (int k = 0; k < 8; ++k)
        {
            const int d = std::abs(v - set.m_Palette[k][smallest]);
            if (d < nearest)
            {
                nearest = d;
                chosen = k;
            }
        }
        indices[i] = static_cast<uint8_t>(chosen);
    }
    return static_cast<float>(error);
}

void Pack_Alpha_Block(int a0, int a1, int mode, const uint8_t* chosen, uint8_t* out)
{
    uint8_t indices[16];
    std::memcpy(indices, chosen, 16);
    if (mode == 0 && a0 == a1)
    {
        // One value: all pixels on entry 0, written in the six-value order.
        std::memset(indices, 0, 16);
    }
    else if (mode == 0)
    {
        if (a0 < a1)
        {
            // Eight-value blocks need the larger value first; entry k (k >= 2) then sits at 9 - k.
            std::swap(a0, a1);
            for (uint8_t& k : indices)
            {
                k = k < 2 ? static_cast<uint8_t>(k ^ 1) : static_cast<uint8_t>(9 - k);
            }
        }
    }
    else if (a0 > a1)
    {
        // Six-value blocks need the smaller value first; entries 2..5 move to 7 - k, 0 and 255 stay.
        std::swap(a0, a1);
        for (uint8_t& k : indices)
        {
            if (k < 2)
            {
                k = static_cast<uint8_t>(k ^ 1);
            }
            else if (k < 6)
            {
                k = static_cast<uint8_t>(7 - k);
            }
        }
    }
    out[0] = static_cast<uint8_t>(a0);
    out[1] = static_cast<uint8_t>(a1);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        bits |= static_cast<uint64_t>(indices[i] & 7) << (3 * i);
    }
    for (int i = 0; i < 6; ++i)
    {
        out[2 + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
    }
}

// True when all 16 pixels share one colour (alpha aside).
bool Single_Color(const uint8_t* pixels)
{
    for (int i = 1; i < 16; ++i)
    {
        if (std::memcmp(pixels, pixels + i * 4, 3) != 0)
        {
            return false;
        }
    }
    return true;
}

// Copies the 4 x 4 tile at (x, y); pixels past the level's edge repeat its last column and row.
void Gather_Block(const PIXEL_LEVEL& level, int32_t x, int32_t y, uint8_t* block)
{
    if (x + 4 <= level.m_Width && y + 4 <= level.m_Height)
    {
        for (int row = 0; row < 4; ++row)
        {
            std::memcpy(block + row * 16, Pixel_At(level, x, y + row), 16);
        }
        return;
    }
    for (int i = 0; i < 16; ++i)
    {
        const int32_t px = std::min(x + (i & 3), level.m_Width - 1);
        const int32_t py = std::min(y + (i >> 2), level.m_Height - 1);
        std::memcpy(block + i * 4, Pixel_At(level, px, py), 4);
    }
}

// The colour block coder; `memo` (full mode only) remembers the channel searches of earlier blocks of the image.
void Fit_Color_Block_Memo(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast, DXT_MEMO* memo)
{
    COLOR_FIT fit{};
    fit.m_pPixels = pixels;
    fit.m_Transparent = transparent;
    for (int ch = 0; ch < 3 && memo != nullptr; ++ch)
    {
        for (int i = 0; i < 16; ++i)
        {
            fit.m_Row[ch][i] = pixels[i * 4 + ch];
        }
        fit.m_Remember[ch] = Worth_Remembering(fit, ch);
    }
    if (!fast && Single_Color(pixels))
    {
        // One colour: both endpoints on its nearest 5-6-5 colour, every pixel on the first endpoint (transparent
        // pixels of a three-colour block on index 3). The search below would stop short of the top of a range.
        int color[3];
        for (int ch = 0; ch < 3; ++ch)
        {
            color[ch] = Nearest_Candidate(pixels[ch], ch);
        }
        uint8_t indices[16];
        for (int i = 0; i < 16; ++i)
        {
            indices[i] = transparent && pixels[i * 4 + 3] < 128 ? 3 : 0;
        }
        Pack_Color_Block(color, color, transparent, indices, out);
        return;
    }

    const int margin = fast ? 0 : kColorMargin;
    CHANNEL_RANGE start_a[3];
    CHANNEL_RANGE start_b[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        int lo = 255;
        int hi = 0;
        for (int i = 0; i < 16; ++i)
        {
            lo = std::min<int>(lo, pixels[i * 4 + ch]);
            hi = std::max<int>(hi, pixels[i * 4 + ch]);
        }
        if (fast)
        {
            start_a[ch] = {lo & kMask[ch], lo & kMask[ch]};
            start_b[ch] = {hi & kMask[ch], hi & kMask[ch]};
            continue;
        }
        start_a[ch].m_Lo = lo - margin <= 0 ? 0 : ((lo - margin) & kMask[ch]);
        start_a[ch].m_Hi = std::min(lo + margin, 255) & kMask[ch];
        start_b[ch].m_Lo = hi - margin <= 0 ? 0 : ((hi - margin) & kMask[ch]);
        start_b[ch].m_Hi = std::min(hi + margin, 255) & kMask[ch];
    }

    float best = kFirstBound;
    int best_a[3] = {start_a[0].m_Lo, start_a[1].m_Lo, start_a[2].m_Lo};
    int best_b[3] = {start_b[0].m_Lo, start_b[1].m_Lo, start_b[2].m_Lo};
    uint8_t best_indices[16] = {};
    for (int p = 0; p < 3; ++p)
    {
        std::memcpy(fit.m_A, start_a, sizeof(start_a));
        std::memcpy(fit.m_B, start_b, sizeof(start_b));
        uint8_t indices[16] = {};
        const float e1 = Search_Color_Indices_Memo(fit, p, best, indices, memo);
        if (!(e1 < best))
        {
            // No pair of this channel beats the best block: the refinement only adds to e1, so the pass loses.
            continue;
        }
        const float e2 = Refine_Color_Endpoints(fit, p, best - e1, indices, memo);
        if (e1 + e2 < best)
        {
            best = e1 + e2;
            for (int ch = 0; ch < 3; ++ch)
            {
                best_a[ch] = fit.m_A[ch].m_Lo;
                best_b[ch] = fit.m_B[ch].m_Lo;
            }
            std::memcpy(best_indices, indices, 16);
        }
    }
    Pack_Color_Block(best_a, best_b, transparent, best_indices, out);
}

int32_t Compressed_Level_Count(const PIXEL_IMAGE& image, int32_t request_levels)
{
    return request_levels == 1 ? 1 : image.m_LevelCount;
}

int Compress_DXT(uint32_t format, const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out,
                 size_t out_size, const ENCODER_LOG* log)
{
    const char* caption_format = format == kFormatDXT1   ? "DXT1 compression...%s"
                                 : format == kFormatDXT3 ? "DXT3 compression...%s"
                                                         : "DXT5 compression...%s";
    if (request.m_Width < 4 || request.m_Height < 4)
    {
        Log_Line(log, "Error : DXT compression needs at least 4 x 4 pixels, the request is %d x %d",
                 static_cast<int>(request.m_Width), static_cast<int>(request.m_Height));
        return kEncoderBadSize;
    }
    if (int code = Check_Pixel_Image(image, log, "DXT compression"); code != kEncoderOk)
    {
        return code;
    }
    if (image.m_pLevels[0].m_Width != request.m_Width || image.m_pLevels[0].m_Height != request.m_Height)
    {
        Log_Line(log, "Error : DXT compression expected a %d x %d source, found %d x %d",
                 static_cast<int>(request.m_Width), static_cast<int>(request.m_Height),
                 static_cast<int>(image.m_pLevels[0].m_Width), static_cast<int>(image.m_pLevels[0].m_Height));
        return kEncoderBadSize;
    }
    const size_t needed = Dxt_Image_Size(format, image, request.m_Levels);
    if (out == nullptr || out_size < needed)
    {
        Log_Line(log, "Error : DXT compression needs %zu output bytes, found %zu", needed,
                 out == nullptr ? size_t{0} : out_size);
        return kEncoderBadArgument;
    }

    const bool fast = Request_Fast(request);
    const bool allow_transparent = format == kFormatDXT1 && image.m_AlphaType != kAlphaOpaque;
    const int32_t levels = Compressed_Level_Count(image, request.m_Levels);
    char caption[192];
    Make_Caption(caption, sizeof(caption), caption_format, image.m_pName);

    int64_t total = static_cast<int64_t>(request.m_Width) * request.m_Height;
    if (levels > 1)
    {
        total = total * 4 / 3;
    }
    int64_t done = 0;
    int last_shown = format == kFormatDXT5 ? -1 : 0;
    int64_t next_change = 0;

    // Full mode remembers channel searches across the image's blocks; without the memory it searches every block.
    std::unique_ptr<DXT_MEMO> memo = fast ? nullptr : Make_Memo(image);
    uint8_t* cursor = out;
    for (int32_t l = 0; l < levels; ++l)
    {
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        for (int32_t y = 0; y < level.m_Height; y += 4)
        {
            for (int32_t x = 0; x < level.m_Width; x += 4)
            {
                uint8_t block[64];
                Gather_Block(level, x, y, block);
                if (format == kFormatDXT1)
                {
                    bool transparent = false;
                    if (allow_transparent)
                    {
                        for (int i = 0; i < 16 && !transparent; ++i)
                        {
                            transparent = block[i * 4 + 3] < 128;
                        }
                    }
                    Fit_Color_Block_Memo(block, cursor, transparent, fast, memo.get());
                    cursor += 8;
                }
                else
                {
                    if (format == kFormatDXT3)
                    {
                        Pack_Explicit_Alpha(block, cursor);
                    }
                    else
                    {
                        Fit_Alpha_Block(block, cursor, fast);
                    }
                    Fit_Color_Block_Memo(block, cursor + 8, false, fast, memo.get());
                    cursor += 16;
                }

                done += 16;
                // The percentage only changes at thresholds: it is recomputed when `done` reaches the next one.
                if (done >= next_change)
                {
                    const int pct = total > 0 ? static_cast<int>(done * 100 / total) : 100;
                    next_change = total > 0 ? ((static_cast<int64_t>(pct) + 1) * total + 99) / 100 : INT64_MAX;
                    if (pct != last_shown)
                    {
                        Log_Printf(log, "%s (%i%%)", caption, pct);
                        last_shown = pct;
                    }
                }
                if (Log_Broken(log))
                {
                    return kEncoderCancelled;
                }
            }
        }
    }
    return kEncoderOk;
}
} // namespace

size_t Dxt_Image_Size(uint32_t format, const PIXEL_IMAGE& image, int32_t request_levels)
{
    size_t block_bytes = 0;
    if (format == kFormatDXT1)
    {
        block_bytes = 8;
    }
    else if (format == kFormatDXT3 || format == kFormatDXT5)
    {
        block_bytes = 16;
    }
    if (block_bytes == 0 || image.m_pLevels == nullptr || image.m_LevelCount < 1)
    {
        return 0;
    }
    size_t size = 0;
    const int32_t levels = Compressed_Level_Count(image, request_levels);
    for (int32_t l = 0; l < levels; ++l)
    {
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        if (level.m_Width < 1 || level.m_Height < 1)
        {
            return 0;
        }
        size +=
            static_cast<size_t>((level.m_Width + 3) / 4) * static_cast<size_t>((level.m_Height + 3) / 4) * block_bytes;
    }
    return size;
}

int Dxt_Select_Pair_Kernel(int kernel)
{
    const int best = Best_Pair_Kernel();
    const int chosen = kernel < 0 || kernel > best ? best : kernel;
    gPairSquares.store(Pair_Kernel(chosen), std::memory_order_relaxed);
    return chosen;
}

void Fit_Color_Block(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast)
{
    Fit_Color_Block_Memo(pixels, out, transparent, fast, nullptr);
}

void Pack_Explicit_Alpha(const uint8_t* pixels, uint8_t* out)
{
    for (int word = 0; word < 4; ++word)
    {
        unsigned value = 0;
        for (int j = 0; j < 4; ++j)
        {
            value |= static_cast<unsigned>(pixels[(word * 4 + j) * 4 + 3] >> 4) << (4 * j);
        }
        Put_U16(out + word * 2, value);
    }
}

void Fit_Alpha_Block(const uint8_t* pixels, uint8_t* out, bool fast)
{
    int min_alpha = 255;
    int max_alpha = 0;
    for (int i = 0; i < 16; ++i)
    {
        min_alpha = std::min<int>(min_alpha, pixels[i * 4 + 3]);
        max_alpha = std::max<int>(max_alpha, pixels[i * 4 + 3]);
    }
    const int m = fast ? 0 : kAlphaMargin;
    if (min_alpha == max_alpha)
    {
        // One value: both bytes hold it and every pixel takes entry 0, in the six-value order. The search would
        // pair it with a neighbouring step in full mode.
        const uint8_t zeros[16] = {};
        Pack_Alpha_Block(min_alpha, min_alpha, 0, zeros, out);
        return;
    }

    CHANNEL_RANGE a8{std::max(min_alpha - m, 0), std::min(min_alpha + m, 255)};
    CHANNEL_RANGE b8{std::max(max_alpha - m, 0), std::min(max_alpha + m, 255)};
    int a0 = a8.m_Lo;
    int a1 = b8.m_Lo;
    uint8_t indices8[16] = {};
    const float e0 = Search_Alpha_Indices(pixels, 0, a8, b8, kAlphaFirstBound, &a0, &a1, indices8);

    CHANNEL_RANGE a6;
    a6.m_Lo = std::max(min_alpha - m, 0);
    a6.m_Hi = std::min(a6.m_Lo + 2 * m, 255);
    CHANNEL_RANGE b6;
    b6.m_Hi = std::min(max_alpha + m, 255);
    b6.m_Lo = std::max(b6.m_Hi - 2 * m, 0);
    int s0 = a6.m_Lo;
    int s1 = b6.m_Lo;
    uint8_t indices6[16] = {};
    const float e1 = Search_Alpha_Indices(pixels, 1, a6, b6, e0, &s0, &s1, indices6);

    if (e1 < e0)
    {
        Pack_Alpha_Block(s0, s1, 1, indices6, out);
    }
    else
    {
        Pack_Alpha_Block(a0, a1, 0, indices8, out);
    }
}

int Compress_DXT1(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                  const ENCODER_LOG* log)
{
    return Compress_DXT(kFormatDXT1, image, request, out, out_size, log);
}

int Compress_DXT3(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                  const ENCODER_LOG* log)
{
    return Compress_DXT(kFormatDXT3, image, request, out, out_size, log);
}

int Compress_DXT5(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                  const ENCODER_LOG* log)
{
    return Compress_DXT(kFormatDXT5, image, request, out, out_size, log);
}
} // namespace zpx_tools
