// 4-bit ADPCM encoding with the Yamaha step adaptation and a decision rule of quarter-step thresholds.
#include "sound/AdpcmEncoder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

namespace zpx_tools
{
namespace
{
constexpr double kMultipliers[8] = {0.8984375, 0.8984375, 0.8984375, 0.8984375, 1.19921875, 1.59765625, 2.0, 2.3984375};
constexpr int32_t kStepMin = 127;
constexpr int32_t kStepMax = 24576;
} // namespace

Adpcm_Encoder::Adpcm_Encoder() : m_Multipliers{}, m_pOutput(nullptr), m_OutputLength(0), m_Predictor(0), m_Step(0)
{
    Reset();
}

Adpcm_Encoder::~Adpcm_Encoder()
{
    delete[] m_pOutput;
}

void Adpcm_Encoder::Reset()
{
    m_Predictor = 0;
    m_Step = kStepMin;
    std::copy(std::begin(kMultipliers), std::end(kMultipliers), m_Multipliers);
}

uint8_t Adpcm_Encoder::Encode_Sample(int32_t sample)
{
    int32_t d = sample - m_Predictor;
    const int32_t sign = d < 0 ? 1 : 0;
    d = d < 0 ? -d : d;
    const int32_t q = m_Step / 4;
    const int32_t c = std::min(7, d / q);

    const int32_t c0 = c & 1;
    const int32_t c1 = (c >> 1) & 1;
    const int32_t c2 = (c >> 2) & 1;
    const double s = m_Step;
    int32_t delta = static_cast<int32_t>(s * c1 * 0.5 + s * c0 * 0.25 + s * c2 + s * 0.125);
    delta = std::min(delta, 32767);

    m_Predictor = sign == 0 ? m_Predictor + delta : m_Predictor - delta;
    m_Predictor = std::clamp(m_Predictor, -32768, 32767);

    // The sign does not take part in the step adaptation: only the magnitude code does.
    m_Step = std::clamp(static_cast<int32_t>(m_Step * m_Multipliers[c]), kStepMin, kStepMax);
    return static_cast<uint8_t>(sign * 8 + c);
}

void Adpcm_Encoder::Put_Nibble(uint8_t* out, int32_t i, uint8_t code)
{
    uint8_t& byte = out[i / 2];
    if ((i & 1) == 0)
    {
        byte = static_cast<uint8_t>(code & 0x0F);
    }
    else
    {
        byte = static_cast<uint8_t>((byte & 0x0F) | ((code & 0x0F) << 4));
    }
}

void Adpcm_Encoder::Encode_Samples(const int16_t* samples, int32_t count, uint8_t* out)
{
    for (int32_t i = 0; i < count; ++i)
    {
        Put_Nibble(out, i, Encode_Sample(samples[i]));
    }
}

bool Adpcm_Encoder::Encode(const int16_t* samples, int32_t byte_count)
{
    if (byte_count < 0 || (samples == nullptr && byte_count >= 4))
    {
        fprintf(stderr,
                "Error : Adpcm_Encoder::Encode: expected samples and a byte count of at least 0, found %s"
                " and %d\n",
                samples == nullptr ? "no samples" : "samples", static_cast<int>(byte_count));
        return false;
    }
    // An output left from an earlier call would otherwise be lost.
    Free_Output();
    const int32_t m = byte_count & ~3;
    uint8_t* output = new (std::nothrow) uint8_t[static_cast<size_t>(m / 4) + 1];
    if (output == nullptr)
    {
        fprintf(stderr, "Error : Adpcm_Encoder::Encode: no memory for %d output bytes\n", static_cast<int>(m / 4));
        return false;
    }
    m_pOutput = output;
    m_OutputLength = m / 4;
    Encode_Samples(samples, m / 2, m_pOutput);
    return true;
}

void Adpcm_Encoder::Free_Output()
{
    delete[] m_pOutput;
    m_pOutput = nullptr;
    m_OutputLength = 0;
}
} // namespace zpx_tools
