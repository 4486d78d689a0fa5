// The DXT pair kernels: the squared errors of every candidate endpoint pair of a channel over a block's values,
// plain, in SSE2 and in AVX2 (chosen at start-up), and the float errors of a few pairs at once. Every kernel gives
// the same sums.
#include "texture/DxtCompressParts.h"

#include <cstdlib>
#include <cstring>

namespace zpx_tools
{
namespace dxt
{
namespace
{
// Sums, for every pair, the squared distance of each counted value to its nearest palette value (of `colors`: 3, 4
// or 8), times the number of pixels holding that value (`counts`, or 1 for every value when null). Partial sums only
// grow, so a group of pairs whose partial sums all pass `give_up` is dropped early and stored as INT32_MAX: none of
// them can matter to the caller. Returns the smallest sum stored (padding lanes included).
int32_t Pair_Squares_Scalar(PAIR_SET& set, const uint8_t* values, const uint8_t* counts, int count, int colors,
                            int32_t give_up)
{
    // Starting from INT32_MAX means an empty set returns INT32_MAX, as does a set in which every
    // pair was dropped.
    int32_t smallest = INT32_MAX;
    for (int n = 0; n < set.m_Count; ++n)
    {
        uint32_t sum = 0;
        for (int i = 0; i < count; ++i)
        {
            // 255 is the largest distance two byte values can have, so it works as the starting
            // minimum and its square, 65025, stays small.
            int nearest = 255;
            for (int k = 0; k < colors; ++k)
            {
                nearest = std::min(nearest, std::abs(values[i] - set.m_Palette[k][n]));
            }
            sum += static_cast<uint32_t>(nearest * nearest) * (counts == nullptr ? 1u : counts[i]);
            // The bar is tested per pair and after every value here, while the vector kernels test
            // whole groups after every fourth value. A sum at or below give_up is therefore exact
            // in every kernel, but for a pair above it one kernel may store INT32_MAX and another
            // the real sum. A sum equal to give_up is kept.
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
    // Running minimum for each of four lanes, folded into one number at the end. It stays at
    // INT32_MAX when the set is empty.
    __m128i low = _mm_set1_epi32(INT32_MAX);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bar = _mm_set1_epi32(give_up);
    const __m128i dropped = _mm_set1_epi32(INT32_MAX);
    // Sixteen pairs go through at once, one per byte. The last step reads and writes a full group
    // even when m_Count is not a multiple of 16, so the palette rows and m_Squares need room up to
    // the next multiple, and both must be 16-byte aligned for the aligned loads and stores.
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
            // Absolute difference of unsigned bytes: saturating subtraction gives zero in one
            // direction, so the OR keeps the other. For value 10 and palette entry 30 the two
            // results are 0 and 20, giving 20.
            __m128i d = _mm_or_si128(_mm_subs_epu8(v, p[0]), _mm_subs_epu8(p[0], v));
            for (int k = 1; k < kColors; ++k)
            {
                d = _mm_min_epu8(d, _mm_or_si128(_mm_subs_epu8(v, p[k]), _mm_subs_epu8(p[k], v)));
            }
            const __m128i lo = _mm_unpacklo_epi8(d, zero);
            const __m128i hi = _mm_unpackhi_epi8(d, zero);
            // The largest square, 255 * 255 = 65025, still fits in 16 unsigned bits, so the low
            // half of the product is the whole square. From here on the lanes must be treated as
            // unsigned.
            const __m128i lo2 = _mm_mullo_epi16(lo, lo);
            const __m128i hi2 = _mm_mullo_epi16(hi, hi);
            if constexpr (kWeighted)
            {
                // A square times its count can need more than 16 bits, so both halves are computed
                // and interleaved into 32-bit lanes. A distance of 200 held by 3 pixels gives
                // 40000 * 3 = 120000, which is low half 54464 and high half 1. The high half needs
                // the unsigned multiply, because 40000 would be negative as a signed 16-bit
                // number.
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
            // Testing only after the 4th, 8th, 12th value and so on keeps the cost of the test
            // down. With fewer than four values no group is ever dropped, and values after the
            // last multiple of four are added without a test.
            if ((i & 3) == 3)
            {
                const __m128i above =
                    _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(acc[0], bar), _mm_cmpgt_epi32(acc[1], bar)),
                                  _mm_and_si128(_mm_cmpgt_epi32(acc[2], bar), _mm_cmpgt_epi32(acc[3], bar)));
                // All 16 mask bytes must be set, so one pair still at or below the bar keeps the
                // whole group going. Padding lanes count in this test too.
                if (_mm_movemask_epi8(above) == 0xFFFF)
                {
                    acc[0] = acc[1] = acc[2] = acc[3] = dropped;
                    break;
                }
            }
        }
        for (int j = 0; j < 4; ++j)
        {
            // Unpacking 128-bit registers keeps the pairs in order, so acc[j] holds pairs n + 4j
            // to n + 4j + 3 and can be stored directly.
            _mm_store_si128(reinterpret_cast<__m128i*>(set.m_Squares + n + 4 * j), acc[j]);
            // SSE2 has no minimum for signed 32-bit lanes, so the smaller value is picked with a
            // compare mask.
            const __m128i less = _mm_cmplt_epi32(acc[j], low);
            low = _mm_or_si128(_mm_and_si128(less, acc[j]), _mm_andnot_si128(less, low));
        }
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), low);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

// Turns the run-time colour count and the presence of counts into template constants, so the inner
// loops carry no such branches. Any colour count other than 3 or 4 takes the default case and
// reads eight palette rows. The unweighted versions never touch counts, which is what makes null
// acceptable.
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

// Same method as the SSE2 kernel with 32 pairs per group, so the palette rows and m_Squares must
// be 32-byte aligned and have room up to the next multiple of 32. The target attribute lets this
// function use AVX2 while the rest of the file is built without it; it must only be called on a
// processor that has AVX2.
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
            // Widening each 128-bit half separately keeps the order: lo gets pairs 0-15 and hi
            // gets pairs 16-31. A 256-bit byte unpack would interleave within each half instead.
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
                // These conversions keep pair order, so the unweighted sums need no reordering
                // before they are stored.
                acc[0] = _mm256_add_epi32(acc[0], _mm256_cvtepu16_epi32(_mm256_castsi256_si128(lo2)));
                acc[1] = _mm256_add_epi32(acc[1], _mm256_cvtepu16_epi32(_mm256_extracti128_si256(lo2, 1)));
                acc[2] = _mm256_add_epi32(acc[2], _mm256_cvtepu16_epi32(_mm256_castsi256_si128(hi2)));
                acc[3] = _mm256_add_epi32(acc[3], _mm256_cvtepu16_epi32(_mm256_extracti128_si256(hi2, 1)));
            }
            // Same test as in SSE2, but here all 32 pairs must be above the bar before the group
            // is dropped.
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
            // Selector 0x20 joins the low halves and 0x31 the high halves: from acc[0] (0-3, 8-11)
            // and acc[1] (4-7, 12-15) come pairs 0-7 and then 8-15. The results go to temporaries
            // first because both permutes need the old acc[0] and acc[1]. A dropped group has
            // equal lanes, so this does not change it.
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

// Picks the template instance just as the SSE2 dispatcher does, with every colour count other than
// 3 or 4 treated as 8.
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

bool Cpu_Has_Avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    // This function runs while gPairSquares is being initialised, so the processor data is set up
    // explicitly before it is queried.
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

// Maps a kernel number to its function without asking whether the processor supports it, so
// callers must pass a number no higher than Best_Pair_Kernel() returns. Unknown numbers, and every
// number on other processors, get the plain kernel.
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
} // namespace

// The kernel in use, set at start-up to the best one and replaceable through
// Dxt_Select_Pair_Kernel. It is atomic so that it can be swapped while other threads read it.
std::atomic<PAIR_SQUARES> gPairSquares{Pair_Kernel(Best_Pair_Kernel())};

// Writes one weighted float error per lane of the batch. With `chosen`, each value is measured
// against the palette entry it names and `colors` is ignored; with null, against the nearest of
// the first `colors` entries. Both branches of the #if add the values in the same order, which
// matters because float addition rounds at each step. With FMA enabled a compiler may fuse the
// multiply and add and round differently, so that build uses the table of terms instead.
void Batch_Float_Errors(const PAIR_BATCH& batch, const uint8_t* values, const uint8_t* chosen, int count, int colors,
                        int channel, float* sums)
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 weight = _mm_set1_ps(kWeight[channel]);
    __m128i palette[4];
    for (int k = 0; k < 4; ++k)
    {
        // Each row is loaded as eight 16-bit lanes, so it must be 16-byte aligned. All four rows
        // are read even when fewer colours are in use, and `colors` and the entries of `chosen`
        // must stay within these four.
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
            // The larger of the two signed differences is the absolute one. Byte-sized values
            // differ by at most 255, so 16-bit lanes cannot overflow.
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
        // The distances are never negative, so interleaving with zero widens them correctly to 32
        // bits before the conversion to float.
        const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero));
        const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero));
        // The grouping (weight * d) * d is part of the result: multiplying in another order could
        // round differently.
        low_sum = _mm_add_ps(low_sum, _mm_mul_ps(_mm_mul_ps(weight, low), low));
        high_sum = _mm_add_ps(high_sum, _mm_mul_ps(_mm_mul_ps(weight, high), high));
    }
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, low_sum);
    _mm_store_ps(lanes + 4, high_sum);
    // Eight sums are always computed, but only m_Lanes of them are copied, so `sums` needs room
    // for just those and no special alignment. m_Lanes must not exceed 8.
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
            // The weighted term is looked up by channel and distance, with the distance in the
            // range 0 to 255.
            sum += term[nearest];
        }
        sums[j] = sum;
    }
#endif
}
} // namespace dxt

int Dxt_Select_Pair_Kernel(int kernel)
{
    const int best = dxt::Best_Pair_Kernel();
    // A negative number asks for the best kernel, and one above the best is lowered to it, so
    // asking for AVX2 on a processor without it selects SSE2. This depends on the kernel numbers
    // rising from plain to SSE2 to AVX2.
    const int chosen = kernel < 0 || kernel > best ? best : kernel;
    // Relaxed order is enough because the pointer is the only thing handed over. A thread that
    // still reads the old pointer runs a kernel that remains valid.
    dxt::gPairSquares.store(dxt::Pair_Kernel(chosen), std::memory_order_relaxed);
    // Returns the kernel really selected, which lets the caller see whether its request was
    // changed.
    return chosen;
}
} // namespace zpx_tools
