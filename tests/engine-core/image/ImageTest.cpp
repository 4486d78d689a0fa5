// Images: conversion between every pair of plain formats, resizing and mip chains, palettes, alpha types,
// level locking.
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "zpx/endian.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace scene_test;

namespace
{
const ZPX_ID kPlainFormats[] = {zpx_format::R565, zpx_format::R555, zpx_format::A1555, zpx_format::A4444,
                                zpx_format::RGB,  zpx_format::RGBA, zpx_format::RGBP,  zpx_format::RGBU};

int Color_Bits(ZPX_ID f)
{
    if (f == zpx_format::A4444)
        return 4;
    if (f == zpx_format::R565 || f == zpx_format::R555 || f == zpx_format::A1555)
        return 5;
    return 8;
}

int Alpha_Bits(ZPX_ID f)
{
    if (f == zpx_format::A1555)
        return 1;
    if (f == zpx_format::A4444)
        return 4;
    if (f == zpx_format::RGBA || f == zpx_format::RGBP || f == zpx_format::RGBU)
        return 8;
    return 0;
}

std::string Name(ZPX_ID f)
{
    return std::string(reinterpret_cast<const char*>(&f), 4);
}

// A colourful 32-bit picture with every alpha from 0 to 255 (in RGBA).
ZPX_IMAGE* Gradient(int width, int height)
{
    return Make_Image(zpx_format::RGBA, width, height,
                      [width](int x, int y, uint8_t* row)
                      {
                          uint8_t* p = row + x * 4;
                          int i = y * width + x;
                          p[0] = uint8_t(i * 7), p[1] = uint8_t(i * 13 + 5), p[2] = uint8_t(255 - i * 3),
                          p[3] = uint8_t(i * 17);
                      });
}

// 0xAARRGGBB of every pixel of level 0, through a conversion to 'RGBA'.
std::vector<uint32_t> Image_Pixels(ZPX_IMAGE* image)
{
    const ZPX_IMAGE_HEADER* h = image->Get_Header();
    ZPX_IMAGE_HEADER rgba = {zpx_format::RGBA, h->Width, h->Height, 1, 0};
    ZPX_IMAGE* copy = image->Convert(&rgba);
    EXPECT_NE(copy, nullptr);
    std::vector<uint32_t> out;
    if (copy == nullptr)
        return out;
    copy->Add_Ref();
    int pitch = 0;
    auto* data = static_cast<const uint8_t*>(copy->Lock(0, ZPX_LOCK_READ, &pitch));
    for (int y = 0; y < h->Height; ++y)
        for (int x = 0; x < h->Width; ++x)
        {
            const uint8_t* p = data + y * pitch + x * 4;
            out.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    copy->Unlock(0);
    copy->Release();
    return out;
}

ZPX_IMAGE* Convert(ZPX_IMAGE* image, ZPX_ID format, int width, int height, int levels = 1)
{
    ZPX_IMAGE_HEADER header = {format, width, height, levels, 0};
    ZPX_IMAGE* result = image->Convert(&header);
    if (result != nullptr)
        result->Add_Ref();
    return result;
}
} // namespace

class ConversionPairs : public ::testing::TestWithParam<std::tuple<ZPX_ID, ZPX_ID>>
{
};

// A picture in format A, converted to B and back to A, stays within the precision of the narrower format.
TEST_P(ConversionPairs, RoundTripStaysWithinTheNarrowerPrecision)
{
    ZPX_ID a = std::get<0>(GetParam()), b = std::get<1>(GetParam());
    ZPX_IMAGE* source = Gradient(8, 4);
    ZPX_IMAGE* in_a = Convert(source, a, 8, 4);
    ASSERT_NE(in_a, nullptr);
    ZPX_IMAGE* in_b = Convert(in_a, b, 8, 4);
    ASSERT_NE(in_b, nullptr);
    EXPECT_EQ(in_b->Get_Header()->Format, b);
    ZPX_IMAGE* back = Convert(in_b, a, 8, 4);
    ASSERT_NE(back, nullptr);
    std::vector<uint32_t> before = Image_Pixels(in_a), after = Image_Pixels(back);
    ASSERT_EQ(before.size(), after.size());
    int bits = std::min(Color_Bits(a), Color_Bits(b));
    int color_step = 255 / ((1 << bits) - 1);
    int alpha_bits = std::min(Alpha_Bits(a), Alpha_Bits(b));
    for (size_t i = 0; i < before.size(); ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            int x = int(before[i] >> (8 * c) & 255), y = int(after[i] >> (8 * c) & 255);
            EXPECT_LE(std::abs(x - y), color_step / 2 + 1) << "pixel " << i << " channel " << c;
        }
        int x = int(before[i] >> 24), y = int(after[i] >> 24);
        if (Alpha_Bits(a) == 0)
            EXPECT_EQ(y, 255);
        else if (alpha_bits == 0)
            EXPECT_EQ(y, 255) << "alpha is lost through a format without it";
        else
            EXPECT_LE(std::abs(x - y), (255 / ((1 << alpha_bits) - 1)) / 2 + 1) << "pixel " << i << " alpha";
    }
    for (ZPX_IMAGE* image : {source, in_a, in_b, back})
        image->Release();
}

INSTANTIATE_TEST_SUITE_P(Image, ConversionPairs,
                         ::testing::Combine(::testing::ValuesIn(kPlainFormats), ::testing::ValuesIn(kPlainFormats)),
                         [](const auto& info)
                         {
                             std::string name = Name(std::get<0>(info.param)) + "_to_" + Name(std::get<1>(info.param));
                             for (char& c : name)
                                 if (c == ' ')
                                     c = 'x';
                             return name;
                         });

TEST(Image, ExactValuesOfTheSixteenBitFormats)
{
    // Full scale stays full scale, and each channel lands in its own bits.
    ZPX_IMAGE* source = Make_Image(zpx_format::RGBA, 2, 1,
                                   [](int x, int, uint8_t* row)
                                   {
                                       const uint8_t colours[2][4] = {{255, 0, 255, 255}, {0, 255, 0, 0}}; // b, g, r, a
                                       std::memcpy(row + x * 4, colours[x], 4);
                                   });
    struct Case
    {
        ZPX_ID Format;
        uint16_t First, Second;
    } cases[] = {{zpx_format::R565, 0xf81f, 0x07e0},
                 {zpx_format::R555, 0xfc1f, 0x83e0},
                 {zpx_format::A1555, 0xfc1f, 0x03e0},
                 {zpx_format::A4444, 0xff0f, 0x00f0}};
    for (const Case& c : cases)
    {
        ZPX_IMAGE* image = Convert(source, c.Format, 2, 1);
        ASSERT_NE(image, nullptr);
        int pitch = 0;
        auto* p = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
        EXPECT_EQ(pitch, 4);
        EXPECT_EQ(p[0] | p[1] << 8, c.First) << Name(c.Format);
        EXPECT_EQ(p[2] | p[3] << 8, c.Second) << Name(c.Format);
        EXPECT_EQ(Image_Pixels(image)[0], 0xffff00ffu) << Name(c.Format);
        image->Release();
    }
    source->Release();
}

TEST(Image, BoxResizeAndMipChains)
{
    // 4x2: left half black, right half white: the 2x1 box average keeps the halves apart.
    ZPX_IMAGE* source = Make_Image(zpx_format::RGB, 4, 2,
                                   [](int x, int, uint8_t* row) { std::memset(row + x * 4, x < 2 ? 0 : 255, 4); });
    ZPX_IMAGE* half = Convert(source, zpx_format::RGBA, 2, 1, 2);
    ASSERT_NE(half, nullptr);
    std::vector<uint32_t> pixels = Image_Pixels(half);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xff000000u, 0xffffffffu}));
    // Level 1 (1x1) is the average of level 0.
    int pitch = 0;
    auto* level1 = static_cast<const uint8_t*>(half->Lock(1, ZPX_LOCK_READ, &pitch));
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ(pitch, 4);
    EXPECT_NEAR(level1[0], 128, 1);
    EXPECT_EQ(half->Lock(2, ZPX_LOCK_READ, &pitch), nullptr); // no third level
    EXPECT_EQ(half->Get_Data_Size(), 2u * 4 + 4);
    // Enlarging repeats pixels.
    ZPX_IMAGE* big = Convert(source, zpx_format::R565, 8, 4, 3);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Get_Data_Size(), 8u * 4 * 2 + 4 * 2 * 2 + 2 * 1 * 2);
    EXPECT_EQ(Image_Pixels(big)[1], 0xff000000u);
    EXPECT_EQ(Image_Pixels(big)[7], 0xffffffffu);
    // Compressed and unknown targets answer null; so do empty sizes.
    ZPX_IMAGE_HEADER dxt = {zpx_format::DXT1, 4, 4, 1, 0};
    EXPECT_EQ(source->Convert(&dxt), nullptr);
    ZPX_IMAGE_HEADER empty = {zpx_format::RGBA, 0, 4, 1, 0};
    EXPECT_EQ(source->Convert(&empty), nullptr);
    for (ZPX_IMAGE* image : {source, half, big})
        image->Release();
}

// Block-compressed images decode through Convert: one hand-made block of each kind, the generic images reading
// the blocks their storage opens with.
TEST(Image, BlockCompressedImagesDecodeThroughConvert)
{
    // Colour half: endpoints pure red (0xF800) and pure blue (0x001F), indices 0, 1, 2, 3 in turn along each row.
    const uint8_t four_colours[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // Three-colour mode (first endpoint not above the second): index 2 halfway, index 3 transparent black.
    const uint8_t three_colours[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    const uint32_t red = 0xffff0000u, blue = 0xff0000ffu, third = 0xffaa0055u, two_thirds = 0xff5500aau;
    const std::vector<uint32_t> four_row = {red, blue, third, two_thirds};
    const std::vector<uint32_t> three_row = {blue, red, 0xff7f007fu, 0u};
    auto rows = [](const std::vector<uint32_t>& row, int count)
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < count; ++i)
            out.insert(out.end(), row.begin(), row.end());
        return out;
    };
    // An 8 x 4 DXT1 level: the four-colour block, then the three-colour one; memory row y of the picture is row y
    // of each block.
    std::vector<uint8_t> dxt1(four_colours, four_colours + 8);
    dxt1.insert(dxt1.end(), three_colours, three_colours + 8);
    std::vector<uint32_t> dxt1_pixels;
    for (int y = 0; y < 4; ++y)
    {
        dxt1_pixels.insert(dxt1_pixels.end(), four_row.begin(), four_row.end());
        dxt1_pixels.insert(dxt1_pixels.end(), three_row.begin(), three_row.end());
    }
    // DXT3: alpha nibbles 0, 5, 10, 15 along each row, then a colour half whose endpoints are in the order of
    // DXT1's three-colour mode, which DXT3 does not have: four colours.
    std::vector<uint8_t> dxt3 = {0x50, 0xFA, 0x50, 0xFA, 0x50, 0xFA, 0x50, 0xFA};
    dxt3.insert(dxt3.end(), three_colours, three_colours + 8);
    std::vector<uint32_t> dxt3_pixels = rows({0x000000ffu, 0x55ff0000u, 0xaa5500aau, 0xffaa0055u}, 4);
    // DXT5: alpha endpoints 255 and 0 (eight values), every pixel index 1 (alpha 0) but the first (index 0).
    std::vector<uint8_t> dxt5 = {255, 0, 0x48, 0x92, 0x24, 0x49, 0x92, 0x24};
    dxt5.insert(dxt5.end(), four_colours, four_colours + 8);
    std::vector<uint32_t> dxt5_pixels = rows(four_row, 4);
    for (size_t i = 1; i < dxt5_pixels.size(); ++i)
        dxt5_pixels[i] &= 0x00ffffffu;
    struct BLOCK_CASE
    {
        ZPX_ID Format;
        int Width;
        const std::vector<uint8_t>* Blocks;
        const std::vector<uint32_t>* Pixels;
        int Alpha_Type;
    } cases[] = {
        {zpx_format::DXT1, 8, &dxt1, &dxt1_pixels, ZPX_ALPHA_BINARY},
        {zpx_format::GNRC, 8, &dxt1, &dxt1_pixels, ZPX_ALPHA_BINARY},
        {zpx_format::DXT3, 4, &dxt3, &dxt3_pixels, ZPX_ALPHA_SMOOTH},
        {zpx_format::DXT5, 4, &dxt5, &dxt5_pixels, ZPX_ALPHA_BINARY},
        {zpx_format::GNRA, 4, &dxt5, &dxt5_pixels, ZPX_ALPHA_BINARY},
    };
    for (const BLOCK_CASE& c : cases)
    {
        SCOPED_TRACE(Name(c.Format));
        auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG);
        ZPX_IMAGE_HEADER header = {c.Format, c.Width, 4, 1, 0};
        ASSERT_EQ(image->Set_Format(&header), 0);
        ASSERT_EQ(image->Allocate(uint32_t(c.Blocks->size())), 0);
        int pitch = 0;
        std::memcpy(image->Lock(0, ZPX_LOCK_WRITE, &pitch), c.Blocks->data(), c.Blocks->size());
        image->Unlock(0);
        EXPECT_EQ(Image_Pixels(image), *c.Pixels);
        EXPECT_EQ(image->Get_Alpha_Type(), c.Alpha_Type);
        // The levels below are made from level 0, as from any other source.
        ZPX_IMAGE* chain = Convert(image, zpx_format::RGBA, c.Width, 4, 3);
        ASSERT_NE(chain, nullptr);
        EXPECT_NE(chain->Lock(2, ZPX_LOCK_READ, &pitch), nullptr);
        chain->Release();
        image->Release();
    }
    // A generic image whose storage is shorter than its level-0 blocks answers null rather than reading past it.
    auto* cut = Make<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::GNRC, 8, 8, 1, 0};
    ASSERT_EQ(cut->Set_Format(&header), 0);
    ASSERT_EQ(cut->Allocate(24), 0); // 4 blocks need 32 bytes
    ZPX_IMAGE_HEADER rgba = {zpx_format::RGBA, 8, 8, 1, 0};
    EXPECT_EQ(cut->Convert(&rgba), nullptr);
    cut->Release();
}

TEST(Image, PaletteImagesDecodeThroughTheirPalette)
{
    auto* palette = Make<ZPX_IMAGE_CONVERSION>(zpx_id::IMCV);
    palette->Set_Format(zpx_format::PAL4);
    ASSERT_EQ(palette->Allocate(0), 0);
    ASSERT_EQ(palette->Get_Size(), 64u);
    auto* entries = static_cast<uint8_t*>(palette->Lock());
    const uint8_t red[4] = {0, 0, 255, 255}, clear[4] = {10, 20, 30, 0};
    std::memcpy(entries + 1 * 4, red, 4);
    std::memcpy(entries + 15 * 4, clear, 4);
    palette->Unlock();
    // 3x1 at 4 bits: first pixel in the low nibble.
    ZPX_IMAGE* image = Make_Image(zpx_format::PAL4, 3, 1,
                                  [](int x, int, uint8_t* row)
                                  {
                                      if (x == 0)
                                          row[0] = 0xf1; // pixels 0 and 1
                                      if (x == 2)
                                          row[1] = 0x01;
                                  });
    EXPECT_EQ(image->Get_Data_Size(), 2u);
    ZPX_IMAGE_HEADER rgba = {zpx_format::RGBA, 3, 1, 1, 0};
    EXPECT_EQ(image->Convert(&rgba), nullptr); // no palette yet
    ASSERT_EQ(image->Set_Conversion(palette), 0);
    EXPECT_EQ(image->Get_Conversion(zpx_format::PAL4), palette);
    EXPECT_EQ(image->Get_Conversion(zpx_format::PAL8), nullptr);
    EXPECT_EQ(Image_Pixels(image), (std::vector<uint32_t>{0xffff0000u, 0x001e140au, 0xffff0000u}));
    EXPECT_EQ(image->Get_Alpha_Type(), ZPX_ALPHA_BINARY);

    // 8 bits with a short palette: indices past its end read as transparent black.
    auto* short_palette = Make<ZPX_IMAGE_CONVERSION>(zpx_id::IMCV);
    short_palette->Set_Format(zpx_format::PAL8);
    ASSERT_EQ(short_palette->Allocate(8), 0);
    std::memcpy(static_cast<uint8_t*>(short_palette->Lock()) + 4, red, 4);
    ZPX_IMAGE* eight = Make_Image(zpx_format::PAL8, 2, 1, [](int x, int, uint8_t* row) { row[x] = x == 0 ? 1 : 200; });
    eight->Set_Conversion(short_palette);
    EXPECT_EQ(Image_Pixels(eight), (std::vector<uint32_t>{0xffff0000u, 0u}));
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{palette, image, short_palette, eight})
        object->Release();
}

TEST(Image, AlphaTypesAndHeaders)
{
    auto opaque =
        Make_Image(zpx_format::RGBA, 2, 2, [](int x, int, uint8_t* row) { std::memset(row + x * 4, 255, 4); });
    auto binary = Make_Image(zpx_format::A1555, 2, 1, [](int x, int, uint8_t* row) { row[x * 2 + 1] = x ? 0x80 : 0; });
    auto smooth = Make_Image(zpx_format::A4444, 2, 1, [](int x, int, uint8_t* row) { row[x * 2 + 1] = 0x70; });
    auto none = Make_Image(zpx_format::R565, 2, 1, [](int, int, uint8_t*) {});
    EXPECT_EQ(opaque->Get_Alpha_Type(), ZPX_ALPHA_NONE);
    EXPECT_EQ(binary->Get_Alpha_Type(), ZPX_ALPHA_BINARY);
    EXPECT_EQ(smooth->Get_Alpha_Type(), ZPX_ALPHA_SMOOTH);
    EXPECT_EQ(none->Get_Alpha_Type(), ZPX_ALPHA_NONE);
    int width = 0, height = 0;
    smooth->Get_Size(&width, &height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // Set_Header renames the format and keeps the storage; Set_Format drops it.
    ZPX_IMAGE_HEADER renamed = *smooth->Get_Header();
    renamed.Format = ZPX_ID_OF("GNRC");
    EXPECT_EQ(smooth->Set_Header(&renamed), 0);
    EXPECT_EQ(smooth->Get_Data_Size(), 4u);
    int pitch = -1;
    EXPECT_NE(smooth->Lock(0, ZPX_LOCK_READ, &pitch), nullptr); // an unknown layout: the whole storage
    EXPECT_EQ(pitch, 0);
    EXPECT_EQ(smooth->Lock(1, ZPX_LOCK_READ, &pitch), nullptr);
    EXPECT_EQ(smooth->Allocate(0), 1); // an unknown layout needs an explicit size
    EXPECT_EQ(smooth->Allocate(32), 0);
    EXPECT_EQ(smooth->Get_Data_Size(), 32u);
    ZPX_IMAGE_HEADER bad = {zpx_format::RGBA, -1, 4, 1, 0};
    EXPECT_EQ(opaque->Set_Format(&bad), 5);
    bad = {zpx_format::RGBA, 4, 4, 40, 0};
    EXPECT_EQ(opaque->Set_Header(&bad), 5);
    EXPECT_EQ(opaque->Get_Header()->Width, 2);
    ZPX_IMAGE_HEADER dcvq = {ZPX_ID_OF("DCVQ"), 8, 8, 1, 0};
    EXPECT_EQ(opaque->Set_Format(&dcvq), 0);
    EXPECT_EQ(opaque->Lock(0, ZPX_LOCK_READ, &pitch), nullptr); // nothing allocated
    for (ZPX_IMAGE* image : {opaque, binary, smooth, none})
        image->Release();
}

TEST(Image, SetDataCopiesWholeLevels)
{
    auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::R565, 4, 4, 3, 0};
    ASSERT_EQ(image->Set_Format(&header), 0);
    std::vector<uint8_t> bytes(32 + 8 + 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    ASSERT_EQ(image->Set_Data(bytes.data()), 0);
    int pitch = 0;
    auto* level2 = static_cast<const uint8_t*>(image->Lock(2, ZPX_LOCK_READ, &pitch));
    ASSERT_NE(level2, nullptr);
    EXPECT_EQ(pitch, 2);
    EXPECT_EQ(level2[0], 40);
    ASSERT_EQ(image->Set_Data(nullptr), 0); // null: zeroed storage
    EXPECT_EQ(static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch))[5], 0);
    image->Release();
}

namespace
{
TEST(Image, Ps2TexelsAndPs2PalettesDecodeInTheirLayouts)
{
    // 'PS16': red in bits 0-4, green 5-9, blue 10-14, the alpha bit on top.
    ZPX_IMAGE* texels = Make_Image(zpx_format::PS16, 2, 1,
                                   [](int x, int, uint8_t* row)
                                   {
                                       uint16_t value = x == 0 ? uint16_t(0x801f) : uint16_t(0x7c00);
                                       row[x * 2] = uint8_t(value), row[x * 2 + 1] = uint8_t(value >> 8);
                                   });
    EXPECT_EQ(Image_Pixels(texels), (std::vector<uint32_t>{0xffff0000u, 0x000000ffu}));
    ZPX_IMAGE_HEADER ps16 = {zpx_format::PS16, 2, 1, 1, 0};
    ZPX_IMAGE* gradient = Gradient(2, 1);
    ZPX_IMAGE* again = gradient->Convert(&ps16);
    ASSERT_NE(again, nullptr);
    again->Add_Ref();
    EXPECT_EQ(again->Get_Data_Size(), 4u);

    // A palette flagged as PS2 layout: red, green, blue, alpha / 2, entries 8..15 and 16..23 exchanged.
    auto* palette = Make<ZPX_IMAGE_CONVERSION>(zpx_id::IMCV);
    palette->Set_Format(zpx_format::PAL8);
    ASSERT_EQ(palette->Allocate(0), 0);
    auto* entries = static_cast<uint8_t*>(palette->Lock());
    const uint8_t red_half[4] = {255, 0, 0, 64}, blue_opaque[4] = {0, 0, 255, 127};
    std::memcpy(entries + 16 * 4, red_half, 4);   // the colour of index 8
    std::memcpy(entries + 3 * 4, blue_opaque, 4); // the colour of index 3
    ZPX_IMAGE* eight = Make_Image(zpx_format::PAL8, 2, 1, [](int x, int, uint8_t* row) { row[x] = x == 0 ? 8 : 3; });
    ZPX_IMAGE_HEADER flagged = *eight->Get_Header();
    flagged.Word = ZPX_IMAGE_WORD_PS2_PALETTE;
    ASSERT_EQ(eight->Set_Header(&flagged), 0);
    ASSERT_EQ(eight->Set_Conversion(palette), 0);
    EXPECT_EQ(Image_Pixels(eight), (std::vector<uint32_t>{0x81ff0000u, 0xff0000ffu}));
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{texels, gradient, again, palette, eight})
        object->Release();
}
} // namespace

namespace
{
// An 'imgh' chunk: the layout version, then format, width, height, levels, word and the storage size.
std::vector<uint8_t> Header_Chunk(const ZPX_IMAGE_HEADER& header, uint32_t storage)
{
    std::vector<uint8_t> bytes(28);
    bytes[0] = 1;
    const uint32_t values[] = {
        header.Format, uint32_t(header.Width), uint32_t(header.Height), uint32_t(header.Levels), header.Word, storage};
    for (size_t i = 0; i < 6; ++i)
        zpx_le::Put_U32(bytes.data() + 4 + 4 * i, values[i]);
    return bytes;
}

// Level chains above the image storage budget (512 MiB) in every format: whichever way the storage is made
// (Allocate, Set_Data, a stored header and level chunk, Convert), the answer is an error or null, never an
// image whose Lock hands out a pitch for storage that cannot hold the rows.
TEST(Image, LevelsAboveTheStorageBudgetAreRefusedOnEveryPath)
{
    struct Case
    {
        ZPX_ID Format;
        int Width, Height, Levels;
    };
    const Case cases[] = {
        {zpx_format::RGBA, 11600, 11600, 1}, // the progressive image's frame that wrote past its storage
        {zpx_format::RGBA, 16384, 8193, 1},  // one row above the budget
        {zpx_format::RGB, 32768, 32768, 1},
        {zpx_format::RGBP, 32768, 32768, 1},
        {zpx_format::RGBU, 32768, 32768, 1},
        {zpx_format::R565, 32768, 32768, 1},
        {zpx_format::R555, 32768, 32768, 1},
        {zpx_format::A1555, 32768, 32768, 1},
        {zpx_format::A4444, 32768, 32768, 1},
        {zpx_format::PS16, 32768, 32768, 1},
        {zpx_format::PAL8, 32768, 32768, 1},
        {zpx_format::DXT3, 32768, 32768, 1},
        {zpx_format::DXT5, 32768, 32768, 1},
        // Level 0 is exactly the budget; the chain of two levels is above it.
        {zpx_format::PAL4, 32768, 32768, 2},
        {zpx_format::DXT1, 32768, 32768, 2},
    };
    ZPX_IMAGE* small = Gradient(4, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Name(c.Format) + " " + std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", " +
                     std::to_string(c.Levels) + " levels");
        const ZPX_IMAGE_HEADER header = {c.Format, c.Width, c.Height, c.Levels, 0};
        auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG);
        ASSERT_EQ(image->Set_Format(&header), 0);
        int pitch = -1;
        EXPECT_NE(image->Allocate(0), 0);
        EXPECT_EQ(image->Get_Data_Size(), 0u);
        EXPECT_EQ(image->Lock(0, ZPX_LOCK_WRITE, &pitch), nullptr);
        EXPECT_NE(image->Set_Data(nullptr), 0);
        // A small explicit storage: no level of the chain lies inside it.
        ASSERT_EQ(image->Allocate(64), 0);
        for (int level = 0; level < c.Levels; ++level)
            EXPECT_EQ(image->Lock(level, ZPX_LOCK_WRITE, &pitch), nullptr) << "level " << level;
        EXPECT_EQ(pitch, -1);
        // The same from a stored header and its level chunk.
        auto* stored = Make<ZPX_IMAGE>(zpx_id::IMAG);
        One_Chunk header_chunk(Header_Chunk(header, 64));
        ASSERT_EQ(stored->Load_Chunk(ZPX_ID_OF("imgh"), &header_chunk), 0);
        std::vector<uint8_t> level(4 + 64, 0xab);
        level[0] = 1, level[1] = level[2] = level[3] = 0;
        One_Chunk level_chunk(level);
        EXPECT_EQ(stored->Load_Chunk(ZPX_ID_OF("lv00"), &level_chunk), 5);
        // A conversion into such a chain makes nothing.
        if (std::find(std::begin(kPlainFormats), std::end(kPlainFormats), c.Format) != std::end(kPlainFormats))
        {
            ZPX_IMAGE* converted = small->Convert(&header);
            EXPECT_EQ(converted, nullptr);
            if (converted != nullptr)
            {
                converted->Add_Ref();
                converted->Release();
            }
        }
        image->Release();
        stored->Release();
    }
    small->Release();
    // The sizes at the edge: a level of exactly the budget has its size and pitch, one byte more has neither.
    int pitch = -1;
    EXPECT_EQ(ZPX_IMAGE::Level_Size(zpx_format::PAL4, 32768, 32768, &pitch), 512u << 20);
    EXPECT_EQ(pitch, 16384);
    EXPECT_EQ(ZPX_IMAGE::Level_Size(zpx_format::RGBA, 11600, 11600, &pitch), 0u);
    EXPECT_EQ(pitch, 0);
}
} // namespace

namespace
{
// Scene files holding a progressive image whose JPEG frame claims more than the image storage: 11600 x 11600
// (it once wrote every row into a storage of one byte), 45824 x 65382 (libjpeg once sized 9 GB of buffers for
// it) and one row above the budget. Each is refused as a whole; the file they were made from loads.
TEST(ProgressiveImage, AFrameLargerThanTheImageStorageIsRefusedBeforeItIsDecoded)
{
    const std::string corpus = ZPX_FUZZ_DIR "/engine-core/corpus/storage/";
    for (const char* name : {"progressive-image-frame-past-storage.qs3", "progressive-image-frame-of-9-gb.qs3",
                             "progressive-image-frame-one-row-past-budget.qs3"})
        EXPECT_EQ(Kernel()->Load_Object((corpus + name).c_str(), 0), nullptr) << name;
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((corpus + "progressive-image.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    loaded->Release();
}
} // namespace
