// DXT1/DXT3/DXT5 compressors: a decoder written from the block layouts reads back what the compressor wrote.
#include "texture/DxtCompress.h"

#include "EncoderTestImages.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
using namespace encoder_test;

// Widens each field by repeating its top bits in the gap below, so 0 stays 0 and a full field
// becomes 255: the 5-bit 31 gives 248 | 7. The result is stored blue, green, red, the reverse of
// the order in the 16-bit word, and a fourth element is left for the caller to set.
void Expand_565(unsigned c, int* rgb)
{
    const int r = (c >> 11) & 31;
    const int g = (c >> 5) & 63;
    const int b = c & 31;
    rgb[2] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[0] = (b << 3) | (b >> 2);
}

// Decodes one 8-byte colour block into 16 pixels (blue, green, red, alpha); `dxt1` enables the three-colour mode.
void Decode_Color_Block(const uint8_t* block, uint8_t* pixels, bool dxt1)
{
    // Endpoints are stored low byte first. They are compared below as whole 16-bit numbers, since
    // their order carries the block's mode.
    const unsigned c0 = block[0] | (block[1] << 8);
    const unsigned c1 = block[2] | (block[3] << 8);
    int colors[4][4];
    Expand_565(c0, colors[0]);
    Expand_565(c1, colors[1]);
    colors[0][3] = colors[1][3] = 255;
    for (int ch = 0; ch < 3; ++ch)
    {
        // In DXT1 the order of the endpoints selects the palette: c0 > c1 gives four colours, c0
        // <= c1 (equal ones too) gives three plus a transparent entry. DXT3 and DXT5 keep alpha in
        // a block of its own, so they use four colours whatever the order.
        if (c0 > c1 || !dxt1)
        {
            // Integer division drops the fraction: endpoints 255 and 0 give 170 and 85.
            colors[2][ch] = (2 * colors[0][ch] + colors[1][ch]) / 3;
            colors[3][ch] = (colors[0][ch] + 2 * colors[1][ch]) / 3;
        }
        else
        {
            colors[2][ch] = (colors[0][ch] + colors[1][ch]) / 2;
            // Together with alpha 0 set below, index 3 becomes transparent black in the
            // three-colour mode.
            colors[3][ch] = 0;
        }
    }
    colors[2][3] = 255;
    colors[3][3] = (c0 > c1 || !dxt1) ? 255 : 0;
    // The last byte is widened before the shift because 0x80 or more moved up by 24 does not fit a
    // signed int. Two bits per pixel, pixel 0 in the lowest ones, row after row.
    const uint32_t bits = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
    for (int i = 0; i < 16; ++i)
    {
        const int k = (bits >> (2 * i)) & 3;
        for (int ch = 0; ch < 4; ++ch)
        {
            // Alpha is written too, so a separate alpha block has to be decoded after this call or
            // its values would be overwritten.
            pixels[i * 4 + ch] = static_cast<uint8_t>(colors[k][ch]);
        }
    }
}

// Writes the alpha byte of the 16 pixels and leaves their colour bytes alone, which lets it run on
// top of Decode_Color_Block.
void Decode_Alpha_Block(const uint8_t* block, uint8_t* pixels)
{
    const int a0 = block[0];
    const int a1 = block[1];
    int values[8] = {a0, a1};
    // The order of the endpoints is the mode here as well: a0 > a1 gives eight interpolated
    // values, a0 <= a1 gives six plus a fixed 0 and 255. Equal endpoints therefore fall in the
    // six-value mode.
    if (a0 > a1)
    {
        for (int j = 2; j < 8; ++j)
        {
            // The weights always add up to 7. For 255 and 0 the entries run 218, 182, 145, 109,
            // 72, 36 after the two endpoints.
            values[j] = ((8 - j) * a0 + (j - 1) * a1) / 7;
        }
    }
    else
    {
        for (int j = 2; j < 6; ++j)
        {
            // Here the weights add up to 5: endpoints 0 and 255 give 51, 102, 153 and 204.
            values[j] = ((6 - j) * a0 + (j - 1) * a1) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
    // Sixteen 3-bit indices take 48 bits, and some cross a byte border (pixel 2 uses bits 6 to 8),
    // so the six bytes are joined into one 64-bit number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
    {
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    }
    for (int i = 0; i < 16; ++i)
    {
        pixels[i * 4 + 3] = static_cast<uint8_t>(values[(bits >> (3 * i)) & 7]);
    }
}

// Decodes a level of `width` x `height` starting at `data`; returns the bytes it used.
size_t Decode_Level(uint32_t format, const uint8_t* data, int width, int height, std::vector<uint8_t>& pixels)
{
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    size_t offset = 0;
    for (int by = 0; by < height; by += 4)
    {
        for (int bx = 0; bx < width; bx += 4)
        {
            uint8_t block[64];
            if (format == kFormatDXT1)
            {
                Decode_Color_Block(data + offset, block, true);
                offset += 8;
            }
            else
            {
                // The colour half follows the 8 alpha bytes. It is decoded first because it fills
                // alpha with 255, which the branches below then replace.
                Decode_Color_Block(data + offset + 8, block, false);
                if (format == kFormatDXT3)
                {
                    for (int i = 0; i < 16; ++i)
                    {
                        // Explicit alpha has one 16-bit word per row of four pixels, low byte
                        // first, with the leftmost pixel in the lowest nibble.
                        const unsigned word = data[offset + (i / 4) * 2] | (data[offset + (i / 4) * 2 + 1] << 8);
                        const int nibble = (word >> (4 * (i % 4))) & 15;
                        // Times 17 repeats the nibble in both halves of the byte, so 15 becomes
                        // 255 and 8 becomes 136.
                        block[i * 4 + 3] = static_cast<uint8_t>(nibble * 17);
                    }
                }
                else
                {
                    Decode_Alpha_Block(data + offset, block);
                }
                offset += 16;
            }
            for (int i = 0; i < 16; ++i)
            {
                const int x = bx + (i & 3);
                const int y = by + (i >> 2);
                // A tile at the right or bottom edge still takes a whole block of data; its pixels
                // outside the level are dropped. A 2 x 1 level keeps 2 of the 16.
                if (x < width && y < height)
                {
                    std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], block + i * 4, 4);
                }
            }
        }
    }
    return offset;
}

int Compress(uint32_t format, const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, std::vector<uint8_t>& out,
             const ENCODER_LOG* log = nullptr)
{
    // The buffer gets exactly the size the encoder's own formula gives, and is filled with a
    // non-zero byte so that output the compressor never wrote does not pass for zero indices.
    out.assign(Dxt_Image_Size(format, image, request.m_Levels), 0xCD);
    if (format == kFormatDXT1)
    {
        return Compress_DXT1(image, request, out.data(), out.size(), log);
    }
    if (format == kFormatDXT3)
    {
        return Compress_DXT3(image, request, out.data(), out.size(), log);
    }
    // Any format other than DXT1 and DXT3 ends up here. As in the branches above, the compressor's
    // code is returned unchanged, 0 meaning success.
    return Compress_DXT5(image, request, out.data(), out.size(), log);
}

// Takes the size from level 0, so the image needs at least one level. A `levels` of 0 asks for the
// whole chain, and `fast` becomes the value 1 in the field after it.
IMAGE_FORMAT_REQUEST Request_For(uint32_t format, const PIXEL_IMAGE& image, int levels, bool fast)
{
    return IMAGE_FORMAT_REQUEST{
        format, image.m_pLevels[0].m_Width, image.m_pLevels[0].m_Height, levels, fast ? 1u : 0u, 0, 0};
}

struct QUALITY_CASE
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* m_pName;
    PATTERN m_Pattern;
    uint32_t m_Format;
    bool m_Fast;
    double m_MinColorPsnr;
    // A floor of 99 asks for exact alpha: by the usual PSNR formula a single value off by one
    // among 64 x 64 pixels already brings the result down to about 84 dB.
    double m_MinAlphaPsnr; // 0: not checked
};

// Floors sit a few dB under what the search reaches, far above what a broken encoder gives.
const QUALITY_CASE kQualityCases[] = {
    {"Dxt1Gradient", PATTERN::Gradient, kFormatDXT1, false, 36.5, 0},
    {"Dxt1GradientFast", PATTERN::Gradient, kFormatDXT1, true, 36.0, 0},
    {"Dxt1Noise", PATTERN::Noise, kFormatDXT1, false, 10.5, 0},
    {"Dxt1HardEdges", PATTERN::HardEdges, kFormatDXT1, false, 25.0, 0},
    {"Dxt1Cutout", PATTERN::AlphaCutout, kFormatDXT1, false, 38.0, 99.0},
    {"Dxt3AlphaRamp", PATTERN::AlphaRamp, kFormatDXT3, false, 36.5, 31.5},
    {"Dxt5AlphaRamp", PATTERN::AlphaRamp, kFormatDXT5, false, 36.5, 55.0},
    {"Dxt5AlphaRampFast", PATTERN::AlphaRamp, kFormatDXT5, true, 36.0, 52.0},
    {"Dxt5Cutout", PATTERN::AlphaCutout, kFormatDXT5, false, 36.5, 99.0},
};

class DxtQuality : public testing::TestWithParam<QUALITY_CASE>
{
};

TEST_P(DxtQuality, DecodedImageStaysAboveThePsnrFloor)
{
    const QUALITY_CASE& c = GetParam();
    auto image = Make_Image(c.m_Pattern, 64, 64);
    std::vector<uint8_t> out;
    ASSERT_EQ(Compress(c.m_Format, image->m_Image, Request_For(c.m_Format, image->m_Image, 1, c.m_Fast), out), 0);
    std::vector<uint8_t> decoded;
    // The bytes the decoder used must equal the size of the output, which ties the encoder's size
    // formula to the block layout.
    EXPECT_EQ(Decode_Level(c.m_Format, out.data(), 64, 64, decoded), out.size());
    // The pattern is built a second time as the reference, which relies on Make_Pattern giving the
    // same pixels that Make_Image encoded.
    const std::vector<uint8_t> source = Make_Pattern(c.m_Pattern, 64, 64);
    if (c.m_Pattern == PATTERN::AlphaCutout && c.m_Format == kFormatDXT1)
    {
        // Transparent pixels decode as transparent black; compare colour on the opaque ones only.
        std::vector<uint8_t> masked = source;
        for (size_t i = 0; i < masked.size(); i += 4)
        {
            if (masked[i + 3] == 0)
            {
                // Copying the decoded colour over the source makes these pixels count as exact.
                // Alpha is not copied; the check at the end compares it with the untouched source.
                std::memcpy(&masked[i], &decoded[i], 3);
            }
        }
        EXPECT_GE(Psnr(masked, decoded.data()), c.m_MinColorPsnr);
    }
    else
    {
        EXPECT_GE(Psnr(source, decoded.data()), c.m_MinColorPsnr);
    }
    if (c.m_MinAlphaPsnr > 0)
    {
        EXPECT_GE(Psnr(source, decoded.data(), 3, 4), c.m_MinAlphaPsnr);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, DxtQuality, testing::ValuesIn(kQualityCases),
                         [](const testing::TestParamInfo<QUALITY_CASE>& info) { return info.param.m_pName; });

TEST(DxtCompress, MipmapChainDownToOnePixelIsStoredLevelAfterLevelAndDecodes)
{
    // 32 x 16 with every level down to 1 x 1; levels below 4 x 4 get one block each and must not be read past.
    // The small levels of a steep gradient are hard for any 4-colour line, hence the low floor past level 0.
    for (uint32_t format : {kFormatDXT1, kFormatDXT3, kFormatDXT5})
    {
        // DXT1 has one bit of alpha per pixel and the comparison below covers all four channels,
        // so an alpha ramp could not pass there.
        auto image = Make_Image(format == kFormatDXT1 ? PATTERN::Gradient : PATTERN::AlphaRamp, 32, 16, 0);
        // The longer side sets the count: 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
        ASSERT_EQ(image->m_Image.m_LevelCount, 6);
        const size_t block = format == kFormatDXT1 ? 8 : 16;
        // Tiles: 8x4, 4x2, 2x1, 1x1, 1x1, 1x1.
        EXPECT_EQ(Dxt_Image_Size(format, image->m_Image, 0), (32 + 8 + 2 + 1 + 1 + 1) * block);
        EXPECT_EQ(Dxt_Image_Size(format, image->m_Image, 1), 32 * block);
        std::vector<uint8_t> out;
        ASSERT_EQ(Compress(format, image->m_Image, Request_For(format, image->m_Image, 0, false), out), 0);
        size_t offset = 0;
        for (const PIXEL_LEVEL& level : image->m_Levels)
        {
            std::vector<uint8_t> decoded;
            // Levels follow each other without padding, so the bytes used by one level give the
            // start of the next.
            offset += Decode_Level(format, out.data() + offset, level.m_Width, level.m_Height, decoded);
            std::vector<uint8_t> source(level.m_pPixels, level.m_pPixels + level.m_Width * level.m_Height * 4);
            EXPECT_GE(Psnr(source, decoded.data(), 0, 4), level.m_Width == 32 ? 30.0 : 12.0)
                << level.m_Width << "x" << level.m_Height;
        }
        // All 45 blocks must be consumed: 360 bytes for DXT1, 720 for the other two.
        EXPECT_EQ(offset, out.size());
    }
}

std::vector<uint8_t> Uniform_Block(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    std::vector<uint8_t> block(64);
    for (int i = 0; i < 16; ++i)
    {
        block[i * 4 + 0] = b;
        block[i * 4 + 1] = g;
        block[i * 4 + 2] = r;
        block[i * 4 + 3] = a;
    }
    return block;
}

TEST(DxtCompress, FastOneColourBlockHasEqualEndpointsAndZeroIndices)
{
    const std::vector<uint8_t> block = Uniform_Block(100, 150, 200, 255);
    uint8_t out[8];
    Fit_Color_Block(block.data(), out, false, true);
    // Fast mode cuts off the low bits instead of rounding. Red 200 becomes field 25, green 150
    // field 37 and blue 100 field 12, packed as 0xCCAC.
    const unsigned expected = ((200 & 0xF8) << 8) | ((150 & 0xFC) << 3) | (100 >> 3);
    EXPECT_EQ(out[0] | (out[1] << 8), expected);
    EXPECT_EQ(out[2] | (out[3] << 8), expected);
    EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);
}

TEST(DxtCompress, SearchedOneColourBlockDecodesToItsNearest565Colour)
{
    // The full search may settle on unequal endpoints whose palette still holds the colour.
    const std::vector<uint8_t> block = Uniform_Block(100, 100, 100, 255);
    uint8_t out[8];
    Fit_Color_Block(block.data(), out, false, false);
    uint8_t decoded[64];
    Decode_Color_Block(out, decoded, true);
    for (int i = 0; i < 16; ++i)
    {
        for (int ch = 0; ch < 3; ++ch)
        {
            // The nearest fields expand 100 to 99 in blue and red and to 101 in green, so a limit
            // of 2 leaves a little room for interpolated entries.
            EXPECT_LE(std::abs(decoded[i * 4 + ch] - 100), 2);
        }
    }
}

// The 8-bit value nearest to `value` that a 5-bit (bits 5) or 6-bit (bits 6) field expands to.
int Nearest_Expanded(int value, int bits)
{
    int best = 0;
    for (int field = 0; field < (1 << bits); ++field)
    {
        // The same bit repetition as in Expand_565, written for both widths: shifts of 3 and 2 for
        // 5 bits, 2 and 4 for 6 bits. The strict comparison below keeps the lower value on a tie.
        const int expanded = (field << (8 - bits)) | (field >> (2 * bits - 8));
        if (std::abs(expanded - value) < std::abs(best - value))
        {
            best = expanded;
        }
    }
    return best;
}

TEST(DxtCompress, OneColourBlockHasEqualEndpointsInEveryMode)
{
    // White used to come out as (247, 251, 255) from the full search: the fit never reached the top of a range.
    const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0}, {100, 100, 100}, {7, 2, 251}, {200, 129, 64}};
    for (const auto& c : colours)
    {
        for (const bool transparent : {false, true})
        {
            for (const bool fast : {false, true})
            {
                std::vector<uint8_t> block = Uniform_Block(c[0], c[1], c[2], 255);
                if (transparent)
                {
                    // One transparent pixel, number 5, in an otherwise even block forces the
                    // three-colour mode without adding a second colour.
                    block[5 * 4 + 3] = 0;
                }
                uint8_t out[8];
                Fit_Color_Block(block.data(), out, transparent, fast);
                SCOPED_TRACE(testing::Message() << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << " transparent "
                                                << transparent << " fast " << fast);
                const unsigned c0 = out[0] | (out[1] << 8);
                EXPECT_EQ(c0, static_cast<unsigned>(out[2] | (out[3] << 8)));
                const uint32_t bits = out[4] | (out[5] << 8) | (out[6] << 16) | (static_cast<uint32_t>(out[7]) << 24);
                // Pixel 5 has its index in bits 10 and 11, and index 3 is the transparent entry.
                // Equal endpoints already mean the three-colour mode in DXT1, so the other pixels
                // stay at index 0.
                EXPECT_EQ(bits, transparent ? 3u << 10 : 0u);
                // Nearest is demanded of the full search only, because cutting off bits can miss
                // it: 200 is cut to field 25, which expands to 206, while field 24 expands to 198.
                if (!fast)
                {
                    int rgb[3];
                    Expand_565(c0, rgb);
                    EXPECT_EQ(rgb[0], Nearest_Expanded(c[0], 5));
                    EXPECT_EQ(rgb[1], Nearest_Expanded(c[1], 6));
                    EXPECT_EQ(rgb[2], Nearest_Expanded(c[2], 5));
                }
            }
        }
    }
}

TEST(DxtCompress, OneAlphaValueBlockHoldsThatValueTwiceInEveryMode)
{
    for (const int alpha : {255, 0, 1, 77, 128, 254})
    {
        for (const bool fast : {false, true})
        {
            const std::vector<uint8_t> block = Uniform_Block(10, 20, 30, static_cast<uint8_t>(alpha));
            uint8_t out[8];
            Fit_Alpha_Block(block.data(), out, fast);
            // Both endpoints hold the value and the 48 index bits are zero. This applies to 0 and
            // 255 too, although the six-value mode also offers them as entries 6 and 7.
            const uint8_t expected[8] = {static_cast<uint8_t>(alpha), static_cast<uint8_t>(alpha), 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(out, expected, 8), 0) << alpha << " fast " << fast;
        }
    }
}

TEST(DxtCompress, FastEndpointsAreTheMaskedChannelBounds)
{
    std::vector<uint8_t> block = Uniform_Block(0, 0, 0, 255);
    const uint8_t low[3] = {17, 33, 66};
    const uint8_t high[3] = {201, 180, 250};
    for (int i = 0; i < 16; ++i)
    {
        for (int ch = 0; ch < 3; ++ch)
        {
            // Pixel 0 gets exactly the low colour and pixel 15 exactly the high one, and all
            // channels rise together, so these two pixels are the bounds of every channel.
            block[i * 4 + ch] = static_cast<uint8_t>(low[ch] + (high[ch] - low[ch]) * i / 15);
        }
    }
    uint8_t out[8];
    Fit_Color_Block(block.data(), out, false, true);
    // The arrays are in blue, green, red order, so 66 is red and 17 is blue. The packed bounds are
    // 0x4102 and 0xFDB9.
    const unsigned lo = ((66 & 0xF8) << 8) | ((33 & 0xFC) << 3) | (17 >> 3);
    const unsigned hi = ((250 & 0xF8) << 8) | ((180 & 0xFC) << 3) | (201 >> 3);
    // Four-colour block: the larger endpoint first.
    EXPECT_EQ(out[0] | (out[1] << 8), hi);
    EXPECT_EQ(out[2] | (out[3] << 8), lo);
}

TEST(DxtCompress, Dxt1UsesThreeColourBlocksOnlyWhenTheImageHasAlpha)
{
    std::vector<uint8_t> pixels = Make_Pattern(PATTERN::AlphaCutout, 16, 16);
    auto image = Make_Image_From(pixels, 16, 16);
    ASSERT_EQ(image->m_Image.m_AlphaType, 1);
    for (int alpha_type : {0, 1})
    {
        // The pixels stay the same in both rounds; only the image's alpha type changes. This shows
        // that the type, not the alpha found in the pixels, permits three-colour blocks.
        image->m_Image.m_AlphaType = alpha_type;
        std::vector<uint8_t> out;
        ASSERT_EQ(Compress(kFormatDXT1, image->m_Image, Request_For(kFormatDXT1, image->m_Image, 1, false), out), 0);
        std::vector<uint8_t> decoded;
        Decode_Level(kFormatDXT1, out.data(), 16, 16, decoded);
        int three_colour_blocks = 0;
        for (size_t b = 0; b < out.size(); b += 8)
        {
            const unsigned c0 = out[b] | (out[b + 1] << 8);
            const unsigned c1 = out[b + 2] | (out[b + 3] << 8);
            // Equal endpoints count as well, since a DXT1 decoder reads them as the three-colour
            // mode.
            three_colour_blocks += c0 <= c1 ? 1 : 0;
        }
        if (alpha_type == 0)
        {
            EXPECT_EQ(three_colour_blocks, 0);
            for (size_t i = 3; i < decoded.size(); i += 4)
            {
                EXPECT_EQ(decoded[i], 255);
            }
        }
        else
        {
            EXPECT_GT(three_colour_blocks, 0);
            for (size_t i = 3; i < decoded.size(); i += 4)
            {
                // One-bit alpha splits at 128: 127 becomes transparent, 128 opaque.
                EXPECT_EQ(decoded[i], pixels[i] < 128 ? 0 : 255) << "pixel " << i / 4;
            }
        }
    }
}

TEST(DxtCompress, ExplicitAlphaKeepsTheTopNibbleOfEachPixelInOrder)
{
    std::vector<uint8_t> block = Uniform_Block(0, 0, 0, 0);
    for (int i = 0; i < 16; ++i)
    {
        // The low nibble is 15 throughout, so cutting and rounding give different results: pixel 0
        // has alpha 15, which must be stored as 0, though 1 (decoded as 17) would be nearer.
        block[i * 4 + 3] = static_cast<uint8_t>(i * 16 + 15);
    }
    uint8_t out[8];
    Pack_Explicit_Alpha(block.data(), out);
    const uint8_t expected[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
}

TEST(DxtCompress, UniformOpaqueAlphaBlockIsWrittenInTheSixValueOrder)
{
    const std::vector<uint8_t> block = Uniform_Block(10, 20, 30, 255);
    uint8_t out[8];
    Fit_Alpha_Block(block.data(), out, true);
    const uint8_t expected[8] = {255, 255, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
    Fit_Alpha_Block(block.data(), out, false);
    // Zeroed first because Decode_Alpha_Block sets only the alpha bytes.
    uint8_t decoded[64] = {};
    Decode_Alpha_Block(out, decoded);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(decoded[i * 4 + 3], 255);
    }
}

TEST(DxtCompress, AlphaWithZeroAndFullValuesUsesTheSixValueMode)
{
    // 0, 255 and a middle value: the six-value block has 0 and 255 for free.
    std::vector<uint8_t> block = Uniform_Block(0, 0, 0, 0);
    for (int i = 0; i < 16; ++i)
    {
        block[i * 4 + 3] = i < 5 ? 0 : i < 10 ? 255 : 120;
    }
    uint8_t out[8];
    Fit_Alpha_Block(block.data(), out, false);
    // This order of the endpoints is what marks the six-value mode.
    EXPECT_LE(out[0], out[1]);
    uint8_t decoded[64] = {};
    Decode_Alpha_Block(out, decoded);
    for (int i = 0; i < 16; ++i)
    {
        // The limit also rules out the eight-value mode stretched from 0 to 255: its entry nearest
        // to 120 is 109, which is 11 away.
        EXPECT_LE(std::abs(decoded[i * 4 + 3] - block[i * 4 + 3]), 4) << i;
    }
}

TEST(DxtCompress, RefusesRequestsAndBuffersOutsideItsShape)
{
    auto image = Make_Image(PATTERN::Gradient, 8, 8);
    std::vector<uint8_t> out(1024);
    IMAGE_FORMAT_REQUEST small{kFormatDXT1, 3, 8, 1, 0, 0, 0};
    EXPECT_EQ(Compress_DXT1(image->m_Image, small, out.data(), out.size(), nullptr), kEncoderBadSize);
    // Smaller than one block: refused without a line (the converter keeps the image).
    RECORDING_LOG quiet;
    EXPECT_EQ(Compress_DXT1(image->m_Image, small, out.data(), out.size(), &quiet.m_Log), kEncoderBadSize);
    EXPECT_TRUE(quiet.m_Prints.empty());
    EXPECT_EQ(quiet.m_Stream, "");
    // The request has to match the image's own size, here 8 x 8, even when the size asked for is
    // valid in itself.
    IMAGE_FORMAT_REQUEST other_size{kFormatDXT1, 16, 16, 1, 0, 0, 0};
    EXPECT_EQ(Compress_DXT5(image->m_Image, other_size, out.data(), out.size(), nullptr), kEncoderBadSize);
    IMAGE_FORMAT_REQUEST good = Request_For(kFormatDXT5, image->m_Image, 1, true);
    // An 8 x 8 DXT5 level needs 4 blocks of 16 bytes, so 63 is one byte short. The next check has
    // the right size but no buffer.
    EXPECT_EQ(Compress_DXT5(image->m_Image, good, out.data(), 63, nullptr), kEncoderBadArgument);
    EXPECT_EQ(Compress_DXT5(image->m_Image, good, nullptr, 64, nullptr), kEncoderBadArgument);
    PIXEL_IMAGE broken = image->m_Image;
    broken.m_LevelCount = 0;
    EXPECT_EQ(Compress_DXT3(broken, good, out.data(), out.size(), nullptr), kEncoderBadArgument);
    // Restored first, so that the format is the only thing wrong: an image that is already
    // compressed is refused as a source.
    broken = image->m_Image;
    broken.m_Format = kFormatDXT1;
    EXPECT_EQ(Compress_DXT3(broken, good, out.data(), out.size(), nullptr), kEncoderBadFormat);
}

TEST(DxtCompress, CancelStopsWithTheCancelCodeAndProgressIsShown)
{
    // 256 blocks: the first block is under 1 %, which only DXT5 shows.
    auto image = Make_Image(PATTERN::Gradient, 64, 64);
    std::vector<uint8_t> out;
    RECORDING_LOG log;
    ASSERT_EQ(Compress(kFormatDXT5, image->m_Image, Request_For(kFormatDXT5, image->m_Image, 1, true), out, &log.m_Log),
              0);
    ASSERT_FALSE(log.m_Prints.empty());
    EXPECT_EQ(log.m_Prints.front(), "DXT5 compression...test (0%)");
    EXPECT_EQ(log.m_Prints.back(), "DXT5 compression...test (100%)");

    RECORDING_LOG dxt1_log;
    ASSERT_EQ(
        Compress(kFormatDXT1, image->m_Image, Request_For(kFormatDXT1, image->m_Image, 1, true), out, &dxt1_log.m_Log),
        0);
    // DXT1 leaves out 0%, so its first line appears once the count reaches a full percent, at the
    // third block: 48 of 4096 pixels.
    EXPECT_EQ(dxt1_log.m_Prints.front(), "DXT1 compression...test (1%)");

    RECORDING_LOG cancel;
    cancel.m_BreakAfter = 3;
    EXPECT_EQ(
        Compress(kFormatDXT1, image->m_Image, Request_For(kFormatDXT1, image->m_Image, 1, true), out, &cancel.m_Log),
        kEncoderCancelled);
}

TEST(DxtCompress, ProgressShowsEachPercentageOnceInOrder)
{
    // A chain of levels: the total is taken x 4 / 3, so the percentages do not fall on block boundaries.
    auto image = Make_Image(PATTERN::Gradient, 36, 20, 0);
    const int levels = image->m_Image.m_LevelCount;
    ASSERT_GT(levels, 1);
    for (const uint32_t format : {kFormatDXT1, kFormatDXT5})
    {
        const char* caption = format == kFormatDXT1 ? "DXT1 compression...test" : "DXT5 compression...test";
        std::vector<std::string> expected;
        // 720 pixels become 960, so one block is about 1.67% and the list skips numbers: 1, 3, 5,
        // 6, 8 and so on.
        const int64_t total = int64_t{36} * 20 * 4 / 3;
        int64_t done = 0;
        // The starting value carries the difference between the formats: -1 lets a first 0%
        // through, 0 suppresses it.
        int last = format == kFormatDXT5 ? -1 : 0;
        for (int l = 0; l < levels; ++l)
        {
            const PIXEL_LEVEL& level = image->m_Image.m_pLevels[l];
            for (int block = 0; block < (level.m_Width + 3) / 4 * ((level.m_Height + 3) / 4); ++block)
            {
                // A block counts as 16 pixels even where the level covers only part of it.
                done += 16;
                const int pct = static_cast<int>(done * 100 / total);
                if (pct != last)
                {
                    expected.push_back(std::string(caption) + " (" + std::to_string(pct) + "%)");
                    last = pct;
                }
            }
        }
        RECORDING_LOG log;
        std::vector<uint8_t> out;
        ASSERT_EQ(Compress(format, image->m_Image, Request_For(format, image->m_Image, levels, true), out, &log.m_Log),
                  0);
        EXPECT_EQ(log.m_Prints, expected) << "format " << format;
    }
}

// The blocks the encoder writes, pinned by a hash of the whole output: converted textures must come out the same
// whatever the code's layout, with every kernel the processor runs.
struct DXT_GOLDEN_CASE
{
    PATTERN m_Pattern;
    uint32_t m_Format;
    bool m_Fast;
    uint64_t m_Hash;
};

// The table has no kernel column: one hash must hold for all kernels, so they have to agree to the
// last bit.
const DXT_GOLDEN_CASE kDxtGoldenCases[] = {
    {PATTERN::Gradient, kFormatDXT1, false, 0x451df5d3c3473175ull},
    {PATTERN::Noise, kFormatDXT1, false, 0x2f0e2f94ecb98c11ull},
    {PATTERN::HardEdges, kFormatDXT1, true, 0x906b6c26fbb7a91cull},
    {PATTERN::AlphaCutout, kFormatDXT1, false, 0xd7f00fea2885e4a8ull},
    {PATTERN::AlphaRamp, kFormatDXT3, false, 0x0c2d9077d950833dull},
    {PATTERN::AlphaRamp, kFormatDXT5, false, 0x0446b18553ade0b2ull},
    {PATTERN::AlphaCutout, kFormatDXT5, true, 0x9ef486c7b15caa8aull},
    {PATTERN::Noise, kFormatDXT5, false, 0x4318c15ddd0e3397ull},
};

uint64_t Dxt_Output_Hash(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t byte : bytes)
    {
        // The product wraps at 64 bits, and each step depends on the one before, so moved bytes
        // change the result as well as altered ones. The table's hashes hold only for these two
        // constants.
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

TEST(DxtCompress, OutputOfEveryModeMatchesItsGoldenHashWithEveryKernel)
{
    for (const int kernel : {kDxtKernelScalar, kDxtKernelSse2, kDxtKernelAvx2})
    {
        // The call returns the kernel now in use; a different one than asked for means the request
        // could not be met.
        if (Dxt_Select_Pair_Kernel(kernel) != kernel)
        {
            continue; // this processor lacks the kernel
        }
        for (const DXT_GOLDEN_CASE& c : kDxtGoldenCases)
        {
            // 36 x 20 with its whole chain: partial tiles at the edges and levels below 4 x 4.
            auto image = Make_Image(c.m_Pattern, 36, 20, 0, 7);
            std::vector<uint8_t> out;
            ASSERT_EQ(Compress(c.m_Format, image->m_Image, Request_For(c.m_Format, image->m_Image, 0, c.m_Fast), out),
                      0);
            // On a mismatch the message ends with the hash actually obtained, in hex as the table
            // writes it. std::hex comes last so that the numbers before it stay decimal.
            EXPECT_EQ(Dxt_Output_Hash(out), c.m_Hash)
                << "kernel " << kernel << ", format " << c.m_Format << ", pattern " << static_cast<int>(c.m_Pattern)
                << (c.m_Fast ? ", fast" : "") << ": 0x" << std::hex << Dxt_Output_Hash(out);
        }
    }
    // The selection outlasts a single call, so the kernel forced last must not stay in place for
    // tests that run later in the same process.
    Dxt_Select_Pair_Kernel(-1);
}
} // namespace
