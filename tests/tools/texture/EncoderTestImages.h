// Generated test images for the texture encoders: patterns, mipmap chains held in tight allocations (so that
// AddressSanitizer sees any read past a level), PSNR, and a log that records what the encoders report.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace encoder_test
{
using namespace zpx_tools;

// Builds deterministic inputs for the encoder tests and the means to judge their results.
// Make_Image draws a pattern, classifies its alpha once, then alternates between storing a level
// and halving it, while Make_Image_From wraps pixels the caller already has. Both return a
// TEST_IMAGE that owns the memory its m_Image points into, so it must outlive every use of that
// view. Psnr scores decoded pixels against the source, and RECORDING_LOG supplies the callbacks
// that capture an encoder's messages or ask it to stop.
enum class PATTERN
{
    Gradient,   // smooth colour ramps
    Noise,      // uniform random bytes (colour only)
    HardEdges,  // large flat areas with sharp borders
    AlphaRamp,  // gradient with an alpha ramp
    AlphaCutout // gradient with alpha either 0 or 255
};

inline uint32_t Next_Random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps (bit 0 simply alternates), so
    // they are dropped. Callers that cast to a byte get bits 8 to 15 of the state.
    return state >> 8;
}

// Pixels of one pattern, blue, green, red, alpha, rows packed.
inline std::vector<uint8_t> Make_Pattern(PATTERN pattern, int width, int height, uint32_t seed = 1)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Dividing by width - 1 makes the last column exactly 255: a width of 5 gives 0, 63,
            // 127, 191, 255. A side of one pixel would divide by zero, so it uses 0.
            const int gx = width > 1 ? x * 255 / (width - 1) : 0;
            const int gy = height > 1 ? y * 255 / (height - 1) : 0;
            switch (pattern)
            {
            case PATTERN::Gradient:
            case PATTERN::AlphaRamp:
            case PATTERN::AlphaCutout:
                p[0] = static_cast<uint8_t>(gx);
                p[1] = static_cast<uint8_t>(gy);
                p[2] = static_cast<uint8_t>((gx + gy) / 2);
                p[3] = 255;
                if (pattern == PATTERN::AlphaRamp)
                {
                    p[3] = static_cast<uint8_t>(255 - gx);
                }
                else if (pattern == PATTERN::AlphaCutout)
                {
                    // Cells of 5 x 3 pixels do not line up with 4 x 4 blocks, so many blocks mix
                    // both alpha values. The colour stays in place under the transparent pixels.
                    p[3] = ((x / 5 + y / 3) % 3 == 0) ? 0 : 255;
                }
                break;
            case PATTERN::Noise:
                p[0] = static_cast<uint8_t>(Next_Random(state));
                p[1] = static_cast<uint8_t>(Next_Random(state));
                p[2] = static_cast<uint8_t>(Next_Random(state));
                p[3] = 255;
                break;
            case PATTERN::HardEdges:
            {
                const bool a = (x / 8 + y / 8) % 2 == 0;
                // This slanted edge cuts through the 8 x 8 checkerboard, so some blocks hold more
                // than two colours.
                const bool b = x * 3 > y * 2;
                p[0] = a ? 30 : 220;
                p[1] = b ? 200 : 40;
                p[2] = a != b ? 250 : 10;
                p[3] = 255;
                break;
            }
            }
        }
    }
    return pixels;
}

// Returns 0 when all pixels are opaque, 1 when alpha is only 0 or 255, and 2 as soon as one value
// lies between; the maximum keeps a later 0 from lowering a 2.
inline int Alpha_Type_Of(const std::vector<uint8_t>& pixels)
{
    int type = 0;
    for (size_t i = 3; i < pixels.size(); i += 4)
    {
        if (pixels[i] != 255)
        {
            type = std::max(type, (pixels[i] == 0) ? 1 : 2);
        }
    }
    return type;
}

// A chain of levels, each in its own exact-size allocation.
struct TEST_IMAGE
{
    std::vector<std::unique_ptr<uint8_t[]>> m_Storage;
    std::vector<PIXEL_LEVEL> m_Levels;
    PIXEL_IMAGE m_Image{};

    void Add_Level(const std::vector<uint8_t>& pixels, int width, int height)
    {
        m_Storage.emplace_back(new uint8_t[pixels.size()]);
        std::copy(pixels.begin(), pixels.end(), m_Storage.back().get());
        m_Levels.push_back(PIXEL_LEVEL{m_Storage.back().get(), width, height, width * 4});
        // push_back may move the array of levels, so the pointer is taken again after each one.
        // The pixel addresses stay valid, because growing m_Storage moves only the owning
        // pointers.
        m_Image.m_pLevels = m_Levels.data();
        m_Image.m_LevelCount = static_cast<int32_t>(m_Levels.size());
    }
};

// Box-filtered half of a level (odd sizes keep their last row or column).
inline std::vector<uint8_t> Half_Level(const std::vector<uint8_t>& pixels, int width, int height, int* out_w,
                                       int* out_h)
{
    const int w = std::max(1, width / 2);
    const int h = std::max(1, height / 2);
    std::vector<uint8_t> half(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            for (int c = 0; c < 4; ++c)
            {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                {
                    for (int dx = 0; dx < 2; ++dx)
                    {
                        // The clamp matters for a side of 1, where the second sample would fall
                        // outside: a 1 x 2 level averages each of its two pixels twice.
                        const int sx = std::min(x * 2 + dx, width - 1);
                        const int sy = std::min(y * 2 + dy, height - 1);
                        sum += pixels[(static_cast<size_t>(sy) * width + sx) * 4 + c];
                    }
                }
                // Adding 2 rounds to nearest: samples 0, 0, 0, 255 give 257 / 4 = 64. The largest
                // sum, 1020, still gives 255.
                half[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    *out_w = w;
    *out_h = h;
    return half;
}

// An image of one pattern with `levels` levels (0 = the whole chain down to 1 x 1).
inline std::unique_ptr<TEST_IMAGE> Make_Image(PATTERN pattern, int width, int height, int levels = 1, uint32_t seed = 1)
{
    auto image = std::make_unique<TEST_IMAGE>();
    std::vector<uint8_t> pixels = Make_Pattern(pattern, width, height, seed);
    // Taken from the top level before any filtering. Averaging a cutout creates alphas between 0
    // and 255 in smaller levels, yet the image stays type 1.
    const int alpha_type = Alpha_Type_Of(pixels);
    int w = width;
    int h = height;
    for (int l = 0; levels == 0 || l < levels; ++l)
    {
        image->Add_Level(pixels, w, h);
        // Ends the whole chain, and also a request for more levels than exist: 64 x 16 stops after
        // 7.
        if (w == 1 && h == 1)
        {
            break;
        }
        pixels = Half_Level(pixels, w, h, &w, &h);
    }
    image->m_Image.m_AlphaType = alpha_type;
    image->m_Image.m_Format = alpha_type == 0 ? kFormatRGB : alpha_type == 1 ? kFormatRGBP : kFormatRGBA;
    image->m_Image.m_pName = "test";
    return image;
}

inline std::unique_ptr<TEST_IMAGE> Make_Image_From(const std::vector<uint8_t>& pixels, int width, int height)
{
    auto image = std::make_unique<TEST_IMAGE>();
    image->Add_Level(pixels, width, height);
    const int alpha_type = Alpha_Type_Of(pixels);
    image->m_Image.m_AlphaType = alpha_type;
    image->m_Image.m_Format = alpha_type == 0 ? kFormatRGB : alpha_type == 1 ? kFormatRGBP : kFormatRGBA;
    return image;
}

// PSNR over the channels [first, last) of two pixel arrays of the same size.
inline double Psnr(const std::vector<uint8_t>& a, const uint8_t* b, int first = 0, int last = 3)
{
    double sum = 0.0;
    size_t count = 0;
    // b carries no size of its own: it must hold at least as many bytes as a, with rows packed.
    for (size_t i = 0; i + 3 < a.size(); i += 4)
    {
        for (int c = first; c < last; ++c)
        {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
            ++count;
        }
    }
    if (sum == 0.0)
    {
        // Identical arrays would divide by zero below, so they get a fixed high score; so does an
        // empty input.
        return 99.0;
    }
    // A difference of 5 in every channel gives a mean square of 25 and about 34.2 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// Records what an encoder reports; `m_BreakAfter` prints sets the "Broken" flag.
struct RECORDING_LOG
{
    std::vector<std::string> m_Prints;
    std::string m_Stream;
    int m_BreakAfter = -1;
    // The log keeps the address of this object as its context, so a copy would still report into
    // the original.
    ENCODER_LOG m_Log{this, &RECORDING_LOG::Print, &RECORDING_LOG::Write, &RECORDING_LOG::Is_Broken};

    static void Print(void* context, const char* text)
    {
        static_cast<RECORDING_LOG*>(context)->m_Prints.emplace_back(text);
    }
    static void Write(void* context, const char* text) { static_cast<RECORDING_LOG*>(context)->m_Stream += text; }
    static int Is_Broken(void* context)
    {
        const RECORDING_LOG& log = *static_cast<RECORDING_LOG*>(context);
        // A negative m_BreakAfter never breaks and 0 breaks at once; with 2, the flag is set from
        // the second print on. Text sent through Write does not count.
        return log.m_BreakAfter >= 0 && static_cast<int>(log.m_Prints.size()) >= log.m_BreakAfter ? 9 : 0;
    }
};
} // namespace encoder_test
