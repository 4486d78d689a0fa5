// The VAG encoder: block layout and sizes, quality through a decoder written from the format, the loop flags of
// streams and their padding.
#include "sound/VagEncoder.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace sound_test;
using namespace zpx_tools;

std::vector<uint8_t> Encode(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out(Vag_Channel_Bytes(samples.size()));
    Encode_Vag_Channel(samples.data(), samples.size(), out.data());
    return out;
}

TEST(VagEncoderTest, AChannelIsAZeroBlockDataBlocksTheLastFlaggedAndAClosingBlock)
{
    struct ROW
    {
        size_t Samples;
        size_t Bytes;
    };
    for (ROW row : {ROW{0, 48}, ROW{1, 48}, ROW{28, 48}, ROW{56, 64}, ROW{57, 80}, ROW{280, 192}})
    {
        SCOPED_TRACE(row.Samples);
        std::vector<int16_t> samples = Make_Signal(SIGNAL::Sine, row.Samples);
        ASSERT_EQ(Vag_Channel_Bytes(row.Samples), row.Bytes);
        std::vector<uint8_t> out = Encode(samples);
        const size_t blocks = out.size() / 16;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[size_t(i)], 0) << "zero block byte " << i;
        for (size_t b = 1; b + 1 < blocks; ++b)
            EXPECT_EQ(out[b * 16 + 1], b + 2 == blocks ? 1 : 0) << "flag of block " << b;
        EXPECT_EQ(out[(blocks - 1) * 16 + 1], 7);
        // The last group is padded with zeros: 57 samples leave 27 silent ones in the third data block.
        bool bad = true;
        std::vector<int16_t> decoded = Decode_Vag(out.data(), out.size(), &bad);
        ASSERT_FALSE(bad);
        for (size_t i = 28 + row.Samples; i < 28 * (blocks - 1); ++i)
            EXPECT_LE(std::abs(decoded[i]), 64) << "padding sample " << i;
    }
}

TEST(VagEncoderTest, DecodedSignalsStayAboveTheirNoiseFloor)
{
    struct ROW
    {
        SIGNAL Signal;
        double Floor; // dB
    };
    for (ROW row : {ROW{SIGNAL::Sine, 50}, ROW{SIGNAL::TwoTones, 34}, ROW{SIGNAL::Chirp, 24}, ROW{SIGNAL::Noise, 18},
                    ROW{SIGNAL::Square, 30}})
    {
        SCOPED_TRACE(Signal_Name(row.Signal));
        std::vector<int16_t> samples = Make_Signal(row.Signal, 22050);
        std::vector<uint8_t> out = Encode(samples);
        std::vector<int16_t> decoded = Decode_Vag(out.data(), out.size());
        ASSERT_GE(decoded.size(), 28 + samples.size());
        // The zero block decodes to 28 silent samples before the sound.
        const double snr = Snr(samples.data(), decoded.data() + 28, samples.size());
        EXPECT_GT(snr, row.Floor);
    }
}

TEST(VagEncoderTest, FullScaleAndSilenceNeitherWrapNorLeaveNoise)
{
    std::vector<int16_t> samples(280);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < 140 ? ((i / 7) % 2 ? 32767 : -32768) : 0;
    std::vector<uint8_t> out = Encode(samples);
    std::vector<int16_t> decoded = Decode_Vag(out.data(), out.size());
    // Full-scale steps come back with the right sign (no wrap-around), silence as silence.
    for (size_t i = 0; i < 140; ++i)
    {
        if (i % 7 >= 3)
        {
            EXPECT_EQ(decoded[28 + i] > 0, samples[i] > 0) << i;
        }
    }
    for (size_t i = 168; i < 280; ++i)
        EXPECT_EQ(decoded[28 + i], 0) << i;
}

struct FLAG_CASE
{
    size_t Blocks;
    bool Long;
    std::vector<std::pair<size_t, uint8_t>> Expected; // block, flag
};

TEST(VagEncoderTest, StreamLoopFlagsMarkChunksOrTheWholeSound)
{
    const FLAG_CASE cases[] = {
        // Short: 6 on block 1, 2 in the body, 3 on the last data block; the zero and closing blocks keep theirs.
        {6, false, {{0, 0}, {1, 6}, {2, 2}, {3, 2}, {4, 3}, {5, 7}}},
        {3, false, {{0, 0}, {1, 3}, {2, 7}}},
        // Long: every 16384-byte chunk (1024 blocks) opens with 6 and closes with 3.
        {2100,
         true,
         {{0, 6},
          {1, 2},
          {1022, 2},
          {1023, 3},
          {1024, 6},
          {1025, 2},
          {2047, 3},
          {2048, 6},
          {2097, 2},
          {2098, 3},
          {2099, 7}}},
        // A chunk end on the last data block stays 3, a chunk start there becomes 3.
        {2049, true, {{1023, 3}, {1024, 6}, {2047, 3}, {2048, 7}}},
        {1026, true, {{1023, 3}, {1024, 3}, {1025, 7}}},
    };
    for (const FLAG_CASE& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.Blocks << (test.Long ? " long" : " short"));
        std::vector<uint8_t> data(test.Blocks * 16, 0);
        data[(test.Blocks - 1) * 16 + 1] = 7;
        Set_Stream_Loop_Flags(data.data(), data.size(), test.Long);
        for (auto [block, flag] : test.Expected)
            EXPECT_EQ(data[block * 16 + 1], flag) << "block " << block;
    }
}

TEST(VagEncoderTest, StreamLayoutsPadAndInterleaveTheChannels)
{
    std::vector<uint8_t> channels[2] = {std::vector<uint8_t>(20000, 0xA1), std::vector<uint8_t>(20000, 0xB2)};
    std::vector<uint8_t> out;
    // Mono long: padded to 2 chunks.
    ASSERT_TRUE(Lay_Out_Vag_Stream(channels, 1, true, out));
    ASSERT_EQ(out.size(), 32768u);
    EXPECT_EQ(out[19999], 0xA1);
    EXPECT_EQ(out[20000], 0);
    // Mono short: padded to a multiple of 1024.
    ASSERT_TRUE(Lay_Out_Vag_Stream(channels, 1, false, out));
    EXPECT_EQ(out.size(), 20480u);
    // Stereo long: chunk 0 of each, then chunk 1 of each, the last ones filled with zeros.
    ASSERT_TRUE(Lay_Out_Vag_Stream(channels, 2, true, out));
    ASSERT_EQ(out.size(), 65536u);
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[16384], 0xB2);
    EXPECT_EQ(out[32768], 0xA1);
    EXPECT_EQ(out[32768 + 3615], 0xA1);
    EXPECT_EQ(out[32768 + 3616], 0);
    EXPECT_EQ(out[49152], 0xB2);
    EXPECT_EQ(out[49152 + 3616], 0);
    // Stereo short: each channel padded, channel 0 first.
    ASSERT_TRUE(Lay_Out_Vag_Stream(channels, 2, false, out));
    ASSERT_EQ(out.size(), 40960u);
    EXPECT_EQ(out[20479], 0);
    EXPECT_EQ(out[20480], 0xB2);
    // Channels of different sizes have no layout.
    channels[1].pop_back();
    EXPECT_FALSE(Lay_Out_Vag_Stream(channels, 2, true, out));
}
} // namespace
