// Dreamcast twiddling and VQ compression: a decoder written from the layouts (codebook of 2 x 2 texels, index bytes
// in twiddled block order, levels from 1 x 1 upwards) reads back what the compressor wrote.
#include "texture/VqCompress.h"

#include "EncoderTestImages.h"
#include "texture/Twiddle.h"
#include "texture/VqCodebookTrainer.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
using namespace encoder_test;

// 16-bit texel -> blue, green, red, alpha by the Dreamcast pixel format.
void Decode_Texel(uint16_t t, uint32_t pixel_format, uint8_t* out)
{
    // Widens a 5-bit channel by repeating its top three bits below it, so both ends of the range
    // are exact: 0 stays 0, 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    auto five = [](unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
    switch (pixel_format)
    {
    case kDcPixelRGB565:
        out[0] = five(t & 31);
        // Green has six bits in 565, so its top two bits fill the gap: 63 becomes 252 | 3 = 255.
        out[1] = static_cast<uint8_t>((((t >> 5) & 63) << 2) | (((t >> 5) & 63) >> 4));
        out[2] = five((t >> 11) & 31);
        out[3] = 255;
        break;
    case kDcPixelARGB1555:
        out[0] = five(t & 31);
        out[1] = five((t >> 5) & 31);
        out[2] = five((t >> 10) & 31);
        out[3] = (t & 0x8000) != 0 ? 255 : 0;
        break;
    default: // ARGB4444
        // Blue sits in the lowest nibble and alpha in the highest, so the shift 4 * c already
        // yields the output order. Multiplying by 17 repeats the nibble: 15 becomes 255 and 8
        // becomes 136.
        for (int c = 0; c < 4; ++c)
        {
            out[c] = static_cast<uint8_t>(((t >> (4 * c)) & 15) * 17);
        }
        break;
    }
}

// Decodes one level of `size` from its index bytes.
std::vector<uint8_t> Decode_Vq_Level(const uint8_t* codebook, const uint8_t* indices, int size, uint32_t type_word)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    // One index byte covers a 2 x 2 block, so a level takes (size / 2) squared bytes; the caller
    // must pass at least that many. A size of 1 has no block to walk, and its single pixel stays
    // zero.
    const int half = size / 2;
    for (int k = 0; k < half * half; ++k)
    {
        uint32_t r;
        uint32_t c;
        Untwiddle_Index(static_cast<uint32_t>(k), &r, &c);
        // A codebook entry is four 16-bit texels, 8 bytes, so index 3 starts at byte 24.
        const uint8_t* entry = codebook + indices[k] * 8;
        // Texels inside an entry follow the twiddled order too: the row bit is the lower one, so
        // the second texel is the one below the first, not the one to its right.
        const int positions[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; // TL, BL, TR, BR as (row, column)
        for (int t = 0; t < 4; ++t)
        {
            // Texels are stored low byte first; assembling them from bytes keeps the decoder
            // independent of the host's byte order and alignment.
            const uint16_t texel = static_cast<uint16_t>(entry[t * 2] | (entry[t * 2 + 1] << 8));
            const size_t y = 2 * r + positions[t][0];
            const size_t x = 2 * c + positions[t][1];
            // The low byte of the type word is the pixel format; the byte above it holds the
            // layout, which the decoder ignores because the caller has already located the
            // indices.
            Decode_Texel(texel, type_word & 0xFF, &pixels[(y * size + x) * 4]);
        }
    }
    return pixels;
}

// Square requests only. A levels value of 1 asks for a single level, and 0 asks for a mipmapped
// texture.
IMAGE_FORMAT_REQUEST Vq_Request(int size, int levels, bool fast)
{
    return IMAGE_FORMAT_REQUEST{kFormatDCVQ, size, size, levels, fast ? 1u : 0u, 0, 0};
}

TEST(Twiddle, IndexPutsRowBitsOnEvenPositions)
{
    EXPECT_EQ(Twiddle_Index(0, 0), 0u);
    EXPECT_EQ(Twiddle_Index(1, 0), 1u);
    EXPECT_EQ(Twiddle_Index(0, 1), 2u);
    EXPECT_EQ(Twiddle_Index(1, 1), 3u);
    EXPECT_EQ(Twiddle_Index(2, 0), 4u);
    // Row 5 is 101 and lands on bits 0 and 4, column 3 is 011 and lands on bits 1 and 3: 1 + 16 +
    // 2 + 8 = 27.
    EXPECT_EQ(Twiddle_Index(5, 3), 0b011011u);
    // The first 4096 indices fill a 64 x 64 square, so this round trip also shows that no two of
    // them share a position.
    for (uint32_t i = 0; i < 4096; ++i)
    {
        uint32_t r;
        uint32_t c;
        Untwiddle_Index(i, &r, &c);
        ASSERT_EQ(Twiddle_Index(r, c), i);
    }
}

TEST(Twiddle, RgbImageBecomes565TexelsInTwiddledOrder)
{
    auto image = Make_Image(PATTERN::Noise, 8, 8);
    ASSERT_EQ(image->m_Image.m_Format, kFormatRGB);
    // 8 x 8 texels of two bytes each.
    std::vector<uint8_t> out(128);
    DC_TEXTURE_RECORD record{};
    ASSERT_EQ(Twiddle_Image(image->m_Image, out.data(), out.size(), &record, nullptr), 0);
    EXPECT_EQ(record.m_TypeWord, 0x101u);
    EXPECT_EQ(record.m_DataSize, 128u);
    for (uint32_t y = 0; y < 8; ++y)
    {
        for (uint32_t x = 0; x < 8; ++x)
        {
            const uint32_t i = Twiddle_Index(y, x);
            const uint16_t texel = static_cast<uint16_t>(out[i * 2] | (out[i * 2 + 1] << 8));
            // The expected value comes from the shared texel packer, so this checks the placement
            // of texels and their byte order rather than the rounding of colors.
            EXPECT_EQ(texel, Pack_Texel_16(Pixel_At(image->m_Levels[0], x, y), kFormat565));
        }
    }
}

TEST(Twiddle, FormatDecidesTheTexelType)
{
    struct ROW
    {
        PATTERN m_Pattern;
        uint32_t m_Type;
    };
    for (ROW row : {ROW{PATTERN::Gradient, 0x101}, ROW{PATTERN::AlphaCutout, 0x100}, ROW{PATTERN::AlphaRamp, 0x102}})
    {
        auto image = Make_Image(row.m_Pattern, 4, 4);
        std::vector<uint8_t> out(32);
        DC_TEXTURE_RECORD record{};
        ASSERT_EQ(Twiddle_Image(image->m_Image, out.data(), out.size(), &record, nullptr), 0);
        EXPECT_EQ(record.m_TypeWord, row.m_Type);
    }
    // A 1 x 1 image has only index 0, so the texel must come through unchanged, as bytes 0x34 and
    // 0x12.
    uint16_t texel = 0x1234;
    uint8_t out[2];
    DC_TEXTURE_RECORD record{};
    ASSERT_EQ(Twiddle_Texels(&texel, 1, 1, kFormat555, out, 2, &record, nullptr), 0);
    EXPECT_EQ(record.m_TypeWord, 0x105u);
    EXPECT_EQ(out[0] | (out[1] << 8), 0x1234);
}

TEST(Twiddle, ShapesOutsideTheSquarePowerOfTwoGridAreRefused)
{
    // Before, a 16 x 8 image read rows 8..15 that do not exist.
    struct ROW
    {
        int m_W, m_H;
    };
    // The first two shapes are powers of two but not square; the last two are square but not
    // powers of two. Each rule is exercised apart from the other.
    for (ROW row : {ROW{16, 8}, ROW{8, 16}, ROW{12, 12}, ROW{3, 3}})
    {
        auto image = Make_Image(PATTERN::Gradient, row.m_W, row.m_H);
        // The spare 64 bytes rule out a short buffer as the cause of the refusal, which has a
        // different error code.
        std::vector<uint8_t> out(static_cast<size_t>(row.m_W) * row.m_H * 2 + 64);
        DC_TEXTURE_RECORD record{};
        EXPECT_EQ(Twiddle_Image(image->m_Image, out.data(), out.size(), &record, nullptr), kEncoderBadSize)
            << row.m_W << "x" << row.m_H;
    }
    auto image = Make_Image(PATTERN::Gradient, 8, 8);
    // One byte less than the 8 * 8 * 2 = 128 needed. The shape is valid here, so only the buffer
    // check can refuse it.
    std::vector<uint8_t> out(127);
    DC_TEXTURE_RECORD record{};
    EXPECT_EQ(Twiddle_Image(image->m_Image, out.data(), out.size(), &record, nullptr), kEncoderBadArgument);
}

TEST(VqCompress, SmallImagesComeBackTwiddled)
{
    auto image = Make_Image(PATTERN::Gradient, 8, 8);
    // At 8 x 8 a 16-entry codebook alone would take 16 * 8 = 128 bytes, as much as the plain
    // texels. The compressor writes twiddled texels instead, and the type word below is the one
    // Twiddle_Image reports for 565.
    std::vector<uint8_t> out(VQ_Compress_Size(8, 8, 1));
    ASSERT_EQ(out.size(), 128u);
    DC_TEXTURE_RECORD record{};
    ASSERT_EQ(VQ_Compress(image->m_Image, Vq_Request(8, 1, false), out.data(), out.size(), &record, nullptr), 0);
    EXPECT_EQ(record.m_TypeWord, 0x101u);
    EXPECT_EQ(record.m_DataSize, 128u);
}

TEST(VqCodebookTrainer, EightByEightSingleLevelUsesSixteenCodesSmallLayout)
{
    const std::vector<uint8_t> pixels = Make_Pattern(PATTERN::Noise, 8, 8);
    VQ_CODEBOOK_TRAINER trainer;
    ASSERT_EQ(trainer.Train_565(pixels.data(), 8, 8), 0);
    EXPECT_EQ(trainer.Get_Texture_Type(), (kDcLayoutSmallVQ << 8) | kDcPixelRGB565);
    EXPECT_EQ(trainer.Get_Index_Count(), 16);
    EXPECT_EQ(trainer.Get_Codebook_Size(), 128);
    // 16 vectors and 16 codes: every block gets a code of its own.
    std::vector<uint8_t> seen(16, 0);
    // Counts how often each code is used. Sixteen blocks over sixteen codes with every count at 1
    // means the indices are a permutation, in whatever order the trainer numbered the codes.
    for (int i = 0; i < 16; ++i)
    {
        ++seen[trainer.Get_Indices()[i]];
    }
    for (uint8_t count : seen)
    {
        EXPECT_EQ(count, 1);
    }
}

TEST(VqCodebookTrainer, RefusesShapesOutsideItsTable)
{
    // Large enough for the biggest shape in the table, 24 x 24, so a shape accepted by mistake
    // would still read its base level inside the buffer.
    const std::vector<uint8_t> pixels(32 * 32 * 4, 0);
    struct ROW
    {
        int m_W, m_H;
        bool m_Mip;
    };
    // 8 x 8 is refused only as a mipmap chain; the single-level form is accepted in the test
    // above.
    for (ROW row : {ROW{16, 8, false}, ROW{4, 4, false}, ROW{24, 24, false}, ROW{8, 8, true}, ROW{12, 12, true}})
    {
        VQ_CODEBOOK_TRAINER trainer;
        const uint8_t* levels[8] = {pixels.data(), pixels.data(), pixels.data(), pixels.data(),
                                    pixels.data(), pixels.data(), pixels.data(), pixels.data()};
        const int result = row.m_Mip ? trainer.Train_565(levels, row.m_W, row.m_H)
                                     : trainer.Train_565(pixels.data(), row.m_W, row.m_H);
        // The trainer reports refusal as plain 1, not as one of the encoder error codes that
        // VQ_Compress returns.
        EXPECT_EQ(result, 1) << row.m_W << "x" << row.m_H;
    }
}

TEST(VqCompress, MipmappedImageOf256HasTheVqMipmapLayoutAndSizes)
{
    auto image = Make_Image(PATTERN::Gradient, 256, 256, 8);
    const size_t size = VQ_Compress_Size(256, 256, 0);
    // 256 codes of 8 bytes give 2048. The indices are one byte for 1 x 1 plus 1 + 4 + 16 + ... +
    // 16384 = 21845 for the levels 2 x 2 to 256 x 256.
    ASSERT_EQ(size, 2048u + 21846u);
    std::vector<uint8_t> out(size);
    DC_TEXTURE_RECORD record{};
    ASSERT_EQ(VQ_Compress(image->m_Image, Vq_Request(256, 0, true), out.data(), out.size(), &record, nullptr), 0);
    EXPECT_EQ(record.m_TypeWord, (kDcLayoutVQMipmaps << 8) | kDcPixelRGB565);
    EXPECT_EQ(record.m_DataSize, 2048u + 21846u);
    const uint8_t* indices = out.data() + 2048;
    // The 1 x 1 level has no full block of its own; its byte repeats the index of the 2 x 2 level.
    EXPECT_EQ(indices[0], indices[1]);
    // Levels from 2 x 2 upwards follow the 1 x 1 byte; each decodes close to its source level.
    size_t offset = 1;
    for (int s = 2; s <= 256; s *= 2)
    {
        // The source chain runs from large to small while the indices run from small to large: s =
        // 256 maps to level 0 and s = 2 to level 7.
        const int level = 8 - static_cast<int>(std::log2(s));
        // Smaller levels are not measured for quality, but the offset below must still advance
        // past them.
        if (s >= 16)
        {
            const std::vector<uint8_t> decoded = Decode_Vq_Level(out.data(), indices + offset, s, record.m_TypeWord);
            const PIXEL_LEVEL& l = image->m_Levels[static_cast<size_t>(level)];
            const std::vector<uint8_t> source(l.m_pPixels, l.m_pPixels + static_cast<size_t>(s) * s * 4);
            EXPECT_GE(Psnr(source, decoded.data()), 28.0) << s;
        }
        offset += static_cast<size_t>(s / 2) * (s / 2);
    }
    EXPECT_EQ(offset, 21846u);
}

struct QUALITY_CASE
{
    // Becomes the suffix of the generated test name, so GoogleTest needs it unique and made of
    // letters, digits and underscores.
    const char* m_pName;
    PATTERN m_Pattern;
    int m_Size;
    bool m_Fast;
    uint32_t m_PixelFormat;
    uint32_t m_Layout;
    double m_MinPsnr; // over blue, green, red and alpha
};

const QUALITY_CASE kQualityCases[] = {
    {"Gradient64", PATTERN::Gradient, 64, false, kDcPixelRGB565, kDcLayoutSmallVQ, 30.0},
    {"Gradient128Fast", PATTERN::Gradient, 128, true, kDcPixelRGB565, kDcLayoutVQ, 31.5},
    {"HardEdges32", PATTERN::HardEdges, 32, false, kDcPixelRGB565, kDcLayoutSmallVQ, 35.0},
    {"AlphaRamp64", PATTERN::AlphaRamp, 64, false, kDcPixelARGB4444, kDcLayoutSmallVQ, 27.5},
    {"Cutout64", PATTERN::AlphaCutout, 64, false, kDcPixelARGB1555, kDcLayoutSmallVQ, 24.0},
    {"Noise16", PATTERN::Noise, 16, false, kDcPixelRGB565, kDcLayoutSmallVQ, 12.0},
};

class VqQuality : public testing::TestWithParam<QUALITY_CASE>
{
};

TEST_P(VqQuality, DecodedImageStaysAboveThePsnrFloor)
{
    const QUALITY_CASE& c = GetParam();
    auto image = Make_Image(c.m_Pattern, c.m_Size, c.m_Size);
    std::vector<uint8_t> out(VQ_Compress_Size(c.m_Size, c.m_Size, 1));
    DC_TEXTURE_RECORD record{};
    ASSERT_EQ(VQ_Compress(image->m_Image, Vq_Request(c.m_Size, 1, c.m_Fast), out.data(), out.size(), &record, nullptr),
              0);
    EXPECT_EQ(record.m_TypeWord, (c.m_Layout << 8) | c.m_PixelFormat);
    EXPECT_EQ(record.m_DataSize, out.size());
    uint32_t layout;
    // The codebook length depends on the image size, and the index bytes begin right after it: a
    // 32 x 32 image has 32 codes, so its indices start at byte 256.
    const int codes = VQ_CODEBOOK_TRAINER::Codes_For_Size(c.m_Size, false, &layout);
    const std::vector<uint8_t> decoded =
        Decode_Vq_Level(out.data(), out.data() + codes * 8, c.m_Size, record.m_TypeWord);
    // The pattern is generated again with the same arguments, so the comparison relies on
    // Make_Pattern giving identical pixels on each call.
    const std::vector<uint8_t> source = Make_Pattern(c.m_Pattern, c.m_Size, c.m_Size);
    // RGB565 decodes alpha as a constant 255, which says nothing about the codebook, so only the
    // color channels are measured there.
    const int last_channel = c.m_PixelFormat == kDcPixelRGB565 ? 3 : 4;
    EXPECT_GE(Psnr(source, decoded.data(), 0, last_channel), c.m_MinPsnr);
}

INSTANTIATE_TEST_SUITE_P(Patterns, VqQuality, testing::ValuesIn(kQualityCases),
                         [](const testing::TestParamInfo<QUALITY_CASE>& info) { return info.param.m_pName; });

TEST(VqCompress, UniformImageUsesEntryZeroEverywhere)
{
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const uint8_t color[4] = {255, 255, 255, 255};
        std::memcpy(&pixels[i], color, 4);
    }
    auto image = Make_Image_From(pixels, 32, 32);
    std::vector<uint8_t> out(VQ_Compress_Size(32, 32, 1));
    DC_TEXTURE_RECORD record{};
    ASSERT_EQ(VQ_Compress(image->m_Image, Vq_Request(32, 1, false), out.data(), out.size(), &record, nullptr), 0);
    // The 256 index bytes follow the 32-entry codebook. With all of them zero, only entry 0 is
    // ever shown, and the next loop checks its four texels.
    for (size_t i = 32 * 8; i < out.size(); ++i)
    {
        EXPECT_EQ(out[i], 0) << i;
    }
    // Full white goes through the 565 block builder as 254 and packs back to 0xFFFF.
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_EQ(out[t * 2] | (out[t * 2 + 1] << 8), 0xFFFF);
    }
    uint8_t vector[16];
    const uint8_t white[4] = {255, 255, 255, 255};
    Block_565(white, white, white, white, vector);
    // The top bits of 254 are still full, 254 >> 3 = 31 and 254 >> 2 = 63, so white survives the
    // reduced value. The fourth component stays 0 for opaque 565 blocks.
    EXPECT_EQ(vector[0], 254);
    EXPECT_EQ(vector[1], 254);
    EXPECT_EQ(vector[2], 254);
    EXPECT_EQ(vector[3], 0);
}

TEST(VqCompress, RefusesChainsOutsideTheLayout)
{
    // Far more than these images need, so the refusals about size cannot come from a short buffer.
    std::vector<uint8_t> out(1 << 16);
    DC_TEXTURE_RECORD record{};
    // Not a power of two.
    auto odd = Make_Image(PATTERN::Gradient, 24, 24);
    EXPECT_EQ(VQ_Compress(odd->m_Image, Vq_Request(24, 1, true), out.data(), out.size(), &record, nullptr),
              kEncoderBadSize);
    // Mipmaps asked for, one level given.
    auto single = Make_Image(PATTERN::Gradient, 32, 32);
    EXPECT_EQ(VQ_Compress(single->m_Image, Vq_Request(32, 0, true), out.data(), out.size(), &record, nullptr),
              kEncoderBadSize);
    // A level of the wrong size.
    auto chain = Make_Image(PATTERN::Gradient, 32, 32, 5);
    // Level 2 of a 32 x 32 chain is 8 wide; the other levels keep their right sizes.
    chain->m_Levels[2].m_Width = 7;
    EXPECT_EQ(VQ_Compress(chain->m_Image, Vq_Request(32, 0, true), out.data(), out.size(), &record, nullptr),
              kEncoderBadSize);
    // Source not at the request's size.
    EXPECT_EQ(VQ_Compress(single->m_Image, Vq_Request(64, 1, true), out.data(), out.size(), &record, nullptr),
              kEncoderBadSize);
    // Unknown alpha type, output too small.
    single->m_Image.m_AlphaType = 3;
    EXPECT_EQ(VQ_Compress(single->m_Image, Vq_Request(32, 1, true), out.data(), out.size(), &record, nullptr),
              kEncoderBadFormat);
    // Restores a valid alpha type, so that the next call gets as far as the buffer check: 100
    // bytes against the 256 + 256 = 512 required.
    single->m_Image.m_AlphaType = 0;
    EXPECT_EQ(VQ_Compress(single->m_Image, Vq_Request(32, 1, true), out.data(), 100, &record, nullptr),
              kEncoderBadArgument);
    // A chain that goes on to 1 x 1 is fine: the levels past 2 x 2 are not read.
    auto full = Make_Image(PATTERN::Gradient, 16, 16, 0);
    ASSERT_EQ(full->m_Image.m_LevelCount, 5);
    EXPECT_EQ(VQ_Compress(full->m_Image, Vq_Request(16, 0, true), out.data(), out.size(), &record, nullptr), 0);
    EXPECT_EQ(record.m_TypeWord, (kDcLayoutSmallVQMipmaps << 8) | kDcPixelRGB565);
    // The sum is 128 codebook bytes and 86 index bytes, 214 in total. The output still holds a
    // byte for 1 x 1 even though that source level is not read.
    EXPECT_EQ(record.m_DataSize, 16u * 8 + 1 + 1 + 4 + 16 + 64);
}

TEST(VqCompress, CancelEndsTheTrainingWithTheCancelCode)
{
    auto image = Make_Image(PATTERN::Gradient, 32, 32);
    std::vector<uint8_t> out(VQ_Compress_Size(32, 32, 1));
    DC_TEXTURE_RECORD record{};
    RECORDING_LOG log;
    log.m_BreakAfter = 10;
    EXPECT_EQ(VQ_Compress(image->m_Image, Vq_Request(32, 1, false), out.data(), out.size(), &record, &log.m_Log),
              kEncoderCancelled);
    // Stops here if fewer than two lines were printed, since both are indexed below.
    ASSERT_GE(log.m_Prints.size(), 2u);
    EXPECT_EQ(log.m_Prints[0], "VQ compression...test");
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix and leaves the rest of the progress line open.
    EXPECT_EQ(log.m_Prints[1].rfind("VQ compression...test [", 0), 0u);
}
} // namespace
