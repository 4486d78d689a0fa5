// Mesh nodes ('MESH'): a node showing a geometry with a material and a light set.
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <new>

namespace
{
// Ties a scene node to one geometry, one material and one light set, each held as a reference that
// the destructor releases. The setters swap a held object, Refresh passes on to the geometry, and
// saving writes the node's own chunks before the three slots named here, which Load_Chunk reads
// back by id. The integer option goes through the field table instead, which is filled during
// static initialisation.
constexpr ZPX_ID kGeometrySlot = ZPX_ID_OF("geo ");
constexpr ZPX_ID kMeshMaterialSlot = ZPX_ID_OF("mat ");
constexpr ZPX_ID kLightSetSlot = ZPX_ID_OF("lset");

const int32_t kZero = 0;

struct Mesh_Fields : ZPX_MESH
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        // The struct adds no data members, so the offset taken here is that of m_Option in
        // ZPX_MESH itself. The number of entries filled must match the size of g_Mesh_Fields. The
        // default is passed by address, so it has to outlive the table.
        f[0] = {ZPX_FIELD_OFFSET(Mesh_Fields, m_Option), zpx_field::Mesh_Option, "option", &kZero};
    }
};
ZPX_FIELD_INFO g_Mesh_Fields[1];
struct Mesh_Fields_Init
{
    Mesh_Fields_Init() { Mesh_Fields::Fill(g_Mesh_Fields); }
} g_Mesh_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_MESH::Class_Info);

} // namespace

ZPX_MESH::~ZPX_MESH()
{
    if (m_Geometry != nullptr)
        m_Geometry->Release();
    if (m_Material != nullptr)
        m_Material->Release();
    if (m_Light_Set != nullptr)
        m_Light_Set->Release();
}

ZPX_CLASS(ZPX_MESH, zpx_id::MESH, zpx_id::NODE, g_Mesh_Fields);

int ZPX_MESH::Set_Geometry(ZPX_GEOMETRY* geometry)
{
    zpx_core::Replace_Held(m_Geometry, geometry);
    return ZPX_OK;
}

int ZPX_MESH::Set_Material(ZPX_MATERIAL* material)
{
    zpx_core::Replace_Held(m_Material, material);
    return ZPX_OK;
}

int ZPX_MESH::Set_Light_Set(ZPX_LIGHT_SET* light_set)
{
    zpx_core::Replace_Held(m_Light_Set, light_set);
    return ZPX_OK;
}

int ZPX_MESH::Set_Mesh_Option(int option)
{
    m_Option = option;
    return ZPX_OK;
}

int ZPX_MESH::Refresh()
{
    return m_Geometry != nullptr ? m_Geometry->Refresh() : ZPX_OK;
}

int ZPX_MESH::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_NODE::Save_Chunks(builder);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kGeometrySlot, m_Geometry);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kMeshMaterialSlot, m_Material);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kLightSetSlot, m_Light_Set);
    return result;
}

int ZPX_MESH::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kGeometrySlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::GEOM, m_Geometry);
    if (id == kMeshMaterialSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::MATL, m_Material);
    if (id == kLightSetSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::LSET, m_Light_Set);
    return ZPX_NODE::Load_Chunk(id, storage);
}

int ZPX_MESH::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    // A source of another kind has already given its node part and is not an error. From here on
    // the copy shares the source's geometry, material and light set; clonage goes to
    // ZPX_NODE::Copy alone, so these three are not cloned.
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::MESH) || source == this)
        return result;
    auto* other = static_cast<ZPX_MESH*>(source);
    result = Set_Geometry(other->m_Geometry);
    if (result == ZPX_OK)
        result = Set_Material(other->m_Material);
    if (result == ZPX_OK)
        result = Set_Light_Set(other->m_Light_Set);
    return result;
}
