// RIFF/WAVE reading and sample decoding.
#include "sound/WavReader.h"

#include "kernel/CoreLog.h"
#include "zpx/endian.h"

#include <cstdlib>
#include <cstring>

namespace zpx_core
{
namespace
{
// Finds the sample data in a RIFF/WAVE stream, turns sample bytes into signed 16-bit samples, and
// wraps raw sample data in a new WAVE file in memory. Read_Wav_Header walks the chunks as far as
// the data and accepts only what Is_Playable_Format allows, which also keeps the frame arithmetic
// from dividing by zero. Decoding is a separate step on bytes the caller has read, with the 4-bit
// decoder's state held by the caller.
constexpr uint32_t kRiff = ZPX_MAKE_ID('R', 'I', 'F', 'F');
constexpr uint32_t kWave = ZPX_MAKE_ID('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = ZPX_MAKE_ID('f', 'm', 't', ' ');
constexpr uint32_t kData = ZPX_MAKE_ID('d', 'a', 't', 'a');

// Assembled byte by byte, so the result depends on neither the host's byte order nor the pointer's
// alignment.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool Read_Exact(ZPX_STREAM* stream, void* out, uint32_t size)
{
    return stream->Read(out, size) == size;
}
} // namespace

// The code that divides by Frame_Bytes relies on this test: for a format accepted here the divisor
// is at least 1. A width of 8 bits goes only with PCM, 4 bits only with the two sample codes, 16
// bits with either.
bool Is_Playable_Format(const ZPX_WAVE_FORMAT& f)
{
    if (f.Rate < 1 || f.Rate > 192000 || f.Channels < 1 || f.Channels > 2)
        return false;
    if (f.Code == ZPX_WAVE_PCM)
        return f.Bits == 8 || f.Bits == 16;
    if (f.Code == ZPX_WAVE_SAMPLE || f.Code == ZPX_WAVE_STREAM_SAMPLE)
        return f.Bits == 16 || f.Bits == 4;
    return false;
}

// The smallest unit the data divides into, which isn't always one frame: 16-bit stereo gives 2 * 2
// = 4 bytes for one frame, 4-bit stereo 2 bytes for two. The 4-bit case stands apart because Bits
// / 8 would be 0.
uint32_t Frame_Bytes(const ZPX_WAVE_FORMAT& f)
{
    if (f.Bits == 4)
        return static_cast<uint32_t>(f.Channels); // one byte a channel holds two frames
    return static_cast<uint32_t>(f.Channels) * static_cast<uint32_t>(f.Bits / 8);
}

uint32_t Frame_Count(const ZPX_WAVE_FORMAT& f, uint32_t size)
{
    if (!Is_Playable_Format(f))
        return 0;
    const uint32_t unit = Frame_Bytes(f);
    // Leftover bytes aren't counted: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames, while 10
    // bytes of 4-bit stereo give 10 / 2 * 2 = 10.
    return f.Bits == 4 ? (size / unit) * 2 : size / unit;
}

bool Is_Whole_Frames(const ZPX_WAVE_FORMAT& f, uint32_t size)
{
    // An unknown format passes as whole, since its Frame_Bytes could be 0 and the remainder below
    // would divide by it.
    if (!Is_Playable_Format(f))
        return true;
    return size % Frame_Bytes(f) == 0;
}

// The caller provides room in out for Frame_Count times Channels samples. Only 4-bit data uses
// state, one entry a channel; a sound decoded in pieces needs them in order, with the same state
// passed on.
void Decode_Samples(const ZPX_WAVE_FORMAT& f, const uint8_t* data, uint32_t size, int16_t* out,
                    zpx_adpcm::State state[2])
{
    const uint32_t channels = static_cast<uint32_t>(f.Channels);
    if (f.Bits == 8)
    {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 127 * 256 = 32512.
        for (uint32_t i = 0; i < size; ++i)
            out[i] = static_cast<int16_t>((int(data[i]) - 128) * 256);
    }
    else if (f.Bits == 16)
    {
        // Testing i + 1 leaves out a lone last byte.
        for (uint32_t i = 0; i + 1 < size; i += 2)
            out[i / 2] = static_cast<int16_t>(Le16(data + i));
    }
    else if (f.Bits == 4)
    {
        // Bytes go round the channels; each byte holds two frames of its channel, low nibble first.
        const uint32_t groups = size / channels;
        for (uint32_t g = 0; g < groups; ++g)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                const uint8_t byte = data[g * channels + c];
                // In stereo the first byte fills out[0] and out[2], the second out[1] and out[3],
                // so the channels come out interleaved.
                out[(g * 2) * channels + c] = static_cast<int16_t>(zpx_adpcm::Apply(state[c], byte & 0x0F));
                out[(g * 2 + 1) * channels + c] = static_cast<int16_t>(zpx_adpcm::Apply(state[c], byte >> 4));
            }
        }
    }
}

// On success the stream stands at the first sample byte; on failure layout is left untouched.
// Data_Offset counts from the stream's beginning, not from where this read started.
int Read_Wav_Header(ZPX_STREAM* stream, Wav_Layout& layout)
{
    if (stream == nullptr)
        return ZPX_ERROR_BAD_DATA;
    const uint32_t start = stream->Tell();
    const uint32_t total = stream->Get_Size();
    uint8_t header[12];
    if (total < start || !Read_Exact(stream, header, 12) || Le32(header) != kRiff || Le32(header + 8) != kWave)
    {
        Core_Log("WAVE: not a RIFF/WAVE file");
        return ZPX_ERROR_BAD_DATA;
    }
    // The RIFF size may claim less or more than the stream holds; the chunks are checked against both.
    uint64_t end = uint64_t(start) + 8 + Le32(header + 4);
    if (end > total)
        end = total;
    bool have_format = false;
    ZPX_WAVE_FORMAT format = {};
    // Held in 64 bits so that adding a chunk size near the 32-bit limit can't wrap and slip past
    // the checks against end.
    uint64_t position = uint64_t(start) + 12;
    while (position + 8 <= end)
    {
        uint8_t chunk[8];
        if (!Read_Exact(stream, chunk, 8))
            break;
        const uint32_t id = Le32(chunk);
        const uint32_t size = Le32(chunk + 4);
        const uint64_t body = position + 8;
        if (body + size > end)
        {
            Core_Log("WAVE: chunk of %u bytes passes the end of the file", size);
            return ZPX_ERROR_BAD_DATA;
        }
        if (id == kFmt)
        {
            uint8_t fmt[16];
            if (size < 16 || !Read_Exact(stream, fmt, 16))
            {
                Core_Log("WAVE: format chunk of %u bytes is too short", size);
                return ZPX_ERROR_BAD_DATA;
            }
            // Bytes 8 to 13, the byte rate and block size, are passed over. Anything after the
            // first 16 bytes is skipped by the Seek at the loop's end.
            format.Code = Le16(fmt);
            format.Channels = Le16(fmt + 2);
            format.Rate = static_cast<int32_t>(Le32(fmt + 4));
            format.Bits = Le16(fmt + 14);
            have_format = true;
        }
        else if (id == kData)
        {
            if (!have_format)
            {
                Core_Log("WAVE: data before the format chunk");
                return ZPX_ERROR_BAD_DATA;
            }
            // Has to come before the remainder below, which divides by Frame_Bytes. For 10 bytes
            // of 16-bit stereo that then keeps 10 - 10 % 4 = 8.
            if (!Is_Playable_Format(format))
            {
                Core_Log("WAVE: format %d, %d bits, %d channels, %d Hz is not known", format.Code, format.Bits,
                         format.Channels, format.Rate);
                return ZPX_ERROR_BAD_DATA;
            }
            // A final partial frame is dropped rather than refused.
            uint32_t data_size = size - size % Frame_Bytes(format);
            if (stream->Seek(static_cast<int64_t>(body), 0) != ZPX_OK)
                return ZPX_ERROR_BAD_DATA;
            layout.Format = format;
            layout.Data_Offset = static_cast<uint32_t>(body);
            layout.Data_Size = data_size;
            return ZPX_OK;
        }
        // Chunks are padded to an even length, and the pad isn't counted in size: a 5-byte body
        // moves on by 6.
        position = body + size + (size & 1);
        if (position > end || stream->Seek(static_cast<int64_t>(position), 0) != ZPX_OK)
            break;
    }
    Core_Log("WAVE: no %s chunk", have_format ? "data" : "format");
    return ZPX_ERROR_BAD_DATA;
}

// On success the caller owns *bytes, which came from calloc and so goes back through std::free; on
// false neither output is written.
bool Build_Wav_File(const ZPX_WAVE_FORMAT& f, const uint8_t* data, uint32_t size, uint8_t** bytes, uint32_t* length)
{
    // Leaves room for the 44-byte header and the pad byte, so total can't wrap.
    if (size > 0xFFFFFFFFu - 64)
        return false;
    const uint32_t padded = size + (size & 1);
    const uint32_t total = 44 + padded;
    auto* out = static_cast<uint8_t*>(std::calloc(total, 1));
    if (out == nullptr)
        return false;
    Put32(out, kRiff);
    Put32(out + 4, total - 8);
    Put32(out + 8, kWave);
    Put32(out + 12, kFmt);
    Put32(out + 16, 16);
    Put16(out + 20, static_cast<uint16_t>(f.Code));
    Put16(out + 22, static_cast<uint16_t>(f.Channels));
    Put32(out + 24, static_cast<uint32_t>(f.Rate));
    const uint32_t align = f.Bits == 4 ? static_cast<uint32_t>(f.Channels) : Frame_Bytes(f);
    // At 4 bits an align unit holds two frames, hence the half: 22050 Hz mono gives 22050 * 1 / 2
    // = 11025 bytes a second.
    const uint32_t per_second =
        f.Bits == 4 ? static_cast<uint32_t>(f.Rate) * align / 2 : static_cast<uint32_t>(f.Rate) * align;
    Put32(out + 28, per_second);
    Put16(out + 32, static_cast<uint16_t>(align));
    Put16(out + 34, static_cast<uint16_t>(f.Bits));
    Put32(out + 36, kData);
    // Leaves out the pad byte that the RIFF size includes: for 5 bytes of data, total is 50, the
    // RIFF size 42 and this 5.
    Put32(out + 40, size);
    if (size > 0)
        std::memcpy(out + 44, data, size);
    *bytes = out;
    *length = total;
    return true;
}
} // namespace zpx_core
