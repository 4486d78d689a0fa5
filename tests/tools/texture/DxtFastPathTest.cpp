// The colour and alpha searches score candidate pairs with integer kernels (and, for colour, sum float errors only
// where a pair can still win); their blocks must equal those of the plain pixel-by-pixel searches, with every kernel.
#include "DxtReference.h"
#include "texture/DxtCompress.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace
{
using namespace zpx_tools;

enum BLOCK_KIND
{
    kNoise,      // every byte random
    kNearColour, // one colour with a little jitter: many ties between pairs
    kTwoColours, // two colours placed at random
    kGradient,   // a ramp between two random colours
    kExtremes,   // bytes drawn from 0, 1, 254, 255 and a few middles: the ends of every range
    kKindCount
};

void Make_Block(BLOCK_KIND kind, std::mt19937& rng, uint8_t* block, bool with_alpha)
{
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
                v = std::clamp(first[ch] + static_cast<int>(rng() % 9) - 4, 0, 255);
                break;
            case kTwoColours:
                v = (rng() & 1) != 0 ? first[ch] : second[ch];
                break;
            case kGradient:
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
                transparent = transparent || block[i * 4 + 3] < 128;
            }
            for (const bool fast : {false, true})
            {
                uint8_t expected[8];
                dxt_reference::Fit_Color_Block_Reference(block, expected, transparent, fast);
                for (int k = 0; k < kernel_count; ++k)
                {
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
    Dxt_Select_Pair_Kernel(-1);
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
            block[i * 4 + ch] = static_cast<uint8_t>(byte(rng));
        }
        block[i * 4 + 3] = static_cast<uint8_t>(v);
    }
}

TEST(DxtFastPath, AlphaBlocksEqualThePlainSearchWithEveryKernel)
{
    std::mt19937 rng(1214);
    int compared = 0;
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
    EXPECT_GE(compared, kAlphaKindCount * 400 * 2);
}
} // namespace
