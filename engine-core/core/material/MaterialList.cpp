// Material lists ('MSTL': held sub-materials in order) and the material kinds 'ATMO' and 'REFM'.
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/material.h"

namespace
{
// Save_Chunks and Load_Chunk share this id; changing it would make lists already saved lose their
// sub-materials on load.
constexpr ZPX_ID kMaterial_List_Slot = ZPX_ID_OF("subm");

ZPX_REGISTER_CORE_CLASS(ZPX_MATERIAL_LIST::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_ATMO_MATERIAL::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_REFM_MATERIAL::Class_Info);
} // namespace

ZPX_CLASS(ZPX_MATERIAL_LIST, zpx_id::MSTL, zpx_id::MATL, ZPX_NO_FIELDS);
ZPX_CLASS(ZPX_ATMO_MATERIAL, zpx_id::ATMO, zpx_id::MATL, ZPX_NO_FIELDS);
ZPX_CLASS(ZPX_REFM_MATERIAL, zpx_id::REFM, zpx_id::MATL, ZPX_NO_FIELDS);

ZPX_MATERIAL_LIST::~ZPX_MATERIAL_LIST()
{
    zpx_core::Release_All(m_Subs, m_Sub_Count, m_Sub_Capacity);
}

// Returns null outside 0 to count - 1, so index 3 of a three-entry list gives null. No reference
// is added for the caller.
ZPX_MATERIAL* ZPX_MATERIAL_LIST::Get_Sub(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Sub_Count)
        return nullptr;
    return m_Subs[index];
}

// Refuses the list itself, which would otherwise hold its own reference and never be freed. The
// same material may be added more than once.
int ZPX_MATERIAL_LIST::Add_Sub(ZPX_MATERIAL* material)
{
    if (material == nullptr || material == this)
        return ZPX_ERROR_FAILED;
    return zpx_core::Append_Held(m_Subs, m_Sub_Count, m_Sub_Capacity, material) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

int ZPX_MATERIAL_LIST::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_MATERIAL::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    // The cast reads an array of ZPX_MATERIAL pointers as ZPX_REFERENCE pointers without adjusting
    // them, which works only while the base lies at the start of the object.
    return zpx_core::Write_Slot_List(builder, kMaterial_List_Slot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Subs),
                                     m_Sub_Count);
}

int ZPX_MATERIAL_LIST::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kMaterial_List_Slot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::MATL, id))
                                                result = Add_Sub(static_cast<ZPX_MATERIAL*>(object));
                                            // The list holds its own reference by now, so the
                                            // loader's is given back, whether or not the object
                                            // was accepted.
                                            object->Release();
                                            return result == ZPX_OK ? result : int(ZPX_ERROR_BAD_DATA);
                                        });
    return ZPX_MATERIAL::Load_Chunk(id, storage);
}

// Replaces the current entries rather than adding to them. Copying a list onto itself must stop
// early, as its entries would be released before they are read. A failure midway leaves the
// entries added so far.
int ZPX_MATERIAL_LIST::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_MATERIAL::Copy(source, clonage);
    if (result != ZPX_OK || source == nullptr || !source->Is_Kind_Of(zpx_id::MSTL) || source == this)
        return result;
    auto* other = static_cast<ZPX_MATERIAL_LIST*>(source);
    zpx_core::Release_All(m_Subs, m_Sub_Count, m_Sub_Capacity);
    for (uint32_t i = 0; i < other->m_Sub_Count; ++i)
    {
        // With a clonage each sub-material is cloned through it; without one, both lists share the
        // same objects.
        ZPX_REFERENCE* sub = clonage != nullptr ? clonage->Clone(other->m_Subs[i]) : other->m_Subs[i];
        if (sub == nullptr || !sub->Is_Kind_Of(zpx_id::MATL))
            return ZPX_ERROR_FAILED;
        result = Add_Sub(static_cast<ZPX_MATERIAL*>(sub));
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}
