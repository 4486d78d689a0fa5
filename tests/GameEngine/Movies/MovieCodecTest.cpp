// The payload decoders: motion table, Huffman tree, intra- and inter-coded pictures, pixel conversions and
// the sound codings, with hand-made payloads where a single code matters and encoder round trips otherwise.
#include "Media/MovieCodec.h"

#include "GameEngine/Movies/MovieTestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace movie;

namespace
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/// An inter-coded payload from its three streams (bits already packed into words).
std::vector<uint8_t> InterPayload(const std::vector<uint32_t>& bitWords, const std::vector<uint16_t>& words,
                                  const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(bitWords.size() * 4));
    Put32(out, static_cast<uint32_t>(words.size() * 2));
    Put32(out, 0);
    for (uint32_t w : bitWords)
        Put32(out, w);
    for (uint16_t w : words)
    {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}
} // namespace

TEST(MovieCodecTest, MotionTableOrderAndEnd)
{
    int8_t v[256][2];
    BuildMotionVectors(v);
    const int8_t start[12][2] = {{0, 0},  {0, -1}, {-1, 0}, {1, 0},  {0, 1},  {-1, -1},
                                 {1, -1}, {-1, 1}, {1, 1},  {0, -2}, {-2, 0}, {2, 0}};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(v[i][0], start[i][0]) << i;
        EXPECT_EQ(v[i][1], start[i][1]) << i;
    }
    EXPECT_EQ(v[255][0], -32);
    EXPECT_EQ(v[255][1], -32);
    int32_t table[256];
    BuildMotionTable(64, table);
    EXPECT_EQ(table[1], -64);
    EXPECT_EQ(table[255], -32 - 32 * 64);
}

TEST(MovieCodecTest, HuffmanTreeWithOneListedSymbolHasTwoLeaves)
{
    uint32_t frequency[257] = {};
    frequency[7] = 3;
    frequency[256] = 1;
    HuffmanTree tree;
    BuildHuffmanTree(frequency, tree);
    ASSERT_EQ(tree.Root, 257);
    EXPECT_EQ(tree.Branch[257][0], 256); // the smaller frequency is branch 0
    EXPECT_EQ(tree.Branch[257][1], 7);
}

TEST(MovieCodecTest, UniformPictureDecodesToEqualPixels)
{
    movieenc::Image image;
    image.Width = 32;
    image.Height = 16;
    image.Rgb.assign(32 * 16 * 3, 0);
    for (size_t i = 0; i < image.Rgb.size(); i += 3)
    {
        image.Rgb[i] = 100;
        image.Rgb[i + 1] = 150;
        image.Rgb[i + 2] = 200;
    }
    const std::vector<uint8_t> data = movieenc::EncodeIntraPicture(image);
    std::vector<uint16_t> out(32 * 16, 0);
    ASSERT_EQ(DecodeIntraPicture(data.data(), data.size(), out.data(), 32, 16), MOVIE_OK);
    for (uint16_t p : out)
        EXPECT_EQ(p, out[0]);
    const int r = (out[0] >> 11) << 3, g = ((out[0] >> 5) & 63) << 2, b = (out[0] & 31) << 3;
    EXPECT_NEAR(r, 100, 10);
    EXPECT_NEAR(g, 150, 10);
    EXPECT_NEAR(b, 200, 10);
}

TEST(MovieCodecTest, IntraPictureErrorsAreRefused)
{
    movieenc::Image image;
    image.Width = image.Height = 16;
    image.Rgb.assign(16 * 16 * 3, 90);
    const std::vector<uint8_t> data = movieenc::EncodeIntraPicture(image);
    std::vector<uint16_t> out(16 * 16);
    EXPECT_EQ(DecodeIntraPicture(data.data(), data.size(), out.data(), 24, 16), MOVIE_ERR_BAD_SIZE);
    for (size_t cut : {size_t{0}, size_t{3}, data.size() / 2, data.size() - 4})
        EXPECT_NE(DecodeIntraPicture(data.data(), cut, out.data(), 16, 16), MOVIE_OK) << cut;
    std::vector<uint8_t> lying = data;
    lying[0] = 0xFF; // coefficient bytes beyond the picture
    lying[3] = 0x7F;
    EXPECT_EQ(DecodeIntraPicture(lying.data(), lying.size(), out.data(), 16, 16), MOVIE_ERR_TRUNCATED);
}

TEST(MovieCodecTest, NegativeIntraTokenCountIsADamagedPicture)
{
    movieenc::Image image;
    image.Width = image.Height = 16;
    image.Rgb.assign(16 * 16 * 3, 90);
    const std::vector<uint8_t> data = movieenc::EncodeIntraPicture(image);
    std::vector<uint16_t> out(16 * 16);
    ASSERT_EQ(DecodeIntraPicture(data.data(), data.size(), out.data(), 16, 16), MOVIE_OK);
    // The count of tokens follows the coefficient bytes and one more word; it is a signed number.
    const size_t countAt = 8 + movietest::ReadU32(data, 0);
    for (uint32_t count : {0xFFFFFFFFu, 0x80000000u})
    {
        std::vector<uint8_t> damaged = data;
        for (int i = 0; i < 4; ++i)
            damaged[countAt + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
        EXPECT_EQ(DecodeIntraPicture(damaged.data(), damaged.size(), out.data(), 16, 16), MOVIE_ERR_BAD_SIZE) << count;
    }
}

TEST(MovieCodecTest, InterPictureCodes)
{
    const int W = 16, H = 16;
    int32_t motion[256];
    BuildMotionTable(W, motion);
    std::vector<uint16_t> reference(W * H), dest(W * H, 0x1234);
    for (int i = 0; i < W * H; ++i)
        reference[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 37);

    // Four 8x8 blocks, each "0" (copy) with motion index 0: the previous picture again.
    std::vector<uint8_t> data = InterPayload({0}, {}, {0, 0, 0, 0});
    ASSERT_EQ(DecodeInterPicture(data.data(), data.size(), reference.data(), dest.data(), W, H, motion), MOVIE_OK);
    EXPECT_EQ(dest, reference);

    // Copy with offset 1 (11110) on the first block, whose first pair is (0xFFFF, 5): the carry of the left
    // pixel enters the right one; keep (1110) for the other three.
    reference[0] = 0xFFFF;
    reference[1] = 5;
    std::fill(dest.begin(), dest.end(), 0x4321);
    // bits: 11110 1110 1110 1110 -> 1111 0111 0111 0111 0...
    data = InterPayload({0xF7770000u}, {1}, {0});
    ASSERT_EQ(DecodeInterPicture(data.data(), data.size(), reference.data(), dest.data(), W, H, motion), MOVIE_OK);
    EXPECT_EQ(dest[0], 0x0000);
    EXPECT_EQ(dest[1], 7);
    EXPECT_EQ(dest[2], static_cast<uint16_t>(reference[2] + 1));
    EXPECT_EQ(dest[8], 0x4321); // kept
    EXPECT_EQ(dest[W * 8 + 8], 0x4321);

    // Motion index 1 is (0, -1): from the top row it points above the reference frame.
    data = InterPayload({0}, {}, {1, 0, 0, 0});
    EXPECT_EQ(DecodeInterPicture(data.data(), data.size(), reference.data(), dest.data(), W, H, motion),
              MOVIE_ERR_MOTION);
    // Streams shorter than the codes ask for, and sizes that lie.
    data = InterPayload({0}, {}, {0, 0});
    EXPECT_EQ(DecodeInterPicture(data.data(), data.size(), reference.data(), dest.data(), W, H, motion),
              MOVIE_ERR_TRUNCATED);
    data = InterPayload({0}, {}, {0, 0, 0, 0});
    data[8] = 0xFF;
    EXPECT_EQ(DecodeInterPicture(data.data(), data.size(), reference.data(), dest.data(), W, H, motion),
              MOVIE_ERR_TRUNCATED);
}

TEST(MovieCodecTest, TwoWordBlockWritesTwoPixels)
{
    // A 2x1 block reached by splitting: 8x8 -> 8x4 -> 8x2 -> 8x1 -> 4x1 -> 2x1 along the upper/left halves.
    const int W = 16, H = 16;
    int32_t motion[256];
    BuildMotionTable(W, motion);
    std::vector<uint16_t> target(W * H, 0), reference(W * H, 0), dest(W * H, 0);
    target[0] = 0xAAAA;
    target[1] = 0x5555;
    const std::vector<uint8_t> data =
        movieenc::EncodeInterPicture(target.data(), reference.data(), dest.data(), W, H, motion);
    ASSERT_EQ(DecodeInterPicture(data.data(), data.size(), reference.data(), dest.data(), W, H, motion), MOVIE_OK);
    EXPECT_EQ(dest, target);
}

TEST(MovieCodecTest, PixelConversions)
{
    const uint16_t source[16] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0020, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8410};
    uint16_t out555[16] = {};
    ConvertPixels(reinterpret_cast<uint8_t*>(out555), 32, reinterpret_cast<const uint8_t*>(source), 32, 16, 1, 1);
    EXPECT_EQ(out555[0], 0x7FFF);
    EXPECT_EQ(out555[1], 0x7C00);
    EXPECT_EQ(out555[2], 0x03E0);
    EXPECT_EQ(out555[3], 0x001F);
    EXPECT_EQ(out555[4], 0x0000); // the lowest green bit is dropped
    uint32_t out32[16] = {};
    ConvertPixels(reinterpret_cast<uint8_t*>(out32), 64, reinterpret_cast<const uint8_t*>(source), 32, 16, 1, 3);
    EXPECT_EQ(out32[0], 0xF8FCF8u);
    EXPECT_EQ(out32[1], 0xF80000u);
    EXPECT_EQ(out32[2], 0x00FC00u);
    EXPECT_EQ(out32[3], 0x0000F8u);
    uint16_t out565[16] = {};
    ConvertPixels(reinterpret_cast<uint8_t*>(out565), 32, reinterpret_cast<const uint8_t*>(source), 32, 16, 1, 2);
    EXPECT_EQ(0, std::memcmp(out565, source, 32));
    uint16_t untouched[16] = {};
    ConvertPixels(reinterpret_cast<uint8_t*>(untouched), 32, reinterpret_cast<const uint8_t*>(source), 32, 16, 1, 9);
    EXPECT_EQ(untouched[0], 0);
}

TEST(MovieCodecTest, StereoFourBitChannelsAndTwoBitWords)
{
    SoundDecoder decoder;
    decoder.Init(1, 2, 22050, 16);
    // Ten samples per channel: 40 output bytes; the right channel's codes start 8 bytes after the left's.
    std::vector<uint8_t> coded(8 + 8 + 8, 0);
    for (size_t i = 16; i < 24; ++i)
        coded[i] = 0x77;
    ASSERT_EQ(decoder.CodedSizeFor(40), coded.size());
    std::vector<int16_t> out(20, -1);
    ASSERT_EQ(decoder.Decode(coded.data(), coded.size(), reinterpret_cast<uint8_t*>(out.data()), 40), MOVIE_OK);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(out[static_cast<size_t>(2 * i)], 0) << i;
        if (i > 0)
        {
            EXPECT_GT(out[static_cast<size_t>(2 * i + 1)], out[static_cast<size_t>(2 * i - 1)]) << i;
        }
    }
    EXPECT_EQ(decoder.Decode(coded.data(), coded.size() - 1, reinterpret_cast<uint8_t*>(out.data()), 40),
              MOVIE_ERR_TRUNCATED);

    // Two-bit mono: one 32-bit word holds 16 codes; code 1 (+1.5 steps, index up) every time rises.
    SoundDecoder two;
    two.Init(2, 1, 22050, 16);
    std::vector<uint8_t> word = {0, 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
    ASSERT_EQ(two.CodedSizeFor(32), word.size());
    std::vector<int16_t> samples(16);
    ASSERT_EQ(two.Decode(word.data(), word.size(), reinterpret_cast<uint8_t*>(samples.data()), 32), MOVIE_OK);
    for (size_t i = 1; i < 16; ++i)
        EXPECT_GT(samples[i], samples[i - 1]) << i;
    EXPECT_EQ(two.Samples, 16u);

    // Header indexes out of range are clamped rather than used: used, they would read past the delta table
    // (the sanitizer build sees such a read).
    std::vector<uint8_t> bad = {0, 0, 0xFF, 0x7F, 0, 0, 0, 0};
    SoundDecoder mono;
    mono.Init(1, 1, 8000, 8);
    std::vector<uint8_t> eight(8);
    EXPECT_EQ(mono.Decode(bad.data(), bad.size(), eight.data(), 8), MOVIE_OK);
}

TEST(MovieCodecTest, AdpcmRoundTripStaysWithinItsError)
{
    for (int coding : {1, 2})
        for (int channels : {1, 2})
        {
            const movieenc::Sound sound = movietest::MakeSound(channels, 22050, 0.2);
            movieenc::AdpcmState state;
            uint32_t n = 0;
            const size_t frames = sound.Samples.size() / static_cast<size_t>(channels);
            const std::vector<uint8_t> coded =
                movieenc::EncodeSound(sound.Samples.data(), frames, channels, coding, state, n);
            SoundDecoder decoder;
            decoder.Init(coding, channels, 22050, 16);
            std::vector<int16_t> out(sound.Samples.size());
            ASSERT_EQ(decoder.Decode(coded.data(), coded.size(), reinterpret_cast<uint8_t*>(out.data()), n), MOVIE_OK);
            double error = 0, power = 0;
            for (size_t i = 0; i < out.size(); ++i)
            {
                error += std::pow(out[i] - sound.Samples[i], 2);
                power += std::pow(sound.Samples[i], 2);
            }
            // Four-bit codes keep the signal about 30 dB above the error, two-bit codes about 12 dB.
            EXPECT_GT(10 * std::log10(power / error), coding == 1 ? 25.0 : 10.0) << coding << " " << channels;
        }
}
