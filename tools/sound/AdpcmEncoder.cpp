// 4-bit ADPCM encoding with the Yamaha step adaptation and a decision rule of quarter-step thresholds.
#include "sound/AdpcmEncoder.h"

#include "zpx/adpcm.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

namespace zpx_tools
{
// Turns 16-bit PCM into packed 4-bit ADPCM codes. Encode checks its input, replaces the owned
// buffer and runs Encode_Samples, which packs one code per sample. Predictor and step carry over
// between calls, Encode included, so an unrelated sound needs Reset first.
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
    m_Step = zpx_adpcm::kStepMin;
    std::copy(std::begin(zpx_adpcm::kMultipliers), std::end(zpx_adpcm::kMultipliers), m_Multipliers);
}

uint8_t Adpcm_Encoder::Encode_Sample(int32_t sample)
{
    // The decision and the state update are the ones the core's decoder replays.
    zpx_adpcm::State state{m_Predictor, m_Step};
    const uint8_t code = zpx_adpcm::Choose(state, sample);
    zpx_adpcm::Apply(state, code);
    m_Predictor = state.Predictor;
    m_Step = state.Step;
    return code;
}

void Adpcm_Encoder::Put_Nibble(uint8_t* out, int32_t i, uint8_t code)
{
    uint8_t& byte = out[i / 2];
    if ((i & 1) == 0)
    {
        // Overwriting the whole byte clears its high nibble, so the buffer needs no zeroing
        // beforehand; codes 3 then 9 give 0x93.
        byte = static_cast<uint8_t>(code & 0x0F);
    }
    else
    {
        byte = static_cast<uint8_t>((byte & 0x0F) | ((code & 0x0F) << 4));
    }
}

void Adpcm_Encoder::Encode_Samples(const int16_t* samples, int32_t count, uint8_t* out)
{
    // The nibble index restarts at 0 on each call, so a stream split over calls needs even counts
    // in all but the last.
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
    // For 10 bytes m is 8: 4 samples, 2 output bytes. The extra byte allocated below keeps the
    // buffer non-empty when m is 0.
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
    // Without the null, the destructor or the next Encode would delete the same buffer again.
    m_pOutput = nullptr;
    m_OutputLength = 0;
}
} // namespace zpx_tools
