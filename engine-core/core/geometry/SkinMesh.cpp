// Skinned mesh nodes ('MESK') and progressive skin mesh nodes ('PMSK'): meshes with an ordered list of bone
// nodes, each with the world matrix it had when it was given (its bind matrix), and the level of detail of a
// progressive skin node.
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/collision.h"
#include "zpx/node.h"
#include "zpx/skin.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr ZPX_ID kBonesChunk = ZPX_ID_OF("bons");
// The bones' bind matrices of a node showing a progressive skin: u32 count (the bone count), 16 floats each.
constexpr ZPX_ID kBindChunk = ZPX_ID_OF("bind");
// A bone list longer than this is taken as bad data.
constexpr uint32_t kMaxBones = 1u << 16;

const float kSkinMesh_Float_0 = 0.0f;
const int32_t kSkinMesh_Int_0 = 0;

ZPX_REGISTER_CORE_CLASS(ZPX_SKIN_MESH::Class_Info);

struct Progressive_Skin_Mesh_Fields : ZPX_PROGRESSIVE_SKIN_MESH
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Progressive_Skin_Mesh_Fields, m_Fov), zpx_field::Piece_Fov, "fov", &kSkinMesh_Float_0};
        f[1] = {ZPX_FIELD_OFFSET(Progressive_Skin_Mesh_Fields, m_Visual_Error), zpx_field::Visual_Error_Square,
                "visual_error", &kSkinMesh_Float_0};
        f[2] = {ZPX_FIELD_OFFSET(Progressive_Skin_Mesh_Fields, m_Uve), zpx_field::Piece_Uve, "uve", &kSkinMesh_Float_0};
        f[3] = {ZPX_FIELD_OFFSET(Progressive_Skin_Mesh_Fields, m_Collected), zpx_field::Piece_Collected, "collected",
                &kSkinMesh_Int_0};
    }
};
ZPX_FIELD_INFO g_Progressive_Skin_Mesh_Fields[4];
struct Progressive_Skin_Mesh_Fields_Init
{
    Progressive_Skin_Mesh_Fields_Init() { Progressive_Skin_Mesh_Fields::Fill(g_Progressive_Skin_Mesh_Fields); }
} g_Progressive_Skin_Mesh_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_PROGRESSIVE_SKIN_MESH::Class_Info);
} // namespace

ZPX_SKIN_MESH::~ZPX_SKIN_MESH()
{
    Release_Bones();
}

ZPX_CLASS(ZPX_SKIN_MESH, zpx_id::MESK, zpx_id::MESH, ZPX_NO_FIELDS);

void ZPX_SKIN_MESH::Release_Bones()
{
    std::vector<ZPX_NODE*> bones;
    bones.swap(m_Bones);
    m_Bind.clear();
    for (auto it = bones.rbegin(); it != bones.rend(); ++it)
        if (*it != this)
            (*it)->Release();
}

ZPX_NODE* ZPX_SKIN_MESH::Get_Bone(int index) const
{
    return index < 0 || size_t(index) >= m_Bones.size() ? nullptr : m_Bones[size_t(index)];
}

int ZPX_SKIN_MESH::Add_Bones(ZPX_NODE* const* bones, int count)
{
    if (count < 0 || (bones == nullptr && count > 0) || m_Bones.size() + size_t(count) > kMaxBones)
    {
        zpx_core::Core_Log("ZPX_SKIN_MESH: %d bones refused", count);
        return ZPX_ERROR_BAD_DATA;
    }
    for (int i = 0; i < count; ++i)
        if (bones[i] == nullptr)
        {
            zpx_core::Core_Log("ZPX_SKIN_MESH: bone %d of %d is null", i, count);
            return ZPX_ERROR_BAD_DATA;
        }
    try
    {
        m_Bones.reserve(m_Bones.size() + size_t(count));
        m_Bind.reserve(m_Bones.size() + size_t(count));
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i)
    {
        if (bones[i] != this)
            bones[i]->Add_Ref();
        m_Bones.push_back(bones[i]);
        m_Bind.push_back(*bones[i]->Get_World_Matrix());
    }
    return ZPX_OK;
}

const ZPX_MATRIX* ZPX_SKIN_MESH::Get_Bind_Matrix(int index) const
{
    return index < 0 || size_t(index) >= m_Bind.size() ? nullptr : &m_Bind[size_t(index)];
}

void ZPX_SKIN_MESH::Bind_Pose()
{
    for (size_t i = 0; i < m_Bones.size() && i < m_Bind.size(); ++i)
        m_Bind[i] = *m_Bones[i]->Get_World_Matrix();
}

int ZPX_SKIN_MESH::Set_Bones(ZPX_NODE* const* bones, int count)
{
    // The new bones are held before the old ones go, so a bone in both lists survives.
    std::vector<ZPX_NODE*> old;
    old.swap(m_Bones);
    m_Bind.clear();
    int result = Add_Bones(bones, count);
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        if (*it != this)
            (*it)->Release();
    return result;
}

int ZPX_SKIN_MESH::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    // After the mesh's chunks (children included), so bones below the node are back references.
    int result = ZPX_MESH::Save_Chunks(builder);
    if (result != ZPX_OK || m_Bones.empty())
        return result;
    result = zpx_core::Write_Reference_Chunk(builder, kBonesChunk, m_Bones.data(), m_Bones.size());
    // A progressive skin's positions are those of the pose its bones had when it was given them: that pose goes
    // with the node, since a loaded node knows its bones' matrices only below itself (its parents come later).
    if (result != ZPX_OK || m_Geometry == nullptr || !m_Geometry->Is_Kind_Of(zpx_id::PSKM) ||
        m_Bind.size() != m_Bones.size())
        return result;
    zpx_core::Chunk_Writer bind;
    bind.U32(static_cast<uint32_t>(m_Bind.size()));
    for (const ZPX_MATRIX& matrix : m_Bind)
        bind.Floats(matrix.m, 16);
    return bind.Write(builder, kBindChunk);
}

int ZPX_SKIN_MESH::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kBindChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader in(bytes.data(), bytes.size());
        uint32_t count = 0;
        if (!in.U32(count) || count != m_Bones.size())
        {
            zpx_core::Core_Log("ZPX_SKIN_MESH: %zu bind matrices stored for %zu bones",
                               bytes.size() >= 4 ? size_t(count) : size_t(0), m_Bones.size());
            return ZPX_ERROR_BAD_DATA;
        }
        result = zpx_core::Check_Size("ZPX_SKIN_MESH", id, 4 + uint64_t(count) * 64, bytes.size());
        for (size_t i = 0; result == ZPX_OK && i < m_Bind.size(); ++i)
            in.Floats(m_Bind[i].m, 16);
        return result;
    }
    if (id != kBonesChunk)
        return ZPX_MESH::Load_Chunk(id, storage);
    std::vector<ZPX_NODE*> bones;
    int result = zpx_core::Read_Reference_Chunk(storage, id, "ZPX_SKIN_MESH", kMaxBones, zpx_id::NODE, bones);
    for (size_t i = 0; i < bones.size() && result == ZPX_OK; ++i)
        if (bones[i] == nullptr)
        {
            zpx_core::Core_Log("ZPX_SKIN_MESH: bone %zu of %zu is none", i, bones.size());
            result = ZPX_ERROR_BAD_DATA;
        }
    if (result == ZPX_OK)
        result = Set_Bones(bones.data(), int(bones.size()));
    for (auto it = bones.rbegin(); it != bones.rend(); ++it) // Set_Bones took its own references
        if (*it != nullptr)
            (*it)->Release();
    return result;
}

int ZPX_SKIN_MESH::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_MESH::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::MESK) || source == this)
        return result;
    auto* other = static_cast<ZPX_SKIN_MESH*>(source);
    std::vector<ZPX_NODE*> bones;
    try
    {
        bones.reserve(other->m_Bones.size());
        for (ZPX_NODE* bone : other->m_Bones)
        {
            ZPX_NODE* mapped = bone;
            if (bone == other)
                mapped = this;
            else if (clonage != nullptr)
                if (ZPX_REFERENCE* copy = clonage->Find_Copy(bone); copy != nullptr && copy->Is_Kind_Of(zpx_id::NODE))
                    mapped = static_cast<ZPX_NODE*>(copy);
            bones.push_back(mapped);
        }
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // A skin collision copied with the node was copied before the subtree: its bones are mapped now.
    if (ZPX_REFERENCE* collision = Get_Collision(); collision != nullptr && collision->Is_Kind_Of(zpx_id::CLSK))
        static_cast<ZPX_SKIN_COLLISION*>(collision)->Map_Bones(clonage);
    result = Set_Bones(bones.data(), int(bones.size()));
    // The copy keeps the pose the skin was made in, whatever pose the copied bones stand in now.
    if (result == ZPX_OK && other->m_Bind.size() == m_Bind.size())
        m_Bind = other->m_Bind;
    return result;
}

ZPX_PROGRESSIVE_SKIN_MESH::ZPX_PROGRESSIVE_SKIN_MESH()
{
    Reset_Fields();
}

ZPX_CLASS(ZPX_PROGRESSIVE_SKIN_MESH, zpx_id::PMSK, zpx_id::MESK, g_Progressive_Skin_Mesh_Fields);

int ZPX_PROGRESSIVE_SKIN_MESH::Show_Detail(ZPX_NODE* camera)
{
    if (m_Geometry == nullptr || !m_Geometry->Is_Kind_Of(zpx_id::PSKM))
        return ZPX_OK;
    auto* geometry = static_cast<ZPX_PROGRESSIVE_GEOM*>(m_Geometry);
    float fov = 0.0f;
    if (camera != nullptr)
        if (const void* value = camera->Get_Field_Value(zpx_field::Camera_Fov))
            std::memcpy(&fov, value, sizeof fov);
    const float t = std::tan(fov * 0.5f);
    if (camera != nullptr && t > 0.0f && std::isfinite(t))
    {
        // The game's level-of-detail pass computes this for the 'MESP' pieces it collects; a skin is not one of
        // them, so its node chooses the same way from the camera that draws it.
        const ZPX_VECTOR eye = camera->Get_World_Matrix()->Get_Translation();
        const ZPX_VECTOR at = Get_World_Matrix()->Get_Translation();
        const float dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
        float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float radius = geometry->Get_Bounding_Sphere()->radius;
        if (radius > 0.0f && distance > 0.0f)
        {
            const float ratio = radius / distance / t;
            if (ratio < 0.05f)
                distance *= 0.05f / ratio;
        }
        const float value = m_Visual_Error * t * distance;
        if (std::isfinite(value))
            m_Uve = value;
    }
    return geometry->Set_Error_Level(geometry->Get_Level(), m_Uve);
}
