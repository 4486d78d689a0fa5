// KPerso: perception: sight through the vision field and the level's walls, hearing of the noise set,
// detection by distance, and the operations on the vision cone.
//
// The sight cache keeps the last ray cast with its target and answer, so that a script asking the same
// question twice in a frame casts one ray. It is keyed on the target as well as on the ray, and every answer
// given before the ray is cast drops it: a cached "false" can never stand for a target that has come back
// into view along the same ray, nor a "true" given before the perso had its collider list for a target
// standing behind a wall.
#include "Foundation/GEVector3.h"
#include "Media/GEKeyboardManager.h"
#include "World/GECollider.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "characters/KPersoVisionField.h"

#include <algorithm>
#include <cmath>

namespace
{
/// DirectInput code of the O key: held, it makes every character deaf and blind to proximity (a debug key).
constexpr int kDeafKey = 24;

float SquareDistance(const float a[3], const float b[3])
{
    return GESquareDistance(GEVector3(a[0], a[1], a[2]), GEVector3(b[0], b[1], b[2]));
}

bool SameRay(const float a[3], const float b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
} // namespace

bool KPerso::CanSee(GEEntity* target)
{
    auto answer = [this, target](bool seen)
    {
        // The moments a character starts and stops seeing the hero go into the play's trace.
        const KPerso* hero = gKestraneApp->m_pHero;
        if (hero != nullptr && target == hero && seen != mSawHero)
            KGameTrace::Event(seen ? "sees %s %s" : "loses-sight %s %s", GetLogName(), hero->GetLogName());
        if (target == hero)
            mSawHero = seen;
        mCanSeeResult = seen;
        return seen;
    };
    // A character that is down (dead) perceives nothing (here, in CanHear and in GetDetectionLevel): his body
    // would otherwise go on seeing, hearing and detecting the hero, its sightings written into the play's trace
    // after his fall and the witness events of a theft or a knock-out raised on a body that can no longer
    // answer them.
    if (target == nullptr || target == this || mDead)
    {
        mSightCacheValid = false;
        return answer(false);
    }
    const float d2 = SquareDistance(m_Position, target->m_Position);
    const float range2 = mVisionDistance * mVisionDistance;
    if (!(d2 < range2))
    {
        mSightCacheValid = false;
        return answer(false);
    }
    // The head's heading in the world: the body's turn with the head's own. (Its heading relative to its
    // parent alone would keep a character looking the same way whichever way he turns.)
    const float a = GetHeadAngle(true);
    GEVector3 facing;
    facing.SetDirectionFromYaw(a);
    const GEVector3 toTarget(target->m_Position[0] - m_Position[0], target->m_Position[1] - m_Position[1],
                             target->m_Position[2] - m_Position[2]);
    const float b = -facing.SignedAngle2D(toTarget);
    float field = (1.0f - d2 / range2) * mVisionAngle;

    float aim[3] = {target->m_Position[0], target->m_Position[1], target->m_Position[2]};
    auto* actor = dynamic_cast<GEActor*>(target);
    if (auto* perso = dynamic_cast<KPerso*>(target))
    {
        if (perso->GetNodeTranslation("#P_Bip_Head", aim) != 0)
            std::copy(target->m_Position, target->m_Position + 3, aim);
        if (perso->mAgainstWall)
            field *= 0.5f;
    }
    if (std::fabs(b) > field * 0.5f)
    {
        mSightCacheValid = false;
        return answer(false);
    }

    const float start[3] = {m_Position[0], m_Position[1], aim[2]};
    // Before the level hands out its collision (the first frame's scripts ask already) there is nothing to
    // cast the ray against: the answer is not kept, so the same ray is cast once the list exists.
    if (m_pColliders == nullptr)
    {
        mSightCacheValid = false;
        return answer(true);
    }
    if (mSightCacheValid && mSightTarget == target && SameRay(start, mSightRayStart) && SameRay(aim, mSightRayEnd))
        return mCanSeeResult;
    std::copy(start, start + 3, mSightRayStart);
    std::copy(aim, aim + 3, mSightRayEnd);
    mSightTarget = target;
    mSightCacheValid = true;
    GEVector3 hit;
    const bool blocked = GECollider::RayCastFiltered(m_pColliders, GEVector3(start[0], start[1], start[2]),
                                                     GEVector3(aim[0], aim[1], aim[2]), &hit, actor);
    return answer(!blocked);
}

bool KPerso::CanHear(KPerso* other)
{
    // Deaf while down, as CanSee is blind (a body hears nothing).
    if (other == nullptr || GEKeyboardManager::IsKeyDown(kDeafKey) || !mCanHear || mDead)
        return false;
    const float d2 = SquareDistance(m_Position, other->m_Position);
    const int32_t noise = other->mNoise;
    if (d2 < mHearingNear * mHearingNear && noise != 0)
        return true;
    // Running and landing are heard near only.
    return d2 < mHearingFar * mHearingFar && noise != 0 && (noise & (kNoiseRun | kNoiseLanding)) == 0;
}

int KPerso::GetDetectionLevel(KPerso* other)
{
    // A body detects nobody (see CanSee).
    if (other == nullptr || GEKeyboardManager::IsKeyDown(kDeafKey) || mDead)
        return 0;
    const float d2 = SquareDistance(m_Position, other->m_Position);
    if (d2 < mDetectionNear * mDetectionNear)
        return 1;
    if (d2 < mDetectionFar * mDetectionFar)
        return 2;
    return 0;
}

void KPerso::SetVisionFieldColor(float red, float green, float blue, float alpha)
{
    if (mNoVisionField || mVisionField == nullptr)
        return;
    const float color[4] = {red, green, blue, alpha};
    mVisionField->SetColor(color);
}

void KPerso::SetVisionFieldColorSmoothing(float factor)
{
    if (!mNoVisionField && mVisionField != nullptr)
        mVisionField->SetColorSmoothing(factor);
}

void KPerso::ShowVisionField(bool show)
{
    if (mNoVisionField)
        return;
    mShowVisionField = show;
    if (mVisionField == nullptr)
        return;
    if (show)
    {
        mVisionField->SetColorSmoothing(1.0f);
        mVisionField->SetColor(kVisionFieldDefaultColor);
    }
    mVisionField->m_bShown = show ? 1 : 0;
}

void KPerso::UpdateVisionField()
{
    if (mNoVisionField || !mShowVisionField || mVisionField == nullptr)
        return;
    (void)GEActor::ApplyAnimation(this);
    mVisionField->Build(m_Position, GetHeadAngle(true), mVisionAngle, mVisionDistance);
}
