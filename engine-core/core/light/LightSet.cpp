// Light sets ('LSET'): the lights (held nodes) a mesh is lit by.
#include "kernel/CoreClasses.h"
#include "scene/NodeWalk.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/light.h"

#include <new>

namespace
{
// Save_Chunks writes the list under this tag and Load_Chunk accepts no other, so changing it would
// leave the lights of existing files unread.
constexpr ZPX_ID kLightSlot = ZPX_ID_OF("lits");

ZPX_REGISTER_CORE_CLASS(ZPX_LIGHT_SET::Class_Info);
} // namespace

ZPX_LIGHT_SET::~ZPX_LIGHT_SET()
{
    zpx_core::Release_All(m_Lights, m_Count, m_Capacity);
}

ZPX_CLASS(ZPX_LIGHT_SET, zpx_id::LSET, zpx_id::SELF, ZPX_NO_FIELDS);

ZPX_NODE* ZPX_LIGHT_SET::Get_Light(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Count)
        return nullptr;
    return m_Lights[index];
}

// Adding a light that is already in the set succeeds without a second entry, so each light has one
// index and a single removal takes it out.
int ZPX_LIGHT_SET::Add_Light(ZPX_NODE* light)
{
    if (light == nullptr)
        return ZPX_ERROR_FAILED;
    if (Contains(light))
        return ZPX_OK;
    return zpx_core::Append_Held(m_Lights, m_Count, m_Capacity, light) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

int ZPX_LIGHT_SET::Remove_Light(int index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Count)
        return ZPX_ERROR_NOT_FOUND;
    // The pointer is saved before its slot goes, and released last, since that may destroy the
    // light.
    ZPX_NODE* light = m_Lights[index];
    zpx_core::Remove_Item_At(m_Lights, m_Count, static_cast<uint32_t>(index));
    light->Release();
    return ZPX_OK;
}

int ZPX_LIGHT_SET::Remove_Light_Object(ZPX_NODE* light)
{
    // Find_Item gives a negative index for a light that is not in the set, which Remove_Light
    // turns into ZPX_ERROR_NOT_FOUND.
    return Remove_Light(zpx_core::Find_Item(m_Lights, m_Count, light));
}

bool ZPX_LIGHT_SET::Contains(const ZPX_NODE* light) const
{
    return light != nullptr && zpx_core::Find_Item(m_Lights, m_Count, light) >= 0;
}

// Adds to the set without clearing it. After a failure the lights added so far remain.
int ZPX_LIGHT_SET::Assign(ZPX_NODE* node)
{
    int result = ZPX_OK;
    zpx_core::Walk_Nodes(node,
                         [&](ZPX_NODE* each)
                         {
                             if (each->Is_Kind_Of(zpx_id::LIGH))
                                 result = Add_Light(each);
                             // Stopping at the first failure also keeps a later success from
                             // overwriting the error in result.
                             return result == ZPX_OK ? zpx_core::Walk_Step::Go_On : zpx_core::Walk_Step::Stop;
                         });
    return result;
}

int ZPX_LIGHT_SET::Apply(ZPX_NODE* node)
{
    zpx_core::Walk_Nodes(node,
                         [&](ZPX_NODE* each)
                         {
                             if (each->Is_Kind_Of(zpx_id::MESH))
                                 static_cast<ZPX_MESH*>(each)->Set_Light_Set(this);
                             return zpx_core::Walk_Step::Go_On;
                         });
    return ZPX_OK;
}

int ZPX_LIGHT_SET::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    // The cast treats the node array as an array of references, which holds only while
    // ZPX_REFERENCE lies at the start of ZPX_NODE.
    return zpx_core::Write_Slot_List(builder, kLightSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Lights), m_Count);
}

int ZPX_LIGHT_SET::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kLightSlot)
        return ZPX_NOT_HANDLED;
    return zpx_core::Read_Slot_List(storage, id,
                                    [&](ZPX_REFERENCE* object)
                                    {
                                        // Stays the result when the object is of the wrong kind.
                                        // Any BNOD object is accepted here, whereas Assign picks
                                        // out LIGH ones.
                                        int result = ZPX_ERROR_BAD_DATA;
                                        if (zpx_core::Check_Kind(object, zpx_id::BNOD, id))
                                            result = Add_Light(static_cast<ZPX_NODE*>(object));
                                        // Add_Light keeps its own hold on the light, so the one
                                        // that came with the object is given up whether or not it
                                        // was added.
                                        object->Release();
                                        return result;
                                    });
}

int ZPX_LIGHT_SET::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::LSET))
        return ZPX_ERROR_FAILED;
    auto* other = static_cast<ZPX_LIGHT_SET*>(source);
    // Has to come before the release below, which would otherwise empty the very list about to be
    // copied.
    if (other == this)
        return ZPX_OK;
    zpx_core::Release_All(m_Lights, m_Count, m_Capacity);
    for (uint32_t i = 0; i < other->m_Count; ++i)
    {
        ZPX_NODE* light = other->m_Lights[i];
        // Lights are looked up, not cloned: one that already has a copy in this context is
        // replaced by it, and the others are shared with the source. If only the first of two
        // lights was copied before, the new set holds that copy and the second original.
        if (clonage != nullptr)
            if (ZPX_REFERENCE* copy = clonage->Find_Copy(light))
                light = static_cast<ZPX_NODE*>(copy);
        int result = Add_Light(light);
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}
