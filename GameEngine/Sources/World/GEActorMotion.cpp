// GEActor: the per-frame motion of an actor (matrix update, collision step with sector tracking, fall step)
// and its movement, facing and distance operations. z is up; the position is the centre of the collision
// sphere, which sits one collision radius above the top node's origin while collision is enabled.
#include "Foundation/GEApplication.h"
#include "Foundation/GEVector3.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GECollider.h"
#include "World/GEColliderList.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>

namespace
{
GEVector3 Vec(const float* v)
{
    return GEVector3(v[0], v[1], v[2]);
}

void Store(float* v, const GEVector3& value)
{
    v[0] = value.x;
    v[1] = value.y;
    v[2] = value.z;
}

// Compares by value and exactly, with no tolerance, so even a tiny step counts as movement.
bool Same(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

/// The longest a fall lowers an actor.
constexpr float kMaxFallDrop = 10000.0f;
/// Half the acceleration of a fall, in units per second squared (9.8 m/s² with 100 units a metre).
constexpr float kHalfGravity = 490.0f;
/// The vertical part above which a push-out counts as standing on ground.
constexpr float kLandingNormalZ = 0.99999887f;
} // namespace

// Brings the node's matrix in line with m_Angles and m_Position, and commits and updates the nodes
// only if something changed. With neither a stored matrix nor a top node it returns early, and the
// lighting is not updated either.
void GEActor::UpdateMatrix()
{
    ZPX_MATRIX* m = m_pNodeMatrix;
    if (m == nullptr && m_pTopNode != nullptr)
        m = m_pTopNode->Get_Local_Matrix();
    if (m == nullptr)
        return;
    bool changed = false;
    const float a1 = m_Angles[0], a2 = m_Angles[1], a3 = m_Angles[2];
    // A change of either of the first two angles affects all three rows, so everything is rebuilt.
    // m_bRebuildMatrix forces the same when the angles are unchanged.
    if (a1 != m_CachedAngles[0] || a2 != m_CachedAngles[1] || m_bRebuildMatrix != 0)
    {
        m_bRebuildMatrix = 0;
        m_CachedAngles[0] = a1;
        m_CachedAngles[1] = a2;
        m_CachedAngles[2] = a3;
        float c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2), c3 = std::cos(a3),
              s3 = std::sin(a3);
        m->m[0] = c3 * c2 * c1 - s1 * s3;
        m->m[1] = c3 * c2 * s1 + c1 * s3;
        m->m[2] = -c3 * s2;
        m->m[4] = -c2 * c1 * s3 - c3 * s1;
        m->m[5] = c3 * c1 - s3 * c2 * s1;
        m->m[6] = s3 * s2;
        m->m[8] = s2 * c1;
        m->m[9] = s2 * s1;
        m->m[10] = c2;
        changed = true;
    }
    else if (a3 != m_CachedAngles[2])
    {
        // With the first two angles at zero, the full formula reduces to these four elements; the
        // others already hold their 0 or 1 from the last rebuild.
        if (a1 == 0.0f && a2 == 0.0f)
        {
            float c3 = std::cos(a3), s3 = std::sin(a3);
            m->m[0] = c3;
            m->m[1] = s3;
            m->m[4] = -s3;
            m->m[5] = c3;
        }
        else
        {
            // A heading change turns the two rows in place by the difference.
            float d = a3 - m_CachedAngles[2];
            // The third row does not depend on the third angle, so only two rows turn. From an
            // unrotated matrix, a quarter turn makes the first row (0, 1, 0) and the second (-1,
            // 0, 0), as the full formula would.
            float cd = std::cos(d), sd = std::sin(d);
            for (int k = 0; k < 3; ++k)
            {
                float x = m->m[k], y = m->m[4 + k];
                m->m[k] = cd * x + sd * y;
                m->m[4 + k] = cd * y - sd * x;
            }
        }
        m_CachedAngles[2] = a3;
        changed = true;
    }
    // The node's origin is at the bottom of the collision sphere: a centre at z 150 with a radius
    // of 50 puts the node at 100.
    float tz = m_bCollisionEnabled != 0 ? m_Position[2] - m_fCollisionRadius : m_Position[2];
    if (changed || m->m[12] != m_Position[0] || m->m[13] != m_Position[1] || m->m[14] != tz)
    {
        m->m[12] = m_Position[0];
        m->m[13] = m_Position[1];
        m->m[14] = tz;
        changed = true;
    }
    if (changed)
    {
        if (m_pTopNode != nullptr)
        {
            (void)m_pTopNode->End_Matrix_Edit();
            m_pTopNode->Update();
        }
        // The follower takes over the translation only and keeps its own rotation.
        if (m_pFollowerNode != nullptr)
        {
            ZPX_MATRIX* follower = m_pFollowerNode->Get_Local_Matrix();
            follower->m[12] = m->m[12];
            follower->m[13] = m->m[13];
            follower->m[14] = m->m[14];
            (void)m_pFollowerNode->End_Matrix_Edit();
            m_pFollowerNode->Update();
        }
    }
    // The lighting follows every frame, moved or not: fades and the own light's smoothing go on.
    UpdateLighting(GEFrameTime);
}

void GEActor::MoveForward(float speed)
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(m_Angles[2]);
    Store(m_FacingDirection, facing);
    MoveBy(facing.x, facing.y, facing.z, speed);
}

// The stored facing still points forward; only the speed is negated. A later MoveAlongDirection
// with a positive speed therefore goes forward.
void GEActor::MoveBackward(float speed)
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(m_Angles[2]);
    Store(m_FacingDirection, facing);
    MoveBy(facing.x, facing.y, facing.z, -speed);
}

void GEActor::StrafeRight(float speed)
{
    GEVector3 side;
    side.SetRotatedZ(m_Angles[2], GEVector3(-1.0f, 0.0f, 0.0f));
    Store(m_SideDirection, side);
    MoveBy(side.x, side.y, side.z, speed);
}

// Uses the same side vector as StrafeRight with the speed negated, so m_SideDirection means the
// same after either call.
void GEActor::StrafeLeft(float speed)
{
    GEVector3 side;
    side.SetRotatedZ(m_Angles[2], GEVector3(-1.0f, 0.0f, 0.0f));
    Store(m_SideDirection, side);
    MoveBy(side.x, side.y, side.z, -speed);
}

// Uses the facing stored last by MoveForward, MoveBackward or IsFacing, so a turn made since then
// has no effect here.
void GEActor::MoveAlongDirection(float speed)
{
    MoveBy(m_FacingDirection[0], m_FacingDirection[1], m_FacingDirection[2], speed);
}

// Speed counts in hundreds of units per second: 2 over a frame of 0.05 s gives a step of 10 units.
// Only m_Position changes; UpdateCollision checks the move and UpdateMatrix passes it to the node.
void GEActor::MoveBy(float x, float y, float z, float speed)
{
    float step = speed * 100.0f * GEFrameTime;
    m_Position[0] += x * step;
    m_Position[1] += y * step;
    m_Position[2] += z * step;
}

// Accepts the angle on either side, up to and including maxAngle. It also refreshes
// m_FacingDirection, which MoveAlongDirection uses.
bool GEActor::IsFacing(GEActor* other, float maxAngle)
{
    if (other == nullptr)
        return false;
    GEVector3 facing;
    facing.SetDirectionFromYaw(m_Angles[2]);
    Store(m_FacingDirection, facing);
    GEVector3 towards(other->m_Position[0] - m_Position[0], other->m_Position[1] - m_Position[1],
                      other->m_Position[2] - m_Position[2]);
    return std::fabs(facing.SignedAngle2D(towards)) <= maxAngle;
}

// A null actor gives 0, the same as an actor at this very spot, so callers that look for nearness
// must test for null themselves.
float GEActor::GetDistance(GEActor* other) const
{
    return other != nullptr ? GEDistance(Vec(m_Position), Vec(other->m_Position)) : 0.0f;
}

float GEActor::GetDistance2D(GEActor* other) const
{
    return other != nullptr ? GEDistance2D(Vec(m_Position), Vec(other->m_Position)) : 0.0f;
}

// Sweeps the sphere from m_PrevPosition to the wanted m_Position, takes the pushed-out place on a
// hit, then checks the result against the sectors. Movement must be in m_Position before this
// call.
void GEActor::UpdateCollision()
{
    m_bBlocked = 0;
    if (m_bCollisionEnabled == 0)
        return;
    if (Same(m_Position, m_PrevPosition) && m_bOptimizedCollision != 0)
    {
        m_bMoved = 0;
        return;
    }
    m_bMoved = 1;
    GEVector3 wanted = Vec(m_Position);
    GEVector3 pushed;
    m_bCollided = GECollider::SweepSphere(m_pColliders, Vec(m_PrevPosition), wanted, m_fCollisionRadius, &pushed,
                                          CollideStaticOnly())
                      ? 1
                      : 0;
    if (m_bCollided != 0)
    {
        Store(m_Position, pushed);
        // The limit applies to the squared distance and grows with the frame time: at 0.05 s it is
        // 1, so a net move of less than one unit counts as blocked and is undone.
        if (GESquareDistance(Vec(m_PrevPosition), pushed) < 20.0f * GEFrameTime)
        {
            m_bBlocked = 1;
            std::copy(m_PrevPosition, m_PrevPosition + 3, m_Position);
        }
        if (m_bAirborne != 0 && m_bOptimizedCollision == 0)
        {
            GEVector3 correction(pushed.x - wanted.x, pushed.y - wanted.y, pushed.z - wanted.z);
            float length =
                std::sqrt(correction.x * correction.x + correction.y * correction.y + correction.z * correction.z);
            // With no push-out the vector stays zero, which avoids a division by zero and fails
            // the landing test below.
            if (length != 0.0f)
                correction = GEVector3(correction.x / length, correction.y / length, correction.z / length);
            // The push-out must be vertical to within about a tenth of a degree, so sliding along
            // a slope or wall does not end the fall.
            if (std::fabs(correction.z) >= kLandingNormalZ)
            {
                m_bAirborne = 0;
                m_bFalling = 0;
            }
        }
    }
    // The corrected place becomes the start of the next sweep, so this has to follow the push-out.
    std::copy(m_Position, m_Position + 3, m_PrevPosition);

    // Sector tracking: the actor stays inside the level's sectors.
    ZPX_VECTOR point(m_Position[0], m_Position[1], m_Position[2], 1.0f);
    if (m_pCurrentSector != nullptr && m_pCurrentSector->Is_Point_Inside(&point) != 0)
    {
        std::copy(m_Position, m_Position + 3, m_LastValidPosition);
        return;
    }
    ZPX_SCENE* scene = m_pOwner != nullptr ? m_pOwner->GetEngineScene() : nullptr;
    ZPX_SECTOR* found = scene != nullptr ? scene->Find_Sector(&point) : nullptr;
    // An actor without a sector takes the first one found. Until then it is not held back, as
    // there is no valid position to return to.
    if (m_pCurrentSector == nullptr)
    {
        if (found == nullptr)
            return;
        m_pCurrentSector = found;
        std::copy(m_Position, m_Position + 3, m_LastValidPosition);
        return;
    }
    // The lookup answers the scene itself, or a node right under it, for a point in no leaf sector; with
    // sectors present such a node is not a place the actor may stand in.
    bool refused = found == nullptr || ((found == static_cast<ZPX_NODE*>(scene) || found->Get_Parent() == scene) &&
                                        found->Sector_Count() != 0);
    // Both positions go back, so the next sweep starts from the valid place. The current sector is
    // kept and a running fall ends.
    if (refused)
    {
        std::copy(m_LastValidPosition, m_LastValidPosition + 3, m_Position);
        std::copy(m_LastValidPosition, m_LastValidPosition + 3, m_PrevPosition);
        m_bAirborne = 0;
        m_bFalling = 0;
        return;
    }
    m_pCurrentSector = found;
    std::copy(m_Position, m_Position + 3, m_LastValidPosition);
}

void GEActor::UpdateFall()
{
    if (m_bCollisionEnabled == 0)
        return;
    if (m_nSinkWord != 0)
    {
        if (m_bGravityOff == 0)
        {
            m_Position[2] -= 10.0f;
            m_bAirborne = 0;
        }
        return;
    }
    if (m_bGravityOff != 0)
        return;
    // UpdateCollision leaves the two positions equal, so m_bMoved is what tells an actor that has
    // just moved from one at rest.
    if (Same(m_Position, m_PrevPosition) && m_bMoved == 0)
        return;
    GEVector3 from = Vec(m_Position);
    // The ray ends 10 units below the bottom of the sphere: with a centre at z 200 and a radius of
    // 50 it reaches down to 140.
    GEVector3 to(from.x, from.y, from.z - (m_fCollisionRadius + 10.0f));
    GEVector3 ground;
    m_bGroundHit = GECollider::RayCast(m_pColliders, from, to, &ground, false) ? 1 : 0;
    if (m_bGroundHit == 0)
    {
        m_bAirborne = 1;
        m_bLandingSnap = 1;
        if (m_bFalling == 0)
        {
            // This small drop makes the position differ from m_PrevPosition, so the next
            // UpdateCollision does not take its shortcut for a still actor.
            m_Position[2] -= 0.01f;
            m_bFalling = 1;
            m_fFallStartHeight = m_Position[2];
            m_FallTimer.Start();
        }
        else
        {
            float t = m_FallTimer.GetElapsedNow(false);
            // Height is computed from the start of the fall, not step by step, so it replaces
            // other height changes made meanwhile. After 1 s the drop is 490 units, after 2 s it
            // is 1960, and from about 4.5 s it stays at 10000.
            m_Position[2] = m_fFallStartHeight - std::min(kHalfGravity * t * t, kMaxFallDrop);
        }
        return;
    }
    // Once after a fall, the actor is lowered by the 10 units the ray reaches past the sphere,
    // closing a gap that may be left; the next sweep pushes it out of the ground.
    if (m_bLandingSnap != 0)
    {
        m_Position[2] -= 10.0f;
        m_bLandingSnap = 0;
    }
    m_bAirborne = 0;
    m_bFalling = 0;
}
