// The push-pull mode "POUSSER_TIRER": the hero grips a movable object in front of him (a "PUSH_PULL" mesh of
// his second collider list) and pushes it or pulls it while ACTION_KICK_TALK stays held; a move the object
// or the hero did not follow loses the grip.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEPad.h"
#include "World/GEAutomate.h"
#include "World/GECollider.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "level/KObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr float kPushPullPi = std::numbers::pi_v<float>;
constexpr const char* kScrape = "Scr_GenLp.wav";

struct PushPullState
{
    bool pushed = false, pulled = false;
    float before[3] = {}; // the object before the last push, or the hero before the last pull
    float after[3] = {};  // the same actor after it
    float objectBeforePull[3] = {};
    bool scraping = false;
    // The probe cache of FindPushPullObject.
    bool cached = false;
    float frame = 0.0f; // the frame whose start the cached answer belongs to
    float segment[6] = {};
    bool found = false;
    KObject* object = nullptr;
    float contact[3] = {}, normal[3] = {};
};
PushPullState gPushPull;

float Square(const float a[3], const float b[3])
{
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

void Copy(float out[3], const float in[3])
{
    std::memcpy(out, in, 3 * sizeof(float));
}

void Scrape(bool on)
{
    if (on == gPushPull.scraping)
        return;
    gPushPull.scraping = on;
    if (on)
        gHeroLinks.playSound(kScrape);
    else
        gHeroLinks.stopSound(kScrape);
}

void MoveObject(KObject* object, const float facing[3], float k)
{
    for (int i = 0; i < 2; ++i)
        object->m_Position[i] += facing[i] * k * 100.0f * GEFrameTime;
    object->m_bRebuildMatrix = 1;
}
} // namespace

bool FindPushPullObject(KPerso* p, KObject** object, float contact[3], float normal[3])
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(p->m_Angles[2]);
    const float segment[6] = {p->m_Position[0],
                              p->m_Position[1],
                              p->m_Position[2] + 50.0f,
                              p->m_Position[0] + 60.0f * facing.x,
                              p->m_Position[1] + 60.0f * facing.y,
                              p->m_Position[2] + 50.0f};
    // The answer is kept for the same segment within one frame only: objects move between frames, and an
    // answer kept while the hero stands still would go on seeing an object that has gone (or not see one
    // that came).
    const float frame = GEFrameTimer.GetStartTime();
    if (!gPushPull.cached || gPushPull.frame != frame || std::memcmp(segment, gPushPull.segment, sizeof(segment)) != 0)
    {
        GEVector3 hit, n;
        GEActor* actor = nullptr;
        const bool met =
            GECollider::RayCastNormal(p->m_pPushPullColliders, GEVector3(segment[0], segment[1], segment[2]),
                                      GEVector3(segment[3], segment[4], segment[5]), &hit, &n, &actor, false);
        auto* movable = dynamic_cast<KObject*>(actor);
        gPushPull.cached = true;
        gPushPull.frame = frame;
        std::memcpy(gPushPull.segment, segment, sizeof(segment));
        gPushPull.found = met && movable != nullptr;
        gPushPull.object = gPushPull.found ? movable : nullptr;
        gPushPull.contact[0] = hit.x, gPushPull.contact[1] = hit.y, gPushPull.contact[2] = hit.z;
        gPushPull.normal[0] = n.x, gPushPull.normal[1] = n.y, gPushPull.normal[2] = n.z;
    }
    *object = gPushPull.object;
    Copy(contact, gPushPull.contact);
    Copy(normal, gPushPull.normal);
    return gPushPull.found;
}

bool CanPushPull(KPerso* p)
{
    if (p->mJumping)
        return false;
    KObject* object = nullptr;
    float contact[3], normal[3];
    if (!FindPushPullObject(p, &object, contact, normal))
        return false;
    GEVector3 facing;
    facing.SetDirectionFromYaw(p->m_Angles[2]);
    const float dot = std::clamp(facing.x * normal[0] + facing.y * normal[1] + facing.z * normal[2], -1.0f, 1.0f);
    float angle = std::acos(dot);
    if (facing.x * normal[1] - facing.y * normal[0] < 0.0f)
        angle = -angle;
    p->mPushPullFacing = kPushPullPi + angle;
    gPushPullTarget = object;
    return true;
}

int OpenPousserTirer(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = p->GoOnState("STA_WAIT_ON_OBJECT", K_LINK_BLEND))
    {
        GELog("Move : GoOnState failed for state STA_WAIT_ON_OBJECT");
        return result;
    }
    if (int result = p->SetDefaultState("STA_WAIT_ON_OBJECT"))
    {
        GELog("OpenPousserTirer : SetDefaultState failed for state STA_WAIT_ON_OBJECT");
        return result;
    }
    p->mYaw.SetTarget(p->m_Angles[2] + p->mPushPullFacing);
    gPushPull.pushed = gPushPull.pulled = false;
    return 0;
}

int HandlePousserTirer(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    KApplyYaw(p);

    // 2. Hit: leave.
    if (p->m_pNextState != nullptr && p->m_pNextState->m_pName != nullptr &&
        std::strstr(p->m_pNextState->m_pName, "PAF") != nullptr)
        return KCloseCurrentMode();

    // 3. Wanted direction.
    // A stick at rest gives no direction even when the settings put the minimum at 0: taken as one, its angle
    // of rest would push or pull the object with no control touched.
    bool wanted = false;
    float angle = 0.0f;
    if (pad != nullptr && KHeroPadPresent() && pad->GetLeftMagnitude() >= gReglages.m_fAnalogForcePushPullMinimum &&
        pad->GetLeftMagnitude() > 0.0f)
    {
        angle = pad->GetLeftAngle();
        wanted = true;
    }
    if (KeyDirectionAngle(&angle) != 0.0f)
        wanted = true;

    // 4. Grip.
    KObject* object = nullptr;
    float contact[3], normal[3];
    bool grip = FindPushPullObject(p, &object, contact, normal) &&
                (KHeroKeyDown(K_CONTROL_ACTION_KICK_TALK) ||
                 (KHeroPadPresent() && KHeroButtonDown(K_CONTROL_ACTION_KICK_TALK)));
    KObject* moved = gPushPullTarget;

    // 5. Did the last move go as far as it should have?
    if ((gPushPull.pushed || gPushPull.pulled) && moved != nullptr)
    {
        const float* now = gPushPull.pushed ? moved->m_Position : p->m_Position;
        const float d0 = Square(gPushPull.before, gPushPull.after);
        const float d1 = Square(gPushPull.before, now);
        if (d1 < d0 * 0.9f || d1 > d0 * 1.1f)
        {
            grip = false;
            if (gPushPull.pulled)
            {
                Copy(moved->m_Position, gPushPull.objectBeforePull);
                moved->m_bRebuildMatrix = 1;
            }
        }
    }

    // 6.
    HandleSelectionKeys(pad, p);

    if (grip && moved != nullptr)
    {
        gPushPull.pushed = gPushPull.pulled = false;
        if (p->IsInState("STA_WAIT"))
            return 0;
        if (!wanted)
        {
            Scrape(false);
            return 0;
        }
        const float h = KCameraYaw() + kPushPullPi - angle;
        GEVector3 facing, direction;
        facing.SetDirectionFromYaw(p->m_Angles[2]);
        direction.SetDirectionFromYaw(h);
        const float f[3] = {facing.x, facing.y, facing.z};
        if (std::fabs(facing.SignedAngle2D(direction)) < kPushPullPi / 2.0f)
        {
            p->AddOrder("PUSH", 1);
            Scrape(true);
            gPushPull.pushed = true;
            Copy(gPushPull.before, moved->m_Position);
            p->MoveForward(0.9f);
            MoveObject(moved, f, 0.9f);
            Copy(gPushPull.after, moved->m_Position);
        }
        else
        {
            Scrape(true);
            p->AddOrder("PULL", 1);
            gPushPull.pulled = true;
            Copy(gPushPull.before, p->m_Position);
            p->MoveBackward(0.7f);
            Copy(gPushPull.after, p->m_Position);
            Copy(gPushPull.objectBeforePull, moved->m_Position);
            MoveObject(moved, f, -0.7f);
        }
        return 0;
    }
    // Without the grip the flags stay: while the hero is between two states the mode stays open, and the
    // grip check finds the same failed move again next frame, until he settles and the mode closes.
    if (p->m_pCurrentState == p->m_pNextState &&
        (p->IsInState("STA_WAIT_ON_OBJECT") || p->IsInState("STA_PUSH") || p->IsInState("STA_PULL")))
        if (int result = KCloseCurrentMode())
        {
            GELog("GEControllerInput::CloseCurrentMode failed");
            return result;
        }
    return 0;
}

int ClosePousserTirer(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = p->SetDefaultState("STA_WAIT"))
    {
        GELog("PousserTirer : SetDefaultState failed for state STA_WAIT");
        return result;
    }
    Scrape(false);
    return 0;
}

void KResetPushPull()
{
    gPushPull = PushPullState();
}
