// The look-at control ('LOOK'): plugged on a node, it turns the node towards a target node on Update.
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/node.h"

#include <new>

namespace
{
constexpr ZPX_ID kTargetSlot = ZPX_ID_OF("trgt");

ZPX_REGISTER_CORE_CLASS(ZPX_LOOK_CONTROL::Class_Info);
} // namespace

ZPX_LOOK_CONTROL::~ZPX_LOOK_CONTROL()
{
    if (m_Target != nullptr)
        m_Target->Release();
}

ZPX_CLASS(ZPX_LOOK_CONTROL, zpx_id::LOOK, zpx_id::NAME, ZPX_NO_FIELDS);

int ZPX_LOOK_CONTROL::Attach(ZPX_ID /*id*/, ZPX_REFERENCE* host)
{
    m_Host = host != nullptr && host->Is_Kind_Of(zpx_id::BNOD) ? static_cast<ZPX_NODE*>(host) : nullptr;
    return ZPX_OK;
}

int ZPX_LOOK_CONTROL::Set_Target(ZPX_NODE* target)
{
    zpx_core::Replace_Held(m_Target, target);
    return ZPX_OK;
}

void ZPX_LOOK_CONTROL::Update()
{
    if (m_Host == nullptr || m_Target == nullptr || m_Host == m_Target)
        return;
    // Work in the host's parent space: the eye is the host's own position there, the target is brought in.
    ZPX_MATRIX to_parent;
    if (ZPX_NODE* parent = m_Host->Get_Parent())
        to_parent = parent->Get_World_Matrix()->Get_Inverse();
    ZPX_VECTOR target = m_Target->Get_World_Position() * to_parent;
    ZPX_MATRIX* local = m_Host->Begin_Matrix_Edit();
    ZPX_VECTOR eye = local->Get_Translation();
    // Row 2 (the local Z axis) points away from the target: the node looks down its -Z axis.
    local->Set_Lookat(eye, target, 2);
    local->m[3] = local->m[7] = local->m[11] = 0.0f;
    local->m[15] = 1.0f;
    m_Host->End_Matrix_Edit();
}

int ZPX_LOOK_CONTROL::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Slot(builder, kTargetSlot, m_Target);
}

int ZPX_LOOK_CONTROL::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kTargetSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            if (!zpx_core::Check_Kind(object, zpx_id::BNOD, id))
                                            {
                                                object->Release();
                                                return int(ZPX_ERROR_BAD_DATA);
                                            }
                                            Set_Target(static_cast<ZPX_NODE*>(object));
                                            object->Release();
                                            return int(ZPX_OK);
                                        });
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int ZPX_LOOK_CONTROL::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::LOOK))
        return result;
    // A target copied in the same cloning is replaced by its copy; any other target is shared. A target
    // copied later is mapped when the copied tree is complete (Remap_Target).
    result = Set_Target(static_cast<ZPX_LOOK_CONTROL*>(source)->m_Target);
    if (result != ZPX_OK)
        return result;
    Remap_Target(clonage);
    return ZPX_OK;
}

void ZPX_LOOK_CONTROL::Remap_Target(ZPX_CLONAGE* clonage)
{
    if (m_Target == nullptr || clonage == nullptr)
        return;
    ZPX_REFERENCE* copy = clonage->Find_Copy(m_Target);
    if (copy != nullptr && copy->Is_Kind_Of(zpx_id::BNOD))
        Set_Target(static_cast<ZPX_NODE*>(copy));
}
