/*
 * Turns values into the little-endian bytes of stored chunks and back. Chunk_Writer gathers a
 * chunk in memory behind a four-byte version header and hands it to the builder in one call. On
 * the way in, Read_Data_Chunk checks size and header, then yields the rest as a copy or in place,
 * and a Byte_Reader over those bytes must pick out values in the order they were written. Chunks
 * can also be read piece by piece from the storage, where the header has to come first.
 */
#include "storage/ChunkIo.h"

#include "storage/Storage.h"

#include <bit>

namespace zpx_core
{
// The header goes in first, so Data() and the size limit in Write include its 4 bytes.
Chunk_Writer::Chunk_Writer()
{
    U16(kChunkVersion);
    U16(0);
}

void Chunk_Writer::U16(uint16_t value)
{
    uint8_t out[2];
    zpx_le::Put_U16(out, value);
    m_Bytes.insert(m_Bytes.end(), out, out + 2);
}

void Chunk_Writer::U32(uint32_t value)
{
    uint8_t out[4];
    zpx_le::Put_U32(out, value);
    m_Bytes.insert(m_Bytes.end(), out, out + 4);
}

void Chunk_Writer::F32(float value)
{
    uint8_t out[4];
    zpx_le::Put_F32(out, value);
    m_Bytes.insert(m_Bytes.end(), out, out + 4);
}

void Chunk_Writer::Floats(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        F32(values[i]);
}

// A null pointer is fine with size 0, which is what an empty waveform passes.
void Chunk_Writer::Bytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
}

int Chunk_Writer::Write(ZPX_STORE_BUILDER* builder, ZPX_ID id) const
{
    // The readers refuse anything larger, so such a chunk could not be loaded again; the limit
    // also keeps the cast to 32 bits below lossless.
    if (m_Bytes.size() > kMaxChunkSize)
    {
        Core_Log("chunk '%.4s' of %zu bytes is too large to write", reinterpret_cast<const char*>(&id), m_Bytes.size());
        return ZPX_ERROR_FAILED;
    }
    return builder->Write_Chunk(id, m_Bytes.data(), static_cast<uint32_t>(m_Bytes.size()));
}

// m_Pos never exceeds m_Size, so the subtraction cannot wrap, whereas m_Pos + size could. A failed
// read copies nothing and does not advance, but it sets m_Failed, so a caller may read several
// values and test Ok() once.
bool Byte_Reader::Bytes(void* out, size_t size)
{
    if (m_Failed || size > m_Size - m_Pos)
    {
        m_Failed = true;
        return false;
    }
    if (size != 0)
        std::memcpy(out, m_Data + m_Pos, size);
    m_Pos += size;
    return true;
}

bool Byte_Reader::U8(uint8_t& value)
{
    return Bytes(&value, 1);
}

bool Byte_Reader::U16(uint16_t& value)
{
    uint8_t in[2];
    if (!Bytes(in, 2))
        return false;
    value = zpx_le::Get_U16(in);
    return true;
}

bool Byte_Reader::U32(uint32_t& value)
{
    uint8_t in[4];
    if (!Bytes(in, 4))
        return false;
    value = zpx_le::Get_U32(in);
    return true;
}

bool Byte_Reader::I32(int32_t& value)
{
    uint32_t word;
    if (!U32(word))
        return false;
    value = static_cast<int32_t>(word);
    return true;
}

bool Byte_Reader::F32(float& value)
{
    uint8_t in[4];
    if (!Bytes(in, 4))
        return false;
    value = zpx_le::Get_F32(in);
    return true;
}

bool Byte_Reader::Floats(float* values, int count)
{
    // The file's little-endian floats are the host's own on a little-endian host: one copy for them all.
    if constexpr (std::endian::native == std::endian::little)
        if (count > 0 && !m_Failed && size_t(count) * 4 <= m_Size - m_Pos)
        {
            std::memcpy(values, m_Data + m_Pos, size_t(count) * 4);
            m_Pos += size_t(count) * 4;
            return true;
        }
    // With too few bytes left this loop stores the values that fit before failing: with 10 bytes
    // left and 3 floats asked, 2 are written and the third fails.
    for (int i = 0; i < count; ++i)
        if (!F32(values[i]))
            return false;
    return true;
}

bool Byte_Reader::U32s(uint32_t* values, size_t count)
{
    // count is a size_t, so the bytes left are divided by 4 rather than count multiplied, which
    // could wrap.
    if constexpr (std::endian::native == std::endian::little)
        if (count > 0 && !m_Failed && count <= (m_Size - m_Pos) / 4)
        {
            std::memcpy(values, m_Data + m_Pos, count * 4);
            m_Pos += count * 4;
            return true;
        }
    for (size_t i = 0; i < count; ++i)
        if (!U32(values[i]))
            return false;
    return true;
}

bool Read_Exact(ZPX_STORAGE* storage, void* out, uint32_t size)
{
    return size == 0 || storage->Read(out, size) == size;
}

// 64-bit sizes let callers pass computed totals unclipped: a count of 0x40000000 references gives
// 8 + 4294967296, which in 32 bits would be 8 and could match a tiny chunk.
int Check_Size(const char* who, ZPX_ID id, uint64_t expected, uint64_t got)
{
    if (got == expected)
        return ZPX_OK;
    Core_Log("%s: '%.4s' expected %llu bytes, got %llu", who, reinterpret_cast<const char*>(&id),
             static_cast<unsigned long long>(expected), static_cast<unsigned long long>(got));
    return ZPX_ERROR_BAD_DATA;
}

int Read_Sized_Chunk(ZPX_STORAGE* storage, const char* who, ZPX_ID id, void* out, uint32_t size)
{
    // Compared before reading, so out stays untouched on a size mismatch; the second check catches
    // a read that came up short.
    int result = Check_Size(who, id, size, storage->Get_Size());
    if (result != ZPX_OK)
        return result;
    uint32_t got = size == 0 ? 0 : storage->Read(out, size);
    return Check_Size(who, id, size, got);
}

namespace
{
int Check_Header(const uint8_t* header, ZPX_ID id)
{
    uint16_t version = zpx_le::Get_U16(header);
    // Version 0 is refused as well as newer ones; the second header word is not looked at.
    if (version == 0 || version > kChunkVersion)
    {
        Core_Log("chunk '%.4s': layout version %u, this reader knows %u", reinterpret_cast<const char*>(&id), version,
                 kChunkVersion);
        return ZPX_ERROR_BAD_DATA;
    }
    return ZPX_OK;
}
} // namespace

int Read_Chunk_Header(ZPX_STORAGE* storage, ZPX_ID id)
{
    uint8_t header[4];
    if (storage->Get_Size() < 4 || !Read_Exact(storage, header, 4))
    {
        Core_Log("chunk '%.4s' is shorter than its version header", reinterpret_cast<const char*>(&id));
        return ZPX_ERROR_BAD_DATA;
    }
    return Check_Header(header, id);
}

namespace
{
// The checks both forms of Read_Data_Chunk make before the data: the chunk's size and its version header.
int Read_Data_Header(ZPX_STORAGE* storage, ZPX_ID id, uint32_t& size)
{
    size = storage->Get_Size();
    // The lower bound keeps size - 4 in the callers from wrapping, and the upper one is tested
    // before any allocation.
    if (size < 4 || size > kMaxChunkSize)
    {
        Core_Log("chunk '%.4s' has a size of %u bytes", reinterpret_cast<const char*>(&id), size);
        return ZPX_ERROR_BAD_DATA;
    }
    uint8_t header[4];
    if (!Read_Exact(storage, header, 4))
    {
        Core_Log("chunk '%.4s' is truncated", reinterpret_cast<const char*>(&id));
        return ZPX_ERROR_BAD_DATA;
    }
    return Check_Header(header, id);
}

// size still counts the 4 header bytes that were already read. After a truncated read bytes keeps
// its full length, so callers must go by the result.
int Copy_Data(ZPX_STORAGE* storage, ZPX_ID id, uint32_t size, std::vector<uint8_t>& bytes)
{
    try
    {
        bytes.assign(size - 4, 0);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    if (!Read_Exact(storage, bytes.data(), size - 4))
    {
        Core_Log("chunk '%.4s' is truncated", reinterpret_cast<const char*>(&id));
        return ZPX_ERROR_BAD_DATA;
    }
    return ZPX_OK;
}
} // namespace

int Read_Data_Chunk(ZPX_STORAGE* storage, ZPX_ID id, std::vector<uint8_t>& bytes)
{
    uint32_t size = 0;
    int result = Read_Data_Header(storage, id, size);
    return result != ZPX_OK ? result : Copy_Data(storage, id, size, bytes);
}

int Read_Data_Chunk(ZPX_STORAGE* storage, ZPX_ID id, Chunk_Bytes& bytes)
{
    bytes.m_Data = nullptr;
    bytes.m_Size = 0;
    uint32_t size = 0;
    int result = Read_Data_Header(storage, id, size);
    if (result != ZPX_OK)
        return result;
    // Only an exact match takes the in-place path, as the cast relies on it; a storage with
    // another Class_Info is copied.
    if (storage->Get_Class_Info() == &Storage::Class_Info)
    {
        if (!static_cast<Storage*>(storage)->Read_In_Place(size - 4, bytes.m_Data))
        {
            Core_Log("chunk '%.4s' is truncated", reinterpret_cast<const char*>(&id));
            return ZPX_ERROR_BAD_DATA;
        }
    }
    else
    {
        result = Copy_Data(storage, id, size, bytes.m_Copy);
        if (result != ZPX_OK)
            return result;
        bytes.m_Data = bytes.m_Copy.data();
    }
    bytes.m_Size = size - 4;
    return ZPX_OK;
}

// Null entries leave no mark, so positions are lost: A, null, B loads back as A, B.
int Write_Slot_List(ZPX_STORE_BUILDER* builder, ZPX_ID slot, ZPX_REFERENCE* const* objects, size_t count)
{
    bool any = false;
    for (size_t i = 0; i < count; ++i)
        any = any || objects[i] != nullptr;
    if (!any)
        return ZPX_OK;
    int result = builder->Begin_List(slot, nullptr);
    for (size_t i = 0; i < count && result == ZPX_OK; ++i)
        if (objects[i] != nullptr)
            result = builder->Store_Object(objects[i]);
    // The list is closed even after a failed store, and the first error is the one returned.
    int end = builder->End_List();
    return result != ZPX_OK ? result : end;
}

// A null object counts as a mismatch. The reference stays with the caller, whatever the answer.
bool Check_Kind(ZPX_REFERENCE* object, ZPX_ID kind, ZPX_ID slot)
{
    if (object != nullptr && object->Is_Kind_Of(kind))
        return true;
    const ZPX_CLASS_INFO* info = object != nullptr ? object->Get_Class_Info() : nullptr;
    Core_Log("slot '%.4s' expects a '%.4s' object, found '%.4s'", reinterpret_cast<const char*>(&slot),
             reinterpret_cast<const char*>(&kind), info != nullptr ? reinterpret_cast<const char*>(&info->Id) : "none");
    return false;
}
} // namespace zpx_core
