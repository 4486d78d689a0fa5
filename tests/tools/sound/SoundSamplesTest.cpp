// The sample work of the sound export: input forms, length rules, the resampler, progress and cancel, and the
// Dreamcast ADPCM layouts through a decoder written from the format.
#include "sound/SoundSamples.h"

#include "SoundTestSupport.h"
#include "zpx/errors.h"

#include <gtest/gtest.h>

namespace
{
using namespace sound_test;
using namespace zpx_tools;

TEST(SoundSamplesTest, InputFormsBecomeSixteenBitChannels)
{
    const uint8_t bytes8[] = {0, 128, 255, 1};
    std::vector<int16_t> mono, left, right;
    ASSERT_EQ(Convert_8_Mono(bytes8, 4, mono, nullptr), 0);
    EXPECT_EQ(mono, (std::vector<int16_t>{-32768, 0, 32512, -32512}));
    ASSERT_EQ(Deinterlace_8(bytes8, 2, left, right, nullptr), 0);
    EXPECT_EQ(left, (std::vector<int16_t>{-32768, 32512}));
    EXPECT_EQ(right, (std::vector<int16_t>{0, -32512}));

    // 16-bit little-endian frames: (1000, -1000), (-3, 0), (32767, 32767), (-32768, -1).
    const int16_t frames[] = {1000, -1000, -3, 0, 32767, 32767, -32768, -1};
    std::vector<uint8_t> bytes16;
    for (int16_t s : frames)
    {
        bytes16.push_back(uint8_t(uint16_t(s) & 0xFF));
        bytes16.push_back(uint8_t(uint16_t(s) >> 8));
    }
    ASSERT_EQ(Deinterlace_16(bytes16.data(), 4, left, right, nullptr), 0);
    EXPECT_EQ(left, (std::vector<int16_t>{1000, -3, 32767, -32768}));
    EXPECT_EQ(right, (std::vector<int16_t>{-1000, 0, 32767, -1}));
    // The mix truncates toward zero: -3 / 2 is -1, and the sum of two full-scale samples does not wrap.
    ASSERT_EQ(Mix_To_Mono(bytes16.data(), 4, mono, nullptr), 0);
    EXPECT_EQ(mono, (std::vector<int16_t>{0, -1, 32767, -16384}));
    Read_16_Mono(bytes16.data(), 8, mono);
    EXPECT_EQ(mono, (std::vector<int16_t>(std::begin(frames), std::end(frames))));
}

TEST(SoundSamplesTest, EachTargetFitsTheLengthItNeeds)
{
    struct ROW
    {
        int32_t Count;
        bool Stream, Adpcm, Downsample;
        int32_t Fitted;
    };
    const ROW rows[] = {
        {100, false, false, false, 112},     {100, false, true, false, 128},      {112, false, false, false, 112},
        {70000, false, true, false, 98304},  {70000, false, false, false, 98304}, {70000, false, true, true, 65472},
        {70000, false, false, true, 65520},  {65472, false, true, false, 65536},  {65471, false, true, false, 65472},
        {65520, false, false, false, 65536}, {65519, false, false, false, 65520}, {65472, false, true, true, 65472},
        {1000, true, false, false, 131072},  {131073, true, true, true, 163840},  {163840, true, false, false, 163840},
        {0, false, true, false, 0},          {0, true, false, false, 131072},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(Dreamcast_Fitted_Count(row.Count, row.Stream, row.Adpcm, row.Downsample), row.Fitted)
            << row.Count << (row.Stream ? " stream" : "") << (row.Adpcm ? " adpcm" : "")
            << (row.Downsample ? " downsample" : "");
    EXPECT_EQ(Ps2_Stream_Fitted_Count(86016), 122880);
    EXPECT_EQ(Ps2_Stream_Fitted_Count(86015), 86015);
    EXPECT_EQ(Ps2_Stream_Fitted_Count(200000), 57344 * 4 + 8192);
}

TEST(SoundSamplesTest, TheResamplerTakesTheNearestLowerSampleAndScalesTheRate)
{
    std::vector<int16_t> channels[2];
    for (int i = 0; i < 100; ++i)
    {
        channels[0].push_back(int16_t(i));
        channels[1].push_back(int16_t(-i));
    }
    int32_t rate = 22050;
    ASSERT_EQ(Resample(channels, 2, 112, rate, nullptr), 0);
    EXPECT_EQ(rate, int32_t(22050.0f * (112.0f / 100.0f)));
    ASSERT_EQ(channels[0].size(), 112u);
    const float step = 1.0f / (112.0f / 100.0f);
    for (int i = 0; i < 112; ++i)
    {
        EXPECT_EQ(channels[0][size_t(i)], int16_t(double(i) * double(step))) << i;
        EXPECT_EQ(channels[1][size_t(i)], -channels[0][size_t(i)]) << i;
    }

    // Shortening drops samples; stretching a tiny sound a thousandfold stays on its samples.
    std::vector<int16_t> small[1] = {{5, 6, 7}};
    rate = 8000;
    ASSERT_EQ(Resample(small, 1, 131072, rate, nullptr), 0);
    EXPECT_EQ(small[0].front(), 5);
    EXPECT_EQ(small[0].back(), 7);
    EXPECT_EQ(rate, int32_t(8000.0f * (131072.0f / 3.0f)));

    // A long sound resampled by a hair keeps its last sample in range (its step rounds up in single precision).
    std::vector<int16_t> big[1] = {std::vector<int16_t>(16777259, 1)};
    big[0].back() = 9;
    rate = 44100;
    ASSERT_EQ(Resample(big, 1, 16777280, rate, nullptr), 0);
    EXPECT_EQ(big[0].back(), 9);

    // An empty sound has nothing to stretch: silence of the new length, rate kept, no division by zero.
    std::vector<int16_t> empty[2];
    rate = 11025;
    ASSERT_EQ(Resample(empty, 2, 131072, rate, nullptr), 0);
    EXPECT_EQ(empty[0], std::vector<int16_t>(131072, 0));
    EXPECT_EQ(empty[1].size(), 131072u);
    EXPECT_EQ(rate, 11025);
}

TEST(SoundSamplesTest, ProgressIsReportedInStepsOfAtLeastFivePercentAndCancelStops)
{
    std::vector<float> reports;
    SAMPLE_PROGRESS progress(
        [&reports](float fraction)
        {
            reports.push_back(fraction);
            return 0;
        });
    std::vector<uint8_t> bytes(400000, 128);
    std::vector<int16_t> out;
    ASSERT_EQ(Convert_8_Mono(bytes.data(), bytes.size(), out, &progress), 0);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0.0f);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i] - reports[i - 1], 0.05f - 1e-6f);
    EXPECT_GE(reports.size(), 15u);
    // A short sound is reported as finely: the second report comes as soon as 5 % are done.
    reports.clear();
    SAMPLE_PROGRESS short_progress(
        [&reports](float fraction)
        {
            reports.push_back(fraction);
            return 0;
        });
    ASSERT_EQ(Convert_8_Mono(bytes.data(), 1000, out, &short_progress), 0);
    ASSERT_GE(reports.size(), 19u);
    EXPECT_LE(reports.size(), 20u);
    EXPECT_EQ(reports[1], 0.05f);

    int calls = 0;
    SAMPLE_PROGRESS cancel([&calls](float) { return ++calls == 3 ? 9 : 0; });
    std::vector<int16_t> channels[1] = {std::vector<int16_t>(400000, 1)};
    int32_t rate = 22050;
    EXPECT_EQ(Resample(channels, 1, 500000, rate, &cancel), ZPX_ERROR_CANCELLED);
    EXPECT_EQ(channels[0].size(), 400000u) << "a cancelled resampling leaves the samples";
    EXPECT_EQ(rate, 22050);
}

// The ADPCM encoders move the bar at every block they start, however many blocks there are (a fifth of a
// percent each here): thinned to steps of 5 % as the sample loops are, a long sound's bar stood still for 25
// blocks at a time.
TEST(SoundSamplesTest, AdpcmEncodersReportEveryBlock)
{
    constexpr int32_t kAdpcm_Blocks = 40, kAdpcm_Block = 32768;
    for (const int channel_count : {0, 1, 2}) // 0: a mono sample, else a stream of that many channels
    {
        SCOPED_TRACE(channel_count);
        std::vector<float> reports;
        SAMPLE_PROGRESS progress(
            [&reports](float fraction)
            {
                reports.push_back(fraction);
                return 0;
            });
        std::vector<int16_t> channels[2] = {std::vector<int16_t>(size_t(kAdpcm_Blocks) * kAdpcm_Block, 100),
                                            std::vector<int16_t>(size_t(kAdpcm_Blocks) * kAdpcm_Block, -100)};
        std::vector<uint8_t> out;
        const int code =
            channel_count == 0
                ? Encode_Dreamcast_Adpcm(channels[0].data(), kAdpcm_Blocks * kAdpcm_Block, out, &progress)
                : Encode_Dreamcast_Adpcm_Stream(channels, channel_count, kAdpcm_Blocks * kAdpcm_Block, out, &progress);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(reports.size(), size_t(kAdpcm_Blocks));
        for (int b = 0; b < kAdpcm_Blocks; ++b)
            EXPECT_EQ(reports[size_t(b)], float(b * kAdpcm_Block) / float(kAdpcm_Blocks * kAdpcm_Block)) << b;
    }
}

TEST(SoundSamplesTest, DreamcastAdpcmDecodesAboveItsFloorWithBlocksRestartingOnLongSounds)
{
    struct ROW
    {
        SIGNAL Signal;
        int32_t Count;
        double Floor;
    };
    for (ROW row : {ROW{SIGNAL::Sine, 16384, 34}, ROW{SIGNAL::TwoTones, 16384, 26}, ROW{SIGNAL::Sine, 98304, 34},
                    ROW{SIGNAL::Chirp, 98304, 18}})
    {
        SCOPED_TRACE(testing::Message() << Signal_Name(row.Signal) << " " << row.Count);
        std::vector<int16_t> samples = Make_Signal(row.Signal, size_t(row.Count));
        std::vector<uint8_t> out;
        ASSERT_EQ(Encode_Dreamcast_Adpcm(samples.data(), row.Count, out, nullptr), 0);
        ASSERT_EQ(out.size(), size_t(row.Count) / 2);
        // Below 65536 samples one code stream; from there every 32768 samples start afresh.
        std::vector<int16_t> decoded;
        const size_t block = row.Count < 65536 ? size_t(row.Count) : 32768;
        for (size_t p = 0; p < size_t(row.Count); p += block)
        {
            std::vector<int16_t> part = Decode_Dreamcast(out.data() + p / 2, block);
            decoded.insert(decoded.end(), part.begin(), part.end());
        }
        EXPECT_GT(Snr(samples.data(), decoded.data(), samples.size()), row.Floor);
    }
}

TEST(SoundSamplesTest, DreamcastStreamsInterleaveBlocksOfEachChannelAndEndOnSilence)
{
    const int32_t count = 131072;
    std::vector<int16_t> channels[2] = {Make_Signal(SIGNAL::Sine, count), Make_Signal(SIGNAL::TwoTones, count)};
    const std::vector<int16_t> reference[2] = {channels[0], channels[1]};
    std::vector<uint8_t> out;
    ASSERT_EQ(Encode_Dreamcast_Adpcm_Stream(channels, 2, count, out, nullptr), 0);
    ASSERT_EQ(out.size(), size_t(count));
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        // One code stream per channel across its blocks.
        std::vector<uint8_t> joined;
        for (size_t p = 0; p < size_t(count) / 32768; ++p)
            joined.insert(joined.end(), out.begin() + std::ptrdiff_t((2 * p + size_t(c)) * 16384),
                          out.begin() + std::ptrdiff_t((2 * p + size_t(c) + 1) * 16384));
        std::vector<int16_t> decoded = Decode_Dreamcast(joined.data(), size_t(count));
        EXPECT_GT(Snr(reference[c].data(), decoded.data(), size_t(count) - 8), 24);
        for (size_t i = size_t(count) - 8; i < size_t(count); ++i)
            EXPECT_EQ(channels[c][i], 0);
    }
    std::vector<int16_t> odd[1] = {std::vector<int16_t>(5)};
    EXPECT_NE(Encode_Dreamcast_Adpcm_Stream(odd, 1, 5, out, nullptr), 0);
}
} // namespace
