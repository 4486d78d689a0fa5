// ADPCM encoder: exact codes of known inputs, the nibble layout, the step and delta limits, and a round trip through
// a decoder written from the code's description.
#include "sound/AdpcmEncoder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using zpx_tools::Adpcm_Encoder;

// The decoder's half of the scheme: the same predictor and step updates, driven by the codes alone.
struct ADPCM_DECODER
{
    // The last decoded sample, which the next code's delta is added to or taken from.
    int32_t m_Predictor = 0;
    // Starts at its lower limit, as a fresh or reset encoder does.
    int32_t m_Step = 127;

    // Turns one 4-bit code into a sample and moves the state on for the next, so codes must come
    // in stream order from the first. The delta uses the step from before this code; updating the
    // step first would part the decoder from the encoder.
    int16_t Decode(uint8_t code)
    {
        // Small magnitudes 0 to 3 shrink the step, 4 to 7 widen it. The factors are whole 256ths,
        // so a double holds them exactly.
        static const double kMultipliers[8] = {0.8984375,  0.8984375,  0.8984375, 0.8984375,
                                               1.19921875, 1.59765625, 2.0,       2.3984375};
        const int c = code & 7;
        // Bits 0 to 2 are the magnitude, bit 3 the sign. With step 127, code 0 gives 127 / 8 = 15
        // and code 7 gives 127 * 15 / 8 = 238. At the largest step code 7 would give 46080, hence
        // the cap.
        const int32_t delta = std::min(32767, m_Step * (2 * c + 1) / 8);
        m_Predictor = std::clamp((code & 8) != 0 ? m_Predictor - delta : m_Predictor + delta, -32768, 32767);
        // From 127, code 7 gives 304.6, cut to 304; code 0 would give 114 and is held at 127.
        m_Step = std::clamp(static_cast<int32_t>(m_Step * kMultipliers[c]), 127, 24576);
        return static_cast<int16_t>(m_Predictor);
    }
};

// Takes a count of samples, not bytes; the buffer must hold at least half as many bytes, rounded
// up.
std::vector<int16_t> Decode_All(const uint8_t* bytes, size_t samples)
{
    ADPCM_DECODER decoder;
    std::vector<int16_t> out;
    for (size_t i = 0; i < samples; ++i)
    {
        // Sample 2 is the low nibble of byte 1, sample 3 its high nibble.
        out.push_back(decoder.Decode(static_cast<uint8_t>((bytes[i / 2] >> ((i & 1) * 4)) & 15)));
    }
    return out;
}

TEST(AdpcmEncoder, KnownFirstSamplesGiveTheirCodes)
{
    struct ROW
    {
        int16_t m_Sample;
        uint8_t m_Code;
        int32_t m_Predictor;
        int32_t m_Step;
    };
    // Even a zero sample moves the predictor, to 15, because code 0 still stands for an eighth of
    // the step. Full scale gets no further than 238 in one code.
    for (ROW row : {ROW{0, 0x0, 15, 127}, ROW{32767, 0x7, 238, 304}, ROW{-32768, 0xF, -238, 304}})
    {
        Adpcm_Encoder encoder;
        EXPECT_EQ(encoder.Encode_Sample(row.m_Sample), row.m_Code) << row.m_Sample;
        EXPECT_EQ(encoder.Get_Predictor(), row.m_Predictor);
        EXPECT_EQ(encoder.Get_Step(), row.m_Step);
    }
}

// The predictor swings between 15 and 0: code 0 adds 15, code 8 takes it away. Two such codes, the
// earlier in the low nibble, make 0x80.
TEST(AdpcmEncoder, SilenceEncodesAsBytes0x80AfterTheFirst)
{
    const std::vector<int16_t> silence(64, 0);
    Adpcm_Encoder encoder;
    ASSERT_TRUE(encoder.Encode(silence.data(), 128));
    ASSERT_EQ(encoder.Get_Output_Length(), 32);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ(encoder.Get_Output()[i], 0x80) << i;
    }
    EXPECT_EQ(encoder.Get_Step(), 127);
}

TEST(AdpcmEncoder, EarlierSampleGoesIntoTheLowNibble)
{
    const int16_t samples[4] = {32767, 0, -32768, 0};
    // A second encoder with the same starting state supplies the single codes, so the test checks
    // only how Encode packs them.
    Adpcm_Encoder reference;
    uint8_t codes[4];
    for (int i = 0; i < 4; ++i)
    {
        codes[i] = reference.Encode_Sample(samples[i]);
    }
    Adpcm_Encoder encoder;
    ASSERT_TRUE(encoder.Encode(samples, 8));
    ASSERT_EQ(encoder.Get_Output_Length(), 2);
    EXPECT_EQ(encoder.Get_Output()[0], codes[0] | (codes[1] << 4));
    EXPECT_EQ(encoder.Get_Output()[1], codes[2] | (codes[3] << 4));
    EXPECT_EQ(codes[0], 0x7);
}

// Six bytes are three samples, of which one pair is encoded into one byte. Three bytes hold no
// pair: the call still succeeds, with length 0 and a non-null output.
TEST(AdpcmEncoder, ByteCountsAreRoundedDownToWholeSamplePairs)
{
    const int16_t samples[4] = {1000, 2000, 3000, 4000};
    Adpcm_Encoder encoder;
    ASSERT_TRUE(encoder.Encode(samples, 6));
    EXPECT_EQ(encoder.Get_Output_Length(), 1);
    ASSERT_TRUE(encoder.Encode(samples, 3));
    EXPECT_EQ(encoder.Get_Output_Length(), 0);
    EXPECT_NE(encoder.Get_Output(), nullptr);
    EXPECT_FALSE(encoder.Encode(nullptr, 8));
    EXPECT_FALSE(encoder.Encode(samples, -4));
}

// Eight samples in one call must give the same four bytes as four calls of two samples each.
TEST(AdpcmEncoder, ConsecutiveCallsContinueOneCodeStream)
{
    std::vector<int16_t> samples(8);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i] = static_cast<int16_t>(static_cast<int>(i) * 3000 - 9000);
    }
    Adpcm_Encoder whole;
    ASSERT_TRUE(whole.Encode(samples.data(), 16));
    const std::vector<uint8_t> expected(whole.Get_Output(), whole.Get_Output() + 4);

    Adpcm_Encoder pieces;
    std::vector<uint8_t> joined;
    for (int part = 0; part < 4; ++part)
    {
        ASSERT_TRUE(pieces.Encode(samples.data() + part * 2, 4));
        joined.insert(joined.end(), pieces.Get_Output(), pieces.Get_Output() + 1);
        // Giving back the output must leave the predictor and step alone, or the next part would
        // start a new stream.
        pieces.Free_Output();
    }
    EXPECT_EQ(joined, expected);

    // A fresh encoder, or a reset one, starts again from predictor 0 and step 127.
    pieces.Reset();
    EXPECT_EQ(pieces.Get_Predictor(), 0);
    EXPECT_EQ(pieces.Get_Step(), 127);
}

// A square wave that flips between the extremes every 7 samples drives the step up and then
// reverses. The decoder follows code by code, so a drift is caught at the sample where it starts.
TEST(AdpcmEncoder, StepAndPredictorStayWithinTheirLimitsOnFullScaleInput)
{
    Adpcm_Encoder encoder;
    ADPCM_DECODER decoder;
    for (int i = 0; i < 2000; ++i)
    {
        const int16_t sample = (i / 7) % 2 == 0 ? 32767 : -32768;
        const int32_t before = encoder.Get_Predictor();
        const uint8_t code = encoder.Encode_Sample(sample);
        ASSERT_LE(encoder.Get_Step(), 24576);
        ASSERT_GE(encoder.Get_Step(), 127);
        // This limits the change made by one code; the predictor's own range would allow up to
        // 65535.
        ASSERT_LE(std::abs(encoder.Get_Predictor() - before), 32767);
        ASSERT_EQ(decoder.Decode(code), encoder.Get_Predictor());
    }
}

TEST(AdpcmEncoder, RoundTripOfASineSweepKeepsTheSnrAboveTheFloor)
{
    constexpr int kSamples = 32768;
    std::vector<int16_t> samples(kSamples);
    for (int i = 0; i < kSamples; ++i)
    {
        const double t = i / 22050.0;
        // The phase is this value times t, so the pitch heard rises twice as fast as the value:
        // from 200 Hz to about 3800 Hz.
        const double frequency = 200.0 + 1800.0 * i / kSamples;
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * frequency * t));
    }
    Adpcm_Encoder encoder;
    ASSERT_TRUE(encoder.Encode(samples.data(), kSamples * 2));
    ASSERT_EQ(encoder.Get_Output_Length(), kSamples / 2);
    const std::vector<int16_t> decoded = Decode_All(encoder.Get_Output(), kSamples);
    double signal = 0.0;
    double noise = 0.0;
    for (int i = 0; i < kSamples; ++i)
    {
        signal += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
        const double d = static_cast<double>(samples[static_cast<size_t>(i)]) - decoded[static_cast<size_t>(i)];
        noise += d * d;
    }
    const double snr = 10.0 * std::log10(signal / noise);
    // 20 dB means the noise has less than a hundredth of the signal's power.
    EXPECT_GT(snr, 20.0);
}
} // namespace
