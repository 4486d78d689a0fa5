// Test helpers for sound: RIFF/WAVE files built in memory, ADPCM encoding with the shared tables, and a
// reference mix of one voice computed the way the device documents it.
#pragma once

#include "zpx/adpcm.h"
#include "zpx/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sound_test
{
inline void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void Put16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}

/// A RIFF/WAVE file of the format and data.
inline std::string Make_Wav(int code, int channels, int rate, int bits, const std::string& data)
{
    std::string file = "RIFF";
    Put32(file, static_cast<uint32_t>(36 + data.size()));
    file += "WAVEfmt ";
    Put32(file, 16);
    Put16(file, static_cast<uint16_t>(code));
    Put16(file, static_cast<uint16_t>(channels));
    Put32(file, static_cast<uint32_t>(rate));
    const int align = bits == 4 ? channels : channels * bits / 8;
    Put32(file, static_cast<uint32_t>(rate * align));
    Put16(file, static_cast<uint16_t>(align));
    Put16(file, static_cast<uint16_t>(bits));
    file += "data";
    Put32(file, static_cast<uint32_t>(data.size()));
    file += data;
    return file;
}

inline std::string Pcm16_Bytes(const std::vector<int16_t>& samples)
{
    std::string bytes;
    for (int16_t s : samples)
        Put16(bytes, static_cast<uint16_t>(s));
    return bytes;
}

/// Mono samples encoded to 4-bit codes (two a byte, the earlier low); decoded receives what a decoder gives.
inline std::string Adpcm_Bytes(const std::vector<int16_t>& samples, std::vector<int16_t>* decoded)
{
    zpx_adpcm::State encoder;
    std::string bytes((samples.size() + 1) / 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const uint8_t code = zpx_adpcm::Choose(encoder, samples[i]);
        const int32_t value = zpx_adpcm::Apply(encoder, code);
        if (decoded != nullptr)
            decoded->push_back(static_cast<int16_t>(value));
        auto& byte = reinterpret_cast<uint8_t&>(bytes[i / 2]);
        byte = (i & 1) == 0 ? code : static_cast<uint8_t>(byte | code << 4);
    }
    return bytes;
}

/// A test tone: a saw of the given period and height.
inline std::vector<int16_t> Saw(size_t count, int period, int height, int channels = 1)
{
    std::vector<int16_t> samples(count * size_t(channels));
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] =
                static_cast<int16_t>((int(i % size_t(period)) * 2 * height / period - height) * (c == 0 ? 1 : -1));
    return samples;
}

/// One voice of the reference mix.
struct Reference_Voice
{
    std::vector<int16_t> Pcm; // frames x channels
    int Channels = 1;
    int Rate = 22050;
    float Gain_Left = 1.0f;
    float Gain_Right = 1.0f;
    float Pitch = 1.0f;
    bool Loop = false;
    double Position = 0.0;
    bool Ended = false;

    static Reference_Voice With(std::vector<int16_t> pcm, int channels, int rate, float volume, float balance)
    {
        Reference_Voice v;
        v.Pcm = std::move(pcm);
        v.Channels = channels;
        v.Rate = rate;
        v.Gain_Left = volume * (balance > 0 ? 1 - balance : 1);
        v.Gain_Right = volume * (balance < 0 ? 1 + balance : 1);
        return v;
    }

    /// Adds frames of output to sums (interleaved stereo).
    void Add(std::vector<float>& sums, size_t first, size_t frames)
    {
        const uint64_t count = Pcm.size() / size_t(Channels);
        const double step = double(Rate) * double(Pitch) / ZPX_SOUND_OUTPUT_RATE;
        auto sample = [&](uint64_t frame, int side) -> float
        {
            if (frame >= count)
            {
                if (!Loop)
                    return 0.0f;
                frame %= count;
            }
            return Pcm[size_t(frame) * size_t(Channels) + size_t(Channels == 2 ? side : 0)];
        };
        for (size_t t = first; t < first + frames && !Ended; ++t)
        {
            if (!Loop && Position >= double(count))
            {
                Ended = true;
                break;
            }
            const auto i = static_cast<uint64_t>(Position);
            const float frac = static_cast<float>(Position - double(i));
            const float l0 = sample(i, 0), l1 = sample(i + 1, 0), r0 = sample(i, 1), r1 = sample(i + 1, 1);
            sums[2 * t] += (l0 + (l1 - l0) * frac) * Gain_Left;
            sums[2 * t + 1] += (r0 + (r1 - r0) * frac) * Gain_Right;
            Position += step;
            if (Loop && Position >= double(count))
                Position = std::fmod(Position, double(count));
        }
    }
};

inline std::vector<int16_t> To_Output(const std::vector<float>& sums)
{
    std::vector<int16_t> out(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::nearbyint(sums[i]), -32768.0f, 32767.0f));
    return out;
}

/// The largest difference between two sample arrays of the same size (size mismatch: 1 << 30).
inline int Max_Difference(const int16_t* a, const std::vector<int16_t>& b, size_t count)
{
    if (count != b.size())
        return 1 << 30;
    int worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}
} // namespace sound_test
