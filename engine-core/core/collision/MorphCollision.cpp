// Collision meshes that follow a geometry ('CLMO', 'CLMS'): the faces are their own, the positions are
// taken from the geometry before each query, so a morph that moves the geometry's vertices moves the
// triangles too.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"

#include <new>

namespace
{
constexpr ZPX_ID kGeometrySlot = ZPX_ID_OF("geo ");

ZPX_REGISTER_CORE_CLASS(ZPX_MORPH_COLLISION::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_MORPH_SCALE_COLLISION::Class_Info);
} // namespace

ZPX_MORPH_COLLISION::~ZPX_MORPH_COLLISION()
{
    zpx_core::Replace_Held(m_Geometry, static_cast<ZPX_GEOMETRY*>(nullptr));
}

ZPX_CLASS(ZPX_MORPH_COLLISION, zpx_id::CLMO, zpx_id::CLMH, ZPX_NO_FIELDS);

ZPX_CLASS(ZPX_MORPH_SCALE_COLLISION, zpx_id::CLMS, zpx_id::CLMO, ZPX_NO_FIELDS);

int ZPX_MORPH_COLLISION::Set_Geometry(ZPX_GEOMETRY* geometry)
{
    if (geometry != nullptr)
    {
        int result = Take_Followed_Vertices(geometry, "ZPX_MORPH_COLLISION");
        if (result != ZPX_OK)
            return result;
    }
    zpx_core::Replace_Held(m_Geometry, geometry);
    Follow();
    return ZPX_OK;
}

void ZPX_MORPH_COLLISION::Follow()
{
    if (m_Geometry == nullptr)
        return;
    const ZPX_VERTEX_DATA* data = m_Geometry->Get_Vertex_Data();
    // A geometry whose vertex count changed since it was given keeps the last positions taken.
    (void)Replace_Positions(data->Positions, data->Position_Count);
}

int ZPX_MORPH_COLLISION::Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix)
{
    Follow();
    return ZPX_COLLISION_MESH::Collide(query, matrix);
}

int ZPX_MORPH_COLLISION::Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix)
{
    Follow();
    return ZPX_COLLISION_MESH::Is_Point_Inside(point, matrix);
}

int ZPX_MORPH_COLLISION::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_COLLISION_MESH::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Slot(builder, kGeometrySlot, m_Geometry);
}

int ZPX_MORPH_COLLISION::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kGeometrySlot || storage == nullptr || storage->List_Id() == 0)
        return ZPX_COLLISION_MESH::Load_Chunk(id, storage);
    ZPX_GEOMETRY* geometry = nullptr;
    int result = zpx_core::Read_Held_Slot(storage, kGeometrySlot, zpx_id::GEOM, geometry);
    if (result != ZPX_OK)
    {
        zpx_core::Replace_Held(geometry, static_cast<ZPX_GEOMETRY*>(nullptr));
        return result;
    }
    // The stored faces come first; a geometry that does not fit them is refused like a given one.
    result = Set_Geometry(geometry);
    zpx_core::Replace_Held(geometry, static_cast<ZPX_GEOMETRY*>(nullptr));
    return result;
}

int ZPX_MORPH_COLLISION::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_COLLISION_MESH::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::CLMO))
        return result;
    zpx_core::Replace_Held(m_Geometry, static_cast<ZPX_MORPH_COLLISION*>(source)->m_Geometry);
    return ZPX_OK;
}
