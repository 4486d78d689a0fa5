// GEColliderList: building the lists and running queries through them.
#include "World/GEColliderList.h"

#include "Foundation/GELog.h"
#include "World/GEActor.h"
#include "World/GECollisionTicks.h"
#include "zpx/collision.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstring>

// Gathers the collision meshes one actor can run into and passes shape queries through them.
// Static nodes sit in one list; each dynamic actor and its chosen mesh node sit at the same index
// of two arrays that must change together. A query takes the caller's record through the statics,
// then through the actors that pass a cheap bounding-sphere test. The record is shared, so what
// one test leaves in it is seen by the next. Nodes are held by reference but actors are not, so an
// actor must be taken out before it is destroyed.
uint64_t GEColliderListTicks = 0;
int32_t GEColliderListCalls = 0;

namespace
{
bool HasCollisionOfKind(ZPX_NODE* node, ZPX_ID kind)
{
    ZPX_REFERENCE* collision = node->Get_Collision();
    return collision != nullptr && collision->Is_Kind_Of(kind);
}

/// Each node, then its children from the last to the first, then (for a sector) its members from the last to
/// the first.
template <class Visit> void WalkLastFirst(ZPX_NODE* node, Visit&& visit)
{
    if (node == nullptr)
        return;
    visit(node);
    // The order decides which mesh AddDynamic takes, since its visitor keeps the latest match: a
    // top node with children A, B and C is visited as top, C, B, A, so A wins if all of them
    // match.
    for (int i = node->Child_Count() - 1; i >= 0; --i)
        WalkLastFirst(node->Get_Child(i), visit);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Member_Count() - 1; i >= 0; --i)
            WalkLastFirst(sector->Get_Member(i), visit);
    }
}

/// Closest point of segment a b to m (a when the segment has no length).
ZPX_VECTOR ClosestOnSegment(const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& m)
{
    ZPX_VECTOR d = b - a;
    float len2 = d.Norm2();
    if (!(len2 > 0.0f))
        return a;
    // t is the projection of m as a fraction of the segment: a (0,0,0), b (10,0,0) and m (4,3,0)
    // give 40 / 100 = 0.4, hence the point (4,0,0). Values outside 0 to 1 fall back to the nearer
    // end.
    float t = Zpx_Dot(m - a, d) / len2;
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    return a + d * t;
}

/// The cheap pre-test against the bounding sphere of the actor's prune top node (in world coordinates).
bool MayTouch(const ZPX_COLLISION_QUERY& query, ZPX_NODE* top)
{
    if (top == nullptr || !top->Is_Kind_Of(zpx_id::PRUN))
        return false;
    ZPX_SPHERE* sphere = static_cast<ZPX_PRUNE*>(top)->Get_Sphere();
    // The prune node keeps its sphere in its own coordinates: the centre is brought to the world, and the
    // radius grown by the largest axis scale.
    const ZPX_MATRIX& world = *top->Get_World_Matrix();
    ZPX_VECTOR m = sphere->centre * world;
    float scale = 1.0f;
    // Points are row vectors, so the length of each of the first three rows is one axis scale. The
    // first row replaces the initial 1, which lets a shrunken node have a smaller sphere: three
    // lengths of 0.5 turn radius 4 into 2, while 1, 2, 1 turn radius 3 into 6.
    for (int r = 0; r < 3; ++r)
    {
        float s = std::sqrt(world.m[r * 4] * world.m[r * 4] + world.m[r * 4 + 1] * world.m[r * 4 + 1] +
                            world.m[r * 4 + 2] * world.m[r * 4 + 2]);
        scale = r == 0 || s > scale ? s : scale;
    }
    float big = sphere->radius * scale;
    switch (query.Shape)
    {
    case ZPX_COLLIDE_SPHERE:
    {
        // Comparing squares avoids a root: radii 6 and 1 give a reach of 7, so the squared
        // distance must be below 49. Exact touching does not count.
        float reach = big + query.Sphere_Radius;
        return reach * reach > (query.Sphere_Centre - m).Norm2();
    }
    case ZPX_COLLIDE_SEGMENT:
        return (ClosestOnSegment(query.Segment_Start, query.Segment_End, m) - m).Norm2() < big * big;
    case ZPX_COLLIDE_CAPSULE:
    {
        float reach = big + query.Capsule_Radius;
        return (ClosestOnSegment(query.Capsule_Start, query.Capsule_End, m) - m).Norm2() < reach * reach;
    }
    default:
        return false;
    }
}
} // namespace

GEColliderList::~GEColliderList()
{
    for (int i = m_Statics.count - 1; i >= 0; --i)
        static_cast<ZPX_NODE*>(m_Statics.items[i])->Release();
    for (int i = m_CollisionNodes.count - 1; i >= 0; --i)
        static_cast<ZPX_NODE*>(m_CollisionNodes.items[i])->Release();
}

GEActor* GEColliderList::GetActor(int index) const
{
    return index >= 0 && index < m_Actors.count ? static_cast<GEActor*>(m_Actors.items[index]) : nullptr;
}

ZPX_NODE* GEColliderList::GetCollisionNode(int index) const
{
    return index >= 0 && index < m_CollisionNodes.count ? static_cast<ZPX_NODE*>(m_CollisionNodes.items[index])
                                                        : nullptr;
}

ZPX_NODE* GEColliderList::GetStatic(int index) const
{
    return index >= 0 && index < m_Statics.count ? static_cast<ZPX_NODE*>(m_Statics.items[index]) : nullptr;
}

bool GEColliderList::AddHeld(GEPtrArray& array, ZPX_NODE* node)
{
    if (array.Find(node) >= 0)
        return false;
    // The node is referenced even when the array cannot grow, as the engine did; the reference is then given
    // back so nothing leaks.
    node->Add_Ref();
    if (!array.Add(node))
    {
        node->Release();
        return false;
    }
    return true;
}

void GEColliderList::AddStatic(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    if (HasCollisionOfKind(node, zpx_id::CSTC))
    {
        AddHeld(m_Statics, node);
        return;
    }
    GELog("Warning: le mesh de collide de ce decors n'a pas été 'replace collide'");
    WalkLastFirst(node,
                  [&](ZPX_NODE* each)
                  {
                      if (HasCollisionOfKind(each, zpx_id::CSTC))
                          AddHeld(m_Statics, each);
                  });
}

int GEColliderList::AddDynamic(GEActor* actor, const char* pattern)
{
    if (actor == nullptr)
        return 0;
    ZPX_NODE* top = actor->GetTopNode();
    if (top == nullptr || !top->Is_Kind_Of(zpx_id::PRUN))
        return 0;
    int listed = m_Actors.Find(actor);
    if (listed >= 0)
        return listed;
    ZPX_NODE* found = nullptr;
    int count = 0;
    WalkLastFirst(top,
                  [&](ZPX_NODE* node)
                  {
                      if (!HasCollisionOfKind(node, zpx_id::CLST))
                          return;
                      const char* name = node->Get_Name();
                      if (pattern != nullptr && (name == nullptr || std::strstr(name, pattern) == nullptr))
                          return;
                      found = node;
                      ++count;
                  });
    const char* actorName = actor->GetName() != nullptr ? actor->GetName() : "";
    if (found == nullptr && pattern == nullptr)
        GELog("Warning: there is no collision mesh in actor %s", actorName);
    if (count > 1)
        GELog("Warning: there is more than one collision mesh in actor %s", actorName);
    if (found == nullptr)
        return 0;
    found->Add_Ref();
    if (!m_CollisionNodes.Add(found))
    {
        found->Release();
        return 0;
    }
    // If this array cannot grow, the node just appended is taken off again; otherwise the two
    // arrays would differ in length and later additions would pair actors with the wrong meshes.
    if (!m_Actors.Add(actor))
    {
        m_CollisionNodes.RemoveAt(m_CollisionNodes.count - 1);
        found->Release();
        return 0;
    }
    return m_Actors.count - 1;
}

bool GEColliderList::RemoveDynamic(GEActor* actor)
{
    int index = m_Actors.Find(actor);
    if (index < 0)
        return false;
    // The node is read before the arrays close up, because its slot then belongs to the next pair.
    // Later pairs move down by one, so an index kept from AddDynamic may no longer fit.
    auto* node = static_cast<ZPX_NODE*>(m_CollisionNodes.items[index]);
    m_Actors.RemoveAt(index);
    m_CollisionNodes.RemoveAt(index);
    node->Release();
    return true;
}

// lastStatic is only raised here, so the caller must set it to false first. Without clearKind, a
// kind left by an earlier mesh or by the caller makes each later tested node count as a contact
// too.
bool GEColliderList::TestStatics(ZPX_COLLISION_QUERY* query, bool clearKind, bool& lastStatic)
{
    bool hit = false;
    for (int i = 0; i < m_Statics.count; ++i)
    {
        auto* node = static_cast<ZPX_NODE*>(m_Statics.items[i]);
        ZPX_REFERENCE* collision = node->Get_Collision();
        if (collision == nullptr || !collision->Is_Kind_Of(zpx_id::COLL))
            continue;
        if (clearKind)
            query->Hit_Kind = ZPX_HIT_NONE;
        // Set before the test, and not put back here on a miss, so Hit_Node alone is no sign of a
        // contact; Hit_Kind is.
        query->Hit_Node = node;
        (void)static_cast<ZPX_COLLISION*>(collision)->Collide(query, node->Get_Collision_Matrix());
        if (query->Hit_Kind != ZPX_HIT_NONE)
        {
            hit = true;
            lastStatic = true;
        }
    }
    return hit;
}

bool GEColliderList::TestActor(ZPX_COLLISION_QUERY* query, int index)
{
    auto* actor = static_cast<GEActor*>(m_Actors.items[index]);
    if (!MayTouch(*query, actor->GetTopNode()))
        return false;
    auto* node = static_cast<ZPX_NODE*>(m_CollisionNodes.items[index]);
    ZPX_REFERENCE* collision = node->Get_Collision();
    if (collision == nullptr || !collision->Is_Kind_Of(zpx_id::COLL))
        return false;
    query->Hit_Node = node;
    // The mesh is tested where its node is now, so moving doors and actors answer at their current place.
    (void)static_cast<ZPX_COLLISION*>(collision)->Collide(query, node->Get_Collision_Matrix());
    return query->Hit_Kind != ZPX_HIT_NONE;
}

bool GEColliderList::Query(ZPX_COLLISION_QUERY* query, bool staticOnly)
{
    GECollisionTicks timer(GEColliderListTicks, GEColliderListCalls);
    bool lastStatic = false;
    bool hit = TestStatics(query, false, lastStatic);
    if (staticOnly)
        return hit;
    // TestActor stands left of the || so that it runs even after a contact. The other way round,
    // the first hit would keep the remaining actors from being tested and from updating the
    // record.
    for (int i = 0; i < m_Actors.count; ++i)
        hit = TestActor(query, i) || hit;
    return hit;
}

bool GEColliderList::QuerySkipping(ZPX_COLLISION_QUERY* query, GEActor* skipped)
{
    GECollisionTicks timer(GEColliderListTicks, GEColliderListCalls);
    bool lastStatic = false;
    bool hit = TestStatics(query, false, lastStatic);
    for (int i = 0; i < m_Actors.count; ++i)
        if (m_Actors.items[i] != skipped)
            hit = TestActor(query, i) || hit;
    return hit;
}

bool GEColliderList::QueryWithActor(ZPX_COLLISION_QUERY* query, GEActor** actor, bool staticOnly)
{
    GECollisionTicks timer(GEColliderListTicks, GEColliderListCalls);
    bool lastStatic = false;
    bool hit = TestStatics(query, true, lastStatic);
    // A static contact names no actor. With no contact at all, *actor keeps the caller's value.
    if (lastStatic && actor != nullptr)
        *actor = nullptr;
    if (staticOnly)
        return hit;
    for (int i = 0; i < m_Actors.count; ++i)
    {
        // Without this, an earlier contact would be credited to each later actor that is tested.
        // If actor 1 hits and actor 2 misses, *actor stays at actor 1 and the result is true, yet
        // Hit_Kind ends as ZPX_HIT_NONE, so callers must go by the return value.
        query->Hit_Kind = ZPX_HIT_NONE;
        if (TestActor(query, i))
        {
            hit = true;
            if (actor != nullptr)
                *actor = static_cast<GEActor*>(m_Actors.items[i]);
        }
    }
    return hit;
}
