// GECollider: the segment query through the collision node, and the ray, sphere and sweep tests.
#include "World/GECollider.h"

#include "World/GEActor.h"
#include "World/GEColliderList.h"
#include "World/GECollisionScene.h"
#include "World/GECollisionTicks.h"
#include "World/GEEntityPointer.h"
#include "zpx/collision.h"
#include "zpx/node.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Answers segment, ray and sphere questions in two ways. Collide sends a segment through the held
// collision node: Filter picks the nodes, Hit keeps the nearest contact, and both share a
// SearchRecord through the User pointer. The ray and sphere tests fill a query record, hand it to
// the caller's GEColliderList and read the answer from the same record, whose end point or centre
// is the result. SweepSphere is a series of TestSphere calls.
GECollider gCollider;

namespace
{
/// What the callbacks of one Collide share.
struct SearchRecord
{
    float nearest = FLT_MAX; // squared distance from the start
    ZPX_NODE* node = nullptr;
    ZPX_VECTOR point;
    ZPX_VECTOR normal;
    int counted = 0;
    GECollisionQuery* query = nullptr;
    bool byName = false;
    GEActor* ignored = nullptr;
};

constexpr ZPX_ID kTestedKinds[] = {ZPX_ID_OF("MESH"), ZPX_ID_OF("PRUN"), ZPX_ID_OF("NODE"), ZPX_ID_OF("SECT"),
                                   ZPX_ID_OF("PMSK"), ZPX_ID_OF("MESP"), ZPX_ID_OF("MESK")};

// The class record is checked first because the static cast itself checks nothing; null and other
// entities give null.
GEActor* ActorOf(GEEntity* entity)
{
    if (entity == nullptr || !GEClassIsKindOf(entity->GetClassInfo(), &GEActor::s_ClassInfo))
        return nullptr;
    return static_cast<GEActor*>(entity);
}

// Actor nodes bypass the list of tested kinds but must pass the other checks. The ignored entity
// is compared apart from the ignored actor, so an entity that is not an actor can be left out too.
int Filter(ZPX_COLLISION_QUERY* query)
{
    auto* search = static_cast<SearchRecord*>(query->User);
    ZPX_NODE* node = query->Current_Node;
    GEEntity* entity = GEGetNodeEntity(node);
    bool actorNode = false;
    if (GEActor* actor = ActorOf(entity))
    {
        if (actor->m_bCollidable == 0 || actor == search->ignored)
            return ZPX_FILTER_SKIP;
        actorNode = true;
    }
    if (entity != nullptr && entity == search->query->ignoredEntity)
        return ZPX_FILTER_SKIP;
    // Filter 2 drops every actor node, leaving only the rest of the scene.
    if (actorNode && search->query->filter == 2)
        return ZPX_FILTER_SKIP;
    if (!actorNode)
    {
        bool kind = false;
        for (ZPX_ID id : kTestedKinds)
            kind = kind || node->Is_Kind_Of(id);
        if (!kind)
            return ZPX_FILTER_SKIP;
    }
    const char* name = node->Get_Name();
    // A node without a name is skipped even when no name pattern is in use.
    if (name == nullptr)
        return ZPX_FILTER_SKIP;
    if (search->byName && (search->query->pattern == nullptr || std::strstr(name, search->query->pattern) == nullptr))
        return ZPX_FILTER_SKIP;
    return ZPX_FILTER_TEST;
}

int Hit(ZPX_COLLISION_QUERY* query)
{
    auto* search = static_cast<SearchRecord*>(query->User);
    float d2 = (query->Hit_Point - query->Segment_Start).Norm2();
    // Squared distances order the same way as real ones and save the root. The null test accepts
    // the first contact even if its distance does not compare below FLT_MAX.
    if (d2 < search->nearest || search->node == nullptr)
    {
        search->nearest = d2;
        search->node = query->Hit_Node;
        search->point = query->Hit_Point;
        search->normal = query->Hit_Normal;
    }
    // The nearest contact is kept for any hit kind, but only kinds from face to vertex count, and
    // Collide reports a hit only if at least one counted.
    if (query->Hit_Kind >= ZPX_HIT_FACE && query->Hit_Kind <= ZPX_HIT_VERTEX)
        ++search->counted;
    return 0;
}

ZPX_VECTOR Point(const GEVector3& v)
{
    return ZPX_VECTOR(v.x, v.y, v.z, 1.0f);
}

GEVector3 Vector(const ZPX_VECTOR& v)
{
    return GEVector3(v.x, v.y, v.z);
}

// Respond mode matters to the callers: they read Segment_End after the query as the point reached.
ZPX_COLLISION_QUERY Segment(const GEVector3& from, const GEVector3& to)
{
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SEGMENT;
    query.Segment_Start = Point(from);
    query.Segment_End = Point(to);
    query.Mode = ZPX_COLLIDE_RESPOND;
    return query;
}
} // namespace

GECollider::~GECollider()
{
    SetCollisionNode(nullptr);
}

void GECollider::SetCollisionNode(ZPX_NODE* node)
{
    // Referenced before the old node is released, so setting the same node again is harmless: a
    // count of 1 goes to 2 and back to 1 and never touches 0.
    if (node != nullptr)
        node->Add_Ref();
    if (m_pCollisionNode != nullptr)
        m_pCollisionNode->Release();
    m_pCollisionNode = node;
}

bool GECollider::Collide(GECollisionQuery* query, GEActor* ignored)
{
    // Lives until the function returns, so refused queries and the scene update below fall within
    // its scope as well.
    GECollisionTicks timer(m_nTicks, m_nQueries);
    if (query == nullptr || (query->type != 0 && query->type != 1) || m_pCollisionNode == nullptr)
        return false;
    // The collision scene's copies follow their sources before they are asked, so moving doors and actors
    // answer where they are now.
    if (m_pCollisionScene != nullptr && m_pCollisionScene->GetNode() == m_pCollisionNode)
        m_pCollisionScene->Update();

    SearchRecord search;
    search.query = query;
    search.byName = query->filter == 1;
    search.ignored = ignored;
    ZPX_COLLISION_QUERY record;
    record.Shape = ZPX_COLLIDE_SEGMENT;
    record.Segment_Start = query->start;
    record.Segment_End = query->end;
    record.Mode = query->type == 0 ? ZPX_COLLIDE_REPORT : ZPX_COLLIDE_RESPOND;
    record.Hit_Callback = Hit;
    record.Filter_Callback = Filter;
    record.User = &search;
    (void)m_pCollisionNode->Collide(&record);
    // A miss returns before anything is written, so the caller's query keeps its end, normal and
    // entity.
    if (search.counted == 0)
        return false;
    // Type 1 answers with the segment end left by the respond mode, type 0 with the nearest
    // contact point itself.
    ZPX_VECTOR result = query->type == 1 ? record.Segment_End : search.point;
    if (query->updateEnd != 0)
        query->end = result;
    query->normal = search.normal;
    query->result = result;
    query->hitEntity = GEGetNodeEntity(search.node);
    return true;
}

// On a miss or a null list, out is left untouched; the other ray tests and TestSphere keep the
// same rule.
bool GECollider::RayCast(GEColliderList* list, const GEVector3& from, const GEVector3& to, GEVector3* out,
                         bool staticOnly)
{
    if (list == nullptr)
        return false;
    ZPX_COLLISION_QUERY query = Segment(from, to);
    if (!list->Query(&query, staticOnly))
        return false;
    if (out != nullptr)
        *out = Vector(query.Segment_End);
    return true;
}

bool GECollider::RayCastFiltered(GEColliderList* list, const GEVector3& from, const GEVector3& to, GEVector3* out,
                                 GEActor* skipped)
{
    if (list == nullptr)
        return false;
    ZPX_COLLISION_QUERY query = Segment(from, to);
    if (!list->QuerySkipping(&query, skipped))
        return false;
    if (out != nullptr)
        *out = Vector(query.Segment_End);
    return true;
}

// Each output may be null on its own. The actor is null after a hit if the list names none.
bool GECollider::RayCastNormal(GEColliderList* list, const GEVector3& from, const GEVector3& to, GEVector3* out,
                               GEVector3* normal, GEActor** actor, bool staticOnly)
{
    if (list == nullptr)
        return false;
    ZPX_COLLISION_QUERY query = Segment(from, to);
    GEActor* last = nullptr;
    if (!list->QueryWithActor(&query, &last, staticOnly))
        return false;
    if (out != nullptr)
        *out = Vector(query.Segment_End);
    if (normal != nullptr)
        *normal = Vector(query.Hit_Normal);
    if (actor != nullptr)
        *actor = last;
    return true;
}

// The result is the centre as the respond mode leaves it, not the contact point.
bool GECollider::TestSphere(GEColliderList* list, const GEVector3& centre, float radius, GEVector3* out,
                            bool staticOnly)
{
    if (list == nullptr)
        return false;
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SPHERE;
    query.Sphere_Centre = Point(centre);
    query.Sphere_Radius = radius;
    query.Mode = ZPX_COLLIDE_RESPOND;
    if (!list->Query(&query, staticOnly))
        return false;
    if (out != nullptr)
        *out = Vector(query.Sphere_Centre);
    return true;
}

// Tests spheres along the path, starting half a radius in. For a length of 10 and radius 1, d is
// 0.5 and the step (10 - 0.5) * 0.2 = 1.9, giving tests near 0.5, 2.4, 4.3, 6.2 and 8.1, then the
// end. The first touch ends the walk.
bool GECollider::SweepSphere(GEColliderList* list, const GEVector3& from, const GEVector3& to, float radius,
                             GEVector3* out, bool staticOnly)
{
    GEVector3 local;
    GEVector3* result = out != nullptr ? out : &local;
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    float d = radius * 0.5f;
    bool touched = false;
    if (len > 0.0f)
    {
        GEVector3 dir(dx / len, dy / len, dz / len);
        float step = (len - d) * 0.2f;
        // Short paths use half a radius as the step: length 1 and radius 1 would give 0.1, so 0.5
        // is taken and only one test precedes the end.
        if (step < d)
            step = d;
        // A radius of 0 gives a step of 0 for a path of length 0 only, which never gets here; a step that
        // cannot advance t (a radius of 0 on a long path gives (len - 0) * 0.2 > 0) is not possible.
        for (float t = d; t < len && step > 0.0f; t += step)
        {
            GEVector3 at(from.x + dir.x * t, from.y + dir.y * t, from.z + dir.z * t);
            if (TestSphere(list, at, radius, result, staticOnly))
            {
                touched = true;
                break;
            }
        }
    }
    // The end is tested only if the path was free; this is also the whole test for a path of
    // length 0.
    if (!touched && !TestSphere(list, to, radius, result, staticOnly))
        return false;
    // Feeds the corrected centre back up to five times, since leaving one surface can push the
    // sphere into another. It stops once nothing is touched, but five rounds do not guarantee a
    // free place. Passing result as both input and output works because TestSphere copies the
    // centre before writing.
    for (int i = 0; i < 5; ++i)
        if (!TestSphere(list, *result, radius, result, staticOnly))
            break;
    return true;
}

// Clears the collider's and the list's counters together, so both cover the same period.
void GEResetCollisionStatistics()
{
    gCollider.m_nTicks = 0;
    gCollider.m_nQueries = 0;
    GEColliderListTicks = 0;
    GEColliderListCalls = 0;
}
