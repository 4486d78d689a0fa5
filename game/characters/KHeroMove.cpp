// The on-foot mode "NORMAL" (HandleNormal), the movement step shared with the other walking modes (AnalogMove), the
// jump (JumpHandle), the talk partner and the direction keys.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GEText.h"
#include "World/GECamera.h"
#include "World/GEControllerInput.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroThrow.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// With target set, the states are tested with IsUpToState, otherwise with IsInState. HandleNormal
// uses both forms together where the hero must pass one test and the other, as for drawing a
// weapon.
bool InAny(const KPerso* p, std::initializer_list<const char*> states, bool target)
{
    for (const char* state : states)
        if (target ? p->IsUpToState(state) : p->IsInState(state))
            return true;
    return false;
}

/// GoOnState with the message of a failure.
int Go(KPerso* p, const char* state, float blend, const char* message)
{
    const int result = p->GoOnState(state, blend);
    // The message goes through "%s", so a percent sign in it is printed and not read as a format.
    if (result != 0)
        GELog("%s", message);
    return result;
}

// Logs a failed open and hands the code back, so that HandleNormal can return it and end the
// controller's frame.
int Open(const char* mode)
{
    const int result = KOpenMode(mode);
    if (result != 0)
        GELog("GEControllerInput::OpenMode failed for mode %s", mode);
    return result;
}

/// The landing sound by the foot-step surface.
const char* LandingSound(const KPerso* p)
{
    // The foot-step zone wins over the material code, which is not looked at inside one. Codes
    // without a case of their own, 3 for instance, share the default sound.
    if (p->mFootStepZone)
        return "Gen39_2.WAV";
    switch (p->m_nMaterialCode)
    {
    case 1:
        return "TV_RECPT_RC.WAV";
    case 2:
        return "TV_RECPT_WD.WAV";
    case 4:
        return "TV_RECPT_RCRV.WAV";
    case 5:
        return "TV_RECPT_WDRV.WAV";
    case 6:
        return "TV_RECPT_ERRV.WAV";
    default:
        return "TV_RECPT_ER.WAV";
    }
}
} // namespace

float KeyDirectionAngle(float* angle)
{
    const bool f = KHeroKeyDown(K_CONTROL_FORWARD), b = KHeroKeyDown(K_CONTROL_BACKWARD);
    const bool l = KHeroKeyDown(K_CONTROL_LEFT), r = KHeroKeyDown(K_CONTROL_RIGHT);
    // The angles grow from right (0) through backward (pi/2) and left (pi) to forward (3pi/2), in
    // steps of pi/4. AnalogMove puts them through the same formula as the stick's angle, so both
    // must keep this scale.
    struct Pattern
    {
        bool f, b, l, r;
        float angle;
    };
    static constexpr Pattern kPatterns[] = {
        {true, false, false, false, 1.5f * kPi}, {false, true, false, false, 0.5f * kPi},
        {false, false, true, false, kPi},        {false, false, false, true, 0.0f},
        {true, false, true, false, 1.25f * kPi}, {true, false, false, true, 1.75f * kPi},
        {false, true, true, false, 0.75f * kPi}, {false, true, false, true, 0.25f * kPi},
    };
    // All four keys are compared, the released ones too, so forward with left cannot match the
    // forward row and the order of the rows does not matter. Opposite keys held together match no
    // row.
    for (const Pattern& pattern : kPatterns)
        if (pattern.f == f && pattern.b == b && pattern.l == l && pattern.r == r)
        {
            *angle = pattern.angle;
            return 1.0f;
        }
    return 0.0f;
}

void AnalogMove(KPerso* p, GEPad* pad, bool walkOnly)
{
    // mCanMove holds back the hero only; another perso passed here moves whatever its flag says.
    if (p->IsHero() && !p->mCanMove)
        return;
    const bool withPad = pad != nullptr && KHeroPadPresent();
    float s = withPad ? pad->GetLeftMagnitude() : 0.0f;
    const bool anyKey = KHeroKeyDown(K_CONTROL_FORWARD) || KHeroKeyDown(K_CONTROL_BACKWARD) ||
                        KHeroKeyDown(K_CONTROL_LEFT) || KHeroKeyDown(K_CONTROL_RIGHT);
    const float limit = gReglages.m_fAnalogWalkStrengthLimit;
    // Keys replace the stick's strength. The walk key puts it just under the limit, so the test
    // against the limit below picks walking: a limit of 0.5 gives 0.4 with the key and 1.0
    // without.
    if (anyKey)
        s = KHeroKeyDown(K_CONTROL_WALK) ? limit - 0.1f : 1.0f;
    // A stick at rest (or a NaN from a broken device) gives no order, no move and no turn.
    if (!(s > 0.0f))
        return;

    // The factor used here was computed at the end of the previous call, so a sharp turn slows the
    // hero from the next call on.
    auto move = [&](float speed) { p->MoveForward(gMoveSpeedFactor * speed); };
    if (walkOnly && KIsCurrentMode(K_MODE_LANTERNE))
    {
        p->AddOrder("WALK_LANTERNE", 1);
        if (p->IsUpToState("STA_WALK_LANTERNE"))
            move(gReglages.m_fWalkSpeedLanterne);
        else if (p->IsUpToState("STA_JUMP_FALL_LANTERNE"))
            move(p->mRunSpeed);
    }
    else if (walkOnly)
    {
        // In the walk-only modes the strength is not compared with the limit: a stick pushed fully
        // or a key without the walk key still gives a walking order and mWalkSpeed.
        p->AddOrder(KIsCurrentMode(K_MODE_BAISSER) ? "CROUNCH_WALKING" : "WALK", 1);
        if (InAny(p, {"STA_WALK", "STA_RUN", "STA_CROUNCH_WALKING", "STA_WALK_LANTERNE"}, true))
            move(p->mWalkSpeed);
    }
    else if (KIsCurrentMode(K_MODE_COMBAT))
    {
        // COMBAT ignores the limit as well. The order is given on each call with a direction, but
        // the hero advances only when one of the fight run states passes the test, not during a
        // blow or a wait.
        if (InAny(p, {"STA_RUN_FIGHT", "STA_RUN_FIGHT_AXE", "STA_RUN_FIGHT_SWORD", "STA_RUN_FIGHT_FIST"}, true))
            move(p->mRunSpeed);
        p->AddOrder("RUN_FIGHT", 1);
    }
    else
    {
        // While mJumping is set, the running move is dropped unless mSecondJump is set too. The
        // move made in STA_JUMP_FALL further down does not depend on these flags.
        if ((!p->mJumping || p->mSecondJump) && p->IsUpToState("STA_RUN"))
            move(p->mRunSpeed);
        if (p->IsUpToState("STA_WALK"))
            move(p->mWalkSpeed);
        // The strength only chooses between the walking and running orders and the speed in the
        // air. On the ground the speed follows the state, so a stick pushed a little further on
        // the same side of the limit goes no faster.
        if (s < limit)
        {
            p->AddOrder(p->IsUpToState("STA_CROUNCH_WALKING") ? "CROUNCH_WALKING" : "WALK", 1);
            if (p->IsUpToState("STA_JUMP_FALL"))
                move(p->mWalkSpeed);
        }
        else
        {
            if (p->IsUpToState("STA_JUMP_FALL"))
                move(p->mRunSpeed);
            p->AddOrder("RUN", 1);
        }
    }

    // The wanted heading: a key pattern, else the stick, relative to the camera.
    const float c = KCameraYaw();
    float h = 0.0f;
    float keyAngle = 0.0f;
    // Keys win over the stick. With a camera yaw of 0, forward gives pi - 3pi/2 = -pi/2, right
    // gives pi and left gives 0; the camera's yaw is then added, so the directions turn with the
    // view.
    if (KeyDirectionAngle(&keyAngle) != 0.0f)
        h = c + kPi - keyAngle;
    else if (withPad)
        h = c + kPi - pad->GetLeftAngle();
    p->mYaw.SetTarget(h);

    GEVector3 wanted, current;
    wanted.SetDirectionFromYaw(h);
    current.SetDirectionFromYaw(p->mYaw.GetValue());
    // The interpolated yaw is compared with the wanted one, not the yaw on the body. Up to 0.5 rad
    // the factor stays 1.0; beyond that it drops with the angle: about 0.84 just past 0.5, 0.5 at
    // a quarter turn and 0 at a half turn, where the hero turns almost on the spot.
    const float alpha = std::fabs(current.SignedAngle2D(wanted));
    gSharpTurn = alpha > 0.5f;
    gMoveSpeedFactor = alpha > 0.5f ? 1.0f - alpha / kPi : 1.0f;

    const bool fightTarget =
        InAny(p,
              {"STA_RUN_FIGHT", "STA_WAIT_FIGHT", "STA_RUN_FIGHT_AXE", "STA_WAIT_FIGHT_AXE", "STA_RUN_FIGHT_FIST",
               "STA_WAIT_FIGHT_FIST", "STA_RUN_FIGHT_SWORD", "STA_WAIT_FIGHT_SWORD"},
              true);
    // In COMBAT the body follows the interpolator only in the run and wait states listed above. In
    // other fight states the target is still updated but the facing direction is left alone.
    if (!KIsCurrentMode(K_MODE_COMBAT) || fightTarget)
        KApplyYaw(p);
}

// A jump spans many calls, with mJumpPhase as its memory: 0 is ready, 10 rises along the curve, 11
// waits for the end of the fall, then it returns to 0. The caller has to keep calling each frame
// for it to finish.
int JumpHandle(KPerso* p, GEPad* /*pad*/)
{
    // This stands before the switch, so a context action or sheathing also holds a jump already
    // under way in its phase, not just the start of a new one.
    if (p->mContextAction != 0 || p->mSheathing)
        return 0;
    const bool lantern = KIsCurrentMode(K_MODE_LANTERNE);
    switch (p->mJumpPhase)
    {
    case 0:
        if (!KIsCurrentMode(K_MODE_CINEMATIQUE) && KHeroControlPressedOnce(K_CONTROL_JUMP_HBLOW) && !p->mJumping &&
            !p->IsInState("STA_JUMP_FALL") && !p->IsInState("STA_JUMP_FALL_LANTERNE") && p->m_bFalling == 0)
        {
            KHeroControlLatch(K_CONTROL_JUMP_HBLOW);
            p->mJumpStarted = true;
            p->mJumping = true;
            p->mJumpCurve.Reset(0.0f);
            // A character file without a positive "[DUREE_IMPULSION]" would give the curve no duration: its ramp
            // divides by the duration and the hero would never rise. Such a jump rises over a quarter second.
            p->mJumpCurve.m_fDuration = p->m_fImpulseDuration > 0.0f ? p->m_fImpulseDuration : 0.25f;
            // The curve runs from 0 to m_fJumpHeight and is added to this height. From a start at
            // 20, a curve value of 40 puts the hero at 60.
            p->mJumpStartHeight = p->m_Position[2];
            p->mJumpCurve.SetTarget(p->m_fJumpHeight);
            const int result =
                lantern ? Go(p, "STA_JUMP_FALL_LANTERNE", K_LINK_BLEND,
                             "KPerso::GoOnState failed for state STA_JUMP_FALL_LANTERNE")
                        : Go(p, "STA_JUMP_FALL", K_LINK_BLEND, "KPerso::GoOnState failed for state STA_JUMP_FALL");
            if (result != 0)
                return result;
            // Saved only once the state change has succeeded, and put back in phase 11. It is a
            // single module variable, so two persos jumping at once would overwrite each other's
            // factor.
            gSavedTurnFactor = p->mYaw.GetFactor();
            p->mYaw.SetFactor(gSavedTurnFactor * 3.0f); // three times slower in the air
            p->mJumpPhase = 10;
        }
        return 0;
    case 10:
        // The height is set outright, not added to, so any other change to it during the rise is
        // overwritten here.
        p->m_Position[2] = p->mJumpStartHeight + p->mJumpCurve.GetValue();
        // HandleNormal runs AnalogMove first, which may have ordered WALK or RUN this frame.
        // Clearing the orders leaves the fall as the only one.
        p->ClearOrders();
        p->AddOrder(lantern ? "FALL_LANTERNE" : "FALL", 1);
        // The rise is over. Clearing mJumping lets AnalogMove make its running move again, while
        // the turn stays slowed until the landing.
        if (p->mJumpCurve.m_bDone != 0)
        {
            p->mJumping = false;
            p->mJumpStarted = false;
            p->mJumpPhase = 11;
        }
        return 0;
    case 11:
        // Phase 11 lasts as long as m_bFalling is set. If it is already 0 on the first call, as on
        // a ledge at the top of the rise, the hero lands at once.
        if (p->m_bFalling != 0)
        {
            p->ClearOrders();
            p->AddOrder(lantern ? "FALL_LANTERNE" : "FALL", 1);
            return 0;
        }
        p->ClearOrders();
        p->mYaw.SetFactor(gSavedTurnFactor);
        p->mNoise |= 8; // the landing noise, heard where he landed
        p->mJumpPhase = 0;
        for (int k = 0; k < 3; ++k)
            p->mLandingPosition[k] = p->mNoisePosition[k] = p->m_Position[k];
        gHeroLinks.playSound(LandingSound(p));
        return 0;
    default:
        return 0;
    }
}

// Takes the first match in the registry's order, which need not be the nearest perso.
KPerso* FindTalkPartner(KPerso* p)
{
    if (gHeroLinks.fightersCount() != 0)
        return nullptr;
    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr; node = node->next)
    {
        // The node holds an untyped pointer, so it goes back to GENamedObject first, and the
        // dynamic cast then skips registered objects that are not persos.
        auto* q = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(node->data));
        if (q == nullptr || q == p)
            continue;
        if (q->WaitsForTalk() && q->GetDistance(p) < gReglages.m_fDistanceDialog && p->CanSee(q) && !p->mAttackMode)
            return q;
    }
    return nullptr;
}

namespace
{
/// The application's text display shows a text: free lines (its text-shown flag), or a dialogue under way (its
/// busy flag: a dialogue is drawn every frame without the text-shown flag, which only free lines set).
bool TextShown()
{
    const GEText* text = gKestraneApp->m_ptext;
    return text != nullptr && (text->IsTextShown() || text->IsBusy());
}
} // namespace

// The steps run in a fixed order within one call. A step that opens a mode returns only on
// failure, so after a successful open the later steps still run this frame. An early return skips
// all that follows, the item-bar step included.
int HandleNormal(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    const bool present = KHeroPadPresent();

    // 1. Movement.
    AnalogMove(p, pad, false);

    // 2. The follow camera swings behind the hero.
    if (KHeroKeyDown(K_CONTROL_RESET_CAMERA) || (present && KHeroButtonDown(K_CONTROL_RESET_CAMERA)))
        if (GEScene* scene = KMainScene(); scene != nullptr && scene->GetCurrentCamera() != nullptr)
            scene->GetCurrentCamera()->m_fOrbitAngle = p->m_Angles[2] + kPi / 2.0f;

    // 3. Subjective view.
    if (KSubjectiveViewAsked(false) && p->mJumpPhase <= 0 && p->mContextAction == 0)
        if (int result = Open(K_MODE_SUBJECTIVE))
            return result;

    // 4. Talk.
    if (KHeroControlClicked(K_CONTROL_ACTION_KICK_TALK))
    {
        // The hero changes neither state nor mode here; only the partner's flag is set. The help
        // line belongs to the other branch, so it is not asked for on the frame of the click.
        if (KPerso* partner = FindTalkPartner(p))
        {
            partner->m_bTalkEvent = 1; // the partner's chapter script takes it as its talk event
            KGameTrace::Event("talk %s", partner->GetLogName());
        }
    }
    else if (FindTalkPartner(p) != nullptr && !TextShown())
        gHeroLinks.showHelpLine(3, true);

    // 5. Jump.
    if (int result = JumpHandle(p, pad))
    {
        GELog("JumpHandle failed for perso %s", p->GetName() != nullptr ? p->GetName() : "");
        return result;
    }

    // 6. Crouch.
    const bool standing = InAny(p, {"STA_WAIT", "STA_WALK", "STA_RUN"}, true);
    // The hero must be settled on the ground with no context object or perso, so the crouch key
    // does not cut into an action that concerns one.
    if (standing && !p->mJumping && p->m_bFalling == 0 && p->mContextObject == nullptr && p->mContextPerso == nullptr &&
        KHeroControlDown(K_CONTROL_CROUCH_LBLOW))
    {
        // 0 means the crouch state can be entered. GE_ALREADY_IN_STATE is passed over without a
        // message, and any other code ends the frame.
        const int can = p->CanGoOnState("STA_CROUNCH_WALKING");
        if (can == 0)
        {
            if (int result = Open(K_MODE_BAISSER))
                return result;
        }
        else if (can != GE_ALREADY_IN_STATE)
        {
            GELog("KPerso::CanGoOnState failed for state STA_CROUNCH_WALKING");
            return can;
        }
    }

    // 7. Wall.
    if (IsNearWall(p) && p->mContextObject == nullptr && p->mContextPerso == nullptr)
        if (int result = Open(K_MODE_PLAQUER_MUR))
            return result;

    // 8. Push and pull.
    const bool movable = CanPushPull(p);
    // CanPushPull has by now also stored gPushPullTarget and mPushPullFacing. The push-pull mode's
    // open callback turns the hero by that angle and its handler moves that object, so the probe
    // has to come before the mode opens.
    const int fighters = gHeroLinks.fightersCount();
    if (movable && fighters == 0)
        gHeroLinks.showHelpLine(9, true);
    // Equal current and next states mean the hero is not between two states. The same control must
    // then stay held, since HandlePousserTirer loses the grip when it is released.
    if (fighters == 0 && KHeroControlPressedOnce(K_CONTROL_ACTION_KICK_TALK) && movable &&
        p->m_pCurrentState == p->m_pNextState && InAny(p, {"STA_WAIT", "STA_RUN", "STA_WALK"}, false))
    {
        KHeroControlLatch(K_CONTROL_ACTION_KICK_TALK);
        if (int result = Open(K_MODE_POUSSER_TIRER))
            return result;
    }

    // 9. Weapon.
    if (KHeroControlClicked(K_CONTROL_SEATHE_WEAPON) && InAny(p, {"STA_RUN", "STA_WAIT", "STA_WALK"}, false) &&
        standing)
    {
        // -1 stands for no weapon in hand, which also opens COMBAT. Identifier 39 goes to the
        // subjective view instead, and only with at least one bolt; any other identifier does
        // nothing.
        const int weapon = p->mCurrentWeapon != nullptr ? p->mCurrentWeapon->m_nIdentifier : -1;
        if (weapon == -1 || weapon == 37 || weapon == 38 || weapon == 40)
        {
            if (int result = Open(K_MODE_COMBAT))
                return result;
        }
        else if (weapon == 39 && gHeroLinks.boltCount() > 0)
        {
            // Set before the mode opens, so the flag is already there when the view starts.
            p->mAimingCrossbow = true;
            if (int result = Open(K_MODE_SUBJECTIVE))
                return result;
        }
    }

    // 10. Weapon and steal-tool cycling.
    HandleSelectionKeys(pad, p);

    // 11. Contextual action.
    int result = 0;
    // Most cases change the state first, then open CINEMATIQUE, and set gActionCinematic only once
    // both have succeeded. Codes without a case, such as 2 or 7, do nothing here.
    switch (p->GetContextualAction(1))
    {
    case 0:
        if ((result = Go(p, "STA_PICK_UP", K_LINK_BLEND, "KPerso::GoOnState failed for state KNEEL")) != 0)
            return result;
        p->mPickingUp = true;
        if ((result = Open(K_MODE_CINEMATIQUE)) != 0)
            return result;
        gActionCinematic = true;
        // Only the interpolator's target is set, so he turns toward the object over the next
        // frames. Without a context object he keeps his heading.
        if (p->mContextObject != nullptr)
            KTurnToward(p, p->mContextObject->m_Position);
        break;
    case 1:
        if ((result = Go(p, "STA_PICK_ON_TABLE", K_LINK_BLEND, "Move : GoOnState failed for state STAPICK_ON_TABLE")) !=
            0)
            return result;
        p->mPickingOnTable = true;
        if ((result = Open(K_MODE_CINEMATIQUE)) != 0)
            return result;
        gActionCinematic = true;
        if (p->mContextObject != nullptr)
            KTurnToward(p, p->mContextObject->m_Position);
        break;
    case 5:
        if ((result = Go(p, "STA_STILL", K_LINK_BLEND, "KPerso::GoOnState failed for state STA_STILL")) != 0)
            return result;
        if ((result = Open(K_MODE_CINEMATIQUE)) != 0)
            return result;
        gActionCinematic = true;
        if (p->mContextPerso != nullptr)
            KTurnToward(p, p->mContextPerso->m_Position);
        break;
    case 6:
        // Without a context perso nothing happens. This action opens no mode, so NORMAL stays in
        // charge while the state plays.
        if (p->mContextPerso != nullptr &&
            (result = Go(p, "STA_ASSOMER", K_LINK_BLEND, "KPerso::GoOnState failed for state STA_ASSOMER")) != 0)
            return result;
        break;
    case 8:
        // The caltrops' throw kind is given to the object by its launch (KHeroThrow), which flies it.
        p->mYaw.Reset(p->m_Angles[2]);
        // Both tests are needed: he must be waiting and not already on his way to another state.
        // Otherwise the throw takes the branch for a moving hero, with no animation and no mode.
        if (p->IsInState("STA_WAIT") && p->IsUpToState("STA_WAIT"))
        {
            if ((result =
                     Go(p, "STA_THROW_NAILS", K_LINK_BLEND, "KPerso::GoOnState failed for state STA_THROW_NAILS")) != 0)
                return result;
            if ((result = Open(K_MODE_CINEMATIQUE)) != 0)
                return result;
            gActionCinematic = true;
        }
        else
        {
            // Thrown while moving: they leave at once, backwards.
            (void)DropCaltrops(p->mContextObject, p);
            // No state was started that could end the action later, so it is cleared here. Left
            // set, it would keep JumpHandle and the subjective view blocked.
            p->mContextAction = 0;
        }
        break;
    case 9:
        // AnalogMove may have set a new heading earlier in this frame. Restarting the interpolator
        // from the body's yaw makes him throw the way he faces.
        p->mYaw.Reset(p->m_Angles[2]);
        if ((result = Go(p, "STA_THROW_TRAP", K_LINK_BLEND, "KPerso::GoOnState failed for state STA_THROW_TRAP")) != 0)
            return result;
        // The stone's throw kind is given to the object by its launch (KHeroThrow).
        if ((result = Open(K_MODE_CINEMATIQUE)) != 0)
            return result;
        gActionCinematic = true;
        p->mYaw.SetTarget(p->m_Angles[2]);
        break;
    case 10:
        p->mYaw.Reset(p->m_Angles[2]);
        if ((result = Go(p, "STA_WHISTLE", K_LINK_BLEND, "KPerso::GoOnState failed for state WHISTLE")) != 0)
            return result;
        if ((result = Open(K_MODE_CINEMATIQUE)) != 0)
            return result;
        gActionCinematic = true;
        break;
    case 11:
        // The lantern needs no state change here and no CINEMATIQUE; the work is left to the
        // mode's own callbacks.
        if ((result = Open(K_MODE_LANTERNE)) != 0)
            return result;
        break;
    case 13:
        if ((result = Go(p, "STA_GET_MASK_OUT", 150.0f, "KPerso::GoOnState failed for state STA_GET_MASK_OUT")) != 0)
            return result;
        // The flag and the poison bar change only after the state change succeeded, so a refused
        // one leaves both as they were. Case 14 undoes the two in the same way.
        p->mMaskOn = true;
        gHeroLinks.showPoisonBar(true);
        break;
    case 14:
        if ((result = Go(p, "STA_GET_MASK_IN", 150.0f, "KPerso::GoOnState failed for state STA_GET_MASK_IN")) != 0)
            return result;
        gHeroLinks.showPoisonBar(false);
        p->mMaskOn = false;
        break;
    default:
        break;
    }

    // 12. Inventory.
    if ((pad != nullptr && KHeroButtonClicked(K_CONTROL_TOGGLE_INVENTORY)) ||
        (KHeroKeyClicked(K_CONTROL_TOGGLE_INVENTORY) && !KHeroKeyDown(K_CONTROL_JUMP_HBLOW)))
        if ((result = Open(K_MODE_INVENTAIRE)) != 0)
            return result;

    // 13.
    KClearItemBarMark();
    return 0;
}
