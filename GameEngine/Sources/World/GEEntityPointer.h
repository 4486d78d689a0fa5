// GEEntityPointer: the game's own engine-core class ('G','E','P',0xCC under 'PLUG') that sits in a node's
// custom plug-in slot and points back to the entity owning the node.
//
// The loaders hang one on every node of an actor's hierarchy (GEAttachEntityPointer through
// GEProcessAllNodes); collision queries and the game read the entity of a node back with GEGetNodeEntity.
// The pointer holds neither the entity nor the node; the node holds the pointer by the core's reference
// rule. Nothing of it is saved, loaded or copied.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/reference.h"

class GEEntity;
class ZPX_NODE;

/// Code of a failed Set_Custom: "Node's plugin attached failed".
constexpr int GE_NODE_PLUGIN_ATTACH_FAILED = 107;
/// Code of a node that already carries a custom plug-in: "Node's plugin allready attached".
constexpr int GE_NODE_PLUGIN_ALREADY_ATTACHED = 108;

/// The class identifier: the bytes 'G', 'E', 'P', 0xCC in memory.
constexpr ZPX_ID GE_ENTITY_POINTER_ID = ZPX_MAKE_ID('G', 'E', 'P', 0xCC);

class GEEntityPointer : public ZPXC_PLUGIN
{
public:
    /// The class record registered with the kernel at start-up ("GameEngine Entity pointer"); its factory
    /// makes a new pointer, count 0, null fields, unheld.
    ZPX_CLASS_RECORD;

    /// Nothing is saved: 0.
    int Save_Chunks(ZPX_STORE_BUILDER*) override { return ZPX_OK; }
    /// Not supported: 3.
    int Load_Chunk(ZPX_ID, ZPX_STORAGE*) override { return ZPX_NOT_HANDLED; }
    /// Not supported: 3.
    int Copy(ZPX_REFERENCE*, ZPX_CLONAGE*) override { return ZPX_NOT_HANDLED; }
    int Attach(ZPX_ID, ZPX_REFERENCE*) override { return ZPX_OK; }
    void Update() override {}

    GEEntity* m_pEntity = nullptr; // not held
    ZPX_NODE* m_pNode = nullptr;   // not held
};

/// Hangs a new pointer to entity on the node when the object is a node ('NODE' in its class chain; other
/// objects: 0, nothing done). 108 when the node already carries a custom plug-in, 107 when the node refuses
/// it; the new pointer is then discarded.
int GEAttachEntityPointer(ZPX_REFERENCE* node, GEEntity* entity);
/// GEProcessAllNodes callback form: user is the entity. Answers the node where attaching failed (which ends
/// the walk), null otherwise; the code goes to *lastError when given (see GEAttachEntityPointers).
ZPX_NODE* GEAttachEntityPointerCallback(ZPX_NODE* node, void* user);
/// Hangs pointers to entity on every node of the tree below top (walk order of GEProcessAllNodes); stops
/// at the first failure and returns its code (logged "GEProcessAllNodes failed with callback
/// AttachEntityPointer").
int GEAttachEntityPointers(ZPX_NODE* top, GEEntity* entity);
/// The entity of a node: the entity field of its custom plug-in when that is a GEEntityPointer; null for
/// nodes without one (and for null).
GEEntity* GEGetNodeEntity(ZPX_REFERENCE* node);
/// Takes the entity pointer off a node (other custom plug-ins are left alone); 0, or 4 when the node has
/// no entity pointer.
int GEDetachEntityPointer(ZPX_REFERENCE* node);
