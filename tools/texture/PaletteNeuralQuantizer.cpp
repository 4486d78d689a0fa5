// NeuQuant neural-network colour quantizer with its published constants: 4-bit network bias, frequency and bias
// terms for the contest, alpha decrement 30, radius decrement 1/30 per cycle, sample step the first of the primes
// 499, 491, 487, 503 that does not divide the picture length.
#include "texture/PaletteNeuralQuantizer.h"

#include "texture/PaletteOptimize.h"

#include <algorithm>
#include <new>
#include <vector>

namespace zpx_tools
{
namespace
{
// Trains a line of colour neurons on the pixels of level 0 and uses the result as a palette.
// Palette_Neural_Quantizer copies the pixels into a flat byte array, then calls Init, Learn and
// Unbias in that order, since Learn works on values scaled up by 16 and Unbias scales them back.
// For each sample, Contest picks a neuron, Alter_Single pulls it towards the colour and
// Alter_Neighbours drags the nearby ones along. Strength and reach shrink from cycle to cycle, and
// Optimize_Palette then takes over the palette.
constexpr int kCycles = 100;
constexpr int kNetBiasShift = 4;
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBiasShift = kAlphaBiasShift + kRadBiasShift;
constexpr int kAlphaRadBias = 1 << kAlphaRadBiasShift;
constexpr int kPrimes[4] = {499, 491, 487, 503};
constexpr int kSampleFactor = 1;

// The network of one call: neurons of four ints (blue, green, red, then the entry number), frequencies, biases and
// the radius powers.
struct NEURAL_NET
{
    int m_Size;
    std::vector<int> m_Network; // m_Size x 4
    std::vector<int> m_Freq;
    std::vector<int> m_Bias;
    std::vector<int> m_RadPower;

    int* Neuron(int i) { return &m_Network[static_cast<size_t>(i) * 4]; }

    void Init()
    {
        for (int i = 0; i < m_Size; ++i)
        {
            int* n = Neuron(i);
            // Neurons start evenly spaced on the grey diagonal, in units of 1/16 level. With 256
            // neurons, neuron i starts at level i; with 16, at level 16 x i.
            n[0] = n[1] = n[2] = (i << (kNetBiasShift + 8)) / m_Size;
            m_Freq[static_cast<size_t>(i)] = kIntBias / m_Size;
            m_Bias[static_cast<size_t>(i)] = 0;
        }
    }

    // Winner by biased distance; updates the frequencies and biases.
    int Contest(int b, int g, int r)
    {
        int best_d = ~(1 << 31);
        int best_bias_d = best_d;
        int best_pos = -1;
        int best_bias_pos = -1;
        for (int i = 0; i < m_Size; ++i)
        {
            const int* n = Neuron(i);
            int dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
            if (dist < best_d)
            {
                best_d = dist;
                best_pos = i;
            }
            // The bias handicaps neurons that win often. One win lowers the bias by 65536, which
            // after the shift by 12 adds 16 to the distance, or one 8-bit level.
            const int bias_dist = dist - (m_Bias[static_cast<size_t>(i)] >> (kIntBiasShift - kNetBiasShift));
            if (bias_dist < best_bias_d)
            {
                best_bias_d = bias_dist;
                best_bias_pos = i;
            }
            const int beta_freq = m_Freq[static_cast<size_t>(i)] >> kBetaShift;
            m_Freq[static_cast<size_t>(i)] -= beta_freq;
            m_Bias[static_cast<size_t>(i)] += beta_freq << kGammaShift;
        }
        // The win is booked on the neuron that is truly nearest, while the one returned for
        // training is the nearest after bias; the two can differ.
        m_Freq[static_cast<size_t>(best_pos)] += kBeta;
        m_Bias[static_cast<size_t>(best_pos)] -= kBetaGamma;
        return best_bias_pos;
    }

    void Alter_Single(int alpha, int i, int b, int g, int r)
    {
        int* n = Neuron(i);
        // Alpha is a fraction of 1024. At its starting value of 1024 the neuron jumps all the way
        // to the sample; at 512 it would cover half the distance.
        n[0] -= (alpha * (n[0] - b)) / kInitAlpha;
        n[1] -= (alpha * (n[1] - g)) / kInitAlpha;
        n[2] -= (alpha * (n[2] - r)) / kInitAlpha;
    }

    void Alter_Neighbours(int rad, int i, int b, int g, int r)
    {
        // Both limits are exclusive, so the reach is rad - 1 neurons on either side, cut off at
        // the ends of the line. The power index therefore runs from 1 to at most rad - 1, within
        // what Set_Rad_Power filled.
        const int lo = std::max(i - rad, -1);
        const int hi = std::min(i + rad, m_Size);
        int j = i + 1;
        int k = i - 1;
        int q = 0;
        while (j < hi || k > lo)
        {
            const int a = m_RadPower[static_cast<size_t>(++q)];
            if (j < hi)
            {
                int* p = Neuron(j);
                p[0] -= (a * (p[0] - b)) / kAlphaRadBias;
                p[1] -= (a * (p[1] - g)) / kAlphaRadBias;
                p[2] -= (a * (p[2] - r)) / kAlphaRadBias;
                ++j;
            }
            if (k > lo)
            {
                int* p = Neuron(k);
                p[0] -= (a * (p[0] - b)) / kAlphaRadBias;
                p[1] -= (a * (p[1] - g)) / kAlphaRadBias;
                p[2] -= (a * (p[2] - r)) / kAlphaRadBias;
                --k;
            }
        }
    }

    void Set_Rad_Power(int rad, int alpha)
    {
        for (int i = 0; i < rad; ++i)
        {
            // The pull falls off with the square of the distance. For rad 2 and alpha 1024, the
            // direct neighbour gets 1024 x 192 out of 1024 x 256, three quarters of the way. With
            // rad 0 the loop does not run, which avoids dividing by zero.
            m_RadPower[static_cast<size_t>(i)] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
        }
    }

    void Learn(const std::vector<uint8_t>& picture, const char* caption, const ENCODER_LOG* log)
    {
        const int64_t length = static_cast<int64_t>(picture.size());
        const int alpha_dec = 30 + ((kSampleFactor - 1) / 3);
        const int64_t sample_pixels = length / (3 * kSampleFactor);
        // Fewer than 100 samples would give a zero cycle length, and the cycle test below a division by zero
        // (the process ends on it): every sample then closes a cycle.
        const int64_t delta = std::max<int64_t>(sample_pixels / kCycles, 1);
        int alpha = kInitAlpha;
        int radius = (m_Size >> 3) << kRadiusBiasShift;
        int rad = radius >> kRadiusBiasShift;
        // A radius of 1 reaches no neighbour, so it is treated as 0 and the neighbour step is
        // skipped.
        if (rad <= 1)
        {
            rad = 0;
        }
        Set_Rad_Power(rad, alpha);

        int64_t step = 3 * kPrimes[3];
        for (int prime : kPrimes)
        {
            // A prime that does not divide the length shares no factor with the pixel count, so
            // stepping by that many pixels visits each pixel once before the walk repeats.
            if (length % prime != 0)
            {
                step = 3 * prime;
                break;
            }
        }

        int64_t position = 0;
        int last_pct = -1;
        for (int64_t i = 0; i < sample_pixels;)
        {
            const int b = picture[static_cast<size_t>(position)] << kNetBiasShift;
            const int g = picture[static_cast<size_t>(position + 1)] << kNetBiasShift;
            const int r = picture[static_cast<size_t>(position + 2)] << kNetBiasShift;
            const int j = Contest(b, g, r);
            Alter_Single(alpha, j, b, g, r);
            if (rad != 0)
            {
                Alter_Neighbours(rad, j, b, g, r);
            }
            // The published walk subtracts the length once when it passes the end, which leaves the picture when
            // the step is longer than the picture; the remainder keeps the same walk for every larger picture.
            position = (position + step) % length;

            ++i;
            if (i % delta == 0)
            {
                // Alpha goes from 1024 to 990 after the first cycle. With 256 entries the radius
                // goes from 2048 to 1980, so rad drops from 32 to 30; with 16 entries it goes from
                // 128 to 124, and neighbours are no longer moved.
                alpha -= alpha / alpha_dec;
                radius -= radius / kRadiusDec;
                rad = radius >> kRadiusBiasShift;
                if (rad <= 1)
                {
                    rad = 0;
                }
                Set_Rad_Power(rad, alpha);
            }

            const int pct = static_cast<int>(100 * i / sample_pixels);
            // Logging and the cancel test run only when the percentage changes, not for each
            // sample. On cancel the network stays as trained so far, and the caller still builds a
            // palette from it.
            if (pct != last_pct)
            {
                last_pct = pct;
                Log_Printf(log, "%s (%i%%)", caption, pct);
                if (Log_Broken(log))
                {
                    return;
                }
            }
        }
    }

    void Unbias()
    {
        for (int i = 0; i < m_Size; ++i)
        {
            int* n = Neuron(i);
            for (int c = 0; c < 3; ++c)
            {
                n[c] = std::clamp(n[c] >> kNetBiasShift, 0, 255);
            }
            n[3] = i;
        }
    }
};
} // namespace

int Palette_Neural_Quantizer(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, PALETTE_IMAGE* result,
                             float* error, const ENCODER_LOG* log)
{
    if (int code = Begin_Palette_Image(image, request, result, log, "Palette_Neural_Quantizer"); code != kEncoderOk)
    {
        return code;
    }
    const int size = Palette_Entry_Count(result->m_Format);
    char caption[192];
    Make_Caption(caption, sizeof(caption), "Neural Quantizer palette...%s", image.m_pName);

    const PIXEL_LEVEL& top = image.m_pLevels[0];
    NEURAL_NET net;
    net.m_Size = size;
    std::vector<uint8_t> picture;
    try
    {
        net.m_Network.assign(static_cast<size_t>(size) * 4, 0);
        net.m_Freq.assign(static_cast<size_t>(size), 0);
        net.m_Bias.assign(static_cast<size_t>(size), 0);
        // The starting radius is an eighth of the network, 32 or 2, and it never grows, so this
        // table is long enough for every cycle.
        net.m_RadPower.assign(static_cast<size_t>(size >> 3) + 1, 0);
        picture.resize(static_cast<size_t>(top.m_Width) * static_cast<size_t>(top.m_Height) * 3);
    }
    catch (const std::bad_alloc&)
    {
        Log_Line(log, "Error : Palette_Neural_Quantizer: no memory for a %d x %d picture",
                 static_cast<int>(top.m_Width), static_cast<int>(top.m_Height));
        return kEncoderNoMemory;
    }
    size_t out = 0;
    for (int32_t y = 0; y < top.m_Height; ++y)
    {
        for (int32_t x = 0; x < top.m_Width; ++x)
        {
            const uint8_t* pixel = Pixel_At(top, x, y);
            picture[out++] = pixel[0];
            picture[out++] = pixel[1];
            picture[out++] = pixel[2];
        }
    }

    net.Init();
    net.Learn(picture, caption, log);
    net.Unbias();

    uint8_t* palette = result->m_Palette;
    for (int i = 0; i < size; ++i)
    {
        const int* n = net.Neuron(i);
        palette[i * 4 + 0] = static_cast<uint8_t>(n[0]);
        palette[i * 4 + 1] = static_cast<uint8_t>(n[1]);
        palette[i * 4 + 2] = static_cast<uint8_t>(n[2]);
    }
    picture.clear();

    // No index is written in this function itself, so the call is made whatever the flags say,
    // with 10 passes when optimising and 1 otherwise.
    const float e = Optimize_Palette(image, result, request.m_Dither != 0, request.m_Optimise != 0 ? 10 : 1, log);
    if (error != nullptr)
    {
        *error = e;
    }
    return kEncoderOk;
}
} // namespace zpx_tools
