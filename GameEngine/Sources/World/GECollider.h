// GECollider: the engine layer's collision service. One global collider queries the level's collision node
// (the collision scene once the level has built it) with segment queries that keep the nearest contact, and
// runs the ray, sphere and swept-sphere tests of the actors over their collider lists.
//
// All geometric tests run in the engine core (ZPX_NODE::Collide, ZPX_COLLISION::Collide); this layer fills
// the core's query record, chooses which nodes the core may test and keeps the nearest contact.
#pragma once

#include "Foundation/GEVector3.h"
#include "zpx/math.h"

#include <cstdint>

class GEActor;
class GEEntity;
class GEColliderList;
class GECollisionScene;
class ZPX_NODE;

/// A segment query through the collider (filled by the caller; every w is 1).
struct GECollisionQuery
{
    ZPX_VECTOR start{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR end{0.0f, 0.0f, 0.0f, 1.0f};    // takes the result when updateEnd is set
    ZPX_VECTOR result{0.0f, 0.0f, 0.0f, 1.0f}; // out: the contact (type 0) or the core's end (type 1)
    ZPX_VECTOR normal{0.0f, 0.0f, 0.0f, 1.0f}; // out: normal of the nearest contact
    int32_t type = 0;                          // 0 nearest contact; 1 contact response; else fails
    int32_t filter = 0;                        // 0 all; 1 names containing pattern; 2 no actor node
    uint8_t updateEnd = 0;
    const char* pattern = nullptr;
    GEEntity* hitEntity = nullptr; // out
    GEEntity* ignoredEntity = nullptr;
};

class GECollider
{
public:
    GECollider() = default;
    ~GECollider();
    GECollider(const GECollider&) = delete;
    GECollider& operator=(const GECollider&) = delete;

    /// The node Collide queries. The collider holds one reference on it, so the node cannot die under a
    /// query; null lets it go.
    void SetCollisionNode(ZPX_NODE* node);
    ZPX_NODE* GetCollisionNode() const { return m_pCollisionNode; }
    /// The collision scene whose copies are brought to their sources' current matrices before each query that
    /// runs through its node (set by GECollisionScene::Build, cleared by its release).
    void SetCollisionScene(GECollisionScene* scene) { m_pCollisionScene = scene; }
    GECollisionScene* GetCollisionScene() const { return m_pCollisionScene; }

    /// The segment of the query through the collision node; true on a counted contact (kinds 1 to 3). A query
    /// without contact, or of a type other than 0 and 1, leaves its out fields unchanged.
    bool Collide(GECollisionQuery* query, GEActor* ignored);

    /// Segment from-to in mode 2 over the list; on contact out := the pulled-back end.
    static bool RayCast(GEColliderList* list, const GEVector3& from, const GEVector3& to, GEVector3* out,
                        bool staticOnly);
    /// The same without testing the skipped actor's mesh.
    static bool RayCastFiltered(GEColliderList* list, const GEVector3& from, const GEVector3& to, GEVector3* out,
                                GEActor* skipped);
    /// The same, also giving the contact normal and the actor whose mesh gave the last contact (null: static).
    static bool RayCastNormal(GEColliderList* list, const GEVector3& from, const GEVector3& to, GEVector3* out,
                              GEVector3* normal, GEActor** actor, bool staticOnly);
    /// A sphere in mode 2 over the list; on contact out := the pushed-out centre.
    static bool TestSphere(GEColliderList* list, const GEVector3& centre, float radius, GEVector3* out,
                           bool staticOnly);
    /// The sampled sweep: spheres at offsets d = r / 2, then d + step ... before the end, then at the end; on
    /// the first contact up to five more push-outs. out holds the last pushed-out centre.
    static bool SweepSphere(GEColliderList* list, const GEVector3& from, const GEVector3& to, float radius,
                            GEVector3* out, bool staticOnly);

    uint64_t m_nTicks = 0;  // elapsed ticks of the queries
    int32_t m_nQueries = 0; // number of queries

private:
    ZPX_NODE* m_pCollisionNode = nullptr; // held
    GECollisionScene* m_pCollisionScene = nullptr;
};

/// The one collider of the program.
extern GECollider gCollider;
/// The profiling step of a frame's start: both pairs of collision counters back to 0.
void GEResetCollisionStatistics();
