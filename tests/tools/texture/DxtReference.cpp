// The plain colour and alpha block coders, kept beside the tests as the reference the fast coders must match block
// for block: every candidate pair is scored pixel by pixel, in order, and the first pair with the lowest error wins.
#include "DxtReference.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace dxt_reference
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
constexpr float kFirstBound = 1e20f;
constexpr float kPixelMinimumStart = 65536.0f;
constexpr int kAlphaMargin = 64;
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
    CHANNEL_RANGE m_A[3];
    CHANNEL_RANGE m_B[3];
};

inline bool Is_Transparent_Pixel(const COLOR_FIT& fit, int i)
{
    return fit.m_Transparent && fit.m_pPixels[i * 4 + 3] < 128;
}

// Picks, for channel p alone, the endpoint pair and the indices with the lowest weighted error below `bound`.
// Channel p of A and B is fixed to the winning pair. Returns the last bound: unchanged when no pair beats it.
float Search_Color_Indices(COLOR_FIT& fit, int p, float bound, uint8_t* indices)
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

// With the indices fixed, fits the two channels other than p one after the other (blue, green, red order). The
// upper ends of the ranges are not tried; the lower ends always are. Returns the sum of the channels' final limits.
float Refine_Color_Endpoints(COLOR_FIT& fit, int p, float bound, const uint8_t* indices)
{
    float result = 0.0f;
    for (int q = 0; q < 3; ++q)
    {
        if (q == p)
        {
            continue;
        }
        const float weight = kWeight[q];
        const int step = kStep[q];
        float limit = bound - result + 0.1f;
        int best_a = fit.m_A[q].m_Lo;
        int best_b = fit.m_B[q].m_Lo;
        int a = fit.m_A[q].m_Lo;
        do
        {
            int b = fit.m_B[q].m_Lo;
            do
            {
                int palette[4];
                Candidate_Palette(a, b, q, palette);
                float err = 0.0f;
                bool dropped = false;
                for (int i = 0; i < 16; ++i)
                {
                    if (fit.m_Transparent && indices[i] == 3)
                    {
                        continue;
                    }
                    const float d = static_cast<float>(fit.m_pPixels[i * 4 + q] - palette[indices[i]]);
                    err += weight * d * d;
                    if (err >= limit)
                    {
                        dropped = true;
                        break;
                    }
                }
                if (!dropped && err < limit)
                {
                    limit = err;
                    best_a = a;
                    best_b = b;
                }
                b += step;
            } while (b < fit.m_B[q].m_Hi);
            a += step;
        } while (a < fit.m_A[q].m_Hi);
        result += limit;
        fit.m_A[q] = {best_a, best_a};
        fit.m_B[q] = {best_b, best_b};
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

int Nearest_Candidate(int value, int channel)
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
struct ALPHA_RANGE
{
    int m_Lo;
    int m_Hi;
};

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

float Search_Alpha_Indices(const uint8_t* pixels, int mode, ALPHA_RANGE a_range, ALPHA_RANGE b_range, float bound,
                           int* best_a, int* best_b, uint8_t* indices)
{
    uint8_t trial[16];
    for (int a = a_range.m_Lo; a <= a_range.m_Hi; a += 8)
    {
        for (int b = b_range.m_Lo; b <= b_range.m_Hi; b += 8)
        {
            int palette[8];
            Build_Alpha_Palette(a, b, mode, palette);
            int sum = 0;
            bool dropped = false;
            for (int i = 0; i < 16; ++i)
            {
                const int v = pixels[i * 4 + 3];
                int minimum = 1 << 30;
                int chosen = 0;
                for (int k = 0; k < 8; ++k)
                {
                    const int e = (v - palette[k]) * (v - palette[k]);
                    if (e < minimum)
                    {
                        minimum = e;
                        chosen = k;
                    }
                }
                trial[i] = static_cast<uint8_t>(chosen);
                sum += minimum;
                if (static_cast<float>(sum) >= bound)
                {
                    dropped = true;
                    break;
                }
            }
            if (!dropped && static_cast<float>(sum) < bound)
            {
                bound = static_cast<float>(sum);
                *best_a = a;
                *best_b = b;
                std::memcpy(indices, trial, 16);
            }
        }
    }
    return bound;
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

void Fit_Color_Block_Reference(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast)
{
    COLOR_FIT fit{};
    fit.m_pPixels = pixels;
    fit.m_Transparent = transparent;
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
        const float e1 = Search_Color_Indices(fit, p, best, indices);
        const float e2 = Refine_Color_Endpoints(fit, p, best - e1, indices);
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

void Fit_Alpha_Block_Reference(const uint8_t* pixels, uint8_t* out, bool fast)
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

    ALPHA_RANGE a8{std::max(min_alpha - m, 0), std::min(min_alpha + m, 255)};
    ALPHA_RANGE b8{std::max(max_alpha - m, 0), std::min(max_alpha + m, 255)};
    int a0 = a8.m_Lo;
    int a1 = b8.m_Lo;
    uint8_t indices8[16] = {};
    const float e0 = Search_Alpha_Indices(pixels, 0, a8, b8, kAlphaFirstBound, &a0, &a1, indices8);

    ALPHA_RANGE a6;
    a6.m_Lo = std::max(min_alpha - m, 0);
    a6.m_Hi = std::min(a6.m_Lo + 2 * m, 255);
    ALPHA_RANGE b6;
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

} // namespace dxt_reference
