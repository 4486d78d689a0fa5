// Shared pieces of the sound tests: test signals, decoders of the two ADPCM forms written from their format
// descriptions (independent of the encoders), and the signal-to-noise ratio.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sound_test
{
enum class SIGNAL
{
    Sine,     // 440 Hz at 22050 Hz, amplitude 12000
    TwoTones, // 300 Hz and 2500 Hz
    Chirp,    // 100 Hz rising to 5000 Hz
    Noise,    // white noise, amplitude 6000
    Square,   // 200 Hz, amplitude 8000
};

inline const char* Signal_Name(SIGNAL signal)
{
    switch (signal)
    {
    case SIGNAL::Sine:
        return "sine";
    case SIGNAL::TwoTones:
        return "two tones";
    case SIGNAL::Chirp:
        return "chirp";
    case SIGNAL::Noise:
        return "noise";
    case SIGNAL::Square:
        return "square";
    }
    return "?";
}

inline std::vector<int16_t> Make_Signal(SIGNAL signal, size_t count, double rate = 22050.0, uint32_t seed = 7)
{
    std::vector<int16_t> out(count);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = double(i) / rate;
        double v = 0;
        switch (signal)
        {
        case SIGNAL::Sine:
            v = 12000 * std::sin(2 * pi * 440 * t);
            break;
        case SIGNAL::TwoTones:
            v = 9000 * std::sin(2 * pi * 300 * t) + 4000 * std::sin(2 * pi * 2500 * t);
            break;
        case SIGNAL::Chirp:
        {
            const double length = double(count) / rate;
            v = 10000 * std::sin(2 * pi * (100 * t + (4900 / (2 * length)) * t * t));
            break;
        }
        case SIGNAL::Noise:
            seed = seed * 1664525u + 1013904223u;
            v = (double(seed >> 8) / double(1u << 24) - 0.5) * 12000;
            break;
        case SIGNAL::Square:
            v = std::fmod(t * 200, 1.0) < 0.5 ? 8000 : -8000;
            break;
        }
        out[i] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

/// Signal-to-noise ratio in dB of decoded against reference over count samples (100 dB for an exact copy).
inline double Snr(const int16_t* reference, const int16_t* decoded, size_t count)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < count; ++i)
    {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - decoded[i];
        noise += d * d;
    }
    if (noise == 0)
        return 100.0;
    return 10.0 * std::log10(signal / noise);
}

/// Dreamcast ADPCM: each 4-bit code (sign in bit 3, magnitude c in bits 0-2) moves the sample by
/// step x (2c + 1) / 8 (at most 32767) and the step by 230, 230, 230, 230, 307, 409, 512, 614 / 256 of itself,
/// kept within 127..24576; a fresh stream starts at 0 with step 127. Two codes a byte, low nibble first.
struct DREAMCAST_DECODER
{
    int32_t Sample = 0;
    int32_t Step = 127;
    int16_t Next(uint8_t code)
    {
        static const int kScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
        const int c = code & 7;
        const int32_t delta = std::min(32767, Step * (2 * c + 1) / 8);
        Sample = std::clamp(code & 8 ? Sample - delta : Sample + delta, -32768, 32767);
        Step = std::clamp(Step * kScale[c] / 256, 127, 24576);
        return static_cast<int16_t>(Sample);
    }
};

/// Decodes count codes of one code stream starting at bytes.
inline std::vector<int16_t> Decode_Dreamcast(const uint8_t* bytes, size_t count)
{
    DREAMCAST_DECODER decoder;
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = decoder.Next(static_cast<uint8_t>((bytes[i / 2] >> ((i & 1) * 4)) & 15));
    return out;
}

/// VAG: 16-byte blocks {filter << 4 | shift, flags, 14 bytes of 28 signed 4-bit codes, low nibble first}; a code
/// t gives t x 4096 >> shift plus (h1 x F0 + h2 x F1 + 32) >> 6 with the filter's pair from (0, 0), (60, 0),
/// (115, -52), (98, -55), (122, -60), kept to 16 bits. Decodes every block of bytes (28 samples each); bad
/// says whether a block named a filter or shift out of range.
inline std::vector<int16_t> Decode_Vag(const uint8_t* bytes, size_t size, bool* bad = nullptr)
{
    static const int kF[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    std::vector<int16_t> out;
    int32_t h1 = 0, h2 = 0;
    if (bad != nullptr)
        *bad = false;
    for (size_t b = 0; b + 16 <= size; b += 16)
    {
        const int filter = bytes[b] >> 4, shift = bytes[b] & 15;
        if (filter > 4 || shift > 12)
        {
            if (bad != nullptr)
                *bad = true;
            return out;
        }
        for (int i = 0; i < 28; ++i)
        {
            const int nibble = (bytes[b + 2 + i / 2] >> ((i & 1) * 4)) & 15;
            const int32_t t = nibble >= 8 ? nibble - 16 : nibble;
            int32_t s = ((t * 4096) >> shift) + ((h1 * kF[filter][0] + h2 * kF[filter][1] + 32) >> 6);
            s = std::clamp(s, -32768, 32767);
            out.push_back(static_cast<int16_t>(s));
            h2 = h1;
            h1 = s;
        }
    }
    return out;
}
} // namespace sound_test
