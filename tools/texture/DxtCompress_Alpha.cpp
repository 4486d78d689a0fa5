// The DXT alpha blocks: explicit 4-bit alpha (DXT3) and the interpolated alpha block (DXT5), searched over the
// eight-value and the six-value modes.
#include "texture/DxtCompressParts.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace zpx_tools
{
namespace
{
using namespace dxt;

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
} // namespace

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
} // namespace zpx_tools
