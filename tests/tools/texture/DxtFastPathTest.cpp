// The colour and alpha searches score candidate pairs with integer kernels (and, for colour, sum float errors only
// where a pair can still win); their blocks must equal those of the plain pixel-by-pixel searches, with every kernel.
#include "DxtReference.h"
#include "texture/DxtCompress.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
using namespace zpx_tools;

// Checks by exact byte comparison that the block fitters and the DXT1 and DXT5 compressors produce
// the same output as the exhaustive coders in dxt_reference. Generators driven by fixed seeds
// build blocks of 16 four-byte pixels with alpha in byte 3, each kind stressing a different
// situation such as ties or range ends. The two block tests force one pair kernel at a time; that
// selection persists between calls, so both finish by passing -1. The image test instead
// compresses a whole picture and compares it block by block. Adding or reordering a random draw
// changes the blocks that follow it.
enum BLOCK_KIND
{
    kNoise,      // every byte random
    kNearColour, // one colour with a little jitter: many ties between pairs
    kTwoColours, // two colours placed at random
    kGradient,   // a ramp between two random colours
    kExtremes,   // bytes drawn from 0, 1, 254, 255 and a few middles: the ends of every range
    // Must stay last, because the colour test loops from 0 up to it. A kind added before it
    // without its own case in Make_Block falls into the default branch.
    kKindCount
};

void Make_Block(BLOCK_KIND kind, std::mt19937& rng, uint8_t* block, bool with_alpha)
{
    // The standard leaves this distribution's algorithm to the library, so one seed can give
    // different blocks on different toolchains.
    std::uniform_int_distribution<int> byte(0, 255);
    const uint8_t extremes[] = {0, 1, 4, 127, 128, 250, 254, 255};
    uint8_t first[3];
    uint8_t second[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        first[ch] = static_cast<uint8_t>(byte(rng));
        second[ch] = static_cast<uint8_t>(byte(rng));
    }
    for (int i = 0; i < 16; ++i)
    {
        for (int ch = 0; ch < 3; ++ch)
        {
            int v = 0;
            switch (kind)
            {
            case kNoise:
                v = byte(rng);
                break;
            case kNearColour:
                // The remainder 0..8 becomes a jitter of -4..4. The cast comes before the
                // subtraction so that the arithmetic is signed, and the clamp stops values near 0
                // or 255 from wrapping in the byte.
                v = std::clamp(first[ch] + static_cast<int>(rng() % 9) - 4, 0, 255);
                break;
            case kTwoColours:
                // The bit is drawn per channel, so one pixel can mix both colours; each channel
                // still holds at most two values.
                v = (rng() & 1) != 0 ? first[ch] : second[ch];
                break;
            case kGradient:
                // Multiplying before dividing keeps the ramp exact at both ends: with 10 and 40,
                // pixel 0 gives 10, pixel 7 gives 10 + 210 / 15 = 24 and pixel 15 gives 40.
                v = first[ch] + (second[ch] - first[ch]) * i / 15;
                break;
            default:
                v = extremes[rng() % 8];
                break;
            }
            block[i * 4 + ch] = static_cast<uint8_t>(v);
        }
        block[i * 4 + 3] = with_alpha ? static_cast<uint8_t>(byte(rng)) : 255;
    }
}

TEST(DxtFastPath, ColourBlocksEqualThePlainSearchWithEveryKernel)
{
    std::mt19937 rng(20261214);
    int kernels[3];
    int kernel_count = 0;
    for (const int kernel : {kDxtKernelScalar, kDxtKernelSse2, kDxtKernelAvx2})
    {
        // The selector returns the kernel now in use, so a different answer means this one cannot
        // run here and is left out.
        if (Dxt_Select_Pair_Kernel(kernel) == kernel)
        {
            kernels[kernel_count++] = kernel;
        }
    }
    int compared = 0;
    for (int kind = 0; kind < kKindCount; ++kind)
    {
        for (int n = 0; n < 600; ++n)
        {
            uint8_t block[64];
            // Opaque, partly transparent (three-colour blocks) and alpha that stays opaque for the colour fit.
            const int variant = n % 3;
            Make_Block(static_cast<BLOCK_KIND>(kind), rng, block, variant != 0);
            bool transparent = false;
            for (int i = 0; variant == 1 && i < 16; ++i)
            {
                // The same limit of 128 decides in the reference which pixels get index 3. Variant
                // 2 also has random alpha but keeps the flag false, so its alpha must not affect
                // the colour block.
                transparent = transparent || block[i * 4 + 3] < 128;
            }
            for (const bool fast : {false, true})
            {
                uint8_t expected[8];
                // The reference does not depend on the kernel, so one result per block and mode
                // serves all of them.
                dxt_reference::Fit_Color_Block_Reference(block, expected, transparent, fast);
                for (int k = 0; k < kernel_count; ++k)
                {
                    // Selected again for each block because the kernels take turns on the same
                    // input.
                    ASSERT_EQ(Dxt_Select_Pair_Kernel(kernels[k]), kernels[k]);
                    uint8_t out[8];
                    Fit_Color_Block(block, out, transparent, fast);
                    ASSERT_EQ(std::memcmp(out, expected, 8), 0)
                        << "kind " << kind << " block " << n << " transparent " << transparent << " fast " << fast
                        << " kernel " << kernels[k];
                    ++compared;
                }
            }
        }
    }
    // Keeps later tests from inheriting the last kernel forced here.
    Dxt_Select_Pair_Kernel(-1);
    // Each kernel contributes 5 * 600 * 2 = 6000 comparisons, so reaching 12000 takes at least two
    // kernels.
    EXPECT_GE(compared, kKindCount * 600 * 2 * 2);
}

enum ALPHA_KIND
{
    kAlphaUniform,   // one value: the exact single-value block
    kAlphaTwoValues, // two values placed at random, often 0 and 255 (cut-outs)
    kAlphaGradient,  // a ramp between two random values
    kAlphaNoise,     // every value random
    kAlphaNear,      // one value with a little jitter: many pairs tie
    kAlphaKindCount
};

void Make_Alpha_Block(ALPHA_KIND kind, std::mt19937& rng, uint8_t* block)
{
    std::uniform_int_distribution<int> byte(0, 255);
    const uint8_t ends[] = {0, 255};
    // One time in four the value is forced to 0 or 255, the two values that the six-value alpha
    // palette holds as fixed entries.
    const int first = (rng() & 3) == 0 ? ends[rng() & 1] : byte(rng);
    const int second = (rng() & 3) == 0 ? ends[rng() & 1] : byte(rng);
    for (int i = 0; i < 16; ++i)
    {
        int v = 0;
        switch (kind)
        {
        case kAlphaUniform:
            v = first;
            break;
        case kAlphaTwoValues:
            v = (rng() & 1) != 0 ? first : second;
            break;
        case kAlphaGradient:
            v = first + (second - first) * i / 15;
            break;
        case kAlphaNoise:
            v = byte(rng);
            break;
        default:
            v = std::clamp(first + static_cast<int>(rng() % 7) - 3, 0, 255);
            break;
        }
        for (int ch = 0; ch < 3; ++ch)
        {
            // Random colour bytes show that the alpha fit reads only byte 3 of each pixel.
            block[i * 4 + ch] = static_cast<uint8_t>(byte(rng));
        }
        block[i * 4 + 3] = static_cast<uint8_t>(v);
    }
}

TEST(DxtFastPath, AlphaBlocksEqualThePlainSearchWithEveryKernel)
{
    std::mt19937 rng(1214);
    int compared = 0;
    // Here the kernel is the outer loop and the generator runs on, so each kernel gets different
    // blocks and the reference is computed anew.
    for (const int kernel : {kDxtKernelScalar, kDxtKernelSse2, kDxtKernelAvx2})
    {
        if (Dxt_Select_Pair_Kernel(kernel) != kernel)
        {
            continue;
        }
        for (int kind = 0; kind < kAlphaKindCount; ++kind)
        {
            for (int n = 0; n < 400; ++n)
            {
                uint8_t block[64];
                Make_Alpha_Block(static_cast<ALPHA_KIND>(kind), rng, block);
                for (const bool fast : {false, true})
                {
                    uint8_t expected[8];
                    dxt_reference::Fit_Alpha_Block_Reference(block, expected, fast);
                    uint8_t out[8];
                    Fit_Alpha_Block(block, out, fast);
                    ASSERT_EQ(std::memcmp(out, expected, 8), 0)
                        << "kind " << kind << " block " << n << " fast " << fast << " kernel " << kernel;
                    ++compared;
                }
            }
        }
    }
    Dxt_Select_Pair_Kernel(-1);
    // One kernel's worth of comparisons, 5 * 400 * 2 = 4000, is enough here.
    EXPECT_GE(compared, kAlphaKindCount * 400 * 2);
}

// Whole images go through the compressor, which remembers channel searches across blocks: each channel of a block is
// drawn from a few patterns, so blocks share channel patterns in ever new combinations (and with new bounds from the
// other channels), and every block must still equal the plain coder's.
TEST(DxtFastPath, ImagesOfRepeatedChannelPatternsEqualThePlainSearch)
{
    constexpr int kSize = 64;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> byte(0, 255);
    // Indexed by channel, pattern and pixel. Six patterns spread over 256 blocks make each
    // channel's patterns recur, while 6^4 = 1296 combinations keep most whole blocks distinct.
    uint8_t patterns[4][6][16];
    for (int ch = 0; ch < 4; ++ch)
    {
        for (int k = 0; k < 6; ++k)
        {
            const int base = byte(rng);
            // Patterns 0 and 1 are nearly flat, 2 and 3 moderate, and 4 spans the full range;
            // pattern 5 ignores the spread and uses only 0 and 255.
            const int spread = k < 2 ? 3 : (k < 4 ? 40 : 255);
            for (int i = 0; i < 16; ++i)
            {
                const int v = k == 5 ? ((rng() & 1) != 0 ? 0 : 255) : base + static_cast<int>(rng() % (spread + 1));
                // Base plus spread can reach 510, hence the clamp. Alpha pattern 0 is forced to
                // 255 so that some blocks are fully opaque.
                patterns[ch][k][i] = static_cast<uint8_t>(std::clamp(ch == 3 && k == 0 ? 255 : v, 0, 255));
            }
        }
    }
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    for (int by = 0; by < kSize; by += 4)
    {
        for (int bx = 0; bx < kSize; bx += 4)
        {
            int choice[4];
            for (int ch = 0; ch < 4; ++ch)
            {
                choice[ch] = static_cast<int>(rng() % 6);
            }
            for (int i = 0; i < 16; ++i)
            {
                for (int ch = 0; ch < 4; ++ch)
                {
                    // Pixel i sits at column i % 4 and row i / 4 of its block: by = 4, bx = 8, i =
                    // 6 gives row 5, column 10, byte (5 * 64 + 10) * 4 = 1320.
                    pixels[((by + i / 4) * kSize + bx + i % 4) * 4 + ch] = patterns[ch][choice[ch]][i];
                }
            }
        }
    }
    const PIXEL_LEVEL level{pixels.data(), kSize, kSize, kSize * 4};
    // The same pixels run as DXT1 with alpha ignored, as DXT1 with three-colour blocks where alpha
    // falls below 128, and as DXT5 with a separate alpha block.
    const struct
    {
        uint32_t format;
        int alpha_type;
    } cases[] = {{kFormatDXT1, kAlphaOpaque}, {kFormatDXT1, kAlphaSmooth}, {kFormatDXT5, kAlphaSmooth}};
    for (const auto& c : cases)
    {
        const PIXEL_IMAGE image{kFormatRGBA, &level, 1, c.alpha_type, nullptr};
        const IMAGE_FORMAT_REQUEST request{c.format, kSize, kSize, 1, 0u, 0, 0};
        std::vector<uint8_t> out(Dxt_Image_Size(c.format, image, 1));
        const int code = c.format == kFormatDXT1 ? Compress_DXT1(image, request, out.data(), out.size(), nullptr)
                                                 : Compress_DXT5(image, request, out.data(), out.size(), nullptr);
        ASSERT_EQ(code, 0);
        const size_t block_bytes = c.format == kFormatDXT1 ? 8 : 16;
        size_t offset = 0;
        for (int by = 0; by < kSize; by += 4)
        {
            // Blocks are stored left to right, then top to bottom, so the offset advances with
            // each column and is not reset per row.
            for (int bx = 0; bx < kSize; bx += 4, offset += block_bytes)
            {
                uint8_t block[64];
                for (int row = 0; row < 4; ++row)
                {
                    std::memcpy(block + row * 16, &pixels[((by + row) * kSize + bx) * 4], 16);
                }
                uint8_t expected[16];
                bool transparent = false;
                if (c.format == kFormatDXT5)
                {
                    dxt_reference::Fit_Alpha_Block_Reference(block, expected, false);
                }
                else if (c.alpha_type != kAlphaOpaque)
                {
                    for (int i = 0; i < 16; ++i)
                    {
                        transparent = transparent || block[i * 4 + 3] < 128;
                    }
                }
                // The colour half fills the last 8 bytes: offset 0 for DXT1, offset 8 for DXT5
                // behind the alpha half. For DXT5 the flag stays false, so its colours always use
                // the four-colour form.
                dxt_reference::Fit_Color_Block_Reference(block, expected + block_bytes - 8, transparent, false);
                ASSERT_EQ(std::memcmp(&out[offset], expected, block_bytes), 0)
                    << "format " << c.format << " alpha type " << c.alpha_type << " block (" << bx << ", " << by << ")";
            }
        }
    }
}
} // namespace
