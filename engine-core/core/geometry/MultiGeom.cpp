// Multi-part geometry ('MTGM'): an ordered list of held part geometries.
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "scene/SphereMath.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"

#include <new>
#include <vector>

namespace
{
// Groups other geometries behind one geometry object. Parts enter through Add_Part, whether from a
// caller, a stored slot list or Copy, so its checks apply on all three paths. Finish derives the
// bounding sphere from the parts and has to run again after the list changes. The order of
// insertion is kept when saving and copying.
constexpr ZPX_ID kPartSlot = ZPX_ID_OF("part");

ZPX_REGISTER_CORE_CLASS(ZPX_MULTI_GEOM::Class_Info);
} // namespace

ZPX_MULTI_GEOM::~ZPX_MULTI_GEOM()
{
    zpx_core::Release_All(m_Parts, m_Part_Count, m_Part_Capacity);
}

ZPX_CLASS(ZPX_MULTI_GEOM, zpx_id::MTGM, zpx_id::GEOM, ZPX_NO_FIELDS);

ZPX_GEOMETRY* ZPX_MULTI_GEOM::Get_Part(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Part_Count)
        return nullptr;
    return m_Parts[index];
}

int ZPX_MULTI_GEOM::Add_Part(ZPX_GEOMETRY* part)
{
    // Holding itself would keep the reference count above zero for ever, so the object is refused
    // as its own part. The same part may be added twice.
    if (part == nullptr || part == this)
        return ZPX_ERROR_FAILED;
    return zpx_core::Append_Held(m_Parts, m_Part_Count, m_Part_Capacity, part) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

int ZPX_MULTI_GEOM::Finish()
{
    std::vector<ZPX_SPHERE> spheres;
    for (uint32_t i = 0; i < m_Part_Count; ++i)
        spheres.push_back(*m_Parts[i]->Get_Bounding_Sphere());
    // With no parts the sphere stays as it was, since there is nothing to enclose.
    if (!spheres.empty())
        m_Vertex_Data.Sphere = zpx_core::Enclose_Spheres(spheres.data(), spheres.size());
    return ZPX_OK;
}

int ZPX_MULTI_GEOM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_GEOMETRY::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Slot_List(builder, kPartSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Parts),
                                     m_Part_Count);
}

int ZPX_MULTI_GEOM::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kPartSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::GEOM, id))
                                                result = Add_Part(static_cast<ZPX_GEOMETRY*>(object));
                                            // The list takes its own reference through
                                            // Append_Held, so the one handed to this callback is
                                            // dropped on success and on failure alike.
                                            object->Release();
                                            return result == ZPX_OK ? result : int(ZPX_ERROR_BAD_DATA);
                                        });
    return ZPX_GEOMETRY::Load_Chunk(id, storage);
}

int ZPX_MULTI_GEOM::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_GEOMETRY::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::MTGM) || source == this)
        return result;
    auto* other = static_cast<ZPX_MULTI_GEOM*>(source);
    zpx_core::Release_All(m_Parts, m_Part_Count, m_Part_Capacity);
    for (uint32_t i = 0; i < other->m_Part_Count; ++i)
    {
        // With a clonage the new list gets the clone of each part; without one both objects hold
        // the same parts.
        ZPX_REFERENCE* part = clonage != nullptr ? clonage->Clone(other->m_Parts[i]) : other->m_Parts[i];
        if (part == nullptr || !part->Is_Kind_Of(zpx_id::GEOM))
            return ZPX_ERROR_FAILED;
        result = Add_Part(static_cast<ZPX_GEOMETRY*>(part));
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}
