// The 4-bit ADPCM of the engine's single-channel samples and streams, shared by the tools' encoder and the
// core's decoder so that both move the predictor and the step the same way.
//
// A code is 4 bits: bit 3 the sign (1 = below the predictor), bits 0-2 the magnitude c. Each code moves the
// predictor p by delta = step x (2c + 1) / 8 (rounded down, at most 32767) up or down, clamped to
// -32768..32767, and the step by the multiplier of c (Yamaha's 230, 230, 230, 230, 307, 409, 512, 614 / 256),
// clamped to 127..24576. Decoding a code gives the new predictor as the sample. Two codes a byte, the earlier
// sample in the low nibble. A fresh stream starts at predictor 0, step 127.
#pragma once

#include <cstdint>

namespace zpx_adpcm
{
constexpr double kMultipliers[8] = {0.8984375, 0.8984375, 0.8984375, 0.8984375, 1.19921875, 1.59765625, 2.0, 2.3984375};
constexpr int32_t kStepMin = 127;
constexpr int32_t kStepMax = 24576;

struct State
{
    int32_t Predictor = 0;
    int32_t Step = kStepMin;
};

inline int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

/// Moves the state by one code (sign in bit 3, magnitude in bits 0-2) and returns the new predictor.
inline int32_t Apply(State& state, uint8_t code)
{
    const int32_t c = code & 7;
    const double s = state.Step;
    int32_t delta =
        static_cast<int32_t>(s * ((c >> 1) & 1) * 0.5 + s * (c & 1) * 0.25 + s * ((c >> 2) & 1) + s * 0.125);
    if (delta > 32767)
        delta = 32767;
    state.Predictor = Clamp((code & 8) == 0 ? state.Predictor + delta : state.Predictor - delta, -32768, 32767);
    state.Step = Clamp(static_cast<int32_t>(state.Step * kMultipliers[c]), kStepMin, kStepMax);
    return state.Predictor;
}

/// The code the encoder chooses for sample x: the sign, and the number of quarter-steps the difference
/// reaches, at most 7. Does not move the state (Apply does).
inline uint8_t Choose(const State& state, int32_t x)
{
    int32_t d = x - state.Predictor;
    const int32_t sign = d < 0 ? 1 : 0;
    d = d < 0 ? -d : d;
    const int32_t q = state.Step / 4;
    const int32_t c = d / q < 7 ? d / q : 7;
    return static_cast<uint8_t>(sign * 8 + c);
}
} // namespace zpx_adpcm
