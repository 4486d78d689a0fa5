// The subjective view "SUBJECTIVE": the camera in the hero's head, turned by a stick, the direction keys or
// the mouse, and the first-person crossbow's aim, shot and reload.
//
// The first-person crossbow is an actor of the application's shoot scene (gShootCrossbow, gShootScene); a
// level without one runs the crossbow machine as if every animation had reached its end.
#include "characters/KHeroLook.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GEVector3.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GECollider.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"

#include <cmath>
#include <numbers>

// Runs the view from the hero's eyes while the subjective mode is open. OpenLook saves the main
// scene's camera, puts a free camera at the hero's head, hides him and highlights the flagged
// objects. HandleLook then turns that camera from the input, turns the hero with it, and either
// steps the crossbow machine or handles blinking, crouching and leaving. CloseLook puts back the
// camera, the hero's state and his visible parts. The three share gLook and gShootPhase, and
// closing relies on the camera and visibility saved at opening.
int gShootPhase = 0;
GEActor* gShootCrossbow = nullptr;
GEScene* gShootScene = nullptr;
KHeroLookState gLook;

namespace
{
constexpr float kLookPi = std::numbers::pi_v<float>;
constexpr int kKeyKeepView = 50; // held: the view keeps its height and mouse button 0 does not leave it

// Takes the first camera of the free type in registry order and creates nothing. With none
// registered the result is null, and the view then runs without moving a camera, which is why its
// users test gLook.camera.
GECamera* FirstFreeCamera()
{
    for (GEMultiListNode* node = GECameraRegistry.list.GetHead(); node != nullptr; node = node->next)
        if (auto* camera = dynamic_cast<GECamera*>(static_cast<GENamedObject*>(node->data)))
            if (camera->GetType() == GE_CAMERA_FREE)
                return camera;
    return nullptr;
}

// Sets the position and leaves the angles alone, so it can be repeated while the player looks
// around. HandleLook calls it again with 85 or 135 as the hero crouches or stands.
void PlaceCamera(KPerso* p, float height)
{
    if (gLook.camera == nullptr)
        return;
    gLook.camera->m_Position[0] = p->m_Position[0];
    gLook.camera->m_Position[1] = p->m_Position[1];
    gLook.camera->m_Position[2] = p->m_Position[2] + height;
}

/// The crossbow's state and whether its animation reached its end; without crossbow (or a crossbow without
/// automate), always at the end.
bool CrossbowAt(const char* state, bool* atEnd)
{
    if (gShootCrossbow == nullptr || gShootCrossbow->m_pAutomate == nullptr)
    {
        *atEnd = true;
        return true;
    }
    if (!gShootCrossbow->IsInState(state))
    {
        *atEnd = false;
        return false;
    }
    // The current state is read only once IsInState has confirmed it, so the index belongs to the
    // animation asked about. With a length of 30, time 29.5 is not yet the end and 30 is.
    const int index = gShootCrossbow->m_pCurrentState->m_nAnimationIndex;
    *atEnd = gShootCrossbow->GetAnimationTime(index) >= static_cast<float>(gShootCrossbow->GetAnimationLength(index));
    return true;
}

float CrossbowFrame()
{
    // A huge frame number passes the frame 10 test of phase 30 at once, so a shot without a
    // crossbow still shows its impact.
    if (gShootCrossbow == nullptr || gShootCrossbow->m_pCurrentState == nullptr)
        return 1e9f;
    return gShootCrossbow->GetAnimationTime(gShootCrossbow->m_pCurrentState->m_nAnimationIndex);
}

// Older orders are dropped first, because the machine repeats its order from frame to frame and
// they would otherwise pile up. It also means that the last order given in a frame is the one that
// stands.
void CrossbowOrder(const char* order)
{
    if (gShootCrossbow == nullptr)
        return;
    gShootCrossbow->ClearOrders();
    gShootCrossbow->AddOrder(order, 1);
}

/// Puts the crossbow on a state with its clock at the animation's end; logged and ignored on failure.
void CrossbowToEnd(const char* state, const char* message)
{
    if (gShootCrossbow == nullptr)
        return;
    if (gShootCrossbow->PutOnState(state) != 0)
    {
        GELog("%s", message);
        return;
    }
    // A clock moved to its own length stands for a finished animation. Phase 999 uses this so that
    // phase 1000 need not wait for a whole reload before closing the view.
    if (GEClock* clock = gShootCrossbow->ClockOf(gShootCrossbow->m_pCurrentState))
        clock->m_fTime = static_cast<float>(clock->m_nLength);
}

void ShowBolt(bool shown)
{
    if (gShootCrossbow == nullptr)
        return;
    if (shown)
        gShootCrossbow->ShowChild("#P_Bip_Carreau");
    else
        gShootCrossbow->HideChild("#P_Bip_Carreau");
}

/// The highlight intensity of every object with the highlight flag: the engine adds it to the object's world
/// colour while its highlight is on.
void SetHighlightIntensity(float intensity)
{
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          auto* object = static_cast<KObject*>(data);
                          if (object->m_bHighlighted)
                              object->m_fHighlightBoost = intensity;
                          return 0;
                      });
}

/// Turns the engine's highlight of the flagged objects on (intensity 20.0); the blink value takes the first
/// one's intensity.
void HighlightObjectsOn()
{
    bool first = true;
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          auto* object = static_cast<KObject*>(data);
                          if (!object->m_bHighlighted)
                              return 0;
                          // Two similar fields: m_bHighlighted marks an object as one to highlight
                          // and is just read here, while m_bHighlight is the switch that turns the
                          // effect on.
                          object->m_bHighlight = 1;
                          object->m_fHighlightBoost = 20.0f;
                          // With no flagged object the blink value keeps what an earlier view left
                          // in it.
                          if (first)
                              gLook.blink = object->m_fHighlightBoost;
                          first = false;
                          return 0;
                      });
}

/// Every object's highlight off.
void HighlightObjectsOff()
{
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          // Done without testing the flag, so an object whose flag was cleared
                          // while the view was open is switched off too.
                          static_cast<KObject*>(data)->m_bHighlight = 0;
                          return 0;
                      });
}

// Fires along the camera's direction and settles the result at once, but shows nothing: contact,
// normal and victim wait in gLook until ShowImpact reads them some frames later.
void Shoot(KPerso* p)
{
    // Set ahead of the early returns, so a shot without a camera or without a contact still goes
    // through ShowImpact. The old contact and victim are cleared with it, or a miss would show the
    // previous shot's impact.
    gLook.shot = true;
    gLook.contactHit = false;
    gLook.victim = nullptr;
    KInventaire* screen = gKestraneApp->m_pInventaire;
    // The count stops at 0 and cannot go negative.
    if (screen != nullptr && screen->m_nBolts > 0)
        --screen->m_nBolts;
    KGameTrace::Event("bolt-shot left=%d crossbow=%s", screen != nullptr ? screen->m_nBolts : 0,
                      gShootCrossbow != nullptr ? gShootCrossbow->GetLogName() : "-");
    if (gLook.camera == nullptr)
        return;
    GEVector3 direction;
    gLook.camera->GetDirection(&direction);
    const GEVector3 from(gLook.camera->m_Position[0], gLook.camera->m_Position[1], gLook.camera->m_Position[2]);
    // The ray is 5000 units long: from (100, 200, 135) with direction (0, 1, 0) it ends at (100,
    // 5200, 135).
    const GEVector3 to(from.x + 5000.0f * direction.x, from.y + 5000.0f * direction.y, from.z + 5000.0f * direction.z);
    GEVector3 hit, normal;
    GEActor* actor = nullptr;
    if (!GECollider::RayCastNormal(p->m_pColliders, from, to, &hit, &normal, &actor, false))
        return;
    gLook.contactHit = true;
    // The effects are placed 20 units above the point the ray met.
    gLook.contact[0] = hit.x, gLook.contact[1] = hit.y, gLook.contact[2] = hit.z + 20.0f;
    gLook.normal[0] = normal.x, gLook.normal[1] = normal.y, gLook.normal[2] = normal.z;
    auto* victim = dynamic_cast<KPerso*>(actor);
    // Scenery, the hero himself and an invulnerable character leave the victim null, so ShowImpact
    // treats them as a miss and draws sparks at the contact.
    if (victim != nullptr && victim != p && !victim->mInvulnerable)
    {
        // The application's crossbow step pushes the aimed character back along its hit direction while its
        // shot timer runs, and puts its life to 0 once the crossbow's animation is over.
        gLook.victim = victim;
        gKestraneApp->m_pAimedPerso = victim;
        gKestraneApp->m_shotTimer.Start();
        victim->mHitPush[0] = direction.x, victim->mHitPush[1] = direction.y, victim->mHitPush[2] = direction.z;
        victim->mLife = 0;
    }
}

// Clears the shot flag first: phase 30 comes past here in each frame from frame 10 on, and the
// flag keeps the effects to one showing per shot.
void ShowImpact(KPerso* p)
{
    gLook.shot = false;
    KPerso* victim = gLook.victim;
    if (victim == nullptr)
    {
        // A miss: three spark bursts where the bolt struck (nothing when the ray met nothing).
        if (gLook.contactHit)
        {
            for (int i = 0; i < 3; ++i)
                p->AddSparkImpact(gLook.contact, gLook.normal);
            KGameTrace::Event("bolt-miss %.0f %.0f %.0f sparks=%d", gLook.contact[0], gLook.contact[1],
                              gLook.contact[2], p->mSparkImpacts.GetCount());
        }
        return;
    }
    for (int i = 0; i < 2; ++i)
        victim->AddBloodImpact(gLook.contact, gLook.normal);
    KGameTrace::Event("bolt-hit %s blood=%d", victim->GetLogName(), victim->mBloodImpacts.GetCount());
    // Forgotten once the blood is shown, so the pointer is not kept into the next shot.
    gLook.victim = nullptr;
    // The shot has already put the victim's life to 0, so by the impact he lies in his death state. A hit
    // reaction then stood the dead man up again while the blood burst, and gave the application's push a
    // state to carry him along; a dead victim takes only the blood.
    if (gLook.camera == nullptr || victim->mDead || victim->mLife <= 0)
        return;
    GEVector3 direction, facing;
    gLook.camera->GetDirection(&direction);
    facing.SetDirectionFromYaw(victim->m_Angles[2]);
    const float a = facing.SignedAngle2D(direction);
    // The angle runs from the victim's facing to the bolt's flight, so a bolt flying against his
    // facing strikes the front. For example 3.0 is above 2.356 and gives FRONT, 1.0 gives RIGHT,
    // -1.0 gives LEFT and 0.2 gives BACK.
    const char* state = a >= 3 * kLookPi / 4 || a < -3 * kLookPi / 4 ? "STA_FIGHT_DMG_FRONT"
                        : a >= kLookPi / 4                           ? "STA_FIGHT_DMG_RIGHT"
                        : a <= -kLookPi / 4                          ? "STA_FIGHT_DMG_LEFT"
                                                                     : "STA_FIGHT_DMG_BACK";
    if (victim->GoOnState(state, K_LINK_BLEND) != 0)
        GELog("GoOnState failed with %s", state);
}

// Performs one phase per call, from HandleLook while aiming. A full shot runs 0 (bolt check), 10
// (raise), 20 (wait for the trigger), 30 (shoot), 40 (reload), 50 (short wait) and back to 0; 999
// and 1000 put the crossbow away and close the view.
void CrossbowMachine(KPerso* p)
{
    // Tested before the switch, so phase 999 runs in the same call. The bounds leave phase 0 alone
    // and keep a second click from restarting the closing in phase 1000.
    if (gShootPhase > 0 && gShootPhase < 999 && KHeroControlClicked(K_CONTROL_SEATHE_WEAPON))
        gShootPhase = 999;
    bool atEnd = false;
    switch (gShootPhase)
    {
    case 0:
        // The way out after the last bolt also leads through here: phase 50 returns to 0, the
        // count is 0, and the machine goes on to 999 and closes the view.
        if (gHeroLinks.boltCount() > 0)
        {
            ShowBolt(true);
            CrossbowOrder("TARGET");
            gShootPhase = 10;
        }
        else
        {
            gShootPhase = 999;
            CrossbowToEnd("STA_SHOOT", "PutOnState failed in Mode Look with STA_SHOOT");
            ShowBolt(false);
        }
        break;
    case 10:
        if (CrossbowAt("STA_TARGET", &atEnd) && atEnd)
        {
            CrossbowOrder("WAIT");
            gShootPhase = 20;
        }
        else
            CrossbowOrder("TARGET");
        break;
    case 20:
        // This is the one phase that fires, so a click while the crossbow is being raised or
        // reloaded has no effect.
        if (KHeroControlClicked(K_CONTROL_ACTION_KICK_TALK))
        {
            Shoot(p);
            CrossbowOrder("SHOOT");
            // Stopped before it is played, so a quick second shot starts the sound from its
            // beginning.
            gHeroLinks.stopSound("Arb_Hit_Shot01.wav");
            gHeroLinks.playSound("Arb_Hit_Shot01.wav");
            gShootPhase = 30;
        }
        break;
    case 30:
        if (CrossbowAt("STA_SHOOT", &atEnd))
        {
            // The bolt leaves the crossbow at frame 10 of the animation, and the impact appears in
            // that same frame. Hiding the bolt again in later frames changes nothing.
            if (CrossbowFrame() >= 10.0f)
            {
                ShowBolt(false);
                if (gLook.shot)
                    ShowImpact(p);
            }
            if (atEnd)
            {
                CrossbowOrder("RELOAD");
                gShootPhase = 40;
                // Leaves before the SHOOT order below, which would clear the RELOAD order just
                // given.
                break;
            }
        }
        // Repeated until the animation has both started and ended, since the crossbow may still be
        // in another state when the phase begins.
        CrossbowOrder("SHOOT");
        break;
    case 40:
        CrossbowOrder("RELOAD");
        if (CrossbowAt("STA_RELOAD", &atEnd) && atEnd)
        {
            gLook.reloadTimer.Start();
            gShootPhase = 50;
        }
        break;
    case 50:
        // Some time must have passed since the reload ended before the next bolt is prepared.
        // Without a crossbow there is nothing to wait for.
        if (gLook.reloadTimer.GetElapsedNow(false) > 0.0f || gShootCrossbow == nullptr)
        {
            CrossbowOrder("STA_TARGET");
            gShootPhase = 0;
        }
        break;
    case 999:
        CrossbowOrder("RELOAD");
        ShowBolt(false);
        CrossbowToEnd("STA_RELOAD", "PutOnState failed in Mode Look with STA_RELOAD");
        gShootPhase = 1000;
        break;
    case 1000:
        if (CrossbowAt("STA_RELOAD", &atEnd) && atEnd)
        {
            // Reset before the close, so a view opened later does not resume in the closing phase.
            gShootPhase = 0;
            (void)KCloseCurrentMode(); // its close callback clears the aim
            // Must come after the close: CloseLook reads this flag to decide whether to switch the
            // shoot scene off. Clearing it here covers the ways through CloseLook that leave it
            // set.
            p->mAimingCrossbow = false;
            return;
        }
        CrossbowOrder("RELOAD");
        break;
    default:
        break;
    }
}
} // namespace

// Opens the view and returns 0, or the code of the step that failed. The hero arrives as the
// untyped argument given when the callback was registered.
int OpenLook(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    (void)GEActor::ApplyAnimation(p);
    // The hero is put on the state he is already in; without a state the step is skipped. A
    // failure returns before the camera has been exchanged.
    const char* current = p->m_pCurrentState != nullptr ? p->m_pCurrentState->m_pName : nullptr;
    if (current != nullptr)
        if (int result = p->PutOnState(current))
        {
            GELog("OpenLook : KPerso::PutOnState failed for state %s", current);
            return result;
        }

    GEScene* scene = KMainScene();
    // Must be read before SetCurrentCamera below, or CloseLook would return to the free camera
    // instead of the player's former one.
    gLook.previous = scene != nullptr ? scene->GetCurrentCamera() : nullptr;
    gLook.camera = FirstFreeCamera();
    const bool atWall = p->IsInState("STA_WAIT_PLAQUER");
    const bool aiming = p->mAimingCrossbow;
    if (gLook.camera != nullptr)
    {
        // A camera yaw is the hero's heading plus a quarter turn: heading 0 gives 1.571. At a wall
        // half a turn comes off, giving -1.571, so the view looks the opposite way. HandleLook
        // takes the quarter turn off again to get the heading.
        gLook.baseYaw = p->m_Angles[2] + kLookPi / 2.0f - (atWall ? kLookPi : 0.0f);
        // The pitch the view starts from and the middle of the range HandleLook allows. The aiming
        // value lies about 0.126 below the quarter turn used otherwise.
        gLook.basePitch = aiming ? 1.4451326f : kLookPi / 2.0f;
        gLook.baseRoll = gLook.previous != nullptr ? gLook.previous->m_Angles[2] : 0.0f;
        gLook.camera->m_Angles[0] = gLook.baseYaw;
        gLook.camera->m_Angles[1] = gLook.basePitch;
        gLook.camera->m_Angles[2] = gLook.baseRoll;
        if (scene != nullptr)
            (void)scene->SetCurrentCamera(gLook.camera, gLook.camera->GetEngineCamera());
        PlaceCamera(p, p->mCrouching ? 85.0f : 135.0f);
        if (atWall)
        {
            // Looking away from the wall: the eye stands back along the facing, short of what it meets.
            GEVector3 facing;
            facing.SetDirectionFromYaw(p->m_Angles[2]);
            const GEVector3 from(gLook.camera->m_Position[0], gLook.camera->m_Position[1], gLook.camera->m_Position[2]);
            // Probes up to 300 units level with the eye. If nothing is met, the eye takes the far
            // end of that line.
            const GEVector3 to(from.x + 300.0f * facing.x, from.y + 300.0f * facing.y, from.z);
            GEVector3 hit;
            const GEVector3 eye = GECollider::RayCastFiltered(p->m_pColliders, from, to, &hit, p) ? hit : to;
            gLook.camera->m_Position[0] = eye.x, gLook.camera->m_Position[1] = eye.y,
            gLook.camera->m_Position[2] = eye.z;
        }
    }
    // Has to come before the hero is hidden or the lantern shown, because CloseLook restores the
    // visibility recorded here.
    if (int result = p->BackupNodesVisibilityState())
    {
        GELog("GEPerso::BackupNodesVisibilityState failed for perso %s", p->GetName());
        return result;
    }
    // At a wall the camera stands out in front of the hero and looks from there, so he stays
    // visible.
    if (!atWall)
        p->Hide(1);
    // Comes after the hide, which could otherwise take the lantern away again.
    if (p->mCurrentStealTool != nullptr && p->mCurrentStealTool->m_nIdentifier == 47)
        p->ShowChild(GE_PERSO_LANTERN_NAME);
    HighlightObjectsOn();
    // Started with the highlight at 20, so the strong first flash lasts until HandleLook's first
    // change 0.375 seconds later.
    gLook.blinkTimer.Start();
    if (gLook.camera != nullptr)
        if (int result = gLook.camera->Handle())
        {
            GELog("GECamera::Handle failed for camera %s", gLook.camera->GetName());
            return result;
        }
    if (aiming && p->mCurrentWeapon != nullptr && p->mCurrentWeapon->m_nIdentifier == 39)
    {
        if (gShootScene != nullptr)
        {
            gShootScene->EnableRefresh(true);
            gShootScene->EnableRender(true);
        }
        if (gShootCrossbow != nullptr && gShootCrossbow->PutOnState("STA_TARGET") != 0)
            GELog("KObject::PutOnState failed for state STA_TARGET");
        // The phase is a global that outlives the view, so one left in the middle of a reload
        // would otherwise carry on from there.
        gShootPhase = 0;
        CrossbowOrder("TARGET");
    }
    // Blow and kick phases are cleared on opening and again on closing, so an attack begun outside
    // the view does not continue across it.
    p->mHeavyBlowPhase = p->mLightBlowPhase = p->mKickPhase = 0;
    return 0;
}

// Handles one frame of the open view. Input becomes a turn of the camera first, then the hero's
// heading follows; after that aiming and plain looking part ways. Returns the result of closing
// the mode when the player leaves.
int HandleLook(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    (void)GEActor::ApplyAnimation(p);
    KClearItemBarMark();
    GEPad* pad = KHeroPad();
    const bool withPad = pad != nullptr && KHeroPadPresent();
    const bool aiming = p->mAimingCrossbow;

    // Look input.
    float k = 1.0f, x = 0.0f, y = 0.0f;
    if (aiming)
    {
        // Aiming turns at half speed with the keys and uses the left stick instead of the right
        // one. The stick is scaled to 0.8 before squaring, so full deflection counts as 0.64.
        k = 0.5f;
        if (withPad)
            x = pad->GetLeftX() * 0.8f, y = pad->GetLeftY() * 0.8f;
    }
    else if (withPad)
        x = pad->GetRightX(), y = pad->GetRightY();
    if (withPad)
        x = x * std::fabs(x), y = y * std::fabs(y);
    // Keys replace the stick's value instead of adding to it, and are not squared. With both
    // directions held the later test wins: left over right, backward over forward.
    if (KHeroKeyDown(K_CONTROL_RIGHT))
        x = k;
    if (KHeroKeyDown(K_CONTROL_LEFT))
        x = -k;
    if (KHeroKeyDown(K_CONTROL_FORWARD))
        y = -k;
    if (KHeroKeyDown(K_CONTROL_BACKWARD))
        y = k;

    if (gLook.camera != nullptr)
    {
        float* angles = gLook.camera->m_Angles;
        // A mouse movement takes the whole frame, and stick and keys are then ignored. It is not
        // scaled by the frame time because it is already a distance: a delta of 2 turns the view
        // by about 0.098 radians.
        if (GEGlobalMouse.lookDeltaX != 0.0f || GEGlobalMouse.lookDeltaY != 0.0f)
        {
            angles[0] += GEGlobalMouse.lookDeltaX * kLookPi / 64.0f;
            angles[1] += GEGlobalMouse.lookDeltaY * kLookPi / 64.0f;
        }
        else
        {
            // Stick and keys give a speed, hence the frame time: x of 0.5 with a frame time of
            // 0.02 lowers the yaw by about 0.0157.
            angles[0] -= x * kLookPi / 2.0f * GEFrameTime;
            angles[1] -= y * kLookPi / 2.0f * GEFrameTime;
        }
        // Keeps the pitch within a quarter turn of its start: 0 to 3.142 when looking, about
        // -0.126 to 3.016 when aiming.
        angles[1] = std::fmin(std::fmax(angles[1], gLook.basePitch - kLookPi / 2.0f), gLook.basePitch + kLookPi / 2.0f);
        if (!p->mAgainstWall)
        {
            // Undoes the quarter turn added in OpenLook and keeps the heading within one full
            // turn: a yaw of 8.0 gives 6.429, which becomes 0.146.
            p->m_Angles[2] = std::fmod(angles[0] - kLookPi / 2.0f, 2.0f * kLookPi);
            // The smoothed yaw has to jump to the new heading first, because KApplyYaw copies its
            // value back into the hero's angle and would otherwise bring the old heading back.
            p->mYaw.Reset(p->m_Angles[2]);
            KApplyYaw(p);
        }
    }

    // Aiming ends the frame here, so the blink, the crouch and the leaving controls below do not
    // apply. The fire control would otherwise also close the view; the machine closes it through
    // its phases 999 and 1000.
    if (aiming)
    {
        CrossbowMachine(p);
        return 0;
    }

    if (gLook.blinkTimer.GetElapsedNow(false) >= 0.375f)
    {
        gLook.blinkTimer.Start();
        // The opening value of 20 goes to 0 first, and from then on the value alternates between
        // 0.5 and 0.
        gLook.blink = gLook.blink > 0.0f ? 0.0f : 0.5f;
        SetHighlightIntensity(gLook.blink);
    }
    if (!p->mInCombatMode && !p->mAgainstWall && !GEKeyboardManager::IsKeyDown(kKeyKeepView))
    {
        // The crouch control is down on the pad's button (with a pad) or on the keyboard's key, either one.
        const bool crouch =
            (withPad && KHeroButtonDown(K_CONTROL_CROUCH_LBLOW)) || KHeroKeyDown(K_CONTROL_CROUCH_LBLOW);
        // A crouching hero inside a low passage stays crouched in the view, as the crouch mode keeps him there:
        // standing, he would stand up into the passage's beam, which its trigger then puts back in his way.
        const bool keptDown = p->mCrouching && gKestraneApp->m_bStandUpAllowed == 0;
        if (crouch || keptDown)
        {
            // The state is set only when it differs, or its animation would be started again from
            // frame to frame.
            if (!p->IsInState("STA_CROUNCH_WAIT"))
                (void)p->PutOnState("STA_CROUNCH_WAIT");
            PlaceCamera(p, 85.0f);
        }
        else
        {
            if (!p->IsInState("STA_WAIT"))
                (void)p->PutOnState("STA_WAIT");
            PlaceCamera(p, 135.0f);
        }
    }

    bool leave = false;
    if (withPad && pad->GetLeftMagnitude() != 0.0f)
        leave = true;
    // These controls leave while merely held. KSubjectiveViewAsked refuses to open the view while
    // most of them are down, so it does not open just to close again.
    if (withPad)
        for (KHeroControl control :
             {K_CONTROL_SKILL_LOCKTARGET, K_CONTROL_CHANGE_TARGET, K_CONTROL_SEATHE_WEAPON, K_CONTROL_CHANGE_WEAPON,
              K_CONTROL_JUMP_HBLOW, K_CONTROL_ACTION_KICK_TALK, K_CONTROL_TOGGLE_INVENTORY})
            leave = leave || KHeroButtonDown(control);
    // A click is asked for, not a held control, because the press that opened the view may still
    // be down in the next frame.
    if (KHeroButtonClicked(K_CONTROL_TOGGLE_VIEW) || KHeroKeyClicked(K_CONTROL_TOGGLE_VIEW))
        leave = true;
    if (!GEKeyboardManager::IsKeyDown(kKeyKeepView) && GEGlobalMouse.IsButtonClicked(GEMouse::kLeft))
        leave = true;
    if (leave)
        return KCloseCurrentMode();
    return 0;
}

int CloseLook(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    (void)GEActor::ApplyAnimation(p);
    p->mHeavyBlowPhase = p->mLightBlowPhase = p->mKickPhase = 0;
    // Without a saved camera there is nothing to go back to, and the scene keeps the one it has.
    if (GEScene* scene = KMainScene(); scene != nullptr && gLook.previous != nullptr)
        (void)scene->SetCurrentCamera(gLook.previous, gLook.previous->GetEngineCamera());

    if (p->mLanternCarried)
    {
        if (int result = p->PutOnState("STA_WAIT_LANTERNE"))
        {
            GELog("PutOnState failed close look for state STA_WAIT_LANTERNE");
            return result;
        }
    }
    else
    {
        const bool present = KHeroPadPresent();
        if ((!p->mInCombatMode && !p->mCrouching && present && KHeroButtonDown(K_CONTROL_CROUCH_LBLOW)) ||
            KHeroKeyDown(K_CONTROL_CROUCH_LBLOW))
        {
            // The crouch control is still held, so the hero passes straight into the crouch mode
            // instead of standing up first. If the mode cannot open, its code is returned.
            if (int result = KOpenMode(K_MODE_BAISSER))
                return result;
            (void)p->PutOnState("STA_CROUNCH_WAIT");
        }
        else
        {
            // Inside a low passage the crouch stays open (the crouch mode closes itself once he has left it).
            if (!p->mInCombatMode && p->mCrouching && present && !KHeroButtonDown(K_CONTROL_CROUCH_LBLOW) &&
                !KHeroKeyDown(K_CONTROL_CROUCH_LBLOW) && gKestraneApp->m_bStandUpAllowed != 0)
                (void)KCloseMode(K_MODE_BAISSER);
            if (p->m_pDefaultState != nullptr)
                (void)p->PutOnState(p->m_pDefaultState->m_pName);
        }
        if (p->mAimingCrossbow)
        {
            if (gShootScene != nullptr)
            {
                gShootScene->EnableRefresh(false);
                gShootScene->EnableRender(false);
            }
            // Leaves the crossbow in its raised state, the same one OpenLook starts from.
            if (gShootCrossbow != nullptr && gShootCrossbow->PutOnState("STA_TARGET") != 0)
                GELog("PutOnState Failed (close look) with STA_TARGET");
            p->mAimingCrossbow = false;
        }
    }
    (void)p->RestoreNodesVisibilityState();
    HighlightObjectsOff();
    return 0;
}
