// Skinned mesh nodes ('MESK') and progressive skin mesh nodes ('PMSK'): meshes with an ordered list of bone
// nodes.
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/collision.h"
#include "zpx/skin.h"

#include <new>

namespace
{
constexpr ZPX_ID kBonesChunk = ZPX_ID_OF("bons");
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
    }
    return ZPX_OK;
}

int ZPX_SKIN_MESH::Set_Bones(ZPX_NODE* const* bones, int count)
{
    // The new bones are held before the old ones go, so a bone in both lists survives.
    std::vector<ZPX_NODE*> old;
    old.swap(m_Bones);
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
    return zpx_core::Write_Reference_Chunk(builder, kBonesChunk, m_Bones.data(), m_Bones.size());
}

int ZPX_SKIN_MESH::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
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
    return Set_Bones(bones.data(), int(bones.size()));
}

ZPX_PROGRESSIVE_SKIN_MESH::ZPX_PROGRESSIVE_SKIN_MESH()
{
    Reset_Fields();
}

ZPX_CLASS(ZPX_PROGRESSIVE_SKIN_MESH, zpx_id::PMSK, zpx_id::MESK, g_Progressive_Skin_Mesh_Fields);
