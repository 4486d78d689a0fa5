// The wall mode "PLAQUER_MUR": the wall test (ProbeWall and its five collision queries), the hero's back
// turned to the wall, and the side-steps along it.
//
// The test asks HIDE_BLOCK on the keyboard whether or not a pad object exists: the mode lasts only while
// HIDE_BLOCK is held (HandlePlaquerMur closes it on release), so a wall test that skipped the control would
// open the mode beside any wall only for it to close in the next frame.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEPad.h"
#include "World/GECollider.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
/// One kind-0 query from a to b; true with the contact and the normal when it meets the world.
bool Query(const GEVector3& a, const GEVector3& b, KPerso* p, GEVector3* contact, GEVector3* normal)
{
    GECollisionQuery query;
    query.start = GEPointFromVector(a);
    query.end = GEPointFromVector(b);
    query.type = 0;
    if (!gCollider.Collide(&query, p))
        return false;
    if (contact != nullptr)
        contact->Set(query.result.x, query.result.y, query.result.z);
    if (normal != nullptr)
        normal->Set(query.normal.x, query.normal.y, query.normal.z);
    return true;
}

GEVector3 Add(const GEVector3& a, const GEVector3& b, float k)
{
    return GEVector3(a.x + k * b.x, a.y + k * b.y, a.z + k * b.z);
}

bool HideBlockHeld()
{
    return KHeroKeyDown(K_CONTROL_HIDE_BLOCK) || (KHeroPad() != nullptr && KHeroButtonDown(K_CONTROL_HIDE_BLOCK));
}

/// The hero's side axis: (-1, 0, 0) turned about z by the yaw (the way StrafeRight moves).
GEVector3 RightAxis(float yaw)
{
    return GEVector3(-std::cos(yaw), -std::sin(yaw), 0.0f);
}
} // namespace

bool ProbeWall(KPerso* p)
{
    // The wall test is off inside a crouch passage: its trigger clears the application's stand-up flag, which
    // every loop start sets again. HIDE_BLOCK is asked of every player, not only of one with a pad object:
    // untested, a keyboard player walking at a wall would be pressed against it without the key, and the
    // released key would close the wall mode again the next frame, over and over.
    if (gKestraneApp->m_bStandUpAllowed == 0 || !HideBlockHeld() || p->m_bFalling != 0 || p->mJumping)
        return false;
    const bool target = p->IsUpToState("STA_WAIT") || p->IsUpToState("STA_WALK") || p->IsUpToState("STA_RUN");
    const bool current = p->IsInState("STA_WAIT") || p->IsInState("STA_WALK") || p->IsInState("STA_RUN");
    if (!target || !current)
        return false;

    const GEVector3 pos(p->m_Position[0], p->m_Position[1], p->m_Position[2]);
    GEVector3 facing;
    facing.SetDirectionFromYaw(p->m_Angles[2]);
    const GEVector3 p50(pos.x, pos.y, pos.z + 50.0f);
    const float half = gReglages.m_fDistanceAuMur / 2.0f;

    // 1. The wall in front.
    GEVector3 c1, n1;
    if (!Query(p50, Add(p50, facing, 110.0f), p, &c1, &n1))
        return false;
    GEVector3 d(c1.x - p50.x, c1.y - p50.y, c1.z - p50.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0.0f))
        return false; // a contact at the probe's start gives no direction: its unit vector, a division by zero,
                      // would store a NaN wall facing and turn the hero to a NaN yaw
    d.Set(d.x / length, d.y / length, d.z / length);
    // 2. Higher up: the wall is flat.
    const GEVector3 p150(pos.x, pos.y, pos.z + 150.0f);
    GEVector3 n2;
    if (!Query(p150, Add(p150, facing, 160.0f), p, nullptr, &n2))
        return false;
    const GEVector3 dn(n1.x - n2.x, n1.y - n2.y, n1.z - n2.z);
    if (std::sqrt(dn.x * dn.x + dn.y * dn.y + dn.z * dn.z) > 0.2f)
        return false;
    // 3. The turn that puts the hero's back to the wall (the dot product kept inside acos's domain).
    float a = std::acos(std::clamp(d.x * n1.x + d.y * n1.y + d.z * n1.z, -1.0f, 1.0f));
    if (d.x * n1.y - d.y * n1.x < 0.0f)
        a = -a;
    p->mWallFacing = a;
    GEVector3 turned;
    turned.SetDirectionFromYaw(p->m_Angles[2] + a);
    const GEVector3 side = RightAxis(p->m_Angles[2] + a);
    // 4. The wall within half the wall distance behind the turned hero.
    if (!Query(p50, Add(p50, turned, -half), p, nullptr, nullptr))
        return false;
    // 5. And 15 units to each side.
    const GEVector3 leftStart = Add(p50, side, -15.0f), rightStart = Add(p50, side, 15.0f);
    if (!Query(leftStart, Add(leftStart, turned, -half), p, nullptr, nullptr))
        return false;
    return Query(rightStart, Add(rightStart, turned, -half), p, nullptr, nullptr);
}

bool IsNearWall(KPerso* p)
{
    return ProbeWall(p);
}

int OpenPlaquerMur(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = p->GoOnState("STA_WAIT_PLAQUER", K_LINK_BLEND))
    {
        GELog("KPerso::GoOnState failed for state STA_WAIT_PLAQUER");
        return result;
    }
    if (int result = p->SetDefaultState("STA_WAIT_PLAQUER"))
    {
        GELog("KPerso::SetDefaultState failed for state STA_WAIT_PLAQUER");
        return result;
    }
    p->mSavedYawFactor = p->mYaw.GetFactor();
    p->mYaw.SetFactor(2.0f);
    p->mYaw.SetTarget(p->m_Angles[2] + p->mWallFacing);
    p->mContextAction = 3;
    p->mAgainstWall = true;
    p->mRamp.SetTarget(-15.0f);
    return 0;
}

int HandlePlaquerMur(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    const bool withPad = pad != nullptr && KHeroPadPresent();

    // 1.
    if (KSubjectiveViewAsked(true))
        if (int result = KOpenMode(K_MODE_SUBJECTIVE))
        {
            GELog("GEControllerInput::OpenMode failed for mode SUBJECTIVE");
            return result;
        }

    // 2. Strength and heading.
    float s = withPad ? pad->GetLeftMagnitude() : 0.0f;
    float angle = withPad ? pad->GetLeftAngle() : 0.0f;
    if (KeyDirectionAngle(&angle) != 0.0f)
        s = 1.0f;
    p->m_Angles[2] = p->mYaw.GetValue();
    const float h = KCameraYaw() + std::numbers::pi_v<float> - angle;

    // 3. Does the wall go on the way he steps?
    GEVector3 facing, wanted;
    facing.SetDirectionFromYaw(p->m_Angles[2]);
    wanted.SetDirectionFromYaw(h);
    bool left = facing.SignedAngle2D(wanted) > 0.0f;
    if (p->IsInState("STA_LEFT_PLAQUER"))
        left = true;
    else if (p->IsInState("STA_RIGHT_PLAQUER"))
        left = false;
    const GEVector3 right = RightAxis(p->m_Angles[2]);
    const float sideSign = left ? -1.0f : 1.0f;
    const GEVector3 from(p->m_Position[0] + sideSign * 50.0f * right.x, p->m_Position[1] + sideSign * 50.0f * right.y,
                         p->m_Position[2] + 50.0f);
    const GEVector3 to = Add(from, facing, -gReglages.m_fDistanceAuMur);
    GEVector3 hit;
    const bool continues = GECollider::RayCastFiltered(p->m_pColliders, from, to, &hit, p);
    if (!continues)
        for (int k = 0; k < 3; ++k)
            p->m_Position[k] = p->m_PrevPosition[k]; // no step past the wall's end

    // 4.
    HandleSelectionKeys(pad, p);

    // 5. and 6.
    if (HideBlockHeld())
    {
        if (!p->IsInState("STA_WAIT") && s > 0.6f && continues)
            p->AddOrder(left ? "LEFT" : "RIGHT", 1);
    }
    else
    {
        if (int result = p->SetDefaultState("STA_WAIT"))
        {
            GELog("KPerso::SetDefaultState failed for state STA_WAIT");
            return result;
        }
        if (int result = KCloseCurrentMode())
            return result;
    }
    KClearItemBarMark();
    return 0;
}

int ClosePlaquerMur(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    p->mYaw.SetFactor(p->mSavedYawFactor);
    p->mContextAction = 0;
    p->mAgainstWall = false;
    p->mRamp.SetTarget(0.0f);
    return 0;
}

int TivaudWaitPlaquer(void* argument)
{
    static_cast<KPerso*>(argument)->mActionFlag = false;
    return 0;
}

int TivaudLeftPlaquer(void* argument)
{
    static_cast<KPerso*>(argument)->StrafeLeft(gReglages.m_fMovePlaquerSpeed);
    return 0;
}

int TivaudRightPlaquer(void* argument)
{
    static_cast<KPerso*>(argument)->StrafeRight(gReglages.m_fMovePlaquerSpeed);
    return 0;
}
