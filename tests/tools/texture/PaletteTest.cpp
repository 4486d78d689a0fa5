// Palette builders, optimisation, dithering and the PS2 layout: indices and palettes are decoded back into pixels
// and compared with the source.
#include "EncoderTestImages.h"
#include "platform/crtrand.h"
#include "texture/PaletteBuild.h"
#include "texture/PaletteDeterministicAnnealing.h"
#include "texture/PaletteDither.h"
#include "texture/PaletteMedianCut.h"
#include "texture/PaletteNeuralQuantizer.h"
#include "texture/PaletteOptimize.h"
#include "texture/PaletteSearchTree.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
using namespace encoder_test;

// A palette image with its own index memory.
struct PALETTE_RESULT
{
    // The buffer starts as 0xEE rather than 0, so an index a builder fails to write reads as 238
    // in 'PAL8' or 14 in 'PAL4' and cannot pass for a real index 0.
    std::vector<uint8_t> m_Indices;
    // Points into m_Indices, which this object owns. A member-wise copy would still point into the
    // first object's buffer, so the tests keep the object behind a unique_ptr and pass m_Image by
    // address.
    PALETTE_IMAGE m_Image{};

    explicit PALETTE_RESULT(size_t bytes) : m_Indices(bytes, 0xEE)
    {
        m_Image.m_pIndices = m_Indices.data();
        // The capacity the builders check against: RefusesBadRequestsAndBuffers passes a buffer
        // one byte short and expects the call to be refused.
        m_Image.m_IndexBytes = m_Indices.size();
    }
};

// Sizes the index buffer for a request. A levels value of 1 reserves level 0 only; any other
// value, 0 included, reserves the image's whole chain, so it has to agree with the levels value
// given to Palette_Request.
std::unique_ptr<PALETTE_RESULT> Result_For(uint32_t format, const PIXEL_IMAGE& image, int levels)
{
    return std::make_unique<PALETTE_RESULT>(Palette_Index_Size(format, image, levels == 1 ? 1 : image.m_LevelCount));
}

// Builds a request at the size of the image's level 0. The methods are 0 for median cut, 1 for the
// neural quantizer, 2 for deterministic annealing and 3 to try them and keep the best. A levels
// value of 0 asks for the whole chain.
IMAGE_FORMAT_REQUEST Palette_Request(uint32_t format, const PIXEL_IMAGE& image, uint32_t method, bool optimise,
                                     bool dither, int levels = 1)
{
    return IMAGE_FORMAT_REQUEST{format, image.m_pLevels[0].m_Width,     image.m_pLevels[0].m_Height, levels,
                                method, static_cast<uint8_t>(optimise), static_cast<uint8_t>(dither)};
}

// Undoes the PS2 layout: entry i of the result is the colour the indices name, in blue, green, red, alpha.
std::vector<uint8_t> Pixel_Order_Palette(const PALETTE_IMAGE& image)
{
    // 256 for 'PAL8' and 16 for 'PAL4'; only the larger palette has its entries reordered, so the
    // smaller one just has its channels and alpha converted.
    const int n = Palette_Entry_Count(image.m_Format);
    std::vector<uint8_t> palette(static_cast<size_t>(n) * 4);
    for (int i = 0; i < n; ++i)
    {
        int stored = i;
        if (n == 256)
        {
            // Swaps bits 3 and 4 of the index and keeps the others: 8 becomes 16, 16 becomes 8,
            // and 24 stays because both bits are set. The swap is its own inverse, so the same
            // formula serves for storing and for reading back.
            stored = (i & ~0x18) | (((i >> 3) & 1) << 4) | (((i >> 4) & 1) << 3);
        }
        // Stored entries are red first and the test pixels blue first, hence the crossed bytes 0
        // and 2 below.
        const uint8_t* entry = image.m_Palette + stored * 4;
        palette[static_cast<size_t>(i) * 4 + 0] = entry[2];
        palette[static_cast<size_t>(i) * 4 + 1] = entry[1];
        palette[static_cast<size_t>(i) * 4 + 2] = entry[0];
        // Alpha was halved when stored, which lost its lowest bit. Doubling and adding 1 brings
        // 127 back to exactly 255, while a stored 0 comes back as 1; the clamp keeps a stored 128
        // (257) from wrapping to 1.
        palette[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(std::min(255, entry[3] * 2 + 1));
    }
    return palette;
}

// Decodes one level of indices with a palette in the pixel order.
std::vector<uint8_t> Decode_Palette_Level(const PALETTE_IMAGE& image, const uint8_t* palette, const PIXEL_IMAGE& source,
                                          int level)
{
    const PIXEL_LEVEL& l = source.m_pLevels[level];
    // Levels lie one after another in a single index buffer. The offset is worked out from the
    // source's level sizes, so the source must be the image the indices were built from.
    const uint8_t* indices = image.m_pIndices + Palette_Level_Offset(image.m_Format, source, level);
    std::vector<uint8_t> pixels(static_cast<size_t>(l.m_Width) * l.m_Height * 4);
    for (size_t p = 0; p < static_cast<size_t>(l.m_Width) * l.m_Height; ++p)
    {
        // 'PAL4' rows start on a byte of their own.
        const size_t at =
            p / size_t(l.m_Width) * Palette_Row_Positions(image.m_Format, l.m_Width) + p % size_t(l.m_Width);
        // Two 'PAL4' indices share a byte, the even position in the low four bits and the odd one
        // in the high four: position 5 is read from byte 2 after a shift by 4.
        const unsigned k = image.m_Format == kFormatPAL8 ? indices[at] : (indices[at / 2] >> ((at & 1) * 4)) & 15;
        // Copies the entry's bytes as they stand, so the palette must already be in the channel
        // order of the pixels. After Build_Palette that takes Pixel_Order_Palette first; a palette
        // from a single builder or pass is used directly.
        std::memcpy(&pixels[p * 4], palette + k * 4, 4);
    }
    return pixels;
}

// Copies a level's source pixels into the same packed layout Decode_Palette_Level returns, so the
// two can be compared byte by byte. It reads width x height x 4 bytes in one run and so relies on
// rows without padding.
std::vector<uint8_t> Level_Pixels(const PIXEL_IMAGE& source, int level)
{
    const PIXEL_LEVEL& l = source.m_pLevels[level];
    return std::vector<uint8_t>(l.m_pPixels, l.m_pPixels + static_cast<size_t>(l.m_Width) * l.m_Height * 4);
}

// ---------------------------------------------------------------------------------------------------------------
// Search tree

TEST(PaletteSearchTree, FindsANearestEntryForEveryColour)
{
    // A fixed start value for the generator, so a failing size and trial can be repeated.
    uint32_t state = 7;
    // Covers a tree with nothing to split, the sizes of both palette formats, a size that is not a
    // power of two, and 256, where the highest index just fits the returned byte.
    for (int n : {1, 2, 16, 37, 256})
    {
        for (bool use_alpha : {false, true})
        {
            std::vector<uint8_t> entries(static_cast<size_t>(n) * 4);
            for (uint8_t& b : entries)
            {
                b = static_cast<uint8_t>(Next_Random(state));
            }
            if (n > 4)
            {
                std::memcpy(&entries[4], &entries[0], 4); // a duplicate must not confuse the tree
            }
            std::vector<PALETTE_SEARCH_NODE> nodes;
            Build_Search_Tree(entries.data(), n, nodes, use_alpha);
            // A binary tree with one leaf for each entry has 2n - 1 nodes, so the bound holds the
            // tree to about one split per entry, even with the duplicate pair in it.
            ASSERT_LE(nodes.size(), static_cast<size_t>(2 * n));
            for (int trial = 0; trial < 2000; ++trial)
            {
                uint8_t color[4];
                for (uint8_t& b : color)
                {
                    b = static_cast<uint8_t>(Next_Random(state));
                }
                // Larger than any possible distance: four channels differing by 255 give 4 x 65025
                // = 260100. The loop below is the exhaustive search that the tree has to match.
                int best = 1 << 30;
                for (int i = 0; i < n; ++i)
                {
                    int d = 0;
                    for (int b = 0; b < 4; ++b)
                    {
                        d += (color[b] - entries[i * 4 + b]) * (color[b] - entries[i * 4 + b]);
                    }
                    best = std::min(best, d);
                }
                const uint8_t k = Find_Nearest_Color(color, entries.data(), nodes);
                // Must come before the distance below, which reads entry k: a k past the end would
                // read outside entries when n is below 256.
                ASSERT_LT(k, n);
                int d = 0;
                for (int b = 0; b < 4; ++b)
                {
                    d += (color[b] - entries[k * 4 + b]) * (color[b] - entries[k * 4 + b]);
                }
                // Compares distances and not indices, since entries 0 and 1 are equal for n above
                // 4 and other ties are possible; whichever of the tied entries the tree returns is
                // right. All four channels count in the distance, whether or not the tree was
                // built with use_alpha.
                ASSERT_EQ(d, best) << "n=" << n << " alpha=" << use_alpha;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// PS2 layout and sizes

TEST(PaletteLayout, Pal8EntriesTradeBlocksOfEightAndHalveAlpha)
{
    PALETTE_IMAGE image{};
    image.m_Format = kFormatPAL8;
    for (int i = 0; i < 256; ++i)
    {
        // Blue rises with i while red falls, so each stored entry tells which entry it came from
        // and whether red and blue were exchanged.
        image.m_Palette[i * 4 + 0] = static_cast<uint8_t>(i);       // blue
        image.m_Palette[i * 4 + 1] = static_cast<uint8_t>(i / 2);   // green
        image.m_Palette[i * 4 + 2] = static_cast<uint8_t>(255 - i); // red
        image.m_Palette[i * 4 + 3] = 255;
    }
    Apply_PS2_Palette_Layout(&image);
    struct ROW
    {
        int m_Stored;
        int m_Entry;
    };
    // Stored 8 to 15 hold entries 16 to 23 and stored 16 holds entry 8; 40 and 48 show the same
    // exchange in the next group of 32. Positions 0, 7, 24 and 255 have bits 3 and 4 equal and so
    // stay where they are.
    for (ROW row : {ROW{0, 0}, ROW{7, 7}, ROW{8, 16}, ROW{15, 23}, ROW{16, 8}, ROW{24, 24}, ROW{40, 48}, ROW{255, 255}})
    {
        const uint8_t* stored = image.m_Palette + row.m_Stored * 4;
        EXPECT_EQ(stored[0], 255 - row.m_Entry) << row.m_Stored; // red first
        EXPECT_EQ(stored[1], row.m_Entry / 2);
        EXPECT_EQ(stored[2], row.m_Entry);
        // 255 / 2 rounded down.
        EXPECT_EQ(stored[3], 127);
    }
}

TEST(PaletteLayout, Pal4EntriesKeepTheirOrder)
{
    PALETTE_IMAGE image{};
    image.m_Format = kFormatPAL4;
    for (int i = 0; i < 16; ++i)
    {
        // Blue names the entry, and alpha climbs in steps of 16, so half of it is exact: entry 15
        // goes from 240 to 120.
        const uint8_t entry[4] = {static_cast<uint8_t>(i), 0, 200, static_cast<uint8_t>(i * 16)};
        std::memcpy(image.m_Palette + i * 4, entry, 4);
    }
    Apply_PS2_Palette_Layout(&image);
    for (int i = 0; i < 16; ++i)
    {
        // Red comes first and blue third here too; the 16-entry palette differs from the 256-entry
        // one only in keeping its order.
        EXPECT_EQ(image.m_Palette[i * 4 + 0], 200);
        EXPECT_EQ(image.m_Palette[i * 4 + 2], i);
        EXPECT_EQ(image.m_Palette[i * 4 + 3], i * 8);
    }
}

TEST(PaletteSize, RequestsAreClampedToTheFormatsLimits)
{
    struct ROW
    {
        uint32_t m_Format;
        int m_W, m_H, m_ExpectW, m_ExpectH;
    };
    // Each side is clamped by itself. 'PAL8' raises 8 to 16 and lowers 1024 to 512; 'PAL4' needs a
    // width of 32 and allows up to 1024. A width of 33 passes unchanged, so sizes inside the
    // limits are not rounded.
    for (ROW r :
         {ROW{kFormatPAL8, 8, 8, 16, 16}, ROW{kFormatPAL8, 1024, 1024, 512, 512}, ROW{kFormatPAL8, 33, 8, 33, 16},
          ROW{kFormatPAL4, 16, 16, 32, 16}, ROW{kFormatPAL4, 2048, 4, 1024, 16}})
    {
        int32_t w = r.m_W;
        int32_t h = r.m_H;
        Palette_Clamp_Size(r.m_Format, &w, &h);
        EXPECT_EQ(w, r.m_ExpectW);
        EXPECT_EQ(h, r.m_ExpectH);
    }
    // A PAL4 request for a 16 x 16 image works on a 32 x 16 copy: the 16 x 16 source itself is refused.
    auto small = Make_Image(PATTERN::Gradient, 16, 16);
    // Far more bytes than either image needs, which leaves the image size as the only ground for a
    // refusal.
    auto result = std::make_unique<PALETTE_RESULT>(4096);
    // The request keeps the small image's 16 x 16 and is used again for the wide image. The second
    // call therefore succeeds only because clamping raises the request to 32 x 16, which is then
    // the source's own size.
    const IMAGE_FORMAT_REQUEST request = Palette_Request(kFormatPAL4, small->m_Image, 0, false, false);
    EXPECT_EQ(Palette_Median_Cut(small->m_Image, request, &result->m_Image, nullptr, nullptr), kEncoderBadSize);
    auto wide = Make_Image(PATTERN::Gradient, 32, 16);
    EXPECT_EQ(Palette_Median_Cut(wide->m_Image, request, &result->m_Image, nullptr, nullptr), kEncoderOk);
    EXPECT_EQ(result->m_Image.m_Width, 32);
    EXPECT_EQ(result->m_Image.m_Height, 16);
}

TEST(PaletteBuild, RefusesBadRequestsAndBuffers)
{
    auto image = Make_Image(PATTERN::Gradient, 16, 16);
    // A 16 x 16 'PAL8' level takes one byte a pixel, 256 in all, so this buffer is one byte short.
    auto result = std::make_unique<PALETTE_RESULT>(255);
    IMAGE_FORMAT_REQUEST request = Palette_Request(kFormatPAL8, image->m_Image, 0, false, false);
    EXPECT_EQ(Build_Palette(image->m_Image, request, &result->m_Image, nullptr, nullptr), kEncoderBadArgument);
    auto big = std::make_unique<PALETTE_RESULT>(256);
    // One past the last method, 3. Each fault is put in alone and taken out again before the next,
    // so that each error code has a single cause.
    request.m_Options = 4;
    EXPECT_EQ(Build_Palette(image->m_Image, request, &big->m_Image, nullptr, nullptr), kEncoderBadFormat);
    request.m_Options = 0;
    request.m_Format = kFormatDXT1;
    EXPECT_EQ(Build_Palette(image->m_Image, request, &big->m_Image, nullptr, nullptr), kEncoderBadFormat);
    request.m_Format = kFormatPAL8;
    EXPECT_EQ(Build_Palette(image->m_Image, request, nullptr, nullptr, nullptr), kEncoderBadArgument);
    // The same request and buffer with no fault left in them, which shows that the refusals above
    // came from the faults and not from the setup.
    EXPECT_EQ(Build_Palette(image->m_Image, request, &big->m_Image, nullptr, nullptr), kEncoderOk);
}

// ---------------------------------------------------------------------------------------------------------------
// Median cut

TEST(PaletteMedianCut, OneColourImageGivesOneBoxAndIndexZero)
{
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const uint8_t color[4] = {40, 90, 200, 255};
        std::memcpy(&pixels[i], color, 4);
    }
    auto image = Make_Image_From(pixels, 16, 16);
    auto result = Result_For(kFormatPAL8, image->m_Image, 1);
    ASSERT_EQ(Palette_Median_Cut(image->m_Image, Palette_Request(kFormatPAL8, image->m_Image, 0, false, false),
                                 &result->m_Image, nullptr, nullptr),
              0);
    // The palette is compared in the source's own byte order: a builder called directly leaves it
    // blue first, without the PS2 layout that Build_Palette's result has.
    const uint8_t first[4] = {40, 90, 200, 255};
    EXPECT_EQ(std::memcmp(result->m_Image.m_Palette, first, 4), 0);
    // Entries left without a box are filled with opaque black, so alpha is 255 here and not 0.
    const uint8_t black[4] = {0, 0, 0, 255};
    for (int i = 1; i < 256; ++i)
    {
        EXPECT_EQ(std::memcmp(result->m_Image.m_Palette + i * 4, black, 4), 0) << i;
    }
    for (uint8_t index : result->m_Indices)
    {
        // Also shows that each of the 256 bytes was written, as the buffer did not start at 0.
        EXPECT_EQ(index, 0);
    }
}

TEST(PaletteMedianCut, OneBitAlphaReservesTheLastEntryForTransparentPixels)
{
    auto image = Make_Image(PATTERN::AlphaCutout, 32, 32);
    // The reserved entry depends on the image being classed as one-bit alpha, so the class is
    // checked before the palette that follows from it.
    ASSERT_EQ(image->m_Image.m_AlphaType, kAlphaOneBit);
    auto result = Result_For(kFormatPAL8, image->m_Image, 1);
    ASSERT_EQ(Palette_Median_Cut(image->m_Image, Palette_Request(kFormatPAL8, image->m_Image, 0, false, false),
                                 &result->m_Image, nullptr, nullptr),
              0);
    const uint8_t clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(result->m_Image.m_Palette + 255 * 4, clear, 4), 0);
    const std::vector<uint8_t> source = Level_Pixels(image->m_Image, 0);
    for (size_t p = 0; p < 32 * 32; ++p)
    {
        // Alpha below 128 counts as transparent. Both directions are checked: transparent pixels
        // take entry 255, and no opaque pixel may take it, as it would then vanish.
        if (source[p * 4 + 3] < 128)
        {
            EXPECT_EQ(result->m_Indices[p], 255);
        }
        else
        {
            EXPECT_LT(result->m_Indices[p], 255);
        }
    }
}

TEST(PaletteMedianCut, ProgressShowsEveryCutTried)
{
    auto image = Make_Image(PATTERN::Gradient, 32, 16);
    auto result = Result_For(kFormatPAL4, image->m_Image, 1);
    RECORDING_LOG log;
    ASSERT_EQ(Palette_Median_Cut(image->m_Image, Palette_Request(kFormatPAL4, image->m_Image, 0, false, false),
                                 &result->m_Image, nullptr, &log.m_Log),
              0);
    // Sixteen boxes take 15 cuts from the first one, with one line for each cut.
    ASSERT_EQ(log.m_Prints.size(), 15u);
    // The percentage is 100 x cut / 16 rounded down: 6.25 gives 6 for the first cut and 93.75
    // gives 93 for the fifteenth, so the lines stop short of 100%.
    EXPECT_EQ(log.m_Prints.front(), "MedianCut palette...test (6%)");
    EXPECT_EQ(log.m_Prints.back(), "MedianCut palette...test (93%)");
}

// ---------------------------------------------------------------------------------------------------------------
// Quality of every method through the front end

struct PALETTE_QUALITY_CASE
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* m_pName;
    PATTERN m_Pattern;
    uint32_t m_Format;
    uint32_t m_Method;
    bool m_Optimise;
    bool m_Dither;
    // Width, and also height for 'PAL8'; the test uses a height of 16 for 'PAL4'.
    int m_Size;
    double m_MinPsnr;
};

// Floors a few dB under what each method reaches; a broken builder or decoder lands far below.
const PALETTE_QUALITY_CASE kPaletteQualityCases[] = {
    {"MedianCutPal8", PATTERN::Gradient, kFormatPAL8, 0, false, false, 32, 34.5},
    {"MedianCutPal8Optimised", PATTERN::Noise, kFormatPAL8, 0, true, false, 32, 28.0},
    {"MedianCutPal4HardEdges", PATTERN::HardEdges, kFormatPAL4, 0, true, false, 32, 45.0},
    {"MedianCutDitherOnly", PATTERN::Gradient, kFormatPAL4, 0, false, true, 32, 21.0},
    {"NeuralPal8", PATTERN::Gradient, kFormatPAL8, 1, true, false, 32, 34.5},
    {"NeuralPal4", PATTERN::Gradient, kFormatPAL4, 1, false, false, 32, 21.5},
    {"AnnealingPal4", PATTERN::Gradient, kFormatPAL4, 2, true, false, 32, 22.5},
    {"AnnealingPal4Alpha", PATTERN::AlphaRamp, kFormatPAL4, 2, true, true, 32, 20.0},
    {"AllMethodsPal8", PATTERN::Gradient, kFormatPAL8, 3, true, true, 32, 34.5},
};

// An empty fixture that gives TEST_P its table row through GetParam.
class PaletteQuality : public testing::TestWithParam<PALETTE_QUALITY_CASE>
{
};

// Sends one table row through Build_Palette and undoes what it did: the palette goes back to pixel
// order, level 0 is decoded through it, and the result is measured against the source pixels. A
// mistake in the indices, the palette order or the channel order lowers the PSNR.
TEST_P(PaletteQuality, DecodedLevelsStayAboveThePsnrFloor)
{
    const PALETTE_QUALITY_CASE& c = GetParam();
    auto image = Make_Image(c.m_Pattern, c.m_Size, c.m_Format == kFormatPAL4 ? 16 : c.m_Size, 0);
    auto result = Result_For(kFormatPAL8, image->m_Image, 0); // PAL8 size covers PAL4 too
    // Negative, so a value of 0 or more afterwards proves that the call wrote it.
    float error = -2.0f;
    const IMAGE_FORMAT_REQUEST request =
        Palette_Request(c.m_Format, image->m_Image, c.m_Method, c.m_Optimise, c.m_Dither, 0);
    ASSERT_EQ(Build_Palette(image->m_Image, request, &result->m_Image, &error, nullptr), 0);
    EXPECT_EQ(result->m_Image.m_LevelCount, image->m_Image.m_LevelCount);
    // Has to come before any decoding: the indices refer to the logical entry order, while the
    // stored 'PAL8' palette has its blocks exchanged.
    const std::vector<uint8_t> palette = Pixel_Order_Palette(result->m_Image);
    const std::vector<uint8_t> decoded = Decode_Palette_Level(result->m_Image, palette.data(), image->m_Image, 0);
    const std::vector<uint8_t> source = Level_Pixels(image->m_Image, 0);
    EXPECT_GE(Psnr(source, decoded.data(), 0, 4), c.m_MinPsnr);
    // The error is checked only for rows that ask for a refinement or dithering pass.
    if (c.m_Optimise || c.m_Dither)
    {
        EXPECT_GE(error, 0.0f);
        EXPECT_LT(error, 40.0f);
    }
    // The smallest levels (down to 1 x 1) decode to colours of the palette without reading past any level.
    const int last = image->m_Image.m_LevelCount - 1;
    // The last level is a single pixel, 4 bytes once decoded. In 'PAL4' its index takes the low
    // half of a byte, which Decode_Palette_Level reads at position 0.
    const std::vector<uint8_t> tiny = Decode_Palette_Level(result->m_Image, palette.data(), image->m_Image, last);
    EXPECT_EQ(tiny.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Methods, PaletteQuality, testing::ValuesIn(kPaletteQualityCases),
                         [](const testing::TestParamInfo<PALETTE_QUALITY_CASE>& info) { return info.param.m_pName; });

TEST(PaletteBuild, AllMethodsOnSmallImagesSkipTheNeuralQuantizer)
{
    // 256 pixels, small enough for method 3 to leave the neural quantizer out. Its progress lines
    // carry its name, so their absence from the log shows that it did not run.
    auto image = Make_Image(PATTERN::Gradient, 16, 16);
    auto result = Result_For(kFormatPAL8, image->m_Image, 1);
    RECORDING_LOG log;
    ASSERT_EQ(Build_Palette(image->m_Image, Palette_Request(kFormatPAL8, image->m_Image, 3, true, true),
                            &result->m_Image, nullptr, &log.m_Log),
              0);
    for (const std::string& line : log.m_Prints)
    {
        EXPECT_EQ(line.find("Neural Quantizer"), std::string::npos) << line;
    }
    // The stream receives the winner's tag. Comparing the whole string also shows that exactly one
    // tag was written.
    EXPECT_TRUE(log.m_Stream == "MC-" || log.m_Stream == "DA-") << log.m_Stream;
}

TEST(PaletteBuild, AllMethodsKeepTheMedianCutOnEqualErrors)
{
    // Two colours: every builder finds them exactly, so all errors are 0 and the first builder wins.
    std::vector<uint8_t> pixels = Make_Pattern(PATTERN::HardEdges, 32, 32);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // Read from the first byte before the next line overwrites it. The pattern's two colours
        // become pure black and pure white.
        const uint8_t value = pixels[i] == 30 ? 0 : 255;
        pixels[i] = pixels[i + 1] = pixels[i + 2] = value;
    }
    auto image = Make_Image_From(pixels, 32, 32);
    auto result = Result_For(kFormatPAL8, image->m_Image, 1);
    RECORDING_LOG log;
    float error = -1.0f;
    ASSERT_EQ(Build_Palette(image->m_Image, Palette_Request(kFormatPAL8, image->m_Image, 3, true, false),
                            &result->m_Image, &error, &log.m_Log),
              0);
    // With all errors equal, a later builder must be strictly better to replace the median cut, so
    // its tag is the one logged.
    EXPECT_EQ(log.m_Stream, "MC-");
    EXPECT_EQ(error, 0.0f);
}

// ---------------------------------------------------------------------------------------------------------------
// Optimisation and dithering

TEST(PaletteOptimize, OnePassAssignsNearestColoursThenMovesEntriesToTheirClusterMeans)
{
    auto image = Make_Image(PATTERN::Noise, 16, 16);
    auto result = Result_For(kFormatPAL4, image->m_Image, 1);
    PALETTE_IMAGE& target = result->m_Image;
    // Optimize_Palette works on an existing palette image, so the test fills in by hand the fields
    // a builder would have set.
    target.m_Format = kFormatPAL4;
    target.m_Width = target.m_Height = 16;
    target.m_LevelCount = 1;
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t entry[4] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
                                  static_cast<uint8_t>(i * 7), 255};
        std::memcpy(target.m_Palette + i * 4, entry, 4);
    }
    // The pass overwrites the palette, and its indices refer to the entries as they were before
    // the move, so the checks below need this copy. 64 bytes are 16 entries of 4.
    const std::vector<uint8_t> before(target.m_Palette, target.m_Palette + 64);
    // Exactly one pass: a second would assign the pixels again from the moved entries, and neither
    // the indices nor the error could be checked against the copy.
    const float error = Optimize_Palette(image->m_Image, &target, false, 1, nullptr);
    ASSERT_GE(error, 0.0f);

    const std::vector<uint8_t> source = Level_Pixels(image->m_Image, 0);
    uint64_t sums[16][4] = {};
    uint64_t counts[16] = {};
    double squared = 0.0;
    for (size_t p = 0; p < 256; ++p)
    {
        // The optimiser's own choice is used for the sums below. Where two entries are equally
        // near, either is accepted, and the expected means still follow the one it took.
        const unsigned k = (result->m_Indices[p / 2] >> ((p & 1) * 4)) & 15;
        int best = 1 << 30;
        for (int i = 0; i < 16; ++i)
        {
            int d = 0;
            for (int b = 0; b < 4; ++b)
            {
                d += (source[p * 4 + b] - before[i * 4 + b]) * (source[p * 4 + b] - before[i * 4 + b]);
            }
            best = std::min(best, d);
        }
        int d = 0;
        for (int b = 0; b < 4; ++b)
        {
            d += (source[p * 4 + b] - before[k * 4 + b]) * (source[p * 4 + b] - before[k * 4 + b]);
            sums[k][b] += source[p * 4 + b];
        }
        ++counts[k];
        squared += d;
        ASSERT_EQ(d, best) << "pixel " << p;
    }
    for (int k = 0; k < 16; ++k)
    {
        for (int b = 0; b < 4; ++b)
        {
            // The mean is rounded to nearest with halves going up: a sum of 7 over 2 pixels gives
            // (7 + 1) / 2 = 4. An entry no pixel chose keeps its old colour, which also avoids a
            // division by 0.
            const int expected =
                counts[k] > 0 ? static_cast<int>((sums[k][b] + counts[k] / 2) / counts[k]) : before[k * 4 + b];
            EXPECT_EQ(target.m_Palette[k * 4 + b], expected) << "entry " << k;
        }
    }
    // The returned error is the root mean square over the 4 channels of 256 pixels, measured
    // against the entries before they moved.
    EXPECT_NEAR(error, std::sqrt(squared / (4.0 * 256)), 1e-3);
}

TEST(PaletteOptimize, ADuplicateEntryBecomesAJitteredCopyOfAnotherEntry)
{
    auto image = Make_Image(PATTERN::Gradient, 16, 16);
    auto result = Result_For(kFormatPAL4, image->m_Image, 1);
    PALETTE_IMAGE& target = result->m_Image;
    target.m_Format = kFormatPAL4;
    target.m_LevelCount = 1;
    for (int i = 0; i < 16; ++i)
    {
        // The entries differ from one another, and blue, green and red stay between 5 and 245, so
        // a step of one either way cannot be cut off at 0 or 255.
        const uint8_t entry[4] = {static_cast<uint8_t>(i * 16 + 5), static_cast<uint8_t>(200 - i * 8), 77, 255};
        std::memcpy(target.m_Palette + i * 4, entry, 4);
    }
    // Entry 9 becomes (53, 176, 77, 255), the same as entry 3.
    std::memcpy(target.m_Palette + 9 * 4, target.m_Palette + 3 * 4, 4);
    const std::vector<uint8_t> before(target.m_Palette, target.m_Palette + 64);
    // The jitter draws from this generator, so seeding it makes the outcome repeatable.
    Palette_Random().Seed(5);
    // With zero passes no entry moves to a mean, which leaves the replacement of the duplicate as
    // the only change to look for.
    ASSERT_GE(Optimize_Palette(image->m_Image, &target, false, 0, nullptr), 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        if (i != 9)
        {
            EXPECT_EQ(std::memcmp(target.m_Palette + i * 4, before.data() + i * 4, 4), 0) << i;
        }
    }
    // Entry 9 is some entry moved by exactly one in each of red, green and blue (alpha 255 cannot go up).
    bool jittered_copy = false;
    for (int k = 0; k < 16; ++k)
    {
        bool match = true;
        for (int b = 0; b < 3; ++b)
        {
            // The sign may differ from channel to channel, so only the size of each step is
            // compared. The entry copied is chosen by the optimiser, hence the search over all 16.
            match = match && std::abs(target.m_Palette[9 * 4 + b] - before[k * 4 + b]) == 1;
        }
        jittered_copy = jittered_copy || match;
    }
    EXPECT_TRUE(jittered_copy);
    // Whichever entry was copied, the pair must no longer be equal.
    EXPECT_NE(std::memcmp(target.m_Palette + 9 * 4, target.m_Palette + 3 * 4, 4), 0);
}

TEST(PaletteDither, OneRowAndOnePixelLevelsTakeNearestColours)
{
    // A 32 x 16 PAL4 chain goes down to 2 x 1 and 1 x 1; the one-row levels have no second row to preload.
    auto image = Make_Image(PATTERN::Gradient, 32, 16, 0);
    // The levels are 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The whole chain is needed to
    // reach the two that are one row high.
    ASSERT_EQ(image->m_Image.m_LevelCount, 6);
    auto result = Result_For(kFormatPAL4, image->m_Image, 0);
    PALETTE_IMAGE& target = result->m_Image;
    target.m_Format = kFormatPAL4;
    target.m_LevelCount = image->m_Image.m_LevelCount;
    for (int i = 0; i < 16; ++i)
    {
        // Greys in steps of 17 run from 0 to exactly 255 over the 16 entries.
        const uint8_t entry[4] = {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 17),
                                  static_cast<uint8_t>(i * 17), 255};
        std::memcpy(target.m_Palette + i * 4, entry, 4);
    }
    const float error = Dither_Image(image->m_Image, &target, nullptr);
    EXPECT_GE(error, 0.0f);
    // The 1 x 1 level has nothing to diffuse into: its pixel takes its nearest colour.
    const std::vector<uint8_t> last = Level_Pixels(image->m_Image, 5);
    // The only pixel of the level sits in the low four bits of its byte; the high four are masked
    // off because no pixel uses them.
    const unsigned k = result->m_Indices[Palette_Level_Offset(kFormatPAL4, image->m_Image, 5)] & 15;
    int best = 1 << 30;
    for (int i = 0; i < 16; ++i)
    {
        int d = 0;
        for (int b = 0; b < 4; ++b)
        {
            d += (last[b] - target.m_Palette[i * 4 + b]) * (last[b] - target.m_Palette[i * 4 + b]);
        }
        best = std::min(best, d);
    }
    int d = 0;
    for (int b = 0; b < 4; ++b)
    {
        d += (last[b] - target.m_Palette[k * 4 + b]) * (last[b] - target.m_Palette[k * 4 + b]);
    }
    // Distances are compared, so a tie between two greys may fall either way.
    EXPECT_EQ(d, best);
}

TEST(PaletteDither, DitheringKeepsTheAverageColourOfAFlatArea)
{
    // A flat grey between two palette greys: the dithered indices mix both so the mean stays near the source.
    std::vector<uint8_t> pixels(32 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // 120 is equally far from both greys, so without diffusion the whole area would take one
        // of them.
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 120;
        pixels[i + 3] = 255;
    }
    auto image = Make_Image_From(pixels, 32, 16);
    auto result = Result_For(kFormatPAL4, image->m_Image, 1);
    PALETTE_IMAGE& target = result->m_Image;
    target.m_Format = kFormatPAL4;
    target.m_LevelCount = 1;
    for (int i = 0; i < 16; ++i)
    {
        // The two greys fill eight entries each, so the palette holds no nearer colour and a mean
        // between them can only come from mixing.
        const uint8_t grey = static_cast<uint8_t>(i < 8 ? 100 : 140);
        const uint8_t entry[4] = {grey, grey, grey, 255};
        std::memcpy(target.m_Palette + i * 4, entry, 4);
    }
    ASSERT_GE(Dither_Image(image->m_Image, &target, nullptr), 0.0f);
    // Dither_Image leaves the palette in pixel order, so it is used here without
    // Pixel_Order_Palette.
    const std::vector<uint8_t> decoded = Decode_Palette_Level(target, target.m_Palette, image->m_Image, 0);
    double mean = 0.0;
    for (size_t i = 0; i < decoded.size(); i += 4)
    {
        // One channel is enough, as blue, green and red are equal in each entry.
        mean += decoded[i];
    }
    mean /= 32 * 16;
    // Three quarters of the error is passed on, so the mean lands between the nearest grey and the source.
    EXPECT_GT(mean, 105.0);
    EXPECT_LT(mean, 125.0);
}

// ---------------------------------------------------------------------------------------------------------------
// Neural quantizer and deterministic annealing

TEST(PaletteNeuralQuantizer, PictureShorterThanTheSampleStepStillTrains)
{
    // 16 x 16 pixels are 768 bytes, half the 1497-byte sample step: the walk must wrap inside the picture.
    auto image = Make_Image(PATTERN::HardEdges, 16, 16);
    auto result = Result_For(kFormatPAL8, image->m_Image, 1);
    float error = -1.0f;
    ASSERT_EQ(Palette_Neural_Quantizer(image->m_Image, Palette_Request(kFormatPAL8, image->m_Image, 1, true, false),
                                       &result->m_Image, &error, nullptr),
              0);
    // The error began at -1, so this shows it was measured; the upper limit shows that training on
    // such a short picture still gave usable colours.
    EXPECT_GE(error, 0.0f);
    EXPECT_LT(error, 10.0f);
}

TEST(PaletteNeuralQuantizer, CancelStillYieldsAPaletteImage)
{
    auto image = Make_Image(PATTERN::Gradient, 32, 32);
    auto result = Result_For(kFormatPAL8, image->m_Image, 1);
    RECORDING_LOG log;
    // Asks for a stop after five progress lines, well into the work.
    log.m_BreakAfter = 5;
    float error = -1.0f;
    // A cancelled run still returns 0 and delivers a result. The error is written although the
    // request turns both refinement and dithering off.
    ASSERT_EQ(Palette_Neural_Quantizer(image->m_Image, Palette_Request(kFormatPAL8, image->m_Image, 1, false, false),
                                       &result->m_Image, &error, &log.m_Log),
              0);
    EXPECT_GE(error, 0.0f);
}

TEST(PaletteAnnealing, ColoursAreQuantisedToMultiplesOfSixteen)
{
    // Blue first, as in an image. Channels round to the nearest multiple of 16 with halves going
    // up, and the top is capped at 240: 7 gives 0, 8 gives 16, 24 gives 32, and 250 gives 240
    // instead of 256.
    const uint8_t pixels[3 * 4] = {250, 7, 8, 255, 0, 0, 0, 255, 248, 247, 24, 255};
    // One row of three pixels, 12 bytes long.
    const PIXEL_LEVEL level{pixels, 3, 1, 12};
    ANNEALING_STATE state{};
    ASSERT_EQ(Collect_Palette_Colours(level, &state), 0);
    ASSERT_EQ(state.m_PointCount, 3);
    // Points are red, green, blue, alpha; bucket order is the sum of the quantised bytes modulo 256.
    // (240, 0, 16, 240): sum 496 -> 240; (0, 0, 0, 240): 240, met later; (240, 240, 32, 240): 752 -> 240.
    const double expected[3][4] = {{16, 0, 240, 240}, {0, 0, 0, 240}, {32, 240, 240, 240}};
    // All three colours fall into the same bucket, so this also checks that colours sharing a
    // bucket are kept apart and in the order they were met.
    for (int j = 0; j < 3; ++j)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(state.m_Points[static_cast<size_t>(j) * 4 + c], expected[j][c]) << j << "," << c;
        }
    }
}

TEST(PaletteAnnealing, TwoRunsGiveTheSamePaletteAndOneColourGivesThatColour)
{
    auto image = Make_Image(PATTERN::Gradient, 32, 16);
    auto first = Result_For(kFormatPAL4, image->m_Image, 1);
    auto second = Result_For(kFormatPAL4, image->m_Image, 1);
    const IMAGE_FORMAT_REQUEST request = Palette_Request(kFormatPAL4, image->m_Image, 2, false, false);
    ASSERT_EQ(Palette_Deterministic_Annealing(image->m_Image, request, &first->m_Image, nullptr, nullptr), 0);
    ASSERT_EQ(Palette_Deterministic_Annealing(image->m_Image, request, &second->m_Image, nullptr, nullptr), 0);
    // 64 bytes are the 16 entries of a 'PAL4' palette. The indices are compared too, since equal
    // palettes alone would not show that the pixels were assigned alike.
    EXPECT_EQ(std::memcmp(first->m_Image.m_Palette, second->m_Image.m_Palette, 64), 0);
    EXPECT_EQ(first->m_Indices, second->m_Indices);

    std::vector<uint8_t> pixels(32 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const uint8_t color[4] = {64, 128, 192, 255};
        std::memcpy(&pixels[i], color, 4);
    }
    auto flat = Make_Image_From(pixels, 32, 16);
    auto result = Result_For(kFormatPAL4, flat->m_Image, 1);
    float error = -1.0f;
    // The request made for the gradient can be used again because the flat image is also 32 x 16.
    ASSERT_EQ(Palette_Deterministic_Annealing(flat->m_Image, request, &result->m_Image, &error, nullptr), 0);
    // The quantised colour (64, 128, 192, 240) is the code; one refinement pass moves it onto the exact colour.
    const uint8_t expected[4] = {64, 128, 192, 255};
    bool found = false;
    for (int i = 0; i < 16; ++i)
    {
        // Which of the 16 codes ends up with the colour is left open, so all of them are searched.
        found = found || std::memcmp(result->m_Image.m_Palette + i * 4, expected, 4) == 0;
    }
    EXPECT_TRUE(found);
    // The error is that of the pass before the update: the quantised alpha 240 against 255.
    EXPECT_GT(error, 0.0f);
    // With only alpha off by 15, the root mean square over four channels is sqrt(225 / 4) = 7.5,
    // just below the limit.
    EXPECT_LT(error, 8.0f);
}

// Fills a state with chosen points in red, green, blue, alpha order, in place of
// Collect_Palette_Colours. m_PointCount must match the four values stored for each point, and
// Annealing_Init still has to run before the state can be annealed.
ANNEALING_STATE Make_State(const std::vector<std::array<double, 4>>& points)
{
    ANNEALING_STATE state{};
    for (const auto& p : points)
    {
        state.m_Points.insert(state.m_Points.end(), p.begin(), p.end());
    }
    state.m_PointCount = static_cast<int>(points.size());
    return state;
}

TEST(PaletteAnnealing, CodesStayFiniteWhenEveryExponentialOfAColourUnderflows)
{
    // Two far-apart colours and every code on the first: at a temperature of 200 the second colour's exponentials
    // (distance^2 / T = 1152) all underflow to 0, which used to make its probabilities 0 / 0.
    ANNEALING_STATE state = Make_State({{0, 0, 0, 0}, {240, 240, 240, 240}, {16, 0, 0, 0}});
    // Has to run before the codes are overwritten: it gives m_Codes its 16 x 4 values and sets a
    // starting state that the lines below replace.
    ASSERT_EQ(Annealing_Init(&state, 16, kAnnealingCacheBytes), 0);
    for (int c = 0; c < 16; ++c)
    {
        for (int i = 0; i < 4; ++i)
        {
            state.m_Codes[static_cast<size_t>(c) * 4 + i] = 0.0;
        }
    }
    state.m_Committed = state.m_Codes;
    // High enough above 100, where annealing ends, for several steps to run: at a factor of 0.9 a
    // step, 200 is still 106.3 after six steps and 95.7 after seven.
    state.m_T0 = state.m_T = 200.0;
    ASSERT_EQ(Annealing_Run(&state, nullptr, "DA"), 0);
    for (double v : state.m_Codes)
    {
        ASSERT_TRUE(std::isfinite(v));
    }
    // Checked a second time because this step recomputes the codes as the means of the points
    // assigned to them, and codes without points must stay finite as well.
    Annealing_Finish(&state);
    for (double v : state.m_Codes)
    {
        ASSERT_TRUE(std::isfinite(v));
    }
    // The far colour still belongs to a code (its nearest), which its mean pulls towards it.
    const size_t far_code = static_cast<size_t>(state.m_Assignment[1]);
    // Red is the first value. Even if all three points shared this code, their plain mean would be
    // 256 / 3 = 85.3; a code left at the origin would fail.
    EXPECT_GT(state.m_Codes[far_code * 4], 50.0);
}

TEST(PaletteAnnealing, RecomputedExponentialsGiveTheSameCodesAsTheCachedOnes)
{
    std::vector<std::array<double, 4>> points;
    uint32_t seed = 3;
    for (int i = 0; i < 300; ++i)
    {
        // Keeps four random bits and scales them by 16, giving the same 0 to 240 grid that
        // Collect_Palette_Colours produces.
        points.push_back({static_cast<double>((Next_Random(seed) & 15) * 16),
                          static_cast<double>((Next_Random(seed) & 15) * 16),
                          static_cast<double>((Next_Random(seed) & 15) * 16), 240.0});
    }
    ANNEALING_STATE cached = Make_State(points);
    ANNEALING_STATE recomputed = Make_State(points);
    // Each run draws from rand() after its own seeding, so they run one after the other.
    ASSERT_EQ(Annealing_Init(&cached, 16, kAnnealingCacheBytes), 0);
    // 300 points x 16 codes x 8 bytes is 38400 bytes, which fits the cache limit, so this run
    // keeps its exponentials in a table.
    EXPECT_FALSE(cached.m_E.empty());
    ASSERT_EQ(Annealing_Run(&cached, nullptr, "DA"), 0);
    Annealing_Finish(&cached);
    // A limit of 0 bytes rules the table out and forces the exponentials to be recomputed. The
    // codes are then compared for exact equality, so both paths must do the same arithmetic in the
    // same order.
    ASSERT_EQ(Annealing_Init(&recomputed, 16, 0), 0);
    EXPECT_TRUE(recomputed.m_E.empty());
    ASSERT_EQ(Annealing_Run(&recomputed, nullptr, "DA"), 0);
    Annealing_Finish(&recomputed);
    EXPECT_EQ(cached.m_Codes, recomputed.m_Codes);
    EXPECT_EQ(cached.m_Assignment, recomputed.m_Assignment);
}

TEST(PaletteAnnealing, WorkingMemoryStaysBoundedForEveryDistinctColour)
{
    // 65536 distinct quantised colours and 256 codes: a points x codes table would take 128 MB per table.
    std::vector<std::array<double, 4>> points;
    for (int key = 0; key < 65536; ++key)
    {
        // Each group of four bits in the key gives one channel, so no two keys share a colour: key
        // 0x21 gives (16, 32, 0, 0).
        points.push_back({static_cast<double>((key & 15) * 16), static_cast<double>(((key >> 4) & 15) * 16),
                          static_cast<double>(((key >> 8) & 15) * 16), static_cast<double>(((key >> 12) & 15) * 16)});
    }
    ANNEALING_STATE state = Make_State(points);
    // Only the setup is run, as that is where the choice between keeping and recomputing the
    // exponentials is made.
    ASSERT_EQ(Annealing_Init(&state, 256, kAnnealingCacheBytes), 0);
    EXPECT_TRUE(state.m_E.empty());
    // An empty vector can still hold on to memory, so the capacity is checked as well as the size.
    EXPECT_LE(state.m_E.capacity() * sizeof(double), kAnnealingCacheBytes);
    // Without the table, the setup must still arrive at a start temperature above the 100 where
    // annealing ends.
    EXPECT_GT(state.m_T0, 100.0);
}
} // namespace
