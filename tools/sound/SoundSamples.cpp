// Sample conversions, the resampler, the target length rules and the Dreamcast ADPCM layouts.
#include "sound/SoundSamples.h"

#include "sound/AdpcmEncoder.h"
#include "sound/VagEncoder.h"
#include "zpx/errors.h"

#include <algorithm>
#include <new>

namespace
{
// Takes raw PCM bytes to 16-bit channel buffers, chooses the length a target needs, stretches the
// buffers to it and packs them as ADPCM. The buffers belong to the caller and pass from step to
// step: a reader sizes and fills them, a fitted count is worked out, Resample replaces them and
// corrects the rate, and an encoder reads the result. The resampling has to come before the stream
// encoder, which refuses channels whose size differs from the count it is given. Long loops share
// one SAMPLE_PROGRESS, whose last reported fraction carries over from one loop to the next.
int16_t Byte_Sample(uint8_t b)
{
    return static_cast<int16_t>((int(b) - 128) * 256);
}

int16_t Le16(const uint8_t* p)
{
    // Built from single bytes, so the data needs no alignment and the host's byte order does not
    // matter: 0x34, 0x12 gives 0x1234.
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// Every sample is looked at: a report goes out as soon as the fraction has grown by 0.05 (SAMPLE_PROGRESS).
bool Check(zpx_tools::SAMPLE_PROGRESS* progress, size_t i, size_t total)
{
    return progress != nullptr && total > 0 && progress->Cancelled(float(double(i) / double(total)));
}

// Sizes a buffer without letting an allocation failure escape.
template <class T> bool Size_To(std::vector<T>& buffer, size_t count)
{
    try
    {
        // Old contents are overwritten with zeros too; Resample relies on this to turn an empty
        // input into silence.
        buffer.assign(count, T());
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

int64_t Round_Up(int64_t count, int64_t unit)
{
    // An exact multiple stays as it is: with unit 16, 32 stays 32 and 33 becomes 48. The 64-bit
    // sum cannot overflow for 32-bit counts.
    return (count + unit - 1) / unit * unit;
}
} // namespace

namespace zpx_tools
{
bool SAMPLE_PROGRESS::Cancelled(float fraction)
{
    // A fraction that falls back also counts as no growth. A second loop that starts at 0 after
    // one that ended near 1 stays silent, and cannot be cancelled, unless Restart is called in
    // between.
    if (m_Reported && fraction - m_Last < 0.05f)
        return false;
    return Cancelled_At_Step(fraction);
}

bool SAMPLE_PROGRESS::Cancelled_At_Step(float fraction)
{
    // The step is recorded before the callback runs, so later reports through Cancelled are
    // measured from it. An empty callback counts as "go on".
    m_Reported = true;
    m_Last = fraction;
    return m_Report && m_Report(fraction) != 0;
}

int Convert_8_Mono(const uint8_t* data, size_t size, std::vector<int16_t>& out, SAMPLE_PROGRESS* progress)
{
    if (!Size_To(out, size))
        return ZPX_ERROR_NO_MEMORY;
    for (size_t i = 0; i < size; ++i)
    {
        if (Check(progress, i, size))
            return ZPX_ERROR_CANCELLED;
        out[i] = Byte_Sample(data[i]);
    }
    return ZPX_OK;
}

int Deinterlace_8(const uint8_t* data, size_t frames, std::vector<int16_t>& left, std::vector<int16_t>& right,
                  SAMPLE_PROGRESS* progress)
{
    if (!Size_To(left, frames) || !Size_To(right, frames))
        return ZPX_ERROR_NO_MEMORY;
    for (size_t i = 0; i < frames; ++i)
    {
        if (Check(progress, i, frames))
            return ZPX_ERROR_CANCELLED;
        left[i] = Byte_Sample(data[2 * i]);
        right[i] = Byte_Sample(data[2 * i + 1]);
    }
    return ZPX_OK;
}

// data must hold 4 x frames bytes; the size is not checked here. After a cancel the channels have
// their full size, with zeros from the stopping point on.
int Deinterlace_16(const uint8_t* data, size_t frames, std::vector<int16_t>& left, std::vector<int16_t>& right,
                   SAMPLE_PROGRESS* progress)
{
    if (!Size_To(left, frames) || !Size_To(right, frames))
        return ZPX_ERROR_NO_MEMORY;
    for (size_t i = 0; i < frames; ++i)
    {
        if (Check(progress, i, frames))
            return ZPX_ERROR_CANCELLED;
        left[i] = Le16(data + 4 * i);
        right[i] = Le16(data + 4 * i + 2);
    }
    return ZPX_OK;
}

int Mix_To_Mono(const uint8_t* data, size_t frames, std::vector<int16_t>& out, SAMPLE_PROGRESS* progress)
{
    if (!Size_To(out, frames))
        return ZPX_ERROR_NO_MEMORY;
    for (size_t i = 0; i < frames; ++i)
    {
        if (Check(progress, i, frames))
            return ZPX_ERROR_CANCELLED;
        // The sum is taken in 32 bits because two loud samples exceed 16 bits: 32767 + 32767 =
        // 65534, halved to 32767. Division rounds -3 / 2 to -1, where a shift would give -2.
        out[i] = static_cast<int16_t>((int32_t(Le16(data + 4 * i)) + int32_t(Le16(data + 4 * i + 2))) / 2);
    }
    return ZPX_OK;
}

void Read_16_Mono(const uint8_t* data, size_t count, std::vector<int16_t>& out)
{
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = Le16(data + 2 * i);
}

int Resample(std::vector<int16_t>* channels, int channel_count, int32_t new_count, int32_t& rate,
             SAMPLE_PROGRESS* progress)
{
    if (channels == nullptr || channel_count < 1 || new_count < 0)
        return ZPX_ERROR_FAILED;
    // The first channel's length stands for all of them, so the channels must be equally long. At
    // most two fit the local buffers.
    const size_t count = channels[0].size();
    std::vector<int16_t> resampled[2];
    for (int c = 0; c < channel_count; ++c)
        if (!Size_To(resampled[c], size_t(new_count)))
            return ZPX_ERROR_NO_MEMORY;
    if (count > 0 && new_count > 0)
    {
        // Example: 100000 samples fitted to 65520 give ratio 0.6552 and step about 1.526. Outputs
        // 0, 1, 2, 3 read inputs 0, 1, 3, 4, and a rate of 44100 becomes 28894.
        const float ratio = float(new_count) / float(count);
        const float step = 1.0f / ratio;
        const size_t total = size_t(channel_count) * size_t(new_count);
        for (int c = 0; c < channel_count; ++c)
        {
            const int16_t* in = channels[c].data();
            int16_t* out = resampled[c].data();
            for (int32_t i = 0; i < new_count; ++i)
            {
                if (Check(progress, size_t(c) * size_t(new_count) + size_t(i), total))
                    return ZPX_ERROR_CANCELLED;
                // The product in double: a single-precision index would repeat samples far into a long sound,
                // and the rounding of the step could reach one past the last sample.
                const size_t at = static_cast<size_t>(double(i) * double(step));
                out[i] = in[std::min(at, count - 1)];
            }
        }
        // Changed after the last point where a cancel can return, so a stopped run leaves both
        // rate and channels as they were.
        rate = static_cast<int32_t>(float(rate) * ratio);
    }
    // An empty input has nothing to stretch: the new samples stay silent and the rate is kept.
    for (int c = 0; c < channel_count; ++c)
        channels[c].swap(resampled[c]);
    return ZPX_OK;
}

int32_t Dreamcast_Fitted_Count(int32_t count, bool stream, bool adpcm, bool downsample)
{
    constexpr int64_t kBlock = 32768;
    int64_t fitted = count;
    // Example: 200 samples become 131072, and 150000 become 163840, which is five blocks.
    if (stream)
        fitted = count < 4 * kBlock ? 4 * kBlock : Round_Up(count, kBlock);
    else
    {
        // Both limits are multiples of their unit (4095 x 16 and 1023 x 64), so a count equal to
        // the limit stays put with downsample. Without it, an ADPCM count of 65472 goes to 65536
        // and 70000 to 98304. No fitted ADPCM count falls between 65472 and 65536, which suits the
        // switch to whole blocks in Encode_Dreamcast_Adpcm.
        const int32_t limit = adpcm ? 65472 : 65520;
        const int32_t unit = adpcm ? 64 : 16;
        if (downsample && count > limit)
            fitted = limit;
        else if (!downsample && count >= limit)
            fitted = Round_Up(count, kBlock);
        else
            fitted = Round_Up(count, unit);
    }
    return static_cast<int32_t>(std::min<int64_t>(fitted, INT32_MAX));
}

int32_t Ps2_Stream_Fitted_Count(int32_t count)
{
    if (count < zpx_vag::kLongStreamSamples)
        return count;
    const float q = 2.0f / 7.0f;
    // Multiplying by 2/7 and dividing by 16384 amounts to dividing by 57344. Example: 86016 gives
    // 1.5 + 1 = 2.5, so b is 2 and the result 122880.
    const int64_t b = static_cast<int64_t>(float(count) * q / 16384.0f + 1.0f);
    return static_cast<int32_t>(std::min<int64_t>(57344 * b + 8192, INT32_MAX));
}

int Encode_Dreamcast_Adpcm(const int16_t* samples, int32_t count, std::vector<uint8_t>& out, SAMPLE_PROGRESS* progress)
{
    if (count < 0 || (samples == nullptr && count > 0) || !Size_To(out, (size_t(count) + 1) / 2))
        return ZPX_ERROR_FAILED;
    Adpcm_Encoder encoder;
    // A short sound is encoded in one go, without a progress report or a chance to cancel.
    if (count < 65536)
    {
        encoder.Encode_Samples(samples, count, out.data());
        return ZPX_OK;
    }
    constexpr int32_t kBlock = 32768;
    for (int32_t p = 0; p < count; p += kBlock)
    {
        if (progress != nullptr && progress->Cancelled_At_Step(float(p) / float(count)))
            return ZPX_ERROR_CANCELLED;
        // Every block starts a fresh code stream, so a player may start at any block.
        encoder.Reset();
        // Two samples share a byte, so the block at sample p begins at byte p / 2: sample 32768 at
        // byte 16384.
        encoder.Encode_Samples(samples + p, std::min(kBlock, count - p), out.data() + p / 2);
    }
    return ZPX_OK;
}

int Encode_Dreamcast_Adpcm_Stream(std::vector<int16_t>* channels, int channel_count, int32_t count,
                                  std::vector<uint8_t>& out, SAMPLE_PROGRESS* progress)
{
    // Blocks are whole bytes: an odd count has no layout.
    if (channels == nullptr || channel_count < 1 || channel_count > 2 || count < 0 || count % 2 != 0)
        return ZPX_ERROR_FAILED;
    // The silencing and the encoding below both reach count samples into the channels, so a length
    // that differs is refused first.
    for (int c = 0; c < channel_count; ++c)
        if (channels[c].size() != size_t(count))
            return ZPX_ERROR_FAILED;
    if (!Size_To(out, size_t(count) * size_t(channel_count) / 2))
        return ZPX_ERROR_FAILED;
    // The stream ends on silence: the last 8 samples of each channel.
    for (int c = 0; c < channel_count; ++c)
        std::fill(channels[c].end() - std::min<std::ptrdiff_t>(8, count), channels[c].end(), int16_t(0));
    // One encoder per channel, not reset between blocks, keeps the two code streams apart while
    // their blocks alternate. A block therefore continues from the one before it in its channel.
    Adpcm_Encoder encoders[2];
    constexpr int32_t kBlock = 32768;
    size_t at = 0;
    for (int32_t p = 0; p < count; p += kBlock)
    {
        if (progress != nullptr && progress->Cancelled_At_Step(float(p) / float(count)))
            return ZPX_ERROR_CANCELLED;
        const int32_t take = std::min(kBlock, count - p);
        for (int c = 0; c < channel_count; ++c)
        {
            encoders[c].Encode_Samples(channels[c].data() + p, take, out.data() + at);
            // With two channels the left blocks land at bytes 0 and 32768, the right ones at 16384
            // and 49152. An even count keeps take even, so no half byte is lost.
            at += size_t(take) / 2;
        }
    }
    return ZPX_OK;
}
} // namespace zpx_tools
