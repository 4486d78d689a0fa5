// GEColliderList: what one actor collides with: the collision meshes ('CLST') of other actors, index for
// index with those actors, and the static-collision nodes ('CSTC') of the level, each node held once.
//
// Query runs a ZPX_COLLISION_QUERY through the static nodes, then through the listed actors whose top node's
// bounding sphere the shape may touch. The record's hit kind is not cleared between the tests (Query,
// QuerySkipping), so one contact anywhere marks the whole query; QueryWithActor clears it before each test
// to tell which actor gave the last contact.
#pragma once

#include "World/GEPtrArray.h"

#include <cstdint>

class GEActor;
class ZPX_NODE;
struct ZPX_COLLISION_QUERY;

/// Elapsed ticks and calls of the collider-list tests (ray casts and sphere tests), read and reset by the
/// frame's profiling.
extern uint64_t GEColliderListTicks;
extern int32_t GEColliderListCalls;

class GEColliderList
{
public:
    GEColliderList() = default;
    /// Releases every static node and every collision node, from the last to the first.
    ~GEColliderList();
    GEColliderList(const GEColliderList&) = delete;
    GEColliderList& operator=(const GEColliderList&) = delete;

    /// Adds the node (held) when its collision object is a static collision; otherwise logs that the decor
    /// was not prepared and adds every static-collision node of its subtree (children and sector members from
    /// the last to the first), each once.
    void AddStatic(ZPX_NODE* node);
    /// Adds the actor with the last 'CLST' collision node of its tree (whose name contains pattern, when
    /// given). 0 and nothing added when the actor's top node is not a prune; an actor already listed gives
    /// its index; otherwise the new index (the warnings of a missing or repeated mesh do not stop it).
    int AddDynamic(GEActor* actor, const char* pattern);
    /// Takes the actor and its collision node out (released), keeping the order of the rest; false when the
    /// actor is not listed.
    bool RemoveDynamic(GEActor* actor);

    /// The statics, then (unless staticOnly) the actors that pass the bounding-sphere pre-test; true when a
    /// hit kind is set afterwards.
    bool Query(ZPX_COLLISION_QUERY* query, bool staticOnly);
    /// The same without the static-only switch, leaving out the given actor's mesh.
    bool QuerySkipping(ZPX_COLLISION_QUERY* query, GEActor* skipped);
    /// The same with the hit kind cleared before each test; *actor names the actor of the last contact, null
    /// when that was static.
    bool QueryWithActor(ZPX_COLLISION_QUERY* query, GEActor** actor, bool staticOnly);

    int GetDynamicCount() const { return m_Actors.count; }
    GEActor* GetActor(int index) const;
    ZPX_NODE* GetCollisionNode(int index) const;
    int GetStaticCount() const { return m_Statics.count; }
    ZPX_NODE* GetStatic(int index) const;

private:
    bool AddHeld(GEPtrArray& array, ZPX_NODE* node);
    bool TestStatics(ZPX_COLLISION_QUERY* query, bool clearKind, bool& lastStatic);
    bool TestActor(ZPX_COLLISION_QUERY* query, int index);

    GEPtrArray m_CollisionNodes; // 'CLST' nodes, held
    GEPtrArray m_Actors;         // index for index with m_CollisionNodes
    GEPtrArray m_Statics;        // 'CSTC' nodes, held
};

/// Adds the actor to the main collider list of every other actor of the actor list, in list order.
void GEAddDynamicToAllActors(GEActor* actor);
/// Removes the actor from the main collider list of every other actor of the actor list.
void GERemoveDynamicFromAllActors(GEActor* actor);
