// 4-bit ADPCM encoder of Dreamcast sounds: signed 16-bit PCM in, one 4-bit code per sample out, two codes per byte
// (the earlier sample in the low nibble). The step adapts as in Yamaha's 4-bit ADPCM (multipliers 230, 230, 230,
// 230, 307, 409, 512, 614 / 256, step kept within 127 .. 24576); a code is the sign (bit 3) and the number of
// quarter-steps the difference reaches, at most 7 (bits 0-2).
//
// Encoding is one pass with no look-ahead; consecutive calls on one encoder continue one code stream (predictor and
// step are kept), and Reset starts afresh.
//
// Sizes: n samples take (n + 1) / 2 bytes through Encode_Samples; Encode takes a byte count of input, rounds it down
// to a multiple of 4 (m) and writes m / 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpx_tools
{
class Adpcm_Encoder
{
public:
    Adpcm_Encoder();
    ~Adpcm_Encoder();
    Adpcm_Encoder(const Adpcm_Encoder&) = delete;
    Adpcm_Encoder& operator=(const Adpcm_Encoder&) = delete;

    // Predictor 0, step 127, multiplier table restored.
    void Reset();

    // Encodes the samples of `byte_count` bytes of input (rounded down to a multiple of 4) into a new output buffer
    // owned by the encoder (Get_Output, Get_Output_Length). An earlier output is freed first. Returns false, with
    // nothing encoded, when the samples are missing, the count is negative or the buffer cannot be allocated.
    bool Encode(const int16_t* samples, int32_t byte_count);

    // Encodes `count` samples into caller memory of (count + 1) / 2 bytes; the code of sample i goes into byte i / 2.
    void Encode_Samples(const int16_t* samples, int32_t count, uint8_t* out);

    // Frees the output buffer (the caller copies it first).
    void Free_Output();

    const uint8_t* Get_Output() const { return m_pOutput; }
    int32_t Get_Output_Length() const { return m_OutputLength; }
    int32_t Get_Predictor() const { return m_Predictor; }
    int32_t Get_Step() const { return m_Step; }

    // Encodes one sample: returns its 4-bit code and moves the predictor and the step on.
    uint8_t Encode_Sample(int32_t sample);

private:
    static void Put_Nibble(uint8_t* out, int32_t i, uint8_t code);

    double m_Multipliers[8];
    uint8_t* m_pOutput;
    int32_t m_OutputLength;
    int32_t m_Predictor;
    int32_t m_Step;
};
} // namespace zpx_tools
