// VAG ADPCM: block encoder (filter and shift search, closed loop), channel layout, stream loop flags and
// stream layout.
#include "sound/VagEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
using namespace zpx_vag;

int32_t Clamp16(int32_t value)
{
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

int32_t Predict(int filter, int32_t h1, int32_t h2)
{
    return (h1 * kFilters[filter][0] + h2 * kFilters[filter][1] + 32) >> 6;
}

// The code of residual r at the shift: r divided by the step 2^(12 - shift), rounded to nearest, kept in
// -8..7.
int32_t Quantise(int32_t r, int shift)
{
    const int k = kMaxShift - shift;
    const int32_t t = (r + ((1 << k) >> 1)) >> k;
    return t < -8 ? -8 : (t > 7 ? 7 : t);
}

// Squared error of the block encoded with the filter and shift from the history, as the decoder rebuilds
// it; stops early once it passes limit.
int64_t Trial_Error(const int16_t* x, int filter, int shift, int32_t h1, int32_t h2, int64_t limit)
{
    int64_t error = 0;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const int32_t prediction = Predict(filter, h1, h2);
        const int32_t t = Quantise(int32_t(x[i]) - prediction, shift);
        const int32_t decoded = Clamp16(((t * 4096) >> shift) + prediction);
        const int64_t d = int64_t(x[i]) - decoded;
        error += d * d;
        if (error >= limit)
            return error;
        h2 = h1;
        h1 = decoded;
    }
    return error;
}

// The finest shift whose largest code still covers the block's largest open-loop prediction error.
int Fitting_Shift(const int16_t* x, int filter, int32_t h1, int32_t h2)
{
    int32_t largest = 0;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const int32_t r = int32_t(x[i]) - Predict(filter, h1, h2);
        largest = std::max(largest, r < 0 ? -r : r);
        h2 = h1;
        h1 = x[i];
    }
    int shift = kMaxShift;
    while (shift > 0 && (7 << (kMaxShift - shift)) < largest)
        --shift;
    return shift;
}
} // namespace

namespace zpx_tools
{
void Vag_Encoder::Encode_Block(const int16_t samples[kBlockSamples], uint8_t out[kBlockBytes], uint8_t flag)
{
    int best_filter = 0, best_shift = kMaxShift;
    int64_t best_error = INT64_MAX;
    for (int filter = 0; filter < kFilterCount && best_error > 0; ++filter)
    {
        const int fitting = Fitting_Shift(samples, filter, m_History1, m_History2);
        // The fitting shift, one finer (clipping a rare peak can pay) and one coarser (the closed loop may
        // need headroom the open-loop estimate did not see).
        for (int shift = std::min(fitting + 1, kMaxShift); shift >= std::max(fitting - 1, 0); --shift)
        {
            const int64_t error = Trial_Error(samples, filter, shift, m_History1, m_History2, best_error);
            if (error < best_error)
            {
                best_error = error;
                best_filter = filter;
                best_shift = shift;
            }
        }
    }
    std::memset(out, 0, kBlockBytes);
    out[0] = uint8_t((best_filter << 4) | best_shift);
    out[1] = flag;
    int32_t h1 = m_History1, h2 = m_History2;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const int32_t prediction = Predict(best_filter, h1, h2);
        const int32_t t = Quantise(int32_t(samples[i]) - prediction, best_shift);
        const int32_t decoded = Clamp16(((t * 4096) >> best_shift) + prediction);
        out[2 + i / 2] |= uint8_t((t & 15) << ((i & 1) * 4));
        h2 = h1;
        h1 = decoded;
    }
    m_History1 = h1;
    m_History2 = h2;
}

void Vag_Encoder::Finish(uint8_t out[kBlockBytes])
{
    std::memset(out, 0, kBlockBytes);
    out[1] = kFlagClosing;
}

size_t Vag_Channel_Bytes(size_t count)
{
    const size_t groups = std::max<size_t>(1, (count + kBlockSamples - 1) / kBlockSamples);
    return kBlockBytes * groups + 2 * kBlockBytes;
}

void Encode_Vag_Channel(const int16_t* samples, size_t count, uint8_t* out)
{
    const size_t groups = std::max<size_t>(1, (count + kBlockSamples - 1) / kBlockSamples);
    Vag_Encoder encoder;
    encoder.Init();
    std::memset(out, 0, kBlockBytes);
    uint8_t* block = out + kBlockBytes;
    for (size_t g = 0; g < groups; ++g, block += kBlockBytes)
    {
        const size_t first = g * kBlockSamples;
        const bool last = g + 1 == groups;
        if (first + kBlockSamples <= count)
            encoder.Encode_Block(samples + first, block, last ? kFlagLast : 0);
        else
        {
            // The last group: what is left of the samples, then zeros.
            int16_t group[kBlockSamples] = {};
            if (first < count)
                std::memcpy(group, samples + first, (count - first) * sizeof(int16_t));
            encoder.Encode_Block(group, block, last ? kFlagLast : 0);
        }
    }
    Vag_Encoder::Finish(block);
}

void Set_Stream_Loop_Flags(uint8_t* data, size_t bytes, bool long_stream)
{
    const size_t n = bytes / kBlockBytes;
    if (data == nullptr || n < 3)
        return;
    auto flag = [data](size_t block) -> uint8_t& { return data[block * kBlockBytes + 1]; };
    const size_t per_chunk = kLongChunkBytes / kBlockBytes;
    if (long_stream)
    {
        for (size_t b = 1; b + 1 < n; ++b)
            flag(b) = kFlagLoopBody;
        for (size_t b = 0; b + 1 < n; b += per_chunk)
            flag(b) = kFlagLoopStart;
        for (size_t b = per_chunk - 1; b + 1 < n; b += per_chunk)
            flag(b) = kFlagLoopEnd;
    }
    else
    {
        for (size_t b = 2; b + 1 < n; ++b)
            flag(b) = kFlagLoopBody;
        flag(1) = kFlagLoopStart;
    }
    flag(n - 2) = kFlagLoopEnd;
}

bool Lay_Out_Vag_Stream(const std::vector<uint8_t>* channels, int channel_count, bool long_stream,
                        std::vector<uint8_t>& out)
{
    out.clear();
    if (channels == nullptr || channel_count < 1 || channel_count > 2 ||
        (channel_count == 2 && channels[0].size() != channels[1].size()))
        return false;
    const size_t bytes = channels[0].size();
    const size_t unit = long_stream ? kLongChunkBytes : kShortUnitBytes;
    const size_t padded = (bytes + unit - 1) / unit * unit;
    try
    {
        out.assign(padded * size_t(channel_count), 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (channel_count == 1 || !long_stream)
    {
        // Each channel whole, padded to the unit.
        for (int c = 0; c < channel_count; ++c)
            std::copy(channels[c].begin(), channels[c].end(), out.begin() + std::ptrdiff_t(padded * size_t(c)));
        return true;
    }
    // Long stereo: chunk k of channel c goes to place 2k + c.
    for (size_t chunk = 0; chunk * kLongChunkBytes < bytes; ++chunk)
        for (int c = 0; c < 2; ++c)
        {
            const size_t from = chunk * kLongChunkBytes;
            const size_t take = std::min(kLongChunkBytes, bytes - from);
            std::memcpy(out.data() + (2 * chunk + size_t(c)) * kLongChunkBytes, channels[c].data() + from, take);
        }
    return true;
}
} // namespace zpx_tools
