// Helpers for the class data chunks, fields and slot lists of the core's stored classes (scene graph,
// geometry, materials, pictures, lights, effects, dynamic fields).
//
// A data chunk starts with a u16 layout version and a u16 0, then little-endian values. A slot list is a
// list named after the slot holding object lists or reference chunks. Readers check every size and count
// against the bytes the chunk actually holds before they allocate or read anything.
#pragma once

#include "kernel/CoreLog.h"
#include "scene/RefArray.h"
#include "zpx/endian.h"
#include "zpx/storage.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace zpx_core
{
/// Layout version of every data chunk written by these classes.
constexpr uint16_t kChunkVersion = 1;
/// Largest data chunk the readers accept; larger sizes are taken as bad data rather than allocated.
constexpr uint32_t kMaxChunkSize = 256u << 20;

/// Builds the bytes of one data chunk, version header first.
class Chunk_Writer
{
public:
    Chunk_Writer();
    void U8(uint8_t value) { m_Bytes.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void F32(float value);
    void Floats(const float* values, int count);
    void Bytes(const void* data, size_t size);
    /// Writes the chunk through the builder.
    int Write(ZPX_STORE_BUILDER* builder, ZPX_ID id) const;
    const std::vector<uint8_t>& Data() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

/// Reads values from a byte buffer, never past its end; after a short read every later read fails too.
class Byte_Reader
{
public:
    Byte_Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool U8(uint8_t& value);
    bool U16(uint16_t& value);
    bool U32(uint32_t& value);
    bool I32(int32_t& value);
    bool F32(float& value);
    bool Floats(float* values, int count);
    bool U32s(uint32_t* values, size_t count);
    bool Bytes(void* out, size_t size);
    size_t Remaining() const { return m_Failed ? 0 : m_Size - m_Pos; }
    bool Ok() const { return !m_Failed; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
    bool m_Failed = false;
};

/// Reads the whole current chunk (at most kMaxChunkSize bytes) into bytes and checks its version header;
/// bytes then hold what follows the header. 5 for a truncated chunk or a newer version.
int Read_Data_Chunk(ZPX_STORAGE* storage, ZPX_ID id, std::vector<uint8_t>& bytes);

/// The bytes of a data chunk after its version header. With the core's own reader they are read in place,
/// from the file it holds (valid until the next call on the storage that reads or opens); from any other
/// storage they are copied.
class Chunk_Bytes
{
public:
    const uint8_t* data() const { return m_Data; }
    size_t size() const { return m_Size; }

private:
    friend int Read_Data_Chunk(ZPX_STORAGE* storage, ZPX_ID id, Chunk_Bytes& bytes);
    const uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    std::vector<uint8_t> m_Copy;
};

/// Read_Data_Chunk without a copy where the storage allows it: same checks, same results.
int Read_Data_Chunk(ZPX_STORAGE* storage, ZPX_ID id, Chunk_Bytes& bytes);

/// Reads exactly size bytes of the current chunk; false when fewer were there.
bool Read_Exact(ZPX_STORAGE* storage, void* out, uint32_t size);

/// The one place a size mismatch of a chunk or field is reported: when got differs from expected, logs
/// "<who>: '<id>' expected N bytes, got M" and returns 5; 0 when they agree.
int Check_Size(const char* who, ZPX_ID id, uint64_t expected, uint64_t got);

/// The size-checked field reader: reads the current chunk whole into out when it holds exactly size bytes.
/// 5 (with Check_Size's line) when its size differs or it is truncated.
int Read_Sized_Chunk(ZPX_STORAGE* storage, const char* who, ZPX_ID id, void* out, uint32_t size);

/// Reads and checks the version header of the current chunk directly from the storage (for chunks that
/// interleave references with data). 5 for a newer version or a short chunk.
int Read_Chunk_Header(ZPX_STORAGE* storage, ZPX_ID id);

/// A reference chunk: the version header, a u32 count, then one reference per entry (0 for a null entry).
template <class T> int Write_Reference_Chunk(ZPX_STORE_BUILDER* builder, ZPX_ID id, T* const* objects, size_t count)
{
    uint8_t header[8];
    zpx_le::Put_U16(header, kChunkVersion);
    zpx_le::Put_U16(header + 2, 0);
    zpx_le::Put_U32(header + 4, static_cast<uint32_t>(count));
    builder->Begin_Chunk(id, 0);
    int result = builder->Write(header, 8);
    for (size_t i = 0; i < count && result == ZPX_OK; ++i)
        result = builder->Write_Reference(objects[i]);
    int end = builder->End_Chunk();
    return result != ZPX_OK ? result : end;
}
/// Reads the current reference chunk: at most max entries, each of the given kind. On success out holds the
/// entries (objects of that kind, as T), each non-null one with a reference handed over; on failure (5 with a log line
/// naming who for a count above max or past the chunk, or the reference reader's code) out is empty and nothing is
/// held.
template <class T>
int Read_Reference_Chunk(ZPX_STORAGE* storage, ZPX_ID id, const char* who, uint32_t max, ZPX_ID kind,
                         std::vector<T*>& out)
{
    out.clear();
    // References follow the count, so the chunk is read straight from the storage.
    const uint32_t size = storage->Get_Size();
    int result = Read_Chunk_Header(storage, id);
    if (result != ZPX_OK)
        return result;
    uint8_t word[4];
    if (!Read_Exact(storage, word, 4))
        return Check_Size(who, id, 8, size);
    const uint32_t count = zpx_le::Get_U32(word);
    if (count > max)
    {
        Core_Log("%s: chunk '%.4s' names %u objects", who, reinterpret_cast<const char*>(&id), count);
        return ZPX_ERROR_BAD_DATA;
    }
    result = Check_Size(who, id, 8 + uint64_t(count) * 4, size);
    if (result != ZPX_OK)
        return result;
    try
    {
        out.reserve(count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (uint32_t i = 0; i < count && result == ZPX_OK; ++i)
    {
        ZPX_REFERENCE* object = nullptr;
        result = storage->Read_Reference(&object, kind);
        if (result == ZPX_OK)
            out.push_back(static_cast<T*>(object));
    }
    if (result != ZPX_OK)
    {
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            if (*it != nullptr)
                (*it)->Release();
        out.clear();
    }
    return result;
}

/// Writes a slot list holding the objects (null entries are skipped); nothing when none is left.
int Write_Slot_List(ZPX_STORE_BUILDER* builder, ZPX_ID slot, ZPX_REFERENCE* const* objects, size_t count);
inline int Write_Slot(ZPX_STORE_BUILDER* builder, ZPX_ID slot, ZPX_REFERENCE* object)
{
    return Write_Slot_List(builder, slot, &object, 1);
}

/// Loads every object of the current slot list. take(object) receives each object with one reference handed
/// over and must keep or release it; a non-zero result of take stops the reading with that code.
template <class Take> int Read_Slot_List(ZPX_STORAGE* storage, ZPX_ID slot, Take&& take)
{
    int result = storage->Enter_List();
    if (result == ZPX_ERROR_NOT_FOUND)
        return storage->Leave_List() == ZPX_OK ? ZPX_OK : ZPX_ERROR_BAD_DATA; // an empty list is entered too
    if (result != ZPX_OK)
        return result;
    for (;;)
    {
        ZPX_REFERENCE* object = nullptr;
        result = storage->Load_Object(&object);
        if (result != ZPX_OK)
        {
            Core_Log("slot list '%.4s': object not readable (%d)", reinterpret_cast<const char*>(&slot), result);
            break;
        }
        result = take(object);
        if (result != ZPX_OK)
            break;
        result = storage->Next_Chunk();
        if (result == ZPX_ERROR_NOT_FOUND)
        {
            result = ZPX_OK;
            break;
        }
        if (result != ZPX_OK)
            break;
    }
    int left = storage->Leave_List();
    return result != ZPX_OK ? result : left;
}

/// True when an object read from a file is of the kind a slot expects; logs the mismatch otherwise.
bool Check_Kind(ZPX_REFERENCE* object, ZPX_ID kind, ZPX_ID slot);

/// Reads a one-object slot list into a held pointer (the old object released), checking the object's kind:
/// 5 when it is of another kind.
template <class T> int Read_Held_Slot(ZPX_STORAGE* storage, ZPX_ID slot, ZPX_ID kind, T*& member)
{
    return Read_Slot_List(storage, slot,
                          [&](ZPX_REFERENCE* object)
                          {
                              int result = ZPX_ERROR_BAD_DATA;
                              if (Check_Kind(object, kind, slot))
                              {
                                  Replace_Held(member, static_cast<T*>(object));
                                  result = ZPX_OK;
                              }
                              object->Release();
                              return result;
                          });
}
} // namespace zpx_core
