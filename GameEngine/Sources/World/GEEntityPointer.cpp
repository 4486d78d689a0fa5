// GEEntityPointer: from engine nodes back to the entities that own them.
#include "World/GEEntityPointer.h"

#include "Foundation/GELog.h"
#include "Media/GENodeWalk.h"
#include "World/GEEntity.h"
#include "zpx/node.h"

#include <new>

// Hangs a small plug-in object in a node's custom slot so that a node met later can be led back to
// its entity. Attaching fills that slot, while lookup and detaching first check through PointerOf
// that the plug-in found there is of this class, so another plug-in is neither misread nor
// removed. The tree form runs the single attach on each node of a walk and carries the first error
// out through AttachWalk.
ZPX_CLASS_WITH(GEEntityPointer, "GameEngine Entity pointer", GE_ENTITY_POINTER_ID, zpx_id::PLUG, ZPX_NO_FIELDS,
               &zpx_class_detail::Create<GEEntityPointer>);

namespace
{
/// The object as a dynamic object (nodes are), null for others.
ZPXC_DYNAMIC* AsDynamic(ZPX_REFERENCE* object)
{
    return object != nullptr && object->Is_Kind_Of(zpx_id::DYNA) ? static_cast<ZPXC_DYNAMIC*>(object) : nullptr;
}

GEEntityPointer* PointerOf(ZPX_REFERENCE* node)
{
    ZPXC_DYNAMIC* dynamic = AsDynamic(node);
    ZPX_REFERENCE* custom = dynamic != nullptr ? dynamic->Get_Custom() : nullptr;
    return custom != nullptr && custom->Is_Kind_Of(GE_ENTITY_POINTER_ID) ? static_cast<GEEntityPointer*>(custom)
                                                                         : nullptr;
}

struct AttachWalk
{
    GEEntity* entity;
    int error;
};
} // namespace

int GEAttachEntityPointer(ZPX_REFERENCE* object, GEEntity* entity)
{
    // An object that is no node counts as success, so a mixed set of objects can be passed without
    // filtering.
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::NODE))
        return 0;
    auto* node = static_cast<ZPX_NODE*>(object);
    const char* name = entity != nullptr ? entity->GetLogName() : "";
    auto* pointer = new (std::nothrow) GEEntityPointer();
    if (pointer == nullptr)
    {
        GELog("AttacheEntityPointer : ZPX_NODE::SetCustom failed for GEEntity %s", name);
        return GE_NODE_PLUGIN_ATTACH_FAILED;
    }
    // Both fields are set before Set_Custom, so the node receives a complete pointer.
    pointer->m_pEntity = entity;
    pointer->m_pNode = node;
    if (node->Get_Custom() != nullptr)
    {
        GELog("AttacheEntityPointer : ZPX_NODE::GetCustom return a plugin for GEEntity %s", name);
        pointer->Release();
        return GE_NODE_PLUGIN_ALREADY_ATTACHED;
    }
    // The node takes its own reference; the extra one taken here keeps the pointer alive until the node
    // has answered, whatever it did with it.
    pointer->Add_Ref();
    const int result = node->Set_Custom(pointer);
    pointer->Release();
    if (result != 0)
    {
        GELog("AttacheEntityPointer : ZPX_NODE::SetCustom failed for GEEntity %s", name);
        return GE_NODE_PLUGIN_ATTACH_FAILED;
    }
    return 0;
}

ZPX_NODE* GEAttachEntityPointerCallback(ZPX_NODE* node, void* user)
{
    auto* walk = static_cast<AttachWalk*>(user);
    // Overwritten at each node; as the first failure ends the walk, the value left is the failing
    // node's code.
    walk->error = GEAttachEntityPointer(node, walk->entity);
    return walk->error != 0 ? node : nullptr;
}

int GEAttachEntityPointers(ZPX_NODE* top, GEEntity* entity)
{
    AttachWalk walk = {entity, 0};
    // Nothing is rolled back: if the third node answers 108, the first two keep their new
    // pointers.
    if (GEProcessAllNodes(top, GEAttachEntityPointerCallback, &walk) != nullptr)
    {
        GELog("GEProcessAllNodes failed with callback AttachEntityPointer");
        return walk.error;
    }
    return 0;
}

GEEntity* GEGetNodeEntity(ZPX_REFERENCE* node)
{
    GEEntityPointer* pointer = PointerOf(node);
    return pointer != nullptr ? pointer->m_pEntity : nullptr;
}

int GEDetachEntityPointer(ZPX_REFERENCE* node)
{
    if (PointerOf(node) == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    // AsDynamic cannot be null here, since PointerOf has already gone through it.
    return AsDynamic(node)->Set_Custom(nullptr);
}
