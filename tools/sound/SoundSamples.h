// The sample work of the sound export as plain functions over caller memory: plain PCM (8-bit unsigned or
// 16-bit signed little-endian, mono or interleaved stereo) to 16-bit channel buffers, the resampler, the
// length rules of the Dreamcast and PlayStation 2 targets, and the Dreamcast ADPCM layouts.
//
// Progress: the long loops report their fraction through a SAMPLE_PROGRESS, which passes a report on only
// when the fraction has grown by at least 0.05 since the last one (the first always goes); the ADPCM encoders
// report every block they start. A non-zero answer stops the loop and the function returns 9
// (ZPX_ERROR_CANCELLED). A null progress never stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zpx_tools
{
class SAMPLE_PROGRESS
{
public:
    /// report gets the fraction (0..1) and answers non-zero to cancel.
    explicit SAMPLE_PROGRESS(std::function<int(float)> report) : m_Report(std::move(report)) {}
    /// The next report goes through whatever its fraction.
    void Restart() { m_Reported = false; }
    /// True when the report was made and answered with cancel.
    bool Cancelled(float fraction);
    /// The same for a step the bar shows on its own (each block of an ADPCM encoding): reported whatever its
    /// fraction.
    bool Cancelled_At_Step(float fraction);

private:
    std::function<int(float)> m_Report;
    bool m_Reported = false;
    float m_Last = 0.0f;
};

/// Largest sample count per channel the export handles (the core keeps at most 256 MB of samples).
constexpr int32_t kMaxSoundSamples = 1 << 28;

/// 8-bit unsigned mono: each byte b becomes (b - 128) x 256. 0 or 9.
int Convert_8_Mono(const uint8_t* data, size_t size, std::vector<int16_t>& out, SAMPLE_PROGRESS* progress);
/// 8-bit stereo, frames of two bytes, split into two channels converted as for mono. 0 or 9.
int Deinterlace_8(const uint8_t* data, size_t frames, std::vector<int16_t>& left, std::vector<int16_t>& right,
                  SAMPLE_PROGRESS* progress);
/// 16-bit stereo, frames of four bytes, split into two channels. 0 or 9.
int Deinterlace_16(const uint8_t* data, size_t frames, std::vector<int16_t>& left, std::vector<int16_t>& right,
                   SAMPLE_PROGRESS* progress);
/// 16-bit stereo mixed to mono: (left + right) / 2, truncated toward zero. 0 or 9.
int Mix_To_Mono(const uint8_t* data, size_t frames, std::vector<int16_t>& out, SAMPLE_PROGRESS* progress);
/// 16-bit mono read as it is.
void Read_16_Mono(const uint8_t* data, size_t count, std::vector<int16_t>& out);

/// Nearest-lower resampling of channel_count buffers of count samples to new_count samples: output sample i is
/// input sample floor(i x step), step = 1 / ratio, ratio = new_count / count in single precision; samples are
/// repeated or dropped, nothing is filtered. rate becomes rate x ratio, truncated. An empty input (count 0)
/// becomes new_count samples of silence and keeps its rate. Progress runs over all channels. 0, 9, or 10 when
/// memory runs out (the buffers are then unchanged).
int Resample(std::vector<int16_t>* channels, int channel_count, int32_t new_count, int32_t& rate,
             SAMPLE_PROGRESS* progress);

/// Sample count per channel that a Dreamcast conversion fits count to:
///   stream: at least 131072, a multiple of 32768;
///   ADPCM sample: 65472 or more goes up to a multiple of 32768 (downsample: down to 65472), else up to a
///   multiple of 64;
///   PCM sample: 65520 or more goes up to a multiple of 32768 (downsample: down to 65520), else up to a
///   multiple of 16.
int32_t Dreamcast_Fitted_Count(int32_t count, bool stream, bool adpcm, bool downsample);
/// Sample count a PlayStation 2 stream of count samples is fitted to: from 86016 samples on, 57344 x b + 8192
/// with b = floor(count x (2/7) / 16384 + 1) in single precision; shorter streams keep their count.
int32_t Ps2_Stream_Fitted_Count(int32_t count);

/// Dreamcast ADPCM of one channel of count samples (a multiple of 64): count / 2 bytes. Below 65536 samples one
/// code stream, else a fresh code stream per block of 32768 samples. 0, 9, or 1 when memory runs out.
int Encode_Dreamcast_Adpcm(const int16_t* samples, int32_t count, std::vector<uint8_t>& out, SAMPLE_PROGRESS* progress);
/// Dreamcast stream ADPCM of one or two channels of count samples (a multiple of 32768): the last 8 samples of
/// every channel are set to 0, one code stream per channel for the whole sound, and blocks of 32768 samples
/// (16384 bytes) taken in turn from each channel: count x channels / 2 bytes. 0, 9, or 1 when memory runs out.
int Encode_Dreamcast_Adpcm_Stream(std::vector<int16_t>* channels, int channel_count, int32_t count,
                                  std::vector<uint8_t>& out, SAMPLE_PROGRESS* progress);
} // namespace zpx_tools
