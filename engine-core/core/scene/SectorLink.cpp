// Sector links ('SCLK'), portals ('PORT') and anti-portals ('APOR').
//
// A portal stores one 'outl' chunk: u32 point count (at most 30), the points (4 floats each), then the plane
// (4 floats). A link stores a 'trgt' chunk (a u32 reference to the target sector, 0 for none) and its
// portals and anti-portals in the slot lists 'prts' and 'aprt'.
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <new>

namespace
{
constexpr ZPX_ID kOutlineChunk = ZPX_ID_OF("outl");
constexpr ZPX_ID kTargetChunk = ZPX_ID_OF("trgt");
constexpr ZPX_ID kPortalSlot = ZPX_ID_OF("prts");
constexpr ZPX_ID kAntiPortalSlot = ZPX_ID_OF("aprt");

ZPX_REGISTER_CORE_CLASS(ZPX_PORTAL::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_ANTI_PORTAL::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_SECTOR_LINK::Class_Info);

// ZPX_ANTI_PORTAL is declared with PORT as its parent, so a test for PORT alone would let
// anti-portals into the portal list; the second test keeps them out. Null gives false.
bool Is_Plain_Portal(const ZPX_REFERENCE* object)
{
    return object != nullptr && object->Is_Kind_Of(zpx_id::PORT) && !object->Is_Kind_Of(zpx_id::APOR);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPX_PORTAL

ZPX_CLASS(ZPX_PORTAL, zpx_id::PORT, zpx_id::SELF, ZPX_NO_FIELDS);

ZPX_CLASS(ZPX_ANTI_PORTAL, zpx_id::APOR, zpx_id::PORT, ZPX_NO_FIELDS);

// Replaces the points but not the data derived from them: the sphere and side planes stay those of
// the previous outline until Refresh is called. Bad arguments are refused before any point is
// written. A count of 0 with null points is valid and empties the outline.
int ZPX_PORTAL::Set_Outline(int count, const ZPX_VECTOR* points)
{
    if (count < 0 || count > ZPX_PORTAL_MAX_POINTS || (count > 0 && points == nullptr))
        return ZPX_ERROR_FAILED;
    for (int i = 0; i < count; ++i)
        m_Points[i] = points[i];
    m_Count = count;
    return ZPX_OK;
}

// The plane is stored as given. Its normal feeds the side planes, so Refresh has to follow here as
// well.
int ZPX_PORTAL::Set_Plane(const ZPX_PLANE* plane)
{
    if (plane == nullptr)
        return ZPX_ERROR_FAILED;
    m_Plane = *plane;
    return ZPX_OK;
}

// Rebuilds the bounding sphere and one side plane per edge from the current points and plane. Each
// side plane contains its edge, stands at right angles to the portal plane and is turned so that
// the sphere centre lies at distance zero or below. For the square (0,0,0), (2,0,0), (2,2,0),
// (0,2,0) with normal (0,0,1), the first edge gives the plane normal (0,-1,0), and the centre
// (1,1,0) is at distance -1.
int ZPX_PORTAL::Refresh()
{
    // Must come before the loop, which uses the new centre to choose each plane's direction.
    m_Sphere.Set_Bounding(m_Points, m_Count);
    ZPX_VECTOR normal = m_Plane.Get_Normal();
    for (int i = 0; i < m_Count; ++i)
    {
        const ZPX_VECTOR& p = m_Points[i];
        // The modulo closes the polygon: with 4 points, edge 3 runs from point 3 back to point 0.
        // With no points the loop body never runs, so there is no division by zero.
        const ZPX_VECTOR& q = m_Points[(i + 1) % m_Count];
        ZPX_VECTOR side = Zpx_Cross(q - p, normal);
        side.Normalize();
        ZPX_PLANE plane;
        plane.Set(side, p);
        // Flipping all four coefficients keeps the same plane and swaps its sides, so the result
        // does not depend on whether the points run clockwise or anticlockwise.
        if (plane.Distance(m_Sphere.centre) > 0.0f)
            plane = ZPX_PLANE(-plane.a, -plane.b, -plane.c, -plane.d);
        m_Sides[i] = plane;
    }
    return ZPX_OK;
}

// Hands out the portal's own array, not a copy, so a later Set_Outline changes what the caller
// sees. The count pointer may be null.
const ZPX_VECTOR* ZPX_PORTAL::Get_Polygon(int* count) const
{
    if (count != nullptr)
        *count = m_Count;
    return m_Points;
}

// Plane i belongs to the edge from point i to the next one, as computed by the last Refresh.
const ZPX_PLANE* ZPX_PORTAL::Get_Side_Plane(int index) const
{
    return index >= 0 && index < m_Count ? &m_Sides[index] : nullptr;
}

// Sphere and side planes are left out because Load_Chunk rebuilds them through Refresh.
int ZPX_PORTAL::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    zpx_core::Chunk_Writer chunk;
    chunk.U32(static_cast<uint32_t>(m_Count));
    for (int i = 0; i < m_Count; ++i)
        chunk.Floats(&m_Points[i].x, 4);
    const float plane[4] = {m_Plane.a, m_Plane.b, m_Plane.c, m_Plane.d};
    chunk.Floats(plane, 4);
    return chunk.Write(builder, kOutlineChunk);
}

int ZPX_PORTAL::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kOutlineChunk)
        return ZPX_NOT_HANDLED;
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t count = 0;
    if (!reader.U32(count))
        return zpx_core::Check_Size("ZPX_PORTAL: chunk", id, 4, bytes.size());
    // This limit has to be checked before the points are read, since the local array below has
    // room for exactly that many.
    if (count > ZPX_PORTAL_MAX_POINTS)
    {
        zpx_core::Core_Log("ZPX_PORTAL: chunk 'outl' holds %u points, at most %d allowed", count,
                           ZPX_PORTAL_MAX_POINTS);
        return ZPX_ERROR_BAD_DATA;
    }
    // The remaining bytes must cover the points and the plane, 16 bytes each: 4 points need (4 +
    // 1) * 16 = 80. The count itself has already been consumed.
    if (int size = zpx_core::Check_Size("ZPX_PORTAL: chunk", id, (uint64_t(count) + 1) * 16, reader.Remaining()))
        return size;
    // Points and plane are read into locals first, so a failed read leaves the portal as it was.
    ZPX_VECTOR points[ZPX_PORTAL_MAX_POINTS];
    for (uint32_t i = 0; i < count; ++i)
        (void)reader.Floats(&points[i].x, 4);
    float plane[4] = {0, 0, 0, 0};
    if (!reader.Floats(plane, 4))
        return ZPX_ERROR_BAD_DATA;
    const ZPX_PLANE loaded(plane[0], plane[1], plane[2], plane[3]);
    result = Set_Outline(static_cast<int>(count), points);
    if (result == ZPX_OK)
        result = Set_Plane(&loaded);
    if (result == ZPX_OK)
        result = Refresh();
    return result;
}

// The clonage is not needed because a portal's data is plain values with no references to map.
// Derived data is recomputed by Refresh instead of being copied.
int ZPX_PORTAL::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* /*clonage*/)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::PORT))
        return ZPX_ERROR_FAILED;
    auto* other = static_cast<ZPX_PORTAL*>(source);
    if (other == this)
        return ZPX_OK;
    int result = Set_Outline(other->m_Count, other->m_Points);
    if (result == ZPX_OK)
        result = Set_Plane(&other->m_Plane);
    if (result == ZPX_OK)
        result = Refresh();
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_SECTOR_LINK

ZPX_SECTOR_LINK::~ZPX_SECTOR_LINK()
{
    // m_Target is not released here, since the link never keeps a reference to it.
    zpx_core::Release_All(m_Portals, m_Portal_Count, m_Portal_Capacity);
    zpx_core::Release_All(m_Anti, m_Anti_Count, m_Anti_Capacity);
}

ZPX_CLASS(ZPX_SECTOR_LINK, zpx_id::SCLK, zpx_id::SELF, ZPX_NO_FIELDS);

// Stores a bare pointer, and null means no target. The sector must outlive its use through this
// link. Sectors hold their links, so a counted target would let two sectors linked to each other
// keep one another alive.
int ZPX_SECTOR_LINK::Set_Target(ZPX_SECTOR* target)
{
    m_Target = target;
    return ZPX_OK;
}

int ZPX_SECTOR_LINK::Add_Portal(ZPX_PORTAL* portal)
{
    if (!Is_Plain_Portal(portal))
        return ZPX_ERROR_FAILED;
    return zpx_core::Append_Held(m_Portals, m_Portal_Count, m_Portal_Capacity, portal) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

ZPX_PORTAL* ZPX_SECTOR_LINK::Get_Portal(int index) const
{
    return index >= 0 && static_cast<uint32_t>(index) < m_Portal_Count ? m_Portals[index] : nullptr;
}

int ZPX_SECTOR_LINK::Add_Anti_Portal(ZPX_ANTI_PORTAL* portal)
{
    if (portal == nullptr || !portal->Is_Kind_Of(zpx_id::APOR))
        return ZPX_ERROR_FAILED;
    return zpx_core::Append_Held(m_Anti, m_Anti_Count, m_Anti_Capacity, portal) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

ZPX_ANTI_PORTAL* ZPX_SECTOR_LINK::Get_Antiportal(int index) const
{
    return index >= 0 && static_cast<uint32_t>(index) < m_Anti_Count ? m_Anti[index] : nullptr;
}

int ZPX_SECTOR_LINK::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    // The chunk header is written by hand: a 16-bit version and a 16-bit zero, followed by the
    // target reference.
    uint8_t header[4];
    zpx_le::Put_U16(header, zpx_core::kChunkVersion);
    zpx_le::Put_U16(header + 2, 0);
    builder->Begin_Chunk(kTargetChunk, 0);
    int result = builder->Write(header, 4);
    if (result == ZPX_OK)
        result = builder->Write_Reference(m_Target);
    // The chunk is closed even after a failed write, so Begin_Chunk and End_Chunk stay paired; the
    // earlier error takes precedence over the one from closing.
    int end = builder->End_Chunk();
    if (result == ZPX_OK)
        result = end;
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot_List(builder, kPortalSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Portals),
                                           m_Portal_Count);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot_List(builder, kAntiPortalSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Anti),
                                           m_Anti_Count);
    return result;
}

int ZPX_SECTOR_LINK::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kTargetChunk)
    {
        // The 8 bytes are the 4-byte header plus the 4-byte reference.
        if (int size = zpx_core::Check_Size("ZPX_SECTOR_LINK: chunk", id, 8, storage->Get_Size()))
            return size;
        int result = zpx_core::Read_Chunk_Header(storage, id);
        if (result != ZPX_OK)
            return result;
        ZPX_REFERENCE* target = nullptr;
        result = storage->Read_Reference(&target, zpx_id::SECT);
        if (result != ZPX_OK)
            return result;
        // The scene holds the sector; the link only names it.
        m_Target = static_cast<ZPX_SECTOR*>(target);
        // Read_Reference hands over a reference that the link does not keep, so it is given back
        // once the pointer is stored.
        if (target != nullptr)
            target->Release();
        return ZPX_OK;
    }
    // Both slots share one callback, and the captured id decides which list an object may join. An
    // anti-portal in 'prts' or a plain portal in 'aprt' is logged and fails with
    // ZPX_ERROR_BAD_DATA.
    if (id == kPortalSlot || id == kAntiPortalSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (id == kPortalSlot && Is_Plain_Portal(object))
                                                result = Add_Portal(static_cast<ZPX_PORTAL*>(object));
                                            else if (id == kAntiPortalSlot &&
                                                     zpx_core::Check_Kind(object, zpx_id::APOR, id))
                                                result = Add_Anti_Portal(static_cast<ZPX_ANTI_PORTAL*>(object));
                                            else
                                                zpx_core::Core_Log("ZPX_SECTOR_LINK: slot '%.4s' holds an object "
                                                                   "of another kind",
                                                                   reinterpret_cast<const char*>(&id));
                                            object->Release();
                                            return result;
                                        });
    return ZPX_NOT_HANDLED;
}

int ZPX_SECTOR_LINK::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::SCLK))
        return ZPX_ERROR_FAILED;
    auto* other = static_cast<ZPX_SECTOR_LINK*>(source);
    // Has to precede the releases below, which on a self copy would drop the very portals about to
    // be copied.
    if (other == this)
        return ZPX_OK;
    zpx_core::Release_All(m_Portals, m_Portal_Count, m_Portal_Capacity);
    zpx_core::Release_All(m_Anti, m_Anti_Count, m_Anti_Capacity);
    m_Target = other->m_Target;
    // If the clonage knows a copy of the target sector, the link points to that copy; otherwise it
    // keeps the original. Cloning just one of two connected sectors thus leaves its link leading
    // to the existing neighbour.
    if (clonage != nullptr && m_Target != nullptr)
        if (ZPX_REFERENCE* copy = clonage->Find_Copy(m_Target))
            m_Target = static_cast<ZPX_SECTOR*>(copy);
    for (uint32_t i = 0; i < other->m_Portal_Count; ++i)
    {
        // Without a clonage the two links share the portal objects, so a later Set_Outline on one
        // is seen through both.
        ZPX_REFERENCE* portal = clonage != nullptr ? clonage->Clone(other->m_Portals[i]) : other->m_Portals[i];
        // Returning here leaves the link with its new target and the portals added so far; the old
        // lists are already gone.
        if (portal == nullptr || !Is_Plain_Portal(portal))
            return ZPX_ERROR_FAILED;
        int result = Add_Portal(static_cast<ZPX_PORTAL*>(portal));
        if (result != ZPX_OK)
            return result;
    }
    for (uint32_t i = 0; i < other->m_Anti_Count; ++i)
    {
        ZPX_REFERENCE* portal = clonage != nullptr ? clonage->Clone(other->m_Anti[i]) : other->m_Anti[i];
        if (portal == nullptr || !portal->Is_Kind_Of(zpx_id::APOR))
            return ZPX_ERROR_FAILED;
        int result = Add_Anti_Portal(static_cast<ZPX_ANTI_PORTAL*>(portal));
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}
