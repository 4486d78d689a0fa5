// Editable geometry ('CXGM'): vertex data and a contiguous array of faces holding their materials and
// texture units.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/material.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr ZPX_ID kFaceChunk = ZPX_ID_OF("face");
constexpr uint32_t kMaxFaces = 1u << 22;
// A stored face: its object slots as references, then the rest of the record little-endian.
constexpr uint32_t kFaceReferences = ZPX_STORED_FACE_SLOTS;
constexpr uint32_t kFaceBody = ZPX_STORED_FACE_BODY;
static_assert(16 + 4 + 6 + 2 + 48 + 32 + 32 + 4 + 76 == kFaceBody);

ZPX_REGISTER_CORE_CLASS(ZPX_COMPLEX_GEOM::Class_Info);

void Hold_Face(ZPX_FACE& face)
{
    if (face.Material != nullptr)
        reinterpret_cast<ZPX_REFERENCE*>(face.Material)->Add_Ref();
    for (ZPX_TEXTURE_UNIT* texture : face.Textures)
        if (texture != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
}

void Release_Face(ZPX_FACE& face)
{
    ZPX_REFERENCE* material = reinterpret_cast<ZPX_REFERENCE*>(face.Material);
    face.Material = nullptr;
    if (material != nullptr)
        material->Release();
    for (ZPX_TEXTURE_UNIT*& slot : face.Textures)
    {
        ZPX_REFERENCE* texture = reinterpret_cast<ZPX_REFERENCE*>(slot);
        slot = nullptr;
        if (texture != nullptr)
            texture->Release();
    }
}

// The face's record after its references, little-endian, into kFaceBody bytes (no buffer of its own per face:
// a scene writes millions of them).
void Encode_Face_Body(const ZPX_FACE& face, uint8_t* out)
{
    uint8_t* at = out;
    auto u16 = [&at](uint16_t value)
    {
        zpx_le::Put_U16(at, value);
        at += 2;
    };
    auto u32 = [&at](uint32_t value)
    {
        zpx_le::Put_U32(at, value);
        at += 4;
    };
    for (float value : face.Wire_Color)
    {
        zpx_le::Put_F32(at, value);
        at += 4;
    }
    u32(face.Group);
    for (uint16_t corner : face.Corners)
        u16(corner);
    u16(face.Padding);
    for (const auto& stage : face.Uv)
        for (uint16_t index : stage)
            u16(index);
    for (uint32_t value : face.Blend_A)
        u32(value);
    for (uint32_t value : face.Blend_B)
        u32(value);
    std::memcpy(at, face.Edges, 3);
    at += 3;
    *at++ = face.Wire_Flag;
    std::memcpy(at, face.Reserved, sizeof face.Reserved);
}

void Decode_Face_Body(zpx_core::Byte_Reader& in, ZPX_FACE& face)
{
    in.Floats(face.Wire_Color, 4);
    in.U32(face.Group);
    for (uint16_t& corner : face.Corners)
        in.U16(corner);
    in.U16(face.Padding);
    for (auto& stage : face.Uv)
        for (uint16_t& index : stage)
            in.U16(index);
    for (uint32_t& value : face.Blend_A)
        in.U32(value);
    for (uint32_t& value : face.Blend_B)
        in.U32(value);
    in.Bytes(face.Edges, 3);
    in.U8(face.Wire_Flag);
    in.Bytes(face.Reserved, sizeof face.Reserved);
}

// Reads a face's material slot. Older exporters left a texture unit there; the slot was read as a
// material only, so one such stray reference made the whole scene unreadable (every face, every other
// object lost) and the material cleaner never saw the face it exists to repair. The texture unit is let
// go here, with a log line naming the face, and the face has no material, which is what the cleaner makes
// of it: nothing that reads face materials (renderer, strip builder, level loaders, the cleaner itself)
// ever sees a texture unit typed as a material. Any other class in the slot is still refused.
int Read_Face_Material(ZPX_STORAGE* storage, ZPX_FACE& face, uint32_t index)
{
    ZPX_REFERENCE* object = nullptr;
    int result = storage->Read_Reference(&object, 0);
    if (result != ZPX_OK || object == nullptr)
        return result;
    if (object->Is_Kind_Of(zpx_id::MATL))
    {
        face.Material = static_cast<ZPX_MATERIAL*>(object);
        return ZPX_OK;
    }
    const ZPX_CLASS_INFO* info = object->Get_Class_Info();
    const ZPX_ID found = info != nullptr ? info->Id : 0;
    const bool texture = object->Is_Kind_Of(zpx_id::TEXU);
    object->Release(); // the storage's index still holds it for the references that want it
    if (texture)
    {
        zpx_core::Core_Log("ZPX_COMPLEX_GEOM: face %u holds a texture unit as its material; the face is left "
                           "without material",
                           index);
        return ZPX_OK;
    }
    zpx_core::Core_Log("ZPX_COMPLEX_GEOM: face %u: its material slot expects a 'MATL', found a '%.4s'", index,
                       reinterpret_cast<const char*>(&found));
    return ZPX_ERROR_BAD_DATA;
}
} // namespace

ZPX_COMPLEX_GEOM::~ZPX_COMPLEX_GEOM()
{
    for (uint32_t i = 0; i < m_Face_Count; ++i)
        Release_Face(m_Faces[i]);
    std::free(m_Faces);
}

ZPX_CLASS(ZPX_COMPLEX_GEOM, zpx_id::CXGM, zpx_id::GEOM, ZPX_NO_FIELDS);

ZPX_FACE* ZPX_COMPLEX_GEOM::Get_Face(int index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Face_Count)
        return nullptr;
    return &m_Faces[index];
}

int ZPX_COMPLEX_GEOM::Reserve_Faces(uint32_t count)
{
    if (count <= m_Face_Capacity)
        return ZPX_OK;
    if (count > kMaxFaces)
        return ZPX_ERROR_FAILED;
    uint32_t grown = m_Face_Capacity < 16 ? 16 : m_Face_Capacity * 2;
    if (grown < count)
        grown = count;
    void* block = std::realloc(m_Faces, sizeof(ZPX_FACE) * size_t(grown));
    if (block == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    m_Faces = static_cast<ZPX_FACE*>(block);
    m_Face_Capacity = grown;
    return ZPX_OK;
}

int ZPX_COMPLEX_GEOM::Add_Faces(int count)
{
    if (count < 0 || uint64_t(m_Face_Count) + uint64_t(count) > kMaxFaces)
    {
        zpx_core::Core_Log("ZPX_COMPLEX_GEOM::Add_Faces: refused %d faces after %u", count, m_Face_Count);
        return ZPX_ERROR_FAILED;
    }
    int result = Reserve_Faces(m_Face_Count + uint32_t(count));
    if (result != ZPX_OK)
        return result;
    if (count > 0)
        std::memset(static_cast<void*>(m_Faces + m_Face_Count), 0, sizeof(ZPX_FACE) * size_t(count));
    m_Face_Count += uint32_t(count);
    return ZPX_OK;
}

int ZPX_COMPLEX_GEOM::Set_Face_Count(int count)
{
    if (count < 0)
        return ZPX_ERROR_FAILED;
    if (static_cast<uint32_t>(count) >= m_Face_Count)
        return Add_Faces(count - static_cast<int>(m_Face_Count));
    return Remove_Faces(count, static_cast<int>(m_Face_Count) - count);
}

int ZPX_COMPLEX_GEOM::Remove_Faces(int index, int count)
{
    if (index < 0 || count < 0 || uint64_t(index) + uint64_t(count) > m_Face_Count)
        return ZPX_ERROR_NOT_FOUND;
    for (int i = index; i < index + count; ++i)
        Release_Face(m_Faces[i]);
    std::memmove(static_cast<void*>(m_Faces + index), m_Faces + index + count,
                 sizeof(ZPX_FACE) * (m_Face_Count - uint32_t(index) - uint32_t(count)));
    m_Face_Count -= uint32_t(count);
    return ZPX_OK;
}

int ZPX_COMPLEX_GEOM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_GEOMETRY::Save_Chunks(builder);
    if (result != ZPX_OK || m_Face_Count == 0)
        return result;
    uint8_t header[8];
    zpx_le::Put_U16(header, zpx_core::kChunkVersion);
    zpx_le::Put_U16(header + 2, 0);
    zpx_le::Put_U32(header + 4, m_Face_Count);
    builder->Begin_Chunk(kFaceChunk, 0);
    result = builder->Write(header, 8);
    for (uint32_t i = 0; i < m_Face_Count && result == ZPX_OK; ++i)
    {
        const ZPX_FACE& face = m_Faces[i];
        result = builder->Write_Reference(reinterpret_cast<ZPX_REFERENCE*>(face.Material));
        for (int k = 0; k < 8 && result == ZPX_OK; ++k)
            result = builder->Write_Reference(reinterpret_cast<ZPX_REFERENCE*>(face.Textures[k]));
        uint8_t body[kFaceBody];
        Encode_Face_Body(face, body);
        if (result == ZPX_OK)
            result = builder->Write(body, kFaceBody);
    }
    int end = builder->End_Chunk();
    return result != ZPX_OK ? result : end;
}

int ZPX_COMPLEX_GEOM::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kFaceChunk)
        return ZPX_GEOMETRY::Load_Chunk(id, storage);
    uint32_t size = storage->Get_Size();
    uint8_t count_bytes[4];
    int result = zpx_core::Read_Chunk_Header(storage, id);
    if (result != ZPX_OK)
        return result;
    if (!zpx_core::Read_Exact(storage, count_bytes, 4))
        return ZPX_ERROR_BAD_DATA;
    uint32_t count = zpx_le::Get_U32(count_bytes);
    uint64_t expected = 8 + uint64_t(count) * (kFaceReferences * 4 + kFaceBody);
    if (count > kMaxFaces || expected != size)
    {
        zpx_core::Core_Log("ZPX_COMPLEX_GEOM: chunk 'face' of %u bytes cannot hold %u faces", size, count);
        return ZPX_ERROR_BAD_DATA;
    }
    // References may be patched after this chunk: the array must not move once they are read, so the
    // faces are made once, at their final size, and a second face chunk is refused.
    if (m_Face_Count != 0)
    {
        zpx_core::Core_Log("ZPX_COMPLEX_GEOM: a second 'face' chunk");
        return ZPX_ERROR_BAD_DATA;
    }
    result = Add_Faces(static_cast<int>(count));
    if (result != ZPX_OK)
        return result;
    uint8_t body[kFaceBody];
    for (uint32_t i = 0; i < count; ++i)
    {
        ZPX_FACE& face = m_Faces[i];
        result = Read_Face_Material(storage, face, i);
        for (int k = 0; k < 8 && result == ZPX_OK; ++k)
            result = storage->Read_Reference(reinterpret_cast<ZPX_REFERENCE**>(&face.Textures[k]), zpx_id::TEXU);
        if (result == ZPX_OK && !zpx_core::Read_Exact(storage, body, kFaceBody))
            result = ZPX_ERROR_BAD_DATA;
        if (result != ZPX_OK)
        {
            zpx_core::Core_Log("ZPX_COMPLEX_GEOM: face %u of %u is unreadable", i, count);
            return result;
        }
        zpx_core::Byte_Reader reader(body, kFaceBody);
        Decode_Face_Body(reader, face);
    }
    return ZPX_OK;
}

int ZPX_COMPLEX_GEOM::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_GEOMETRY::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::CXGM) || source == this)
        return result;
    auto* other = static_cast<ZPX_COMPLEX_GEOM*>(source);
    result = Set_Face_Count(0);
    if (result == ZPX_OK)
        result = Reserve_Faces(other->m_Face_Count);
    if (result != ZPX_OK)
        return result;
    // Materials and texture units are shared: each copied face holds its own references.
    std::memcpy(static_cast<void*>(m_Faces), other->m_Faces, sizeof(ZPX_FACE) * other->m_Face_Count);
    m_Face_Count = other->m_Face_Count;
    for (uint32_t i = 0; i < m_Face_Count; ++i)
        Hold_Face(m_Faces[i]);
    return ZPX_OK;
}
