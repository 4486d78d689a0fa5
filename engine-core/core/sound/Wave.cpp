// Waveforms ('WAVE') and streamed waveforms ('WAVS').
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "sound/WavReader.h"
#include "storage/ChunkIo.h"
#include "storage/FileStream.h"
#include "zpx/sound.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Save_Chunks writes these two in this order and Load_Chunk depends on it: loading 'wfmt' empties
// the waveform, and 'pcm_' is checked against the format already set.
constexpr ZPX_ID kFormatChunk = ZPX_ID_OF("wfmt");
constexpr ZPX_ID kDataChunk = ZPX_ID_OF("pcm_");
// Largest sample data taken into memory (a file announcing more is refused rather than allocated).
constexpr uint32_t kMaxWaveBytes = 256u << 20;

ZPX_REGISTER_CORE_CLASS(ZPX_WAVE::Class_Info);

ZPX_REGISTER_CORE_CLASS(ZPX_WAVE_STREAM::Class_Info);

// Hands back an open file with one reference that the caller must release, or null with the reason
// in result.
ZPX_STREAM* Open_File(const char* path, int& result)
{
    ZPX_REFERENCE* object = zpx_core::ZPXC_FILE_STREAM::Create();
    if (object == nullptr)
    {
        result = ZPX_ERROR_NO_MEMORY;
        return nullptr;
    }
    auto* file = static_cast<zpx_core::ZPXC_FILE_STREAM*>(object);
    file->Add_Ref();
    result = file->Open(path);
    if (result != ZPX_OK)
    {
        file->Release();
        return nullptr;
    }
    return file;
}
} // namespace

ZPX_WAVE::ZPX_WAVE() = default;

ZPX_WAVE::~ZPX_WAVE()
{
    Clear_Data();
}

ZPX_CLASS(ZPX_WAVE, zpx_id::WAVE, zpx_id::NAME, ZPX_NO_FIELDS);

// Frees the stored bytes and the decoded samples together, because m_Pcm is a decoding of m_Data
// and would be stale once the bytes change. Both read positions go back to 0; m_Format stays.
void ZPX_WAVE::Clear_Data()
{
    std::free(m_Data);
    std::free(m_Pcm);
    m_Data = nullptr;
    m_Pcm = nullptr;
    m_Size = 0;
    m_Position = 0;
    m_Pcm_Frames = 0;
    m_Pcm_Read = 0;
}

// Everything that can fail happens before Clear_Data, so an error leaves the old waveform as it
// was. Copying first also lets data point into m_Data itself. Size 0 is accepted with a null
// pointer and gives an empty waveform that keeps the format.
int ZPX_WAVE::Set_Data(const ZPX_WAVE_FORMAT* format, const void* data, uint32_t size)
{
    if (format == nullptr || (data == nullptr && size > 0))
        return ZPX_ERROR_FAILED;
    if (!zpx_core::Is_Whole_Frames(*format, size))
    {
        zpx_core::Core_Log("WAVE::Set_Data: %u bytes are not whole frames of the format", size);
        return ZPX_ERROR_BAD_DATA;
    }
    uint8_t* copy = nullptr;
    if (size > 0)
    {
        copy = static_cast<uint8_t*>(std::malloc(size));
        if (copy == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        std::memcpy(copy, data, size);
    }
    Clear_Data();
    m_Format = *format;
    m_Data = copy;
    m_Size = size;
    return ZPX_OK;
}

int ZPX_WAVE::Load(const char* path)
{
    int result = ZPX_OK;
    ZPX_STREAM* file = Open_File(path, result);
    if (file == nullptr)
    {
        zpx_core::Core_Log("WAVE::Load: cannot open '%s' (%d)", path != nullptr ? path : "(null)", result);
        return result;
    }
    result = Load_Stream(file);
    file->Release();
    if (result == ZPX_OK && m_Name == nullptr)
        Set_Name(path);
    return result;
}

int ZPX_WAVE::Load_Stream(ZPX_STREAM* stream)
{
    zpx_core::Wav_Layout layout{};
    int result = zpx_core::Read_Wav_Header(stream, layout);
    if (result != ZPX_OK)
        return result;
    if (layout.Data_Size > kMaxWaveBytes)
    {
        zpx_core::Core_Log("WAVE::Load: %u bytes of samples is more than a waveform takes", layout.Data_Size);
        return ZPX_ERROR_BAD_DATA;
    }
    // The header checked the size against the stream; the read is checked again.
    std::vector<uint8_t> bytes;
    try
    {
        bytes.resize(layout.Data_Size);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    if (layout.Data_Size > 0 && stream->Read(bytes.data(), layout.Data_Size) != layout.Data_Size)
    {
        zpx_core::Core_Log("WAVE::Load: the sample data is cut short");
        return ZPX_ERROR_BAD_DATA;
    }
    return Set_Data(&layout.Format, bytes.data(), layout.Data_Size);
}

// Copies raw stored bytes, not decoded samples, from m_Position, which is separate from the
// m_Pcm_Read position of Read_Pcm16. With 100 bytes stored and 90 read, a request for 64 gives 10.
uint32_t ZPX_WAVE::Read(void* buffer, uint32_t size)
{
    if (buffer == nullptr || m_Position >= m_Size)
        return 0;
    const uint32_t count = size < m_Size - m_Position ? size : m_Size - m_Position;
    std::memcpy(buffer, m_Data + m_Position, count);
    m_Position += count;
    return count;
}

// offset counts from the current position. The sum is formed in 64 bits so that it cannot wrap:
// from 100 in 150 bytes, -30 moves to 70, while +60 fails and leaves 100. Landing exactly on
// m_Size is allowed and makes the next Read return 0.
int ZPX_WAVE::Seek(int32_t offset)
{
    const int64_t target = int64_t(m_Position) + offset;
    if (target < 0 || target > int64_t(m_Size))
        return ZPX_ERROR_FAILED;
    m_Position = static_cast<uint32_t>(target);
    return ZPX_OK;
}

int ZPX_WAVE::Get_Channels() const
{
    return zpx_core::Is_Playable_Format(m_Format) ? m_Format.Channels : 0;
}

uint32_t ZPX_WAVE::Get_Frame_Count()
{
    return zpx_core::Frame_Count(m_Format, m_Size);
}

// Decodes the whole waveform on the first call and keeps the result until Clear_Data, so the
// pointer belongs to the waveform and ends with the next successful Set_Data. Null means no frames
// or no memory.
const int16_t* ZPX_WAVE::Get_Pcm16()
{
    if (m_Pcm != nullptr)
        return m_Pcm;
    const uint32_t frames = Get_Frame_Count();
    if (frames == 0)
        return nullptr;
    const size_t samples = size_t(frames) * size_t(m_Format.Channels);
    m_Pcm = static_cast<int16_t*>(std::malloc(samples * sizeof(int16_t)));
    if (m_Pcm == nullptr)
        return nullptr;
    zpx_adpcm::State state[2];
    zpx_core::Decode_Samples(m_Format, m_Data, m_Size, m_Pcm, state);
    m_Pcm_Frames = frames;
    return m_Pcm;
}

int ZPX_WAVE::Read_Pcm16(int16_t* out, int frames)
{
    // Must run first, because it sets the m_Pcm_Frames that the limit below needs.
    const int16_t* pcm = Get_Pcm16();
    if (pcm == nullptr || out == nullptr || frames <= 0 || m_Pcm_Read >= m_Pcm_Frames)
        return 0;
    const uint32_t count = uint32_t(frames) < m_Pcm_Frames - m_Pcm_Read ? uint32_t(frames) : m_Pcm_Frames - m_Pcm_Read;
    const size_t channels = size_t(m_Format.Channels);
    std::memcpy(out, pcm + size_t(m_Pcm_Read) * channels, size_t(count) * channels * sizeof(int16_t));
    m_Pcm_Read += count;
    return static_cast<int>(count);
}

int ZPX_WAVE::Restart_Pcm16()
{
    m_Pcm_Read = 0;
    return ZPX_OK;
}

int ZPX_WAVE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer format;
    format.I32(m_Format.Code);
    format.I32(m_Format.Rate);
    format.I32(m_Format.Bits);
    format.I32(m_Format.Channels);
    if ((result = format.Write(builder, kFormatChunk)) != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer data;
    data.U32(m_Size);
    data.Bytes(m_Data, m_Size);
    return data.Write(builder, kDataChunk);
}

int ZPX_WAVE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kFormatChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader in(bytes.data(), bytes.size());
        ZPX_WAVE_FORMAT format{};
        if (!in.I32(format.Code) || !in.I32(format.Rate) || !in.I32(format.Bits) || !in.I32(format.Channels))
        {
            zpx_core::Core_Log("WAVE 'wfmt': chunk of %zu bytes is too short", bytes.size());
            return ZPX_ERROR_BAD_DATA;
        }
        // The data chunk follows; a format alone makes an empty waveform.
        return Set_Data(&format, nullptr, 0);
    }
    if (id == kDataChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader in(bytes.data(), bytes.size());
        uint32_t size = 0;
        // Both must agree exactly: 1000 bytes of samples make a 1004-byte payload, and once the
        // size word is read 1000 remain.
        if (!in.U32(size) || size != in.Remaining())
        {
            zpx_core::Core_Log("WAVE 'pcm_': %u bytes announced, %zu held", size, in.Remaining());
            return ZPX_ERROR_BAD_DATA;
        }
        const ZPX_WAVE_FORMAT format = m_Format;
        return Set_Data(&format, bytes.data() + 4, size);
    }
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int ZPX_WAVE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::WAVE))
        return result;
    auto* other = static_cast<ZPX_WAVE*>(source);
    // A streamed waveform passes the kind test too, but its m_Size counts bytes in its stream,
    // with nothing in m_Data to copy, so only what the base class copies is taken over.
    if (other->Is_Stream())
        return ZPX_OK;
    return Set_Data(&other->m_Format, other->m_Data, other->m_Size);
}

// --- 'WAVS' ----------------------------------------------------------------------------------------------

ZPX_WAVE_STREAM::~ZPX_WAVE_STREAM()
{
    Close_Stream();
}

ZPX_CLASS(ZPX_WAVE_STREAM, zpx_id::WAVS, zpx_id::WAVE, ZPX_NO_FIELDS);

int ZPX_WAVE_STREAM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    // Bypasses ZPX_WAVE::Save_Chunks, which would write m_Size bytes from m_Data, a buffer that a
    // streamed waveform does not fill. Neither format nor samples are stored, so a loaded object
    // needs Open or Load before it can play.
    return ZPXC_NAMABLE::Save_Chunks(builder);
}

void ZPX_WAVE_STREAM::Close_Stream()
{
    if (m_Stream != nullptr)
        m_Stream->Release();
    m_Stream = nullptr;
    m_Size = 0;
    m_Position = 0;
    m_Pcm_Byte = 0;
}

// The new stream is referenced before Close_Stream releases the old one, so reopening the stream
// already held does not drop its last reference. A bad header returns before Close_Stream, which
// leaves the earlier stream in place.
int ZPX_WAVE_STREAM::Open(ZPX_STREAM* stream)
{
    if (stream == nullptr)
        return ZPX_ERROR_FAILED;
    stream->Add_Ref();
    zpx_core::Wav_Layout layout{};
    int result = zpx_core::Read_Wav_Header(stream, layout);
    if (result != ZPX_OK)
    {
        stream->Release();
        return result;
    }
    Close_Stream();
    m_Stream = stream;
    m_Format = layout.Format;
    m_Data_Start = layout.Data_Offset;
    m_Size = layout.Data_Size;
    return Restart_Pcm16();
}

int ZPX_WAVE_STREAM::Set_Data(const ZPX_WAVE_FORMAT*, const void*, uint32_t)
{
    return ZPX_NOT_HANDLED;
}

int ZPX_WAVE_STREAM::Load(const char* path)
{
    int result = ZPX_OK;
    ZPX_STREAM* file = Open_File(path, result);
    if (file == nullptr)
        return result;
    result = Open(file);
    file->Release();
    return result;
}

uint32_t ZPX_WAVE_STREAM::Read(void* buffer, uint32_t size)
{
    if (m_Stream == nullptr || buffer == nullptr || m_Position >= m_Size)
        return 0;
    const uint32_t count = size < m_Size - m_Position ? size : m_Size - m_Position;
    // Raw reads and Read_Pcm16 share one stream but keep separate positions, so each seeks to its
    // own place first; without this one would continue where the other stopped.
    if (m_Stream->Seek(int64_t(m_Data_Start) + m_Position, ZPX_SEEK_SET) != ZPX_OK)
        return 0;
    const uint32_t read = m_Stream->Read(buffer, count);
    m_Position += read;
    return read;
}

int ZPX_WAVE_STREAM::Seek(int32_t offset)
{
    const int64_t target = int64_t(m_Position) + offset;
    if (m_Stream == nullptr || target < 0 || target > int64_t(m_Size))
        return ZPX_ERROR_FAILED;
    m_Position = static_cast<uint32_t>(target);
    return ZPX_OK;
}

// Decodes piece by piece from m_Pcm_Byte and can return fewer frames than asked. For 4-bit data
// only even counts come out: 1001 frames asked become 500 units and 1000 frames, and a request for
// one frame returns 0, just as the end of the data does.
int ZPX_WAVE_STREAM::Read_Pcm16(int16_t* out, int frames)
{
    if (m_Stream == nullptr || out == nullptr || frames <= 0 || m_Pcm_Byte >= m_Size)
        return 0;
    // Bytes for the frames asked, in whole units of the format (ADPCM: two frames a byte a channel).
    const uint32_t unit = zpx_core::Frame_Bytes(m_Format);
    const uint32_t frames_per_unit = m_Format.Bits == 4 ? 2 : 1;
    uint32_t units = uint32_t(frames) / frames_per_unit;
    if (units == 0)
        return 0;
    const uint32_t left = (m_Size - m_Pcm_Byte) / unit;
    if (units > left)
        units = left;
    uint8_t buffer[4096];
    uint32_t done = 0;
    const uint32_t channels = uint32_t(m_Format.Channels);
    while (units > 0)
    {
        // As many whole units as the buffer takes: 16-bit stereo has a unit of 4 bytes, so 3000
        // frames go in passes of 1024, 1024 and 952.
        uint32_t take = sizeof buffer / unit;
        if (take > units)
            take = units;
        if (m_Stream->Seek(int64_t(m_Data_Start) + m_Pcm_Byte, ZPX_SEEK_SET) != ZPX_OK)
            break;
        const uint32_t bytes = take * unit;
        const uint32_t read = m_Stream->Read(buffer, bytes);
        // A unit read in part is dropped here and read again later, since m_Pcm_Byte advances by
        // whole units only: 4094 bytes at 4 per unit decode 1023 units and advance 4092.
        const uint32_t whole = read / unit;
        if (whole == 0)
            break;
        // Each ADPCM code builds on the one before, so predictor and step carry over from pass to
        // pass and from call to call in m_Adpcm.
        zpx_adpcm::State state[2] = {{m_Adpcm[0][0], m_Adpcm[0][1]}, {m_Adpcm[1][0], m_Adpcm[1][1]}};
        zpx_core::Decode_Samples(m_Format, buffer, whole * unit, out + size_t(done) * channels, state);
        for (int c = 0; c < 2; ++c)
        {
            m_Adpcm[c][0] = state[c].Predictor;
            m_Adpcm[c][1] = state[c].Step;
        }
        m_Pcm_Byte += whole * unit;
        done += whole * frames_per_unit;
        units -= whole;
        if (whole < take)
            break;
    }
    return static_cast<int>(done);
}

// Position and ADPCM state must go back together: the first codes decode correctly only from the
// starting predictor and step. Without a stream the values are still reset, but the result is an
// error.
int ZPX_WAVE_STREAM::Restart_Pcm16()
{
    m_Pcm_Byte = 0;
    for (auto& channel : m_Adpcm)
    {
        channel[0] = 0;
        channel[1] = zpx_adpcm::kStepMin;
    }
    return m_Stream != nullptr ? ZPX_OK : ZPX_ERROR_FAILED;
}
