// Deterministic annealing colour clustering (K. Rose's mass-constrained form without the masses: every distinct
// colour weighs the same).
//
// The squared distance of a point to a code is always recomputed from the code's committed position, the position
// at which the algorithm last refreshed that code's distances (a code that moved by 0.01 or less keeps its old
// distances). Recomputation gives exactly the values a stored points x codes table would hold, so the table is not
// kept; the exponentials are kept only while their table stays within the cache limit.
#include "texture/PaletteDeterministicAnnealing.h"

#include "platform/crtrand.h"
#include "texture/PaletteOptimize.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zpx_tools
{
namespace
{
constexpr int kMaxPasses = 11;
constexpr double kStopTemperature = 100.0;

inline uint8_t Quantise(uint8_t b)
{
    return b >= 248 ? 240 : static_cast<uint8_t>((b + 8) & 0xF0);
}

inline double Squared_Distance(const double* a, const double* b)
{
    double d = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        const double diff = a[i] - b[i];
        d += diff * diff;
    }
    return d;
}

inline double Distance_To_Committed(const ANNEALING_STATE& s, int j, int c)
{
    return Squared_Distance(&s.m_Points[static_cast<size_t>(j) * 4], &s.m_Committed[static_cast<size_t>(c) * 4]);
}

inline double Exponential(const ANNEALING_STATE& s, int j, int c)
{
    if (s.m_UseCache)
    {
        return s.m_E[static_cast<size_t>(j) * static_cast<size_t>(s.m_CodeCount) + static_cast<size_t>(c)];
    }
    return std::exp(-Distance_To_Committed(s, j, c) / s.m_T);
}

// Visiting order: i goes into the (r + 1)-th slot still free, r = rand() % (K - i).
void Make_Order(ANNEALING_STATE& s)
{
    const int k = s.m_CodeCount;
    std::fill(s.m_Order.begin(), s.m_Order.end(), -1);
    for (int i = 0; i < k; ++i)
    {
        int r = Palette_Random().Next() % (k - i);
        for (int slot = 0; slot < k; ++slot)
        {
            if (s.m_Order[static_cast<size_t>(slot)] != -1)
            {
                continue;
            }
            if (r == 0)
            {
                s.m_Order[static_cast<size_t>(slot)] = i;
                break;
            }
            --r;
        }
    }
}

// Exponentials of every point and code at the current temperature, and their row sums.
void Compute_Exponentials(ANNEALING_STATE& s)
{
    const size_t k = static_cast<size_t>(s.m_CodeCount);
    const bool cached = s.m_UseCache;
    for (int j = 0; j < s.m_PointCount; ++j)
    {
        double z = 0.0;
        for (int c = 0; c < s.m_CodeCount; ++c)
        {
            const double e = std::exp(-Distance_To_Committed(s, j, c) / s.m_T);
            if (cached)
            {
                s.m_E[static_cast<size_t>(j) * k + static_cast<size_t>(c)] = e;
            }
            z += e;
        }
        s.m_Z[static_cast<size_t>(j)] = z;
    }
    s.m_HaveE = true;
}

// One update of code c; returns the squared distance it moved.
double Update_Code(ANNEALING_STATE& s, int c)
{
    double* code = &s.m_Codes[static_cast<size_t>(c) * 4];
    const double old[4] = {code[0], code[1], code[2], code[3]};
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    double sum_p = 0.0;
    for (int j = 0; j < s.m_PointCount; ++j)
    {
        const double e = Exponential(s, j, c);
        s.m_Column[static_cast<size_t>(j)] = e;
        const double z = s.m_Z[static_cast<size_t>(j)];
        // A point whose exponentials all underflowed has no probabilities: it pulls nothing. Its 0 / 0 would be
        // NaN, and one NaN probability makes this code NaN and, through the sums, every later one: a palette of
        // garbage entries.
        if (!(z > 0.0))
        {
            continue;
        }
        const double p = e / z;
        const double* point = &s.m_Points[static_cast<size_t>(j) * 4];
        for (int i = 0; i < 4; ++i)
        {
            acc[i] += p * point[i];
        }
        sum_p += p;
    }
    s.m_CodeSums[static_cast<size_t>(c)] = sum_p;
    if (sum_p > 0.0)
    {
        for (int i = 0; i < 4; ++i)
        {
            code[i] = acc[i] / sum_p;
        }
    }
    // else: no point gives this code any weight at this temperature; it stays where it is (dividing by the zero
    // sum would make it NaN, a garbage palette entry).
    const double d2 = Squared_Distance(code, old);
    if (std::sqrt(0.25 * d2) > 0.01)
    {
        double* committed = &s.m_Committed[static_cast<size_t>(c) * 4];
        for (int i = 0; i < 4; ++i)
        {
            committed[i] = code[i];
        }
        const size_t k = static_cast<size_t>(s.m_CodeCount);
        for (int j = 0; j < s.m_PointCount; ++j)
        {
            const double e = std::exp(-Distance_To_Committed(s, j, c) / s.m_T);
            double& z = s.m_Z[static_cast<size_t>(j)];
            z -= s.m_Column[static_cast<size_t>(j)];
            if (s.m_UseCache)
            {
                s.m_E[static_cast<size_t>(j) * k + static_cast<size_t>(c)] = e;
            }
            z += e;
        }
    }
    return d2;
}
} // namespace

int Collect_Palette_Colours(const PIXEL_LEVEL& level, ANNEALING_STATE* state)
{
    // The colour set: 256 buckets by the sum of the four quantised bytes, each listing its colours in the order
    // they were met. A colour is 4 nibbles (the quantised bytes / 16), so membership is one bit per colour.
    std::vector<std::vector<uint16_t>> buckets;
    std::vector<uint8_t> seen;
    try
    {
        buckets.resize(256);
        seen.assign(65536, 0);
        for (int32_t y = 0; y < level.m_Height; ++y)
        {
            for (int32_t x = 0; x < level.m_Width; ++x)
            {
                const uint8_t* pixel = Pixel_At(level, x, y);
                uint8_t q[4];
                unsigned key = 0;
                unsigned sum = 0;
                for (int b = 0; b < 4; ++b)
                {
                    q[b] = Quantise(pixel[b]);
                    key = (key << 4) | (q[b] >> 4);
                    sum += q[b];
                }
                if (seen[key] == 0)
                {
                    seen[key] = 1;
                    buckets[sum & 0xFF].push_back(static_cast<uint16_t>(key));
                }
            }
        }
        state->m_Points.clear();
        for (const std::vector<uint16_t>& bucket : buckets)
        {
            for (uint16_t key : bucket)
            {
                // key holds blue, green, red, alpha nibbles from the top; points are red, green, blue, alpha.
                const double blue = static_cast<double>(((key >> 12) & 0xF) << 4);
                const double green = static_cast<double>(((key >> 8) & 0xF) << 4);
                const double red = static_cast<double>(((key >> 4) & 0xF) << 4);
                const double alpha = static_cast<double>((key & 0xF) << 4);
                state->m_Points.insert(state->m_Points.end(), {red, green, blue, alpha});
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return kEncoderNoMemory;
    }
    state->m_PointCount = static_cast<int>(state->m_Points.size() / 4);
    return kEncoderOk;
}

int Annealing_Init(ANNEALING_STATE* state, int code_count, size_t cache_bytes)
{
    ANNEALING_STATE& s = *state;
    s.m_CodeCount = code_count;
    s.m_Cooling = static_cast<double>(0.9f);
    s.m_HaveE = false;
    s.m_UseCache = false;
    if (s.m_PointCount < 1 || code_count < 1)
    {
        return kEncoderBadArgument;
    }
    const size_t points = static_cast<size_t>(s.m_PointCount);
    const size_t k = static_cast<size_t>(code_count);
    try
    {
        s.m_Codes.assign(k * 4, 0.0);
        s.m_CodeSums.assign(k, 0.0);
        s.m_Order.assign(k, -1);
        s.m_Z.assign(points, 0.0);
        s.m_Column.assign(points, 0.0);
        s.m_Assignment.assign(points, 0);
        s.m_E.clear();
        s.m_E.shrink_to_fit();
        if (points * k * sizeof(double) <= cache_bytes)
        {
            s.m_E.assign(points * k, 0.0);
            s.m_UseCache = true;
        }
    }
    catch (const std::bad_alloc&)
    {
        // Without the cache the exponentials are recomputed; without the rest nothing can run.
        if (s.m_Codes.size() != k * 4 || s.m_Z.size() != points || s.m_Column.size() != points ||
            s.m_Assignment.size() != points || s.m_Order.size() != k || s.m_CodeSums.size() != k)
        {
            return kEncoderNoMemory;
        }
        s.m_E.clear();
        s.m_UseCache = false;
    }

    Palette_Random().Seed(0);
    for (size_t i = 0; i < k; ++i)
    {
        const size_t p = static_cast<size_t>(Palette_Random().Next() % s.m_PointCount);
        for (int c = 0; c < 4; ++c)
        {
            s.m_Codes[i * 4 + static_cast<size_t>(c)] = s.m_Points[p * 4 + static_cast<size_t>(c)];
        }
    }
    s.m_Committed = s.m_Codes;

    double total = 0.0;
    for (int j = 0; j < s.m_PointCount; ++j)
    {
        for (int c = 0; c < code_count; ++c)
        {
            total += Distance_To_Committed(s, j, c);
        }
    }
    s.m_T0 = s.m_T = total / (static_cast<double>(points) * static_cast<double>(k));
    Make_Order(s);
    return kEncoderOk;
}

int Annealing_Run(ANNEALING_STATE* state, const ENCODER_LOG* log, const char* title)
{
    ANNEALING_STATE& s = *state;
    if (!(s.m_T0 > 0.0))
    {
        // Every point sits on every code (an image of one colour): there is nothing to anneal, and dividing the
        // distances by a zero temperature would give 0 / 0.
        return kEncoderOk;
    }
    // The step count only drives the progress figure; it is at least 1 so that T0 <= 100 does not divide by zero.
    const int steps = std::max(1, 1 - static_cast<int>(std::trunc(std::log(0.01 * s.m_T0) / std::log(s.m_Cooling))));
    int k = 0;
    do
    {
        ++k;
        s.m_T *= s.m_Cooling;
        Make_Order(s);
        Compute_Exponentials(s);
        Log_Printf(log, "%s (%i%%)", title, 100 * k / steps);
        if (Log_Broken(log))
        {
            return kEncoderCancelled;
        }
        for (int pass = 0; pass < kMaxPasses; ++pass)
        {
            double max = 0.0;
            for (int c : s.m_Order)
            {
                max = std::max(max, Update_Code(s, c));
            }
            if (!(std::sqrt(0.25 * max) > 0.01))
            {
                break;
            }
        }
    } while (s.m_T > kStopTemperature);
    return kEncoderOk;
}

void Annealing_Finish(ANNEALING_STATE* state)
{
    ANNEALING_STATE& s = *state;
    for (int j = 0; j < s.m_PointCount; ++j)
    {
        int best = 0;
        double best_e = -1.0;
        if (s.m_HaveE)
        {
            for (int c = 0; c < s.m_CodeCount; ++c)
            {
                const double e = Exponential(s, j, c);
                if (e > best_e)
                {
                    best_e = e;
                    best = c;
                }
            }
        }
        if (!(best_e > 0.0))
        {
            // No exponentials, or all of them underflowed: the nearest code is the limit of the most probable one.
            // Taking the first of the equal zeros would hand the colour to code 0 wherever it lies and drag that
            // entry off its own colours: a plainly wrong palette.
            double best_d = 0.0;
            for (int c = 0; c < s.m_CodeCount; ++c)
            {
                const double d = Distance_To_Committed(s, j, c);
                if (c == 0 || d < best_d)
                {
                    best_d = d;
                    best = c;
                }
            }
        }
        s.m_Assignment[static_cast<size_t>(j)] = best;
    }
    std::vector<double> sums(static_cast<size_t>(s.m_CodeCount) * 4, 0.0);
    std::vector<int> counts(static_cast<size_t>(s.m_CodeCount), 0);
    for (int j = 0; j < s.m_PointCount; ++j)
    {
        const size_t c = static_cast<size_t>(s.m_Assignment[static_cast<size_t>(j)]);
        for (size_t i = 0; i < 4; ++i)
        {
            sums[c * 4 + i] += s.m_Points[static_cast<size_t>(j) * 4 + i];
        }
        ++counts[c];
    }
    for (size_t c = 0; c < static_cast<size_t>(s.m_CodeCount); ++c)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            s.m_Codes[c * 4 + i] = counts[c] > 0 ? sums[c * 4 + i] / counts[c] : 0.0;
        }
    }
}

int Palette_Deterministic_Annealing(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request,
                                    PALETTE_IMAGE* result, float* error, const ENCODER_LOG* log)
{
    if (int code = Begin_Palette_Image(image, request, result, log, "Palette_Deterministic_Annealing");
        code != kEncoderOk)
    {
        return code;
    }
    const int k = Palette_Entry_Count(result->m_Format);
    char title[192];
    Make_Caption(title, sizeof(title), "Deterministic Annealing palette...%s", image.m_pName);

    ANNEALING_STATE state{};
    int code = Collect_Palette_Colours(image.m_pLevels[0], &state);
    if (code == kEncoderOk)
    {
        code = Annealing_Init(&state, k, kAnnealingCacheBytes);
    }
    if (code != kEncoderOk)
    {
        Log_Line(log, "Error : Palette_Deterministic_Annealing: no memory for %d colours and %d codes",
                 state.m_PointCount, k);
        return code;
    }
    // A cancel still yields a palette, finished from the codes as they stand.
    (void)Annealing_Run(&state, log, title);
    Annealing_Finish(&state);

    uint8_t* palette = result->m_Palette;
    constexpr int kByteOfComponent[4] = {2, 1, 0, 3}; // red, green, blue, alpha -> byte positions
    for (int c = 0; c < k; ++c)
    {
        for (int i = 0; i < 4; ++i)
        {
            const double v = std::round(state.m_Codes[static_cast<size_t>(c) * 4 + static_cast<size_t>(i)]);
            palette[c * 4 + kByteOfComponent[i]] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    state = ANNEALING_STATE{};

    const float e = Optimize_Palette(image, result, request.m_Dither != 0, request.m_Optimise != 0 ? 10 : 1, log);
    if (error != nullptr)
    {
        *error = e;
    }
    return kEncoderOk;
}
} // namespace zpx_tools
