// GEDamageSphere: the spheres, their swept test and the combat pass.
#include "World/GEDamageSphere.h"

#include "Foundation/GELog.h"
#include "Media/GENodeWalk.h"
#include "World/GEActor.h"
#include "zpx/node.h"

#include <algorithm>
#include <cmath>

// Each sphere stands in this list and in the one for its kind. GEStoreDamageSpherePositions walks
// this one and GEHandleCombat the other two.
GEMultiList gDamageSphereList;
GEMultiList gDealingSphereList;
GEMultiList gTakingSphereList;

namespace
{
// The distance stays squared to save the root, so callers compare it with squared radii.
float Distance2(const GEVector3& a, const GEVector3& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

const char* NodeName(GEDamageSphere* sphere)
{
    ZPX_NODE* node = sphere != nullptr ? sphere->GetNode() : nullptr;
    const char* name = node != nullptr ? node->Get_Name() : nullptr;
    // The empty string keeps a null pointer away from the %s of the log calls.
    return name != nullptr ? name : "";
}

const char* ActorName(GEDamageSphere* sphere)
{
    const char* name = sphere != nullptr && sphere->m_pActor != nullptr ? sphere->m_pActor->GetName() : nullptr;
    return name != nullptr ? name : "";
}
} // namespace

GEDamageSphere::GEDamageSphere()
{
    gDamageSphereList.AddStart(this);
}

GEDamageSphere::~GEDamageSphere()
{
    gDamageSphereList.Remove(this);
    // This gives back the reference taken in SetNode.
    if (m_pNode != nullptr)
        m_pNode->Release();
}

GEDamageDealingSphere::GEDamageDealingSphere()
{
    m_fRadius = 10.0f;
    gDealingSphereList.AddStart(this);
}

GEDamageDealingSphere::~GEDamageDealingSphere()
{
    gDealingSphereList.Remove(this);
    // A taking sphere waiting out its hit delay on this sphere forgets it rather than keep a dangling pointer.
    for (GEMultiListNode* node = gTakingSphereList.GetHead(); node != nullptr; node = node->next)
    {
        auto* taking = static_cast<GEDamageTakingSphere*>(node->data);
        if (taking->m_pPendingSphere == this)
            taking->m_pPendingSphere = nullptr;
    }
}

GEDamageTakingSphere::GEDamageTakingSphere()
{
    m_bActive = 1;
    gTakingSphereList.AddStart(this);
}

GEDamageTakingSphere::~GEDamageTakingSphere()
{
    gTakingSphereList.Remove(this);
}

// The actor must be set first, as the node is searched below its top node. On 93 (no actor) or 33
// (no such node) the sphere keeps the node it had.
int GEDamageSphere::SetNode(const char* name)
{
    if (m_pActor == nullptr)
        return 93;
    ZPX_NODE* node = GEFindNode(m_pActor->GetTopNode(), name);
    if (node == nullptr)
        return 33;
    // The new reference is taken before the old one is dropped: if the same node is set again and
    // the sphere holds its last reference, the other order would destroy it.
    node->Add_Ref();
    if (m_pNode != nullptr)
        m_pNode->Release();
    m_pNode = node;
    return 0;
}

void GEDamageSphere::GetPosition(GEVector3* out)
{
    GEVector3 position;
    if (m_pNode != nullptr)
    {
        const ZPX_MATRIX& world = *m_pNode->Get_World_Matrix();
        // Elements 12 to 14 of the world matrix hold the translation, the node's place in the
        // world.
        position.Set(world.m[12], world.m[13], world.m[14]);
    }
    // The current position is refreshed even when the caller passes null; Collides relies on this.
    m_CurrentPosition = position;
    if (out != nullptr)
        *out = position;
}

uint8_t GEDamageSphere::Collides(GEDamageSphere* other)
{
    if (other == nullptr)
        return 0;
    GetPosition(nullptr);
    other->GetPosition(nullptr);
    float ra = m_fRadius, rb = other->m_fRadius;
    float reach2 = (ra + rb) * (ra + rb);
    float da2 = Distance2(m_PreviousPosition, m_CurrentPosition);
    float db2 = Distance2(other->m_PreviousPosition, other->m_CurrentPosition);
    // When both spheres moved less than their own radius, the end positions suffice. Radii of 10
    // and 10 give a squared reach of 400, so centres 15 apart (225) hit and centres exactly 20
    // apart do not.
    if (da2 < ra * ra && db2 < rb * rb)
        return Distance2(m_CurrentPosition, other->m_CurrentPosition) < reach2 ? 1 : 0;
    // n steps of each sphere's own radius along its way, n the larger ratio of squared move to squared radius.
    // A sphere of radius 0 gives 0/0 or x/0: its ratio is taken as none when it did not move and as too far
    // when it did, so that no NaN or infinity is ever truncated to an integer.
    auto moveRatio = [](float moved2, float radius) -> float
    {
        if (moved2 <= 0.0f)
            return 0.0f;
        return radius > 0.0f ? moved2 / (radius * radius) : 11.0f;
    };
    const float ratio = std::max(moveRatio(da2, ra), moveRatio(db2, rb));
    // Faster moves than ten squared radii count as no hit.
    if (!(ratio < 11.0f))
        return 0;
    const int n = static_cast<int>(ratio);
    auto stepOf = [](const GEVector3& from, const GEVector3& to, float radius)
    {
        GEVector3 d(to.x - from.x, to.y - from.y, to.z - from.z);
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A sphere that did not move has no direction, and dividing by its length would give NaN.
        // With a zero step it stays in place while the other sphere is swept past it.
        if (length <= 0.0f)
            return GEVector3(0.0f, 0.0f, 0.0f);
        return GEVector3(d.x / length * radius, d.y / length * radius, d.z / length * radius);
    };
    const GEVector3 stepA = stepOf(m_PreviousPosition, m_CurrentPosition, ra);
    const GEVector3 stepB = stepOf(other->m_PreviousPosition, other->m_CurrentPosition, rb);
    GEVector3 a = m_PreviousPosition, b = other->m_PreviousPosition;
    for (int i = 1; i <= n; ++i)
    {
        a = GEVector3(a.x + stepA.x, a.y + stepA.y, a.z + stepA.z);
        b = GEVector3(b.x + stepB.x, b.y + stepB.y, b.z + stepB.z);
        if (Distance2(a, b) < reach2)
            return 1;
    }
    return 0;
}

// The taking sphere's callback runs first; if it fails, the dealing sphere's is not called. The
// partner is read from m_pPendingSphere, so that must be set beforehand.
int CallCollidedSpheresCallbacks(GEDamageTakingSphere* taking)
{
    GEDamageDealingSphere* dealing = taking->m_pPendingSphere;
    if (taking->m_pHitCallback != nullptr)
    {
        int result = taking->m_pHitCallback(taking);
        if (result != 0)
        {
            GELog("GEApplication::OnHandleCombat : GEActor %s's GEDamageTakingSphere (linked to node %s) callback "
                  "failed",
                  ActorName(taking), NodeName(taking));
            return result;
        }
    }
    if (dealing != nullptr && dealing->m_pHitCallback != nullptr)
    {
        int result = dealing->m_pHitCallback(dealing);
        if (result != 0)
        {
            GELog("GEApplication::OnHandleCombat : GEActor %s's GEDamageDealingSphere (linked to node %s) callback "
                  "failed",
                  ActorName(dealing), NodeName(dealing));
            return result;
        }
    }
    return 0;
}

namespace
{
int RunCallbacks(GEDamageTakingSphere* taking)
{
    GEDamageDealingSphere* dealing = taking->m_pPendingSphere;
    int result = CallCollidedSpheresCallbacks(taking);
    if (result != 0)
    {
        // The partner stays: a hit whose callbacks failed is not done.
        GELog("GEApplication::OnHandleCombat : CallCollidedSpheresCallbacks failed for taking sphere %s and "
              "dealing sphere %s",
              NodeName(taking), NodeName(dealing));
        return result;
    }
    // Clearing the partner marks the hit as delivered and frees the taking sphere for a new one.
    taking->m_pPendingSphere = nullptr;
    return 0;
}
} // namespace

int GEHandleCombat()
{
    // The passes walk views, so a callback may delete spheres of either list while they run.
    GEMultiList takings(gTakingSphereList);
    while (auto* taking = static_cast<GEDamageTakingSphere*>(takings.GetNext()))
    {
        if (taking->m_bActive != 1)
            continue;
        if (GEDamageDealingSphere* pending = taking->m_pPendingSphere)
        {
            // A delayed hit lands only if the pair still overlaps and the dealing sphere is still
            // active on each pass until the delay has run out.
            if (pending->m_bActive != 0 && taking->Collides(pending) != 0)
            {
                taking->m_HitDelayTimer.Stop();
                // Until the timer exceeds the delay the partner is kept and the sphere looks for
                // no other.
                if (!(taking->m_HitDelayTimer.GetElapsed(true) > taking->m_fHitDelay))
                    continue;
                int result = RunCallbacks(taking);
                if (result != 0)
                    return result;
            }
            // Reached when contact was lost, which cancels the hit, or after the callbacks
            // succeeded. A new partner is sought on the next pass at the earliest.
            taking->m_pPendingSphere = nullptr;
            continue;
        }
        GEMultiList dealings(gDealingSphereList);
        while (auto* dealing = static_cast<GEDamageDealingSphere*>(dealings.GetNext()))
        {
            // Spheres of one actor do not hit each other; two spheres that both lack an actor are
            // skipped by the same test.
            if (dealing->m_bActive != 1 || dealing->m_pActor == taking->m_pActor)
                continue;
            // A filter must answer exactly 1 to let the pair through; another non-zero value
            // refuses it. Both filters run before the costlier sweep.
            if (dealing->m_pFilterCallback != nullptr && dealing->m_pFilterCallback(dealing->m_pActor) != 1)
                continue;
            if (taking->m_pFilterCallback != nullptr && taking->m_pFilterCallback(taking->m_pActor) != 1)
                continue;
            if (taking->Collides(dealing) == 0)
                continue;
            taking->m_pPendingSphere = dealing;
            if (taking->m_fHitDelay > 0.0f)
            {
                taking->m_HitDelayTimer.Start();
                // Only one hit can wait at a time, so the remaining dealing spheres are left out.
                // Without a delay the walk goes on, and several dealing spheres can hit in one
                // pass.
                break;
            }
            int result = RunCallbacks(taking);
            if (result != 0)
                return result;
        }
    }
    return 0;
}

// Previous and current position are equal after this, so it belongs after GEHandleCombat and
// before the nodes move again. Called between the movement and the combat pass, it would erase the
// path that Collides sweeps.
void GEStoreDamageSpherePositions()
{
    GEMultiList spheres(gDamageSphereList);
    while (auto* sphere = static_cast<GEDamageSphere*>(spheres.GetNext()))
        sphere->GetPosition(&sphere->m_PreviousPosition);
}
