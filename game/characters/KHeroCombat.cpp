// KHeroCombat: the "COMBAT" mode's Open, Handle and Close callbacks and the blow machines.
#include "characters/KHeroCombat.h"

#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GEDamageSphere.h"
#include "app/KestraneApp.h"
#include "characters/KHeroFight.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "level/KObject.h"

#include <cmath>
#include <cstring>

namespace
{
// One row for each weapon the combat mode can draw, keyed by the item's identifier, with -1 for
// bare hands. The fists must stay in row 0, because the callbacks fall back on kWeapons[0] when no
// row matches. A null lightSecond sends the light blow through HandleBlow instead of
// HandleDualCombo, and a null parry switches the parry off. The two numbers before the kick are
// the combo window, in the time of the first light blow's animation.
constexpr KHeroWeaponSetup kWeapons[] = {
    {-1, "#P_Bip_R_Hand", 0.0f, "STA_DRAW_FIST", "STA_RUN_FIGHT_FIST", "STA_WAIT_FIGHT_FIST", "STA_SHEATHE_FIST",
     "STA_FIST_STRONG_FIGHT", "STA_FIST_ONE_START_FIGHT", nullptr, nullptr, 0.0f, 0.0f, "STA_FIGHT_KICK_FIST", nullptr},
    {37, "#P_Bip_R_Hand", 40.0f, "STA_DRAW_DAGGER", "STA_RUN_FIGHT", "STA_WAIT_FIGHT", "STA_SHEATHE_DAGGER",
     "STA_DAGUE_STRONG_FIGHT", "STA_DAGGER_ONE_START_FIGHT", "STA_DAGGER_ONE_END_FIGHT", "STA_DAGGER_TWO_START_FIGHT",
     4.0f, 16.0f, "STA_FIGHT_KICK", "STA_GO_IN_PARRY"},
    {38, "Epee", 80.0f, "STA_DRAW_SWORD", "STA_RUN_FIGHT_SWORD", "STA_WAIT_FIGHT_SWORD", "STA_SHEATHE_SWORD",
     "STA_SWORD_STRONG_FIGHT", "STA_SWORD_ONE_START_FIGHT", "STA_SWORD_ONE_END_FIGHT", "STA_SWORD_TWO_START_FIGHT",
     4.0f, 12.0f, "STA_FIGHT_KICK_SWORD", "STA_GO_IN_PARRY_SWORD"},
    {40, "Hache", 70.0f, "STA_DRAW_AXE", "STA_RUN_FIGHT_AXE", "STA_WAIT_FIGHT_AXE", "STA_SHEATHE_AXE",
     "STA_AXE_STRONG_FIGHT", "STA_AXE_ONE_START_FIGHT", "STA_AXE_ONE_END_FIGHT", "STA_AXE_TWO_START_FIGHT", 4.0f, 16.0f,
     "STA_FIGHT_KICK_AXE", "STA_GO_IN_PARRY_AXE"},
};

// OpenCombat finds the damage sphere under this node and CloseCombat hangs it back there. The fist
// and dagger rows of kWeapons spell the same name, so the three must change together.
constexpr const char* kHand = "#P_Bip_R_Hand";
constexpr float kBlowYawFactor = 2.0f;
constexpr float kEnemyReach2 = 62500.0f; // 250 units, squared
// From this time on in the first light blow, a held control decides the combo. It lies just before
// the windows' start of 4, so a control still held then counts as too early.
constexpr float kComboLookFrame = 3.0f;

// Gives an empty string for a missing state or name, so the result can go straight to strstr,
// strcmp and the log.
const char* Name(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
}

bool NameHas(const GEAutomateState* state, const char* part)
{
    return std::strstr(Name(state), part) != nullptr;
}

// True when no transition is under way: the state the perso is in is also the one he is heading
// for. The blow machines wait for this before they take a blow as started.
bool Settled(const KPerso* p)
{
    return p->m_pCurrentState == p->m_pNextState;
}

/// The blow machines' control test: the pad button (false on a disabled pad) or the key held.
bool ControlDown(KHeroControl control)
{
    return KHeroButtonDown(control) || KHeroKeyDown(control);
}

// True only while the button and the key are held together. The last phase of each blow machine
// lasts as long as this holds.
bool BothDown(KHeroControl control)
{
    return KHeroButtonDown(control) && KHeroKeyDown(control);
}

// Tests the state first, so the finished clock of some other state cannot pass for the end of this
// one. A state without a clock never counts as finished.
bool AnimationFinished(const KPerso* p, const char* state)
{
    if (!p->IsInState(state))
        return false;
    const GEClock* clock = p->ClockOf(p->m_pCurrentState);
    return clock != nullptr && clock->m_bFinished != 0;
}

float AnimationTime(const KPerso* p)
{
    const GEClock* clock = p->ClockOf(p->m_pCurrentState);
    return clock != nullptr ? clock->m_fTime : 0.0f;
}

// The dagger is made of two nodes and the other weapons of one. With any other identifier, fists
// included, both entries stay null and nothing is shown or hidden.
void ShowWeaponNodes(KPerso* p, int identifier, bool show)
{
    const char* nodes[2] = {};
    switch (identifier)
    {
    case 37:
        nodes[0] = "Dague01";
        nodes[1] = "Dague02";
        break;
    case 38:
        nodes[0] = "Epee";
        break;
    case 40:
        nodes[0] = "Hache";
        break;
    default:
        break;
    }
    for (const char* node : nodes)
        if (node != nullptr)
            show ? p->ShowChild(node) : p->HideChild(node);
}

// Each machine starts only while the other phases are 0, so a phase left over from an earlier
// fight would block the other blows and the parry.
void ZeroPhases(KPerso* p)
{
    p->mHeavyBlowPhase = p->mLightBlowPhase = p->mKickPhase = p->mParryPhase = 0;
}

// Logs and hands the result back, so a caller can report and leave in one return. A format may use
// fewer than the three strings.
int Failed(int result, const char* format, const char* a = "", const char* b = "", const char* c = "")
{
    GELog(format, a, b, c);
    return result;
}

const char* PersoName(const KPerso* p)
{
    // The name goes to "%s" in the logs, where a null pointer must not arrive.
    return p->GetName() != nullptr ? p->GetName() : "";
}

/// Phase 1 of a blow: the blow state reached, the hero turns half as fast while striking.
void BlowStarted(KPerso* p, const char* state, int& phase, int next)
{
    // While the blow is still the requested state, the phase waits for the transition to end. Only
    // then is the yaw factor saved and replaced, so a blow dropped before that point has nothing
    // to restore.
    if (p->IsUpToState(state))
    {
        if (Settled(p))
        {
            p->mSavedYawFactor = p->mYaw.GetFactor();
            p->mYaw.SetFactor(kBlowYawFactor);
            phase = next;
        }
        return;
    }
    // A hit reaction ("PAF" in the name) is an expected way to lose the blow and is not logged.
    // Any other state taking over is.
    if (!NameHas(p->m_pNextState, "PAF"))
        GELog("HandleBlow : perso %s left the blow state %s for %s", PersoName(p), state, Name(p->m_pNextState));
    phase = 0;
}

void FaceChosenEnemy(KPerso* p)
{
    if (p->mChosenEnemy != nullptr)
        FaceActor(p, p->mChosenEnemy);
}
} // namespace

// Returns a pointer into the static table, or null when the item in hand has no row. No item at
// all gives -1 and so the fists' row, not null.
const KHeroWeaponSetup* KHeroWeapon(const KPerso* perso)
{
    const int identifier = perso->mCurrentWeapon != nullptr ? perso->mCurrentWeapon->m_nIdentifier : -1;
    for (const KHeroWeaponSetup& setup : kWeapons)
        if (setup.identifier == identifier)
            return &setup;
    return nullptr;
}

// Scans the whole perso registry for the nearest living, lockable perso other than the caller.
// Returns null when none is in reach, which FaceChosenEnemy accepts.
KPerso* FindNearestEnemy(KPerso* perso)
{
    KPerso* nearest = nullptr;
    float best = kEnemyReach2;
    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr; node = node->next)
    {
        // Entries that are not a KPerso come out of the cast as null and are skipped by the next
        // test.
        auto* q = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(node->data));
        if (q == nullptr || q == perso || q->mDead || !q->mCombatLockable)
            continue;
        // Only the ground distance counts, height is ignored. Squared values are compared, which
        // saves the root.
        const float dx = q->m_Position[0] - perso->m_Position[0];
        const float dy = q->m_Position[1] - perso->m_Position[1];
        const float d2 = dx * dx + dy * dy;
        // The comparison is strict, so the reach itself is outside: dx = 150 and dy = 200 give
        // 22500 + 40000 = 62500, which is not below the limit. Of two enemies equally far, the
        // first in the list stays chosen.
        if (d2 < best)
        {
            best = d2;
            nearest = q;
        }
    }
    return nearest;
}

// Turns the perso towards the other by setting the yaw's target, not the angle itself, so the turn
// is spread over time at the rate the yaw factor gives. The blow machines call it each frame of a
// strike to follow a moving enemy.
void FaceActor(KPerso* perso, const GEActor* other)
{
    // The body angle is first brought to the yaw's present value, because the facing vector and
    // the new target below are both computed from it.
    perso->m_Angles[2] = perso->mYaw.GetValue();
    perso->m_bRebuildMatrix = 1;
    const GEVector3 toward(other->m_Position[0] - perso->m_Position[0], other->m_Position[1] - perso->m_Position[1],
                           0.0f);
    // An actor standing where the perso stands gives no direction (the angle to a zero vector would be a
    // quarter turn): the heading stays.
    if (toward.x == 0.0f && toward.y == 0.0f)
        return;
    GEVector3 facing;
    facing.SetDirectionFromYaw(perso->m_Angles[2]);
    // The target is the present heading plus the signed angle to the other, so it is a turn left
    // or right from where the perso looks now and not an absolute direction.
    perso->mYaw.SetTarget(perso->m_Angles[2] + facing.SignedAngle2D(toward));
}

// Moves the actor along the line to the other until they are the given distance apart. The other
// actor is not touched, and height counts as well.
void PlaceAtDistance(GEActor* actor, const GEActor* other, float distance)
{
    const GEVector3 line(other->m_Position[0] - actor->m_Position[0], other->m_Position[1] - actor->m_Position[1],
                         other->m_Position[2] - actor->m_Position[2]);
    const float length = std::sqrt(line.x * line.x + line.y * line.y + line.z * line.z);
    // Two actors at one place give no line: dividing by the zero distance would write NaN into the actor's
    // position and lose him from the world. He stays where he is.
    if (length <= 0.0f)
        return;
    // The share of the line to walk, negative when the actor is too close. With length 100 and
    // distance 80 it is 0.2, 20 units forward; with length 50 and distance 80 it is -0.6, 30 units
    // back.
    const float move = (length - distance) / length;
    actor->m_Position[0] += line.x * move;
    actor->m_Position[1] += line.y * move;
    actor->m_Position[2] += line.z * move;
    actor->m_bRebuildMatrix = 1;
}

// Runs a single blow as a state machine, one step per call, with the phase kept by the caller: 0
// waits for the control, 1 for the blow state, 2 for the animation's end, 3 and 4 wind down, 5
// waits on the control. Returns 0 or the code of a failed state request, which leaves the phase at
// 0.
int HandleBlow(KPerso* p, GEPad* /*pad*/, KHeroControl control, const char* state, int& phase)
{
    // No phase advances until the weapon is out.
    if (p->mDrawingWeapon)
        return 0;
    switch (phase)
    {
    case 0:
        if (!ControlDown(control))
            return 0;
        p->mChosenEnemy = FindNearestEnemy(p);
        // The blow state may still be running although the phase is back at 0. It is then left to
        // play out and not requested again.
        if (p->IsInState(state))
            return 0;
        if (int result = p->GoOnState(state, K_LINK_BLEND))
            return Failed(result, "HandleBlow : KPerso::GoOnState failed for perso %s and state %s", PersoName(p),
                          state);
        phase = 1;
        return 0;
    case 1:
        BlowStarted(p, state, phase, 2);
        return 0;
    case 2:
        FaceChosenEnemy(p);
        // When the hero is still in the blow state but heading for another, neither branch applies
        // and the phase holds until he is out of it.
        if (p->IsInState(state) && p->IsUpToState(state))
        {
            if (AnimationFinished(p, state))
                phase = 3;
        }
        else if (!p->IsInState(state))
            phase = 0;
        return 0;
    case 3:
        phase = 4;
        return 0;
    case 4:
        // Puts back the factor BlowStarted saved. After an animation end seen in one call, phase 3
        // passes in the next and this runs in the one after. The phase stays above 0 all that
        // time, which holds off the other blows.
        p->mYaw.SetFactor(p->mSavedYawFactor);
        phase = 5;
        return 0;
    default:
        if (!BothDown(control))
            phase = 0;
        return 0;
    }
}

// The light blow with an optional second strike. Phases 0 to 2 start the first blow and watch the
// control; 3 to 5 are the way without a combo, through the recovery state; 6 to 11 are the way
// with the second blow. Recovery and second must not be null, which HandleCombat ensures by
// calling this only for rows with a lightSecond.
int HandleDualCombo(KPerso* p, GEPad* /*pad*/, KHeroControl control, const char* first, int& phase,
                    const char* recovery, const char* second, float windowStart, float windowEnd)
{
    if (p->mDrawingWeapon)
        return 0;
    switch (phase)
    {
    case 0:
        if (!ControlDown(control))
            return 0;
        p->mChosenEnemy = FindNearestEnemy(p);
        // A new first blow is refused while the last one is still requested or playing, or while
        // the hero is recovering from it.
        if (p->IsUpToState(first) || p->IsInState(first) || p->IsInState(recovery))
            return 0;
        if (int result = p->GoOnState(first, K_LINK_BLEND))
            return Failed(result, "HandleDualCombo : KPerso::GoOnState failed for perso %s and state %s", PersoName(p),
                          first);
        phase = 1;
        return 0;
    case 1:
        BlowStarted(p, first, phase, 2);
        return 0;
    case 2:
        FaceChosenEnemy(p);
        if (p->IsInState(first) && p->IsUpToState(first))
        {
            if (AnimationFinished(p, first))
            {
                // The animation ran out with no decision from the control, so there is no combo
                // and the hero goes to the recovery state.
                if (int result = p->GoOnState(recovery, K_LINK_BLEND))
                    return Failed(result, "HandleDualCombo : KPerso::GoOnState failed for perso %s and state %s",
                                  PersoName(p), recovery);
                phase = 3;
                return 0;
            }
            const float t = AnimationTime(p);
            // The first time the control is found held from frame 3 on settles the matter, once
            // per blow. With the dagger's window of 4 to 16, a control held at 3.5 leads to phase
            // 3 and loses the combo, and one first held at 10 leads to phase 6. With the sword,
            // whose window ends at 12, one first held at 13 is too late.
            if (t >= kComboLookFrame && ControlDown(control))
                phase = (t >= windowStart && t <= windowEnd) ? 6 : 3;
        }
        else if (!p->IsInState(first))
            phase = 0;
        return 0;
    case 3:
        // The first blow always plays to its end before the recovery is requested. If the hero has
        // already left it, there is nothing to request and the phase just moves on.
        if (p->IsInState(first))
        {
            if (AnimationFinished(p, first))
            {
                if (int result = p->GoOnState(recovery, K_LINK_BLEND))
                    return Failed(result, "HandleDualCombo : KPerso::GoOnState failed for perso %s and state %s",
                                  PersoName(p), recovery);
                phase = 4;
            }
        }
        else
            phase = 4;
        return 0;
    case 4:
        p->mYaw.SetFactor(p->mSavedYawFactor);
        phase = 5;
        return 0;
    case 5:
        if (!BothDown(control))
            phase = 0;
        return 0;
    case 6:
        // The combo is already won here. The second blow still waits for the first animation to
        // finish, and the control is no longer read.
        if (p->IsInState(first) && p->IsUpToState(first))
        {
            if (AnimationFinished(p, first))
                phase = 7;
        }
        else if (!p->IsInState(first))
            phase = 0;
        return 0;
    case 7:
        // Stays set through the second blow, until phase 11 sees the control test pass or phase 8
        // finds the second blow replaced by another state.
        p->mComboRunning = true;
        if (int result = p->GoOnState(second, K_LINK_BLEND))
            return Failed(result, "HandleDualCombo : KPerso::GoOnState failed for perso %s and state %s", PersoName(p),
                          second);
        phase = 8;
        return 0;
    case 8:
        if (p->IsUpToState(second))
        {
            if (Settled(p))
            {
                // The factor is set without being saved again: the first blow's phase 1 saved the hero's own
                // factor and, on the combo's way, no phase 4 has put it back, so saving here would keep 2.0 as
                // the factor to restore and leave the hero turning half as fast for good after the combo.
                p->mYaw.SetFactor(kBlowYawFactor);
                phase = 9;
            }
            return 0;
        }
        p->mComboRunning = false;
        phase = 0;
        return 0;
    case 9:
        if (p->IsInState(second) && p->IsUpToState(second))
        {
            if (AnimationFinished(p, second))
                phase = 10;
        }
        else if (!p->IsInState(second))
            phase = 0;
        return 0;
    case 10:
        // Nothing is requested here: the phase waits until the hero has been led out of the second
        // blow, and only then gives him back his turning speed.
        if (p->IsInState(second))
            return 0;
        p->mYaw.SetFactor(p->mSavedYawFactor);
        phase = 11;
        return 0;
    default:
        if (!BothDown(control))
        {
            p->mComboRunning = false;
            phase = 0;
        }
        return 0;
    }
}

// Sets up the fight for the item in hand: phases cleared, damage sphere moved to the weapon, draw
// or run state requested, default state changed to the fighting stance. A failed request ends it
// at once, with the steps after it not done.
int OpenCombat(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    KHudSignal(nullptr); // the HUD's item bar marked shown, its timer started
    p->mInCombatMode = true;
    ZeroPhases(p);
    const KHeroWeaponSetup* weapon = KHeroWeapon(p);
    if (weapon == nullptr)
    {
        // The crossbow (or an unknown item) is never drawn here: fight bare-handed.
        weapon = &kWeapons[0];
    }
    const bool running = p->IsInState("STA_RUN");
    if (weapon->identifier == -1)
    {
        if (running)
            p->GoOnState(weapon->runState, 200.0f); // a failed run-draw keeps the run; the default state follows
        else if (int result = p->GoOnState(weapon->drawState, K_LINK_BLEND))
            return Failed(result, "OpenCombat : KPerso::GoOnState failed for state %s", weapon->drawState);
    }
    else
    {
        // Holds off blows and parry while the draw animation plays. This function clears it only
        // for a running hero, who skips that animation; otherwise it is still set on return.
        p->mDrawingWeapon = true;
        // The sphere is looked up at the hand, where CloseCombat leaves it. For the sword it moves
        // to "Epee" with radius 80; the dagger's sphere is already at its node and only gets its
        // radius.
        if (GEDamageSphere* sphere = p->GetDamageSphere(kHand))
        {
            if (std::strcmp(weapon->sphereNode, kHand) != 0)
                sphere->SetNode(weapon->sphereNode);
            sphere->m_fRadius = weapon->sphereRadius;
        }
        if (running)
        {
            // A running hero changes directly to the armed run, so no draw animation brings the
            // weapon into view. The flag is cleared and the nodes are shown here instead.
            p->GoOnState(weapon->runState, 200.0f);
            p->mDrawingWeapon = false;
            ShowWeaponNodes(p, weapon->identifier, true);
        }
        else if (int result = p->GoOnState(weapon->drawState, K_LINK_BLEND))
            return Failed(result, "OpenCombat : KPerso::GoOnState failed for state %s", weapon->drawState);
    }
    // The default state is also where HandleCombat sends the hero when he lets go of the parry.
    if (int result = p->SetDefaultState(weapon->defaultState))
        return Failed(result, "OpenCombat : KPerso::SetDefaultState failed for state %s", weapon->defaultState);
    return 0;
}

// Undoes OpenCombat: the sphere goes back to the hand, the weapon is sheathed and the default
// state becomes "STA_WAIT" again. It reads the item in hand anew, so that must still be the weapon
// that was drawn for the right nodes to be found.
int CloseCombat(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (KInterface* hud = gKestraneApp->m_pInterface)
        hud->m_bForceVisible = 0;
    p->mInCombatMode = false;
    const KHeroWeaponSetup* weapon = KHeroWeapon(p);
    if (weapon == nullptr)
        weapon = &kWeapons[0];
    if (weapon->identifier == -1)
    {
        // A hero running with raised fists goes on running in the ordinary run; in any other state
        // he plays the sheathe animation.
        if (!p->IsInState("STA_RUN_FIGHT_FIST"))
        {
            if (int result = p->GoOnState(weapon->sheatheState, K_LINK_BLEND))
                return Failed(result, "CloseCombat : KPerso::GoOnState failed for state %s", weapon->sheatheState);
        }
        else if (int result = p->GoOnState("STA_RUN", 200.0f))
            return Failed(result, "CloseCombat : KPerso::GoOnState failed for state %s", "STA_RUN");
    }
    else
    {
        p->mSheathing = true;
        // The sphere now hangs on the weapon's own node and must be looked up there. Without the
        // move back, the next OpenCombat would not find it at the hand.
        if (std::strcmp(weapon->sphereNode, kHand) != 0)
            if (GEDamageSphere* sphere = p->GetDamageSphere(weapon->sphereNode))
                sphere->SetNode(kHand);
        if (p->IsInState(weapon->runState))
        {
            // The armed run goes straight over to the plain run without a sheathe animation, so
            // the weapon is hidden here and the sheathing flag cleared again.
            ShowWeaponNodes(p, weapon->identifier, false);
            if (int result = p->GoOnState("STA_RUN", 200.0f))
                return Failed(result, "CloseCombat : KPerso::GoOnState failed for state %s", "STA_RUN");
            p->mSheathing = false;
        }
        else if (int result = p->GoOnState(weapon->sheatheState, K_LINK_BLEND))
            return Failed(result, "CloseCombat : KPerso::GoOnState failed for state %s", weapon->sheatheState);
    }
    if (int result = p->SetDefaultState("STA_WAIT"))
        return Failed(result, "CloseCombat : KPerso::SetDefaultState failed for state STA_WAIT");
    ZeroPhases(p);
    return 0;
}

namespace
{
// The standing and running stance of each weapon. Sheathing is accepted only in one of these, so
// it cannot cut off a blow or a parry.
constexpr const char* kFightStances[] = {"STA_WAIT_FIGHT",      "STA_RUN_FIGHT",        "STA_WAIT_FIGHT_AXE",
                                         "STA_RUN_FIGHT_AXE",   "STA_WAIT_FIGHT_SWORD", "STA_RUN_FIGHT_SWORD",
                                         "STA_WAIT_FIGHT_FIST", "STA_RUN_FIGHT_FIST"};

bool InFightStance(const KPerso* p)
{
    for (const char* state : kFightStances)
        if (p->IsInState(state))
            return true;
    return false;
}

int BlowFailed(int result, const KPerso* p, const char* button, const char* state, int phase)
{
    // The label TrianglePhase is fixed text; the number is the phase of whichever machine failed,
    // heavy, light or kick.
    GELog("Combat : HandleBlow failed for perso %s, button %s and state %s, TrianglePhase = %d", PersoName(p), button,
          state, phase);
    return result;
}
} // namespace

// The fight's work for one frame, in order of precedence: hit reaction, sheathing, movement,
// first-person view, blows, parry. The first two and the view can end the frame early. Returns 0
// or the code of a failed call.
int HandleCombat(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    // 1. A hit reaction runs: nothing else this frame (a parry taking the hit goes on).
    if (NameHas(p->m_pNextState, "STA_PAF") || NameHas(p->m_pCurrentState, "STA_PAF"))
    {
        // Only a hero on his way into a parry gets past this point during a hit reaction. The
        // phases of the other machines stay as they are until the reaction is over.
        const char* up = Name(p->m_pNextState);
        if (std::strcmp(up, "STA_GO_IN_PARRY") != 0 && std::strcmp(up, "STA_GO_IN_PARRY_AXE") != 0 &&
            std::strcmp(up, "STA_GO_IN_PARRY_SWORD") != 0)
            return 0;
    }
    // 2. Sheathe. Once the mode is closed (or covered by the first-person view, step 4) the rest of the frame's
    // handler does not run: its moves and blow machines would start a blow after the weapon is put away, or
    // strike in the first-person view.
    if (KHeroControlClicked(K_CONTROL_SEATHE_WEAPON) && Settled(p) && InFightStance(p))
        return KCloseCurrentMode();
    // 3. Move.
    AnalogMove(p, pad, false);
    // 4. Subjective view.
    if (KSubjectiveViewAsked(true) && p->mContextAction == 0)
        return KOpenMode(K_MODE_SUBJECTIVE);

    // Looked up again each frame, so the states and the combo window follow the item in hand.
    const KHeroWeaponSetup* weapon = KHeroWeapon(p);
    if (weapon == nullptr)
        weapon = &kWeapons[0];
    // 5. Blows: one kind at a time.
    if (!NameHas(p->m_pCurrentState, "STA_PAF"))
    {
        // Heavy goes before light and light before kick. With heavy and light pressed in the same
        // frame, the heavy blow sets its phase to 1 first and the light test below then fails. A
        // machine's own phase is not tested, so a blow under way keeps being stepped.
        if (p->mKickPhase == 0 && p->mLightBlowPhase == 0 && p->mParryPhase == 0)
            if (int result = HandleBlow(p, pad, K_CONTROL_JUMP_HBLOW, weapon->heavyBlow, p->mHeavyBlowPhase))
                return BlowFailed(result, p, "m_pad_jump_HeavyBlow", weapon->heavyBlow, p->mHeavyBlowPhase);
        if (p->mKickPhase == 0 && p->mHeavyBlowPhase == 0 && p->mParryPhase == 0)
        {
            // The fists' row has no second strike and takes the single-blow machine. Both machines
            // share mLightBlowPhase.
            const int result = weapon->lightSecond == nullptr
                                   ? HandleBlow(p, pad, K_CONTROL_CROUCH_LBLOW, weapon->lightFirst, p->mLightBlowPhase)
                                   : HandleDualCombo(p, pad, K_CONTROL_CROUCH_LBLOW, weapon->lightFirst,
                                                     p->mLightBlowPhase, weapon->lightRecovery, weapon->lightSecond,
                                                     weapon->windowStart, weapon->windowEnd);
            if (result != 0)
                return BlowFailed(result, p, "m_pad_crouch_LightBlow", weapon->lightFirst, p->mLightBlowPhase);
        }
        if (p->mHeavyBlowPhase == 0 && p->mLightBlowPhase == 0 && p->mParryPhase == 0)
            if (int result = HandleBlow(p, pad, K_CONTROL_ACTION_KICK_TALK, weapon->kick, p->mKickPhase))
                return BlowFailed(result, p, "m_pad_action_kick_talk", weapon->kick, p->mKickPhase);
    }
    // 6. Parry: a drawn weapon only; fists never parry.
    if (weapon->parry != nullptr && !p->mDrawingWeapon && p->mHeavyBlowPhase == 0 && p->mLightBlowPhase == 0 &&
        p->mKickPhase == 0)
    {
        // Phase 1 means a parry was begun and not yet ended. It lasts while the control is held,
        // and the blows above are held off for as long.
        if (p->mParryPhase == 1)
        {
            // The control was let go while the hero is still outside his stance, so he is sent
            // back to it. If the request fails, the phase stays 1 and the next frame tries again.
            if (!ControlDown(K_CONTROL_HIDE_BLOCK) && p->m_pDefaultState != nullptr &&
                p->m_pCurrentState != p->m_pDefaultState)
            {
                // The parrying flag goes with the parry state's leave callback.
                if (int result = p->GoOnAutomateState(p->m_pDefaultState, K_LINK_BLEND))
                    return result;
                p->mParryPhase = 0;
            }
            // A parry whose animation has already led the hero back to his stance ends on the release as well:
            // kept at 1, the parry phase would hold off every blow and every new parry until the weapon is
            // sheathed, and the hero could no longer fight.
            else if (!ControlDown(K_CONTROL_HIDE_BLOCK) && p->m_pCurrentState == p->m_pDefaultState && Settled(p))
                p->mParryPhase = 0;
        }
        else if (p->mParryPhase == 0 && ControlDown(K_CONTROL_HIDE_BLOCK))
        {
            p->mParrying = true;
            // If he is already in the parry state, it is not requested a second time, which would
            // start a new transition; only the flag and the phase are set.
            if (!p->IsInState(weapon->parry))
                if (int result = p->GoOnState(weapon->parry, 0.0f))
                {
                    GELog("Combat : KPerso::GoOnState failed for perso %s and state STA_GO_IN_PARRY, currentState = "
                          "%s, upToState = %s",
                          PersoName(p), Name(p->m_pCurrentState), Name(p->m_pNextState));
                    return result;
                }
            p->mParryPhase = 1;
        }
    }
    return 0;
}
