// Hazard trigger callbacks: noisy ground that alerts the guards, death volumes, the ignition trap, floor tiles
// that give way and arrow traps.
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GENodeWrapper.h"
#include "Media/GESound.h"
#include "World/GEAutomate.h"
#include "World/GECollider.h"
#include "World/GEColliderList.h"
#include "World/GEControllerSound.h"
#include "World/GEDummy.h"
#include "app/KGameSounds.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "zpx/node.h"

#include <cmath>

namespace
{
// True both once the hero is in the state and while he is still on his way to it, so a death
// volume called again during the transition does not order the same death twice.
bool InOrHeadingTo(const KPerso* hero, const char* state)
{
    return hero->IsInState(state) || hero->IsUpToState(state);
}

// Returns 0 on success. On failure it returns the error with both flags untouched, so a caller
// passes the result on directly; GiveControlBack undoes the successful case.
int PushCinematic()
{
    if (int result = KOpenMode("CINEMATIQUE"))
    {
        GELog("GEControllerInput::OpenMode failed for mode CINEMATIQUE");
        return result;
    }
    gKestraneApp->m_bCinematicMode = 1;
    gActionCinematic = true; // the death is the hero's action that holds the controls
    return 0;
}

/// A death state the hero cannot take: the cinematic mode pushed for it is closed again, so that the
/// player keeps control instead of waiting for a death that never comes.
int GiveControlBack(int result)
{
    (void)KCloseMode("CINEMATIQUE");
    gKestraneApp->m_bCinematicMode = 0;
    gActionCinematic = false;
    return result;
}

/// Death identifiers 2 and 3: the default state is set before the state change.
int DieCrushedOrSick(KPerso* hero, GETriggerWatch* watch, const char* state)
{
    // The volume is disarmed at the end, once both calls have succeeded. After a failure the watch
    // record stays active and control is handed back.
    hero->ClearOrders();
    if (int result = hero->SetDefaultState(state))
    {
        GELog("CallbackTriggerMort : SetDefaultState failed for state %s", state);
        return GiveControlBack(result);
    }
    if (int result = hero->GoOnState(state, 50.0f))
    {
        GELog("CallbackTriggerMort : GoOnState failed for state %s", state);
        return GiveControlBack(result);
    }
    watch->m_bActive = 0;
    return 0;
}
/// The HUD's hit indicator (its gargoyle) shows a hit.
void HitIndicator(const char* order)
{
    KInterface* hud = gKestraneApp->m_pInterface;
    // The HUD or its gargoyle may be absent, and the hit then simply goes unshown. Pending orders
    // are dropped first, so the new one does not queue behind them.
    if (hud != nullptr && hud->m_pGargoyle != nullptr)
    {
        hud->m_pGargoyle->ClearOrders();
        hud->m_pGargoyle->AddOrder(order, 1);
    }
}
} // namespace

int32_t CallbackTriggerMort(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerMortData*>(data);
    KPerso* hero = gKestraneApp->m_pHero;
    if (record == nullptr || watch == nullptr || hero == nullptr)
        return 0;
    // Identifiers 1 to 3 share one path and pick their state from the table below; 4 is the fatal
    // fall, and other values do nothing.
    const int32_t id = record->m_nIdentifier;
    if (id >= 1 && id <= 3)
    {
        static const char* const kStates[] = {"STA_DEAD", "STA_MORT_EBOULEMENT", "STA_MORT_PESTE"};
        // The table starts at 0 and the identifiers at 1: identifier 2 takes index 1,
        // "STA_MORT_EBOULEMENT".
        const char* state = kStates[id - 1];
        // The mode is pushed before the state test, on every call while the hero stands in the volume. A hero
        // already lying dead there (killed by a guard, then slid in) keeps the watch record armed, so a push
        // at each call would stack one more CINEMATIQUE entry on the mode stack every frame without end, each
        // to be closed before the controls could come back: a mode already on top is not pushed again.
        if (!KIsCurrentMode("CINEMATIQUE"))
        {
            if (int result = PushCinematic())
                return result;
        }
        else
            gKestraneApp->m_bCinematicMode = 1;
        // Set ahead of the early return below, so a hero already in the death state, or heading to
        // it, is marked dead as well.
        hero->mDead = true;
        if (InOrHeadingTo(hero, state))
            return 0;
        if (id != 1)
            return DieCrushedOrSick(hero, watch, state);
        // Identifier 1 uses the reverse order of DieCrushedOrSick: the state change comes first
        // and the default state follows once it has succeeded.
        hero->ClearOrders();
        if (int result = hero->GoOnState(state, 50.0f))
        {
            GELog("KPerso::GoOnState failed for state STA_DEAD");
            return GiveControlBack(result);
        }
        if (int result = hero->SetDefaultState(state))
        {
            GELog("KPerso::SetDefaultState failed for state STA_DEAD");
            return GiveControlBack(result);
        }
        watch->m_bActive = 0;
        return 0;
    }
    if (id == 4)
    {
        // Unlike the other deaths, this test precedes the push, so further calls during the fall
        // open no second CINEMATIQUE mode. The mFallingDeath flag keeps the test true even when
        // the hero is no longer in the falling state.
        if (InOrHeadingTo(hero, "STA_MORT_CHUTE") || hero->mFallingDeath)
            return 0;
        if (int result = PushCinematic())
            return result;
        hero->mDead = true;
        // Gravity is switched off before the state is requested. If the default state is refused,
        // gravity and mDead are put back before control returns to the player.
        hero->m_bGravityOff = 1;
        hero->m_bFalling = 0;
        hero->ClearOrders();
        if (int result = hero->SetDefaultState("STA_MORT_CHUTE"))
        {
            GELog("CallbackTriggerMort : SetDefaultState failed for state STA_MORT_CHUTE");
            hero->mDead = false;
            hero->m_bGravityOff = 0;
            return GiveControlBack(result);
        }
        (void)hero->GoOnState("STA_MORT_CHUTE", 50.0f);
        hero->mFallingDeath = true;
        watch->m_bActive = 0;
    }
    return 0;
}

int32_t CallbackTriggerPiege(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerPiegeData*>(data);
    if (record == nullptr || watch == nullptr)
        return 0;
    // Watch state 0 marks the entry: the delay starts and the pack plays, but nothing burns yet.
    // Later calls go on to the timer test below.
    if (watch->m_bState == 0)
    {
        // First frame inside.
        record->m_Timer.Start();
        if (record->m_pPack != nullptr)
            record->m_pPack->Play(true);
        return 0;
    }
    // The timer counts seconds and the ignition time is in milliseconds. With 1500, nothing
    // happens until more than 1.5 seconds have passed since entry.
    if (record->m_Timer.GetElapsedNow(false) * 1000.0f <= static_cast<float>(record->m_nIgnitionTime))
        return 0;
    // The object gets its order whether or not someone is still inside; the damage below also
    // needs the watch to report presence at this moment.
    if (record->m_pObject != nullptr)
        record->m_pObject->AddOrder("IGNITION", 1);
    KPerso* hero = gKestraneApp->m_pHero;
    if (watch->m_bInsideNow && hero != nullptr)
    {
        hero->mLife -= record->m_nDamages; // every frame the hero stays in the fire
        HitIndicator("PETIT_COUP");
    }
    return 0;
}

int32_t CallbackTriggerDalleActivation(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerDalleData*>(data);
    if (record == nullptr || watch == nullptr)
        return 0;
    // The first listed object is the tile itself. The list may be empty, so the uses of the tile
    // below test for null.
    GEMultiListNode* first = record->m_Objects.GetHead();
    auto* tile = first != nullptr ? static_cast<KObject*>(first->data) : nullptr;
    KPerso* hero = gKestraneApp->m_pHero;
    // Phases run 0 (stepped on), 10 (waiting to give way), 20 (given way), then alternate between
    // 30 (damage dealt) and 20.
    switch (record->m_nPhase)
    {
    case 0:
        // Both timers start together, so both delays count from the step. With timings of 0.5 and
        // 2 seconds, the target trigger comes on 2 seconds after the step, not 2.5.
        record->m_Timers[0].Start();
        record->m_Timers[1].Start();
        // The flag is recorded as cleared just when it was really set, so the record tells a node
        // changed here from one that never had it.
        if (tile != nullptr && tile->GetTopNode() != nullptr && (tile->GetTopNode()->Get_Flags() & 0x10) != 0)
        {
            (void)GENodeWrapper(tile->GetTopNode()).ClearFlags(0x10);
            record->m_bNodeFlagCleared = true;
        }
        if (record->m_bSound)
        {
            (void)gKestraneApp->RestartGameSound(record->m_nSoundToPlay == 1 ? kGameSoundClick
                                                                             : kGameSoundTileAlternative);
            // A sounding tile starts its listed tiles at once and silently; those start no further tile.
            for (GEMultiListNode* node = record->m_TriggerNames.GetHead(); node != nullptr; node = node->next)
            {
                // Names that match no trigger, or a trigger of another kind, are skipped. The code
                // test must come before the cast of the data below, which is unchecked.
                KTrigger* other = KFindTrigger(static_cast<const char*>(node->data));
                if (other == nullptr || other->m_nCode != K_TRIGGER_DALLE_CODE)
                    continue;
                auto* otherRecord = static_cast<KTriggerDalleData*>(other->GetData());
                // A tile already at phase 10 or beyond keeps its progress and is not sent back.
                if (otherRecord == nullptr || otherRecord->m_nPhase >= 10)
                    continue;
                // Entering at phase 10 bypasses phase 0 for that tile, with its sound, its
                // pre-animation and its own list of names. This is what stops the chain from
                // spreading, even when two tiles name each other.
                otherRecord->m_nPhase = 10;
                otherRecord->m_fFirstTiming = 0.0f;
                otherRecord->m_bSound = false;
                if (GEMultiListNode* w = other->m_Watches.GetHead(); w != nullptr && w->data != nullptr)
                    static_cast<GETriggerWatch*>(w->data)->m_bState = 1;
            }
        }
        if (record->m_bPreAnimation && tile != nullptr)
            (void)tile->GoOnState("STA_PRE_ANIMATION", 50.0f);
        record->m_nPhase = 10;
        break;
    case 10:
        if (record->m_Timers[0].GetElapsedNow(false) > record->m_fFirstTiming)
        {
            if (tile != nullptr)
                (void)tile->GoOnState("STA_POST_ANIMATION", 50.0f);
            record->m_nPhase = 20;
        }
        break;
    case 20:
        // Without a target name the damage below applies at once. With one, the return also holds
        // back the damage until the second delay has passed and the target exists.
        if (record->m_pTriggerName != nullptr)
        {
            KTrigger* target = KFindTrigger(record->m_pTriggerName);
            if (record->m_Timers[1].GetElapsedNow(false) <= record->m_fSecondTiming || target == nullptr)
                return 0;
            // Repeated on each call in this phase, and the order matters: once the hero has been
            // seen outside, the later SetActive(false) wins unless m_bActifMort is set. Until then
            // the target stays active.
            target->SetActive(true);
            if (tile != nullptr)
            {
                // Taking the tile out of the actors' collider lists stops it from holding them up.
                // The flag remembers that this was done.
                GERemoveDynamicFromAllActors(tile);
                record->m_bCollidersRemoved = true;
            }
            if (!watch->m_bInsideNow)
                record->m_bLeft = true;
            if (record->m_bLeft && !record->m_bActifMort)
                target->SetActive(false);
        }
        if (watch->m_bInsideNow && hero != nullptr)
        {
            // The damage is a percentage of the maximum life, cut toward zero: a maximum of 150
            // with 25 gives -37.5, so 37 points are lost.
            hero->mLife += static_cast<int32_t>(static_cast<float>(hero->mLifeMax) * record->m_fDamage * -0.01f);
            // Phase 30 limits the damage to once per stay, since it waits for the hero to leave
            // before returning to phase 20.
            record->m_nPhase = 30;
        }
        break;
    case 30:
        if (!watch->m_bInsideNow)
            record->m_nPhase = 20;
        break;
    default:
        break;
    }
    return 0;
}

// Noisy ground ----------------------------------------------------------------------------------------------

namespace
{
/// The walk cycle's frames at which a step on noisy ground is heard, by state.
bool StepHeard(const GEActor* actor, float t, bool* known)
{
    *known = true;
    // Ranges are used because the animation time seldom falls on an exact value; the bounds
    // themselves are excluded. Known stays true between two steps, which lets the caller tell a
    // silent moment of walking from not walking at all.
    if (actor->IsInState("STA_CROUNCH_WALKING"))
        return (t > 23 && t < 26) || (t > 43 && t < 46);
    if (actor->IsInState("STA_WALK_LANTERNE"))
        return (t > 1 && t < 3) || (t > 7 && t < 10);
    static const char* const kWalks[] = {
        "STA_WALK", "STA_RUN", "STA_RUN_FIGHT", "STA_RUN_FIGHT_AXE", "STA_RUN_FIGHT_SWORD", "STA_RUN_FIGHT_FIST"};
    for (const char* state : kWalks)
        if (actor->IsInState(state))
            return (t > 1 && t < 3) || (t > 11 && t < 13);
    *known = false;
    return false;
}
} // namespace

int32_t CallbackTriggerSoundAlert(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerSoundAlertData*>(data);
    if (record == nullptr || watch == nullptr || watch->m_pPerso == nullptr)
        return 0;
    GEActor* actor = watch->m_pPerso;
    auto* trigger = dynamic_cast<KTrigger*>(record->m_pTrigger);
    // The kind is used as a bit mask on mNoise: with kind 4, a value of 1 becomes 5 while walking
    // and 1 again when standing. Kind 0 changes nothing.
    const int32_t kind = trigger != nullptr ? trigger->m_nNoiseKind : 0;
    const bool inside = watch->m_bInsideNow != 0;
    // The alert sounds once per stay: the first call inside disarms it and a call from outside
    // arms it again.
    if (actor == gKestraneApp->m_pHero && inside && record->m_bArmed)
    {
        if (record->m_pPack != nullptr)
            (void)gKestraneApp->RestartGameSound(kGameSoundAlert);
        record->m_bArmed = false;
    }
    if (!inside)
        record->m_bArmed = true;
    // Without a pack, the ground leaves the footstep zone, the noise bits and the actor's own
    // sound untouched.
    if (record->m_pPack == nullptr)
        return 0;
    auto* perso = dynamic_cast<KPerso*>(actor);
    if (!inside)
    {
        if (perso != nullptr)
            perso->mFootStepZone = false;
        actor->m_bSoundOn = 1;
        return 0;
    }
    const GEAutomateState* state = actor->m_pCurrentState;
    // With no current state the time is 0, which lies outside all the step ranges, so no step is
    // heard.
    const float t = state != nullptr ? actor->GetAnimationTime(state->m_nAnimationIndex) : 0.0f;
    if (perso != nullptr)
    {
        perso->mFootStepZone = true;
        perso->mNoise |= kind;
        for (int k = 0; k < 3; ++k)
            perso->mNoisePosition[k] = actor->m_Position[k];
    }
    // The actor's own sound is off while he walks here, the pack standing in for it; it is turned
    // on again below if he is not walking.
    actor->m_bSoundOn = 0;
    bool walking = false;
    const bool heard = StepHeard(actor, t, &walking);
    if (!walking)
    {
        // Standing still makes no noise on it.
        if (perso != nullptr)
            perso->mNoise &= ~kind;
        actor->m_bSoundOn = 1;
    }
    else if (heard)
        record->m_pPack->Play(true);
    return 0;
}

// Arrow traps -----------------------------------------------------------------------------------------------

namespace
{
void ColourStreak(GEGfxPrimitive& quad, float e)
{
    // Here e is the fade from 0 to 100 and must stay in that range, as a negative float has no
    // defined conversion to uint8_t. At 50 the far end is 35, 35, 50; at 100 it is black. Alpha
    // stays at 255, so the fade is in colour alone.
    for (int v = 0; v < 16; ++v)
    {
        // Matches the vertex order of DrawStreak: in each group of four, the last two lie at the
        // far end.
        const bool far = (v % 4) >= 2;
        if (far)
            (void)quad.SetVertexColor(v, static_cast<uint8_t>(70.0f - 0.7f * e), static_cast<uint8_t>(70.0f - 0.7f * e),
                                      static_cast<uint8_t>(100.0f - e), 255);
        else
            (void)quad.SetVertexColor(v, static_cast<uint8_t>(5.0f - 0.05f * e), 0, 0, 255);
    }
    quad.SetUpdateFlags(0, 0x1f);
}

void DrawStreak(KTriggerFlechesData* record, const GEVector3& start, const GEVector3& end, float length)
{
    record->m_fStreakLength = length;
    GEGfxPrimitive& quad = record->m_Quad;
    const GEVector3 axis(1.0f, 0.0f, 0.0f);
    // The streak is a four-sided tube built along the x axis, then turned about z toward the end
    // point and moved to the start. Equal points leave a zero direction instead of dividing by
    // zero.
    GEVector3 direction(end.x - start.x, end.y - start.y, end.z - start.z);
    const float norm = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (norm > 0.0f)
        direction = GEVector3(direction.x / norm, direction.y / norm, direction.z / norm);
    const float angle = axis.SignedAngle2D(direction);
    for (int k = 0; k < 4; ++k)
    {
        const float* c0 = record->m_Corners[k];
        // The modulo closes the tube: side 3 joins corner 3 to corner 0. Four sides of four
        // vertices fill the 16 that ColourStreak paints.
        const float* c1 = record->m_Corners[(k + 1) % 4];
        const GEVector3 points[4] = {GEVector3(0.0f, c0[0], c0[1]), GEVector3(0.0f, c1[0], c1[1]),
                                     GEVector3(length, c0[0], c0[1]), GEVector3(length, c1[0], c1[1])};
        for (int i = 0; i < 4; ++i)
        {
            GEVector3 turned;
            turned.SetRotatedZ(angle, points[i]);
            (void)quad.SetVertex(4 * k + i, turned.x + start.x, turned.y + start.y, turned.z + start.z);
        }
    }
    ColourStreak(quad, 0.0f);
    quad.Refresh();
    quad.Show(true);
    quad.SetUpdateFlags(0, 0x1f);
}

void HideStreak(KTriggerFlechesData* record)
{
    record->m_Quad.Show(false);
    record->m_Quad.SetUpdateFlags(0, 0x1f);
}

/// The hero's hit reaction: "STA_PAF_RIGHT", or in the combat mode the one of the weapon he holds.
const char* HitState(KPerso* hero)
{
    // Outside the combat mode the weapon does not matter. In it, a weapon not listed below gives a
    // null pointer, and the caller then skips the reaction while the damage still counts.
    if (!KIsCurrentMode("COMBAT"))
        return "STA_PAF_RIGHT";
    if (hero->mCurrentWeapon == nullptr)
        return "STA_PAF_RIGHT_FIGHT_FIST";
    switch (hero->mCurrentWeapon->m_nIdentifier)
    {
    case 37:
        return "STA_PAF_RIGHT_FIGHT";
    case 38:
        return "STA_PAF_RIGHT_FIGHT_SWORD";
    case 40:
        return "STA_PAF_RIGHT_FIGHT_AXE";
    default:
        return nullptr;
    }
}
} // namespace

int32_t CallbackTriggerFleches(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerFlechesData*>(data);
    KPerso* hero = gKestraneApp->m_pHero;
    if (record == nullptr || watch == nullptr || hero == nullptr || record->m_pStart == nullptr ||
        record->m_pEnd == nullptr)
        return 0;
    // The trap goes from 0 (armed) through 20 (delay, then shot) to 30 (streak fading). It then
    // takes 40 and 50 to arm again, or 999 and 1000 to stop.
    switch (record->m_nState)
    {
    case 0:
        if (watch->m_bInsideNow != 0)
        {
            record->m_Timer.Start();
            (void)gKestraneApp->RestartGameSound(kGameSoundClick);
            record->m_nState = 20;
        }
        break;
    case 20:
    {
        // The delay runs on even if the hero steps out of the volume; the ray below, not his
        // presence, decides whether he is hit.
        if (record->m_Timer.GetElapsedNow(false) <= record->m_fFirstTiming)
            break;
        const GEVector3 start(record->m_pStart->m_Position[0], record->m_pStart->m_Position[1],
                              record->m_pStart->m_Position[2]);
        const GEVector3 end(record->m_pEnd->m_Position[0], record->m_pEnd->m_Position[1],
                            record->m_pEnd->m_Position[2]);
        // The ray meets the hero's own collision mesh only.
        GEVector3 hit;
        bool hurt = false;
        {
            GEColliderList heroOnly;
            (void)heroOnly.AddDynamic(hero, nullptr);
            hurt = heroOnly.GetDynamicCount() > 0 && GECollider::RayCast(&heroOnly, start, end, &hit, false);
        }
        // Crouching ducks the arrows.
        hurt = hurt && !hero->IsUpToState("STA_CROUNCH_WALKING") && !hero->IsUpToState("STA_CROUNCH_WAIT");
        if (hurt)
        {
            // A fifth of the maximum life in integer arithmetic, cut toward zero: 100 loses 20,
            // while 33 gives -660 / 100, so 6.
            hero->mLife += (hero->mLifeMax * -20) / 100;
            if (KInterface* hud = gKestraneApp->m_pInterface)
            {
                hud->m_bForceVisible = 1;
                hud->m_ShowRequestTimer.Start();
            }
            HitIndicator("BIG_COUP");
            if (const char* state = HitState(hero))
                if (hero->GoOnState(state, 50.0f) != 0)
                    GELog("KPerso::GoOnState failed for state %s", state);
            float position[3] = {hit.x, hit.y, hit.z};
            // The blood follows the arrow's flight beyond the hit point. A hit exactly at the end
            // point leaves a zero direction, hence the test before dividing.
            float direction[3] = {end.x - hit.x, end.y - hit.y, end.z - hit.z};
            const float norm =
                std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
            if (norm > 0.0f)
                for (float& d : direction)
                    d /= norm;
            hero->AddBloodImpact(position, direction);
        }
        // The hit point is used just when the hero is hurt, so the streak stops at him; otherwise,
        // as when he ducks, it runs the full way.
        const GEVector3& far = hurt ? hit : end;
        const float length = std::sqrt((far.x - start.x) * (far.x - start.x) + (far.y - start.y) * (far.y - start.y) +
                                       (far.z - start.z) * (far.z - start.z));
        DrawStreak(record, start, end, length);
        // The same timer now measures the streak's fade instead of the delay before the shot.
        record->m_Timer.Start();
        record->m_nState = 30;
        // The first of the four arrow voices that is not playing (none when all four play).
        for (int slot = kGameSoundFirstArrow; slot < kGameSoundFirstArrow + kGameSoundArrowVoices; ++slot)
            if (GESound* voice = gKestraneApp->GameSound(slot); voice != nullptr && !voice->IsPlaying())
            {
                (void)gKestraneApp->RestartGameSound(slot);
                // Leaves the voice loop only, so one shot starts a single voice.
                break;
            }
        break;
    }
    case 30:
    {
        const float seconds = record->m_Timer.GetElapsedNow(false);
        // The factor 125 maps 0.8 seconds onto the fade's full range: 0.4 seconds gives 50, and
        // the value stays below 100.
        if (seconds < 0.8f)
            ColourStreak(record->m_Quad, seconds * 125.0f);
        else
            record->m_nState = record->m_bActifMort ? 40 : 999;
        break;
    }
    case 40:
        HideStreak(record);
        record->m_nState = 50;
        break;
    case 50:
        // Arming waits for the volume to be left, so standing still in it does not set off shot
        // after shot.
        if (watch->m_bInsideNow == 0)
            record->m_nState = 0;
        break;
    case 999:
        // State 1000 has no case of its own, so the trap stays spent and the streak is hidden just
        // once.
        record->m_nState = 1000;
        HideStreak(record);
        break;
    default:
        break;
    }
    return 0;
}
