// Sectors ('SECT') and animated sectors ('ANIM'): members, links, BSP, sphere; clock and material list.
#include "zpx/sector.h"

#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <new>

namespace
{
// The same four constants drive Save_Chunks and Load_Chunk, so changing one leaves stored data
// under the old id to fall through to the base class loader.
constexpr ZPX_ID kLinkSlot = ZPX_ID_OF("link");
constexpr ZPX_ID kBspSlot = ZPX_ID_OF("bsp ");
constexpr ZPX_ID kAnimationSlot = ZPX_ID_OF("anim");
constexpr ZPX_ID kMaterialListSlot = ZPX_ID_OF("mats");

const float kNoSphere[5] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// Deriving from ZPX_SECTOR lets Fill take the offset of m_Sphere from inside a member function,
// where protected members can be named.
struct Sector_Fields : ZPX_SECTOR
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Sector_Fields, m_Sphere), zpx_field::Sector_Sphere, "sphere", kNoSphere};
    }
};
// The array length has to match the entries Fill writes; a second field needs both an f[1] line
// and a length of 2.
ZPX_FIELD_INFO g_Sector_Fields[1];
struct Sector_Fields_Init
{
    // Runs during static initialization, in definition order within this file, so the table is
    // filled before any dynamic initializer further down.
    Sector_Fields_Init() { Sector_Fields::Fill(g_Sector_Fields); }
} g_Sector_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_SECTOR::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_ANIMATED_SECTOR::Class_Info);
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPX_SECTOR

ZPX_SECTOR::ZPX_SECTOR()
{
    Reset_Fields();
}

ZPX_SECTOR::~ZPX_SECTOR()
{
    // Gives back the holds taken by Add_Link; the one taken by Set_Bsp follows.
    zpx_core::Release_All(m_Links, m_Link_Count, m_Link_Capacity);
    if (m_Bsp != nullptr)
        m_Bsp->Release();
}

ZPX_CLASS(ZPX_SECTOR, zpx_id::SECT, zpx_id::NODE, g_Sector_Fields);

// Returns the stored pointer without adding a reference, so a caller that keeps it beyond the
// sector's own hold needs its own.
ZPX_REFERENCE* ZPX_SECTOR::Get_Link(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Link_Count)
        return nullptr;
    return m_Links[index];
}

// Only objects of kind SCLK are accepted. There is no duplicate check, unlike Add_Material, so
// adding the same link twice gives two entries, each with its own hold.
int ZPX_SECTOR::Add_Link(ZPX_REFERENCE* link)
{
    if (link == nullptr || !link->Is_Kind_Of(zpx_id::SCLK))
        return ZPX_ERROR_FAILED;
    return zpx_core::Append_Held(m_Links, m_Link_Count, m_Link_Capacity, link) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

// Null is accepted and clears the BSP. An object of another kind is refused before anything
// changes, so the previous BSP stays.
int ZPX_SECTOR::Set_Bsp(ZPX_REFERENCE* bsp)
{
    if (bsp != nullptr && !bsp->Is_Kind_Of(zpx_id::BSP_))
        return ZPX_ERROR_FAILED;
    zpx_core::Replace_Held(m_Bsp, bsp);
    return ZPX_OK;
}

// A result of 0 means either that the point is outside or that there is no BSP or no point to
// test. The downcast relies on Set_Bsp having admitted nothing but BSP_ objects.
int ZPX_SECTOR::Is_Point_Inside(const ZPX_VECTOR* point)
{
    if (m_Bsp == nullptr || point == nullptr)
        return 0;
    return static_cast<ZPX_BSP*>(m_Bsp)->Is_Point_Inside(point);
}

int ZPX_SECTOR::Set_Bounding_Sphere(const ZPX_SPHERE* sphere)
{
    if (sphere == nullptr)
        return ZPX_ERROR_FAILED;
    m_Sphere = *sphere;
    return ZPX_OK;
}

// Writes the node's chunks first, then the links, then the BSP; the first error skips the
// remaining steps and is returned.
int ZPX_SECTOR::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_NODE::Save_Chunks(builder);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot_List(builder, kLinkSlot, m_Links, m_Link_Count);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kBspSlot, m_Bsp);
    return result;
}

int ZPX_SECTOR::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kLinkSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            // Starting from the error value means an object of the
                                            // wrong kind fails the load without a separate branch.
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::SCLK, id))
                                                result = Add_Link(object);
                                            // The callback owns one reference to the object and
                                            // gives it up on success and failure alike. This has
                                            // to follow Add_Link, which takes the sector's own
                                            // hold; released earlier, the object could be gone
                                            // before it is stored.
                                            object->Release();
                                            return result;
                                        });
    // The slot is read as a list although at most one BSP is kept: Set_Bsp replaces, so the last
    // object in the slot would win.
    if (id == kBspSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::BSP_, id))
                                                result = Set_Bsp(object);
                                            object->Release();
                                            return result;
                                        });
    return ZPX_NODE::Load_Chunk(id, storage);
}

int ZPX_SECTOR::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    // A source that is a node but not a sector ends here with just the node part copied. The self
    // test matters for the loop below: Add_Link would raise the very count the loop runs against,
    // so it would keep finding new links to append.
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::SECT) || source == this)
        return result;
    auto* other = static_cast<ZPX_SECTOR*>(source);
    // Links and the BSP belong to the sector: they are copied with it.
    for (uint32_t i = 0; i < other->m_Link_Count; ++i)
    {
        // Without a clonage both sectors end up holding the same link objects. A failure part way
        // through leaves the links added so far in place and the BSP untouched.
        ZPX_REFERENCE* link = clonage != nullptr ? clonage->Clone(other->m_Links[i]) : other->m_Links[i];
        if (link == nullptr)
            return ZPX_ERROR_FAILED;
        result = Add_Link(link);
        if (result != ZPX_OK)
            return result;
    }
    ZPX_REFERENCE* bsp = other->m_Bsp;
    if (bsp != nullptr && clonage != nullptr)
        bsp = clonage->Clone(bsp);
    return Set_Bsp(bsp);
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_ANIMATED_SECTOR

ZPX_ANIMATED_SECTOR::~ZPX_ANIMATED_SECTOR()
{
    // Covers only what this class added; the ZPX_SECTOR destructor runs afterwards and releases
    // links and BSP.
    zpx_core::Release_All(m_Materials, m_Material_Count, m_Material_Capacity);
    if (m_Animation != nullptr)
        m_Animation->Release();
}

ZPX_CLASS(ZPX_ANIMATED_SECTOR, zpx_id::ANIM, zpx_id::SECT, ZPX_NO_FIELDS);

// Null clears the animation. The result is always ZPX_OK, which is why Load_Chunk can ignore it.
int ZPX_ANIMATED_SECTOR::Set_Animation(ZPX_REFERENCE* animation)
{
    zpx_core::Replace_Held(m_Animation, animation);
    return ZPX_OK;
}

ZPX_MATERIAL* ZPX_ANIMATED_SECTOR::Get_Material(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Material_Count)
        return nullptr;
    return m_Materials[index];
}

int ZPX_ANIMATED_SECTOR::Add_Material(ZPX_MATERIAL* material)
{
    if (material == nullptr)
        return ZPX_ERROR_FAILED;
    // A material already listed counts as success and gets no second hold, so adding A, B, A
    // leaves two entries.
    if (zpx_core::Find_Item(m_Materials, m_Material_Count, material) >= 0)
        return ZPX_OK;
    return zpx_core::Append_Held(m_Materials, m_Material_Count, m_Material_Capacity, material) ? ZPX_OK
                                                                                               : ZPX_ERROR_NO_MEMORY;
}

int ZPX_ANIMATED_SECTOR::Remove_Material_At(int index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Material_Count)
        return ZPX_ERROR_NOT_FOUND;
    // The pointer is saved first because the slot stops being this material's once the item is
    // removed. Releasing comes last, as it may destroy the material.
    ZPX_MATERIAL* material = m_Materials[index];
    zpx_core::Remove_Item_At(m_Materials, m_Material_Count, static_cast<uint32_t>(index));
    material->Release();
    return ZPX_OK;
}

// Removes several materials in one pass and keeps the order of the rest. Indices refer to the list
// as it is before the call and must be strictly ascending: with five materials, {1, 3} keeps 0, 2
// and 4, while {3, 1} or {1, 1} returns ZPX_ERROR_NOT_FOUND.
int ZPX_ANIMATED_SECTOR::Remove_Materials_At(const int* indices, int count)
{
    if (count <= 0)
        return ZPX_OK;
    if (indices == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    // All indices are checked before anything is released, so a bad one leaves the list unchanged.
    // Ascending order is needed because the loop below has a single cursor: with {3, 1} it would
    // wait for 3, then never meet 1 again.
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || static_cast<uint32_t>(indices[k]) >= m_Material_Count ||
            (k > 0 && indices[k] <= indices[k - 1]))
            return ZPX_ERROR_NOT_FOUND;
    // One compaction: every kept material moves once, however many are removed.
    uint32_t kept = 0;
    int next = 0;
    for (uint32_t i = 0; i < m_Material_Count; ++i)
    {
        if (next < count && static_cast<uint32_t>(indices[next]) == i)
        {
            m_Materials[i]->Release();
            ++next;
        }
        else
            m_Materials[kept++] = m_Materials[i];
    }
    // Slots from kept onwards still contain old pointers; lowering the count is what puts them out
    // of use.
    m_Material_Count = kept;
    return ZPX_OK;
}

int ZPX_ANIMATED_SECTOR::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_SECTOR::Save_Chunks(builder);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kAnimationSlot, m_Animation);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot_List(builder, kMaterialListSlot,
                                           reinterpret_cast<ZPX_REFERENCE* const*>(m_Materials), m_Material_Count);
    return result;
}

int ZPX_ANIMATED_SECTOR::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kAnimationSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            Set_Animation(object);
                                            object->Release();
                                            return int(ZPX_OK);
                                        });
    if (id == kMaterialListSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::MATL, id))
                                                result = Add_Material(static_cast<ZPX_MATERIAL*>(object));
                                            object->Release();
                                            return result;
                                        });
    return ZPX_SECTOR::Load_Chunk(id, storage);
}

int ZPX_ANIMATED_SECTOR::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    // The base call copies links, BSP and sphere-level data first; a plain sector as source then
    // stops at the next test with that result.
    int result = ZPX_SECTOR::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::ANIM) || source == this)
        return result;
    auto* other = static_cast<ZPX_ANIMATED_SECTOR*>(source);
    // Materials are shared; the clock stays the same object unless the cloning mapped it to another.
    for (uint32_t i = 0; i < other->m_Material_Count; ++i)
    {
        result = Add_Material(other->m_Materials[i]);
        if (result != ZPX_OK)
            return result;
    }
    ZPX_REFERENCE* animation = other->m_Animation;
    if (animation != nullptr && clonage != nullptr)
        if (ZPX_REFERENCE* copy = clonage->Find_Copy(animation))
            animation = copy;
    return Set_Animation(animation);
}
