// The fight brains' states: one class per state, shared by the brains; where the brains differ the state asks
// its brain's kind. The tables of transitions, names and messages are at the top.
#include "characters/KPersoBrains.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GECollider.h"
#include "World/GEDamageSphere.h"
#include "World/GEDummy.h"
#include "app/KestraneApp.h"
#include "characters/KHeroCombat.h"
#include "characters/KPerso.h"
#include "platform/crtrand.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
// Used by the damage state to cut the hit angle into sectors, so angles in this code are in
// radians.
constexpr float kBrainsPi = 3.14159265358979f;
/// Beyond this distance GARDE and GUEUX run to the hero rather than step closer.
constexpr float kRunDistance = 300.0f;

// Indexed directly by the stimulus number, so the order must follow the affame enumerators.
// Positions 2 and 3 mean the same as in the GARDE list, which lets shared states emit one constant
// for both; later positions differ, taking damage being 6 here and 11 there.
constexpr const char* kAffameStimuli[affame::kStimulusCount] = {
    "IASTIM_NOTHING",
    "IASTIM_GO_TO_DEFAULT_STATE",
    "IASTIM_PLAYER_IN_AGRESS_RANGE",
    "IASTIM_PLAYER_IN_RUPTURE_RANGE",
    "IASTIM_EVAL_RESULT_HIT",
    "IASTIM_EVAL_RESULT_GUARD",
    "IASTIM_TAKING_DAMAGE",
};
// Indexed by stimulus number in the order of the garde enumerators. A stimulus inserted in the
// middle shifts the columns used by kGardeCells as well as these names.
constexpr const char* kGardeStimuli[garde::kStimulusCount] = {
    "IASTIM_NOTHING",
    "IASTIM_GO_TO_DEFAULT_STATE",
    "IASTIM_PLAYER_IN_AGRESS_RANGE",
    "IASTIM_PLAYER_IN_RUPTURE_RANGE",
    "IASTIM_EVAL_RESULT_ATK",
    "IASTIM_EVAL_RESULT_DEF",
    "IASTIM_EVAL_RESULT_HIT",
    "IASTIM_EVAL_RESULT_MOVE",
    "IASTIM_EVAL_RESULT_PARRY",
    "IASTIM_EVAL_RESULT_GUARD",
    "IASTIM_PARRY_ANIMATION",
    "IASTIM_TAKING_DAMAGE",
    "IASTIM_GET_CLOSE_TO_PLAYER",
    "IASTIM_STRAFF_AROUND_PLAYER",
};

// Every cell not listed leads to state 0; column 0 keeps the row's own state.
constexpr KPersoIACell kAffameCells[] = {
    {0, 2, 3}, {0, 3, 5}, {0, 6, 4}, {1, 3, 5}, {1, 6, 4}, {2, 3, 5}, {2, 4, 1},
    {2, 6, 4}, {3, 4, 1}, {3, 5, 2}, {3, 6, 4}, {4, 6, 4}, {5, 2, 3}, {5, 6, 4},
};
// Each cell reads state, stimulus, next state. For example {6, 6, 1}: in state 6, the
// attack-or-defence choice, stimulus 6 (a hit was chosen) leads to state 1, the blow. The same
// move for AFFAME is {3, 4, 1}, because its states and stimuli are numbered differently. State
// numbers are the ids given in Init, so renumbering there means rewriting these cells.
constexpr KPersoIACell kGardeCells[] = {
    {0, 2, 6},   {0, 3, 5},    {0, 11, 10}, {0, 12, 11}, {1, 3, 5},   {1, 11, 10},  {1, 12, 11},  {2, 6, 1},
    {2, 9, 4},   {2, 10, 9},   {2, 11, 10}, {3, 3, 5},   {3, 6, 1},   {3, 10, 9},   {3, 11, 10},  {4, 3, 5},
    {4, 6, 1},   {4, 10, 9},   {4, 11, 10}, {5, 2, 6},   {5, 10, 9},  {5, 11, 10},  {6, 4, 7},    {6, 5, 8},
    {6, 6, 1},   {6, 7, 2},    {6, 9, 4},   {6, 10, 9},  {6, 11, 10}, {6, 13, 12},  {7, 6, 1},    {7, 7, 2},
    {7, 11, 10}, {7, 13, 12},  {8, 8, 3},   {8, 9, 4},   {8, 11, 10}, {9, 11, 10},  {10, 11, 10}, {11, 2, 6},
    {11, 10, 9}, {11, 11, 10}, {12, 6, 1},  {12, 9, 4},  {12, 10, 9}, {12, 11, 10},
};

/// The messages of the blow state, per brain: AFFAME, GARDE, GUEUX.
struct HitTexts
{
    // Takes the perso's name.
    const char* noBlow;
    // Takes the perso's name, then the blow state that could not be reached.
    const char* goOnState;
    // Takes the state the perso is going to, then its name, then the expected blow state. The
    // order differs from goOnState, and a translation or rewording has to keep it.
    const char* upTo;
    // Same argument order as upTo, with the current state first.
    const char* invalidState;
};
// The rows are picked by State::Texts(): 0 for AFFAME, 1 for GARDE, 2 for GUEUX.
constexpr HitTexts kHitTexts[3] = {
    {"HitPlayer : We couldn't find a blow for player %s", "HitPlayer(1) : GoOnState failed for perso %s and state %s",
     "HitPlayer(2) : %s is an invalid up to state for perso %s, we should be going to %s",
     "HitPlayer(3) : Invalid current state %s for perso %s, current state should be %s"},
    {"HitPlayer garde (1) : We couldn't find a blow for player %s",
     "HitPlayer garde (2) : GoOnState failed for perso %s and state %s",
     "HitPlayer  garde (3): %s is an invalid up to state for perso %s, we should be going to %s",
     "HitPlayer garde (1) : Invalid current state %s for perso %s, current state should be %s"},
    {"HitPlayer(1) : We couldn't find a blow for player %s",
     "HitPlayer(2) : GoOnState failed for perso %s and state %s",
     "HitPlayer(3) : %s is an invalid up to state for perso %s, we should be going to %s",
     "HitPlayer(4) : Invalid current state %s for perso %s, current state should be %s"},
};

/// GUEUX's step-backs while parrying, by a part of the perso's name, tested in this order: frame windows
/// (strict bounds) and their speeds.
struct StepBack
{
    // Searched for inside the perso's name, so a longer name containing it matches too.
    const char* name;
    // A speed of zero switches its window off, whatever the bounds. With the first row, time 5
    // lies in 3 to 8 and steps back at 2, time 10 falls between the windows and does nothing, and
    // time 13 steps back at 1.
    float speed1, from1, to1, speed2, from2, to2;
};
// The first row that matches ends the search, so a row of zeros still has an effect: it makes its
// perso parry on the spot.
constexpr StepBack kStepBacks[] = {
    {"GueuxCoher1", 2.0f, 3.0f, 8.0f, 1.0f, 12.0f, 24.0f}, {"GueuxCoher2", 2.0f, 5.0f, 18.0f, 0.0f, 0.0f, 0.0f},
    {"GueuxCohers3", 2.0f, 1.0f, 11.0f, 0.0f, 0.0f, 0.0f}, {"GueuxCoher4", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"GueuxM1", 2.0f, 8.0f, 17.0f, 0.0f, 0.0f, 0.0f},      {"GueuxM2", 2.0f, 8.0f, 17.0f, 0.0f, 0.0f, 0.0f},
};

/// Hero states whose blows throw the victim back.
constexpr const char* kThrowingBlows[] = {"STA_FIGHT_KICK", "STA_DAGGER_TWO_START_FIGHT", "STA_FIGHT_KICK_SWORD",
                                          "STA_FIGHT_KICK_AXE"};

// Null when there is no hero. The helpers below and the states dereference the result unchecked;
// they rely on the brains' Think having called HasHero first.
KPerso* Hero()
{
    return gKestraneApp->m_pHero;
}

// A percentage draw from 0 to 99. Compared as Roll() < p it succeeds p times in a hundred: p = 0
// fails on every draw and p = 100 succeeds on every draw.
int Roll()
{
    return platform::CrtRand() % 100;
}

GEVector3 Position(const GEEntity* e)
{
    return GEVector3(e->m_Position[0], e->m_Position[1], e->m_Position[2]);
}

float Distance(const KPerso* perso)
{
    return GEDistance(Position(perso), Position(Hero()));
}

// Gives an empty string for a missing state or name, so the result can go straight to a %s in the
// log.
const char* Name(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
}

// Time on the clock of the current state, not of the one being blended to. Without a clock it is
// 0, which keeps the step-back and lunge windows shut, since their bounds are strict and none
// starts below 0.
float AnimationTime(const KPerso* perso)
{
    const GEClock* clock = perso->ClockOf(perso->m_pCurrentState);
    return clock != nullptr ? clock->m_fTime : 0.0f;
}

// Finished loops of the current state's animation. Without a clock it is 0, so a caller waiting
// for the count to grow goes on waiting.
int LoopCount(const KPerso* perso)
{
    const GEClock* clock = perso->ClockOf(perso->m_pCurrentState);
    return clock != nullptr ? clock->m_nLoopCount : 0;
}

// True during the blend toward the state as well as once in it. Callers test it before GoOnState
// so that a transition already under way is not asked for again.
bool InOrGoing(const KPerso* perso, const char* state)
{
    return perso->IsInState(state) || perso->IsUpToState(state);
}

/// The yaw target turns toward the hero.
void FaceHero(KPerso* perso)
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(perso->m_Angles[2]);
    const GEVector3 toHero(Hero()->m_Position[0] - perso->m_Position[0], Hero()->m_Position[1] - perso->m_Position[1],
                           Hero()->m_Position[2] - perso->m_Position[2]);
    // The target is relative: the current yaw corrected by the signed angle between the facing
    // direction and the hero. This sets the target alone; the perso turns when ApplyYaw copies the
    // yaw's value.
    perso->mYaw.SetTarget(perso->m_Angles[2] - toHero.SignedAngle2D(facing));
}

// Copies the yaw's current value into the angles and zeroes the other two, which keeps the perso
// upright. The matrix flag is needed because the angles are written directly.
void ApplyYaw(KPerso* perso)
{
    perso->m_Angles[0] = 0.0f;
    perso->m_Angles[1] = 0.0f;
    perso->m_Angles[2] = perso->mYaw.GetValue();
    perso->m_bRebuildMatrix = 1;
}

// Tells whether the hero is a threat to this perso right now: close enough, in sight both ways,
// and with at least one active damage sphere of type 0.
bool IsHeroStriking(KPerso* perso)
{
    KPerso* hero = Hero();
    if (Distance(perso) > perso->mAggressionDistance || !hero->CanSee(perso) || !perso->CanSee(hero))
        return false;
    bool striking = false;
    for (GEMultiListNode* node = hero->mDamageSpheres.GetHead(); node != nullptr; node = node->next)
    {
        const auto* sphere = static_cast<GEDamageSphere*>(node->data);
        striking = striking || (sphere->GetType() == 0 && sphere->m_bActive);
    }
    return striking;
}

// Base of the states below: the dump format, the questions about the brain's kind, and the two
// decisions that several states share. One state class serves several brains, so a stimulus
// emitted here must have the right number in each brain that uses the state.
class State : public KPersoIAState
{
public:
    using KPersoIAState::KPersoIAState;

protected:
    // Writes a space, the prefix, the key, an equals sign and the value, so successive fields can
    // be appended without a separator of their own.
    static void DumpField(std::string& out, const std::string& prefix, const char* key, const std::string& value)
    {
        out += " " + prefix + key + "=" + value;
    }
    // One decimal is kept, so two values closer than that may look equal in a dump.
    static std::string DumpNumber(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(value));
        return text;
    }

protected:
    KPersoIAKind Kind() const { return m_pBrain->m_Kind; }
    bool IsAffame() const { return Kind() == KPersoIAKind::Affame; }
    // Any kind that is neither AFFAME nor GARDE gets the GUEUX row.
    const HitTexts& Texts() const { return kHitTexts[IsAffame() ? 0 : (Kind() == KPersoIAKind::Garde ? 1 : 2)]; }
    /// GARDE and GUEUX: parries when the last parry roll allows it and the hero strikes.
    bool ParryCheck(KPerso* perso)
    {
        // The roll was drawn earlier, normally when the state was entered, so the willingness to
        // parry holds for the whole state instead of being retried at every think. With mParry at
        // 30, a roll of 29 can parry and a roll of 30 cannot. A true result means a stimulus is
        // already emitted, and callers return at once.
        if (perso->mParryRoll < perso->mParry && IsHeroStriking(perso))
        {
            Emit(garde::kParryAnimationStim);
            return true;
        }
        return false;
    }
    /// Out of range: AFFAME goes back to its rupture stimulus; GARDE and GUEUX run when far, else close in.
    void EmitFarOrClose(KPerso* perso)
    {
        // AFFAME has to take the first branch: its stimulus list stops at 6 and has no closing-in
        // entry. The same number 3 sends it to its closing-in state and sends GARDE to the run. At
        // exactly 300 GARDE closes in, because the test is strict.
        if (IsAffame() || Distance(perso) > kRunDistance)
            Emit(garde::kPlayerInRuptureRange); // 3 in every brain
        else
            Emit(garde::kGetCloseToPlayerStim);
    }
};

// The decision point that the other states return to. It does all its work in Enter, emitting one
// stimulus: the hero is in range, or he must be approached.
class DefaultState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        // With an aggression distance of 200 and a rupture distance of 400, a hero at 300 counts
        // as in range if he was so at the previous entry and out of range otherwise. He comes in
        // below 200 and drops out at 400, so a hero hovering near one limit does not make the
        // perso waver.
        const float d = Distance(perso);
        // Hysteresis: in range from the aggression distance in, out of it from the rupture distance on.
        if (m_bInRange)
            m_bInRange = !(d >= perso->mRuptureDistance);
        else
            m_bInRange = d < perso->mAggressionDistance;
        if (m_bInRange)
            Emit(garde::kPlayerInAgressRange); // 2 in every brain
        else
            EmitFarOrClose(perso);
        return 0;
    }
    // The hysteresis outlives a fight, but not a restore: a restored guard that had the hero in range before
    // the restore took him for in range from the rupture distance, where a fresh load's guard waits for the
    // aggression distance.
    void Forget() override { m_bInRange = false; }
    void DumpFields(const std::string& prefix, std::string& out) const override
    {
        DumpField(out, prefix, "in-range", m_bInRange ? "1" : "0");
    }
    // Carried from one Enter to the next; it is the memory behind the two thresholds.
    bool m_bInRange = false;
};

// Plays one blow. Enter draws it and builds its state name, then Manage follows mHitPhase: 0 waits
// until the blow can start, 1 waits for the blend into it, 2 plays it and opens the damage window.
// The phase and blow index live in the perso, the state name in this object.
class HitPlayerState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        const int r = Roll();
        // Marks that no blow is chosen yet; an index left from an earlier blow would otherwise
        // hide a draw that finds nothing.
        perso->mCurrentBlow = -1;
        // The percentages are running totals, and the first one above the roll wins. With totals
        // 40 and 100, a roll of 39 takes blow 0 and a roll of 40 takes blow 1. If the last total
        // is below 100, a high roll finds no blow and Enter fails.
        for (int i = 0; i < perso->mBlowCount && perso->mBlows != nullptr; ++i)
            if (perso->mBlows[i].m_nPercentage > r)
            {
                perso->mCurrentBlow = i;
                break;
            }
        if (perso->mCurrentBlow < 0)
        {
            GELog(Texts().noBlow, perso->GetLogName());
            return K_GAME_FAILURE;
        }
        // The blow's order name with STA_ in front is the name of its animation state. The size
        // limit cuts an overlong name rather than overrunning the buffer.
        std::snprintf(
            m_BlowState, sizeof(m_BlowState), "STA_%s",
            perso->mBlows[perso->mCurrentBlow].m_pOrder != nullptr ? perso->mBlows[perso->mCurrentBlow].m_pOrder : "");
        // Aimed once, here. Manage goes on turning toward this target but does not move it, so a
        // hero who steps aside during the blow is not tracked.
        FaceHero(perso);
        perso->mHitPhase = 0;
        perso->ActivateDamageSpheres(0);
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        // The blow is switched off at the start of each think and back on further down inside its
        // frame window, so the early returns below also leave it off.
        perso->SetBlowActive(false);
        KPerso* hero = Hero();
        switch (perso->mHitPhase)
        {
        case 0:
            // Waits until the hero is not blending between two states and the perso is back in its
            // default state, so the blow starts from a settled pose.
            if (hero->m_pCurrentState == hero->m_pNextState && perso->m_pCurrentState == perso->m_pDefaultState)
            {
                if (int result = perso->GoOnState(m_BlowState, 50.0f))
                {
                    GELog(Texts().goOnState, perso->GetLogName(), m_BlowState);
                    return result;
                }
                perso->mHitPhase = 1;
            }
            break;
        case 1:
            // During the blend the blow must still be the destination. If something else has
            // redirected the perso, the blow is given up and the perso decides again.
            if (!perso->IsUpToState(m_BlowState))
            {
                GELog(Texts().upTo, Name(perso->m_pNextState), perso->GetLogName(), m_BlowState);
                Emit(kStimGoToDefault);
                return 0;
            }
            if (perso->IsInState(m_BlowState))
                perso->mHitPhase = 2;
            break;
        default:
        {
            // Back in the default state after playing means the blow is over.
            if (perso->m_pCurrentState == perso->m_pDefaultState)
            {
                perso->mHitPhase = 0;
                // The flag is consumed here so that it cannot count for the next blow. After a hit
                // the perso decides afresh; after a miss the hero is taken to be out of reach and
                // the perso goes after him.
                if (perso->mBlowLanded)
                {
                    perso->mBlowLanded = false;
                    Emit(kStimGoToDefault);
                }
                else
                    EmitFarOrClose(perso);
                return 0;
            }
            // Neither finished nor still in the blow: another animation has taken over, so the
            // blow is abandoned.
            if (!perso->IsInState(m_BlowState))
            {
                GELog(Texts().invalidState, Name(perso->m_pCurrentState), perso->GetLogName(), m_BlowState);
                Emit(kStimGoToDefault);
                return 0;
            }
            // A blow index outside the perso's blows (an Enter that found none failed, and a think after it
            // finds the state's phase from an earlier blow) would read past the blow table: the perso goes
            // back to its decision instead.
            if (perso->mCurrentBlow < 0 || perso->mCurrentBlow >= perso->mBlowCount || perso->mBlows == nullptr)
            {
                Emit(kStimGoToDefault);
                return 0;
            }
            const KBlow& blow = perso->mBlows[perso->mCurrentBlow];
            const float t = AnimationTime(perso);
            // Both ends count. For a window of frames 10 to 14 the blow is active at 10.0 and at
            // 14.0, but not at 14.1.
            if (t >= static_cast<float>(blow.m_nStartFrame) && t <= static_cast<float>(blow.m_nEndFrame))
                perso->SetBlowActive(true);
            break;
        }
        }
        // Reached when the blow goes on or has just changed phase; the branches that give up or
        // finish return before it.
        ApplyYaw(perso);
        return 0;
    }
    // A taking-damage stimulus can pull the perso out in mid-blow, so the active blow is switched
    // off here too, whatever the phase.
    int Leave(KPerso* perso) override
    {
        perso->ClearOrders();
        perso->SetBlowActive(false);
        return 0;
    }
    // Built by Enter and compared by Manage through all the phases; it must not change while a
    // blow is in progress.
    char m_BlowState[128] = {};
};

// Holds a waiting stance facing the hero until the guard time runs out, the hero gets away, or
// (not for AFFAME) he strikes and the parry roll allows a reply.
class GuardState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        perso->mFightTimer.Start();
        // AFFAME has no parry stimulus, so it draws nothing; Manage skips the parry test for the
        // same reason.
        if (!IsAffame())
            perso->mParryRoll = Roll();
        FaceHero(perso);
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        if (!IsAffame() && ParryCheck(perso))
            return 0;
        FaceActor(perso, Hero());
        perso->AddOrder("FIGHT_STATIK", 1);
        // Time is tested before distance: when both have run out in the same think, the perso goes
        // back to its decision rather than giving chase.
        if (perso->mFightTimer.GetElapsedNow(false) > perso->mGuardTime)
            Emit(kStimGoToDefault);
        else if (Distance(perso) >= perso->mRuptureDistance)
            Emit(garde::kPlayerInRuptureRange);
        return 0;
    }
};

// Chooses between attacking and defending, and caps the run of attacks. mAttackCount and
// mAttackLimit live in the perso, since the count has to survive the blow states that come between
// two visits here.
class EvaluateAtkOrDefState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        int r = Roll();
        // With a limit of 2, the visits with counts 0 and 1 may attack; the next one finds the
        // count at 2 and must defend, however low the roll.
        if (r < perso->mAggressiveness && perso->mAttackCount < perso->mAttackLimit)
        {
            // The number depends on the brain: a hit is 4 for AFFAME and 6 for the others. Sending
            // 6 to AFFAME would put it in its damage state.
            Emit(IsAffame() ? int(affame::kEvalResultHit) : int(garde::kEvalResultHit));
            ++perso->mAttackCount;
            return 0;
        }
        if (IsAffame())
        {
            // A full run of attacks draws the length of the next one, from 1 to 3, so the rhythm
            // varies. A run cut short by the roll keeps the same limit.
            if (perso->mAttackCount == perso->mAttackLimit)
                perso->mAttackLimit = platform::CrtRand() % 3 + 1;
            perso->mAttackCount = 0;
            Emit(affame::kEvalResultGuard);
            return 0;
        }
        // A capped run may have come with a roll below the aggressiveness, a value the thresholds
        // below are not meant to see. The roll is drawn again in the defensive part: with an
        // aggressiveness of 60 the span is 40 and the new roll lies between 60 and 99.
        if (perso->mAttackCount == perso->mAttackLimit)
        {
            perso->mAttackLimit = platform::CrtRand() % 3 + 1;
            // The file reader keeps the aggressiveness below 100; should a span of zero still come here, the
            // draw rand() % 0 would crash the game (a division by zero): it draws nothing instead.
            const int span = 100 - perso->mAggressiveness;
            r = perso->mAggressiveness + (span > 0 ? platform::CrtRand() % span : 0);
        }
        perso->mAttackCount = 0;
        // Mobility and guard are running thresholds on the same roll, above the aggressiveness.
        // With 40, 60 and 100, rolls of 40 to 59 strafe and 60 to 99 guard. Guard has to reach 100
        // for every roll to give a stimulus.
        if (r < perso->mMobility)
            Emit(garde::kStraffAroundPlayerStim);
        else if (r < perso->mGuard)
            Emit(garde::kEvalResultGuard);
        return 0;
    }
};

// Second stage of an attack: mobility is the chance of circling the hero instead of striking at
// once.
class EvaluateHitOrMoveState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        Emit(Roll() < perso->mMobility ? garde::kStraffAroundPlayerStim : garde::kEvalResultHit);
        return 0;
    }
};

// Second stage of a defence. The draw goes into mParryRoll, the field ParryCheck reads, but a
// perso sent to guard draws a new one on entering it.
class EvaluateParryOrGuardState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        perso->mParryRoll = Roll();
        Emit(perso->mParryRoll < perso->mParry ? garde::kEvalResultParry : garde::kEvalResultGuard);
        return 0;
    }
};

// Moves to another spot around the hero: Enter picks the spot, rejects it if it is too near the
// last one or blocked, and sets the perso running; Manage follows the way until it ends or a parry
// interrupts it.
class PosAdjustState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        KPerso* hero = Hero();
        // Decides the spot: 0 to 32 for one side, 33 to 65 for the other, 66 to 99 for the point
        // opposite the hero's facing direction. Each lies at the aggression distance from him.
        const int r = Roll();
        perso->mParryRoll = Roll();
        GEVector3 side;
        // The hero's sideways axis: the negative x axis turned by his yaw. Adding or subtracting
        // it gives his two flanks.
        side.SetRotatedZ(hero->m_Angles[2], GEVector3(-1.0f, 0.0f, 0.0f));
        GEVector3 facing;
        facing.SetDirectionFromYaw(hero->m_Angles[2]);
        const float d = perso->mAggressionDistance;
        const GEVector3 at = Position(hero);
        GEVector3 p;
        if (r <= 32)
            p.Set(at.x - d * side.x, at.y - d * side.y, at.z - d * side.z);
        else if (r > 65)
            p.Set(at.x - d * facing.x, at.y - d * facing.y, at.z - d * facing.z);
        else
            p.Set(at.x + d * side.x, at.y + d * side.y, at.z + d * side.z);
        // GoTo is given an entity, so the dummy is moved to stand for the chosen point. This
        // happens before the checks below, so the dummy moves even when the spot is then refused.
        if (GEDummy* dummy = perso->mCombatDummy)
        {
            dummy->m_Position[0] = p.x, dummy->m_Position[1] = p.y, dummy->m_Position[2] = p.z;
        }
        const GEVector3 last(perso->mPosAdjustTarget[0], perso->mPosAdjustTarget[1], perso->mPosAdjustTarget[2]);
        // The limit is a squared distance, so it means 100 units. A spot that close to the last
        // accepted one is not worth a run, and the perso decides again.
        if (GESquareDistance(last, p) < 10000.0f)
        {
            Emit(kStimGoToDefault);
            return 0;
        }
        GECollisionQuery query;
        // Both ends are raised by 100, so the line tested runs above the two positions and low
        // relief between them does not block it.
        query.start = ZPX_VECTOR(perso->m_Position[0], perso->m_Position[1], perso->m_Position[2] + 100.0f, 1.0f);
        query.end = ZPX_VECTOR(p.x, p.y, p.z + 100.0f, 1.0f);
        if (gCollider.Collide(&query, perso))
            Emit(kStimGoToDefault);
        else
        {
            perso->m_pStandingOrder = "RUN";
            (void)perso->GoTo(perso->mCombatDummy, false, true); // a way that fails ends the adjustment next frame
            // Recorded only for a spot that passed both checks; a refused one must not count as
            // the last spot visited.
            perso->mPosAdjustTarget[0] = p.x, perso->mPosAdjustTarget[1] = p.y, perso->mPosAdjustTarget[2] = p.z;
        }
        perso->mFightTimer.Start();
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        if (ParryCheck(perso))
            return 0;
        if (perso->mFollowingWay)
            (void)perso->HandleWay(); // a failed step leaves the way, which ends the adjustment next frame
        else
            Emit(kStimGoToDefault);
        return 0;
    }
};

// Stands ready to parry, turning faster than usual to keep facing the hero. Unlike the guard it
// uses no parry roll: once here, a strike from the hero is answered.
class ParryState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        perso->mFightTimer.Start();
        // Saved before doubling so that Leave can put it back. Enter and Leave must stay paired: a
        // second Enter without a Leave would save the doubled factor and double it again.
        perso->mSavedYawFactor = perso->mYaw.GetFactor();
        perso->mYaw.SetFactor(perso->mSavedYawFactor * 2.0f);
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        KPerso* hero = Hero();
        const GEVector3 fromHero(perso->m_Position[0] - hero->m_Position[0], perso->m_Position[1] - hero->m_Position[1],
                                 perso->m_Position[2] - hero->m_Position[2]);
        // An absolute yaw, measured from the positive y axis, where FaceHero corrects the current
        // yaw. It is computed anew at each think, so the perso tracks a moving hero. The 100 gives
        // the axis a length and does not change the angle.
        perso->mYaw.SetTarget(-fromHero.SignedAngle2D(GEVector3(0.0f, 100.0f, 0.0f)));
        ApplyYaw(perso);
        perso->AddOrder("FIGHT_STATIK", 1);
        if (perso->mFightTimer.GetElapsedNow(false) > perso->mGuardTime)
            Emit(kStimGoToDefault);
        else if (Distance(perso) >= perso->mAggressionDistance)
            Emit(garde::kPlayerInRuptureRange);
        else if (IsHeroStriking(perso))
            Emit(garde::kParryAnimationStim);
        return 0;
    }
    int Leave(KPerso* perso) override
    {
        perso->mYaw.SetFactor(perso->mSavedYawFactor);
        return 0;
    }
};

// Plays the parry itself. For its duration the damage spheres are switched to set 2 and mParrying
// is up; Leave undoes both, and Manage waits for the perso to settle back in its default state.
class ParryAnimationState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        perso->ClearOrders();
        // Entering again during a parry must not restart the animation.
        if (!InOrGoing(perso, "STA_FIGHT_PARRY"))
        {
            if (int result = perso->GoOnState("STA_FIGHT_PARRY", 0.0f))
            {
                GELog("OnEnter ParryAnimation : KPerso::GoOnState failed for perso %s and state STA_FIGHT_PARRY, "
                      "currentState is %s",
                      perso->GetLogName(), Name(perso->m_pCurrentState));
                // Leaves before the spheres and the parrying flag are touched, so a parry that
                // cannot play changes neither.
                return result;
            }
        }
        perso->DeactivateDamageSpheres(0);
        perso->DeactivateDamageSpheres(1);
        perso->ActivateDamageSpheres(2);
        perso->mParrying = true;
        // A borrowed pointer into the hero's automate, kept for the dump. It is dropped on Leave
        // and in Forget so that it does not outlast the parry.
        m_pHeroState = Hero()->m_pNextState;
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        // The step back waits for the blend to finish, since until then the clock read belongs to
        // another animation than the window was measured on.
        if (Kind() == KPersoIAKind::Gueux && perso->IsInState("STA_FIGHT_PARRY") &&
            perso->m_pCurrentState == perso->m_pNextState)
            StepBackWhileParrying(perso);
        // Both ends of the transition are checked. At the start the current state may still be the
        // default one while the next is the parry, and at the end the reverse holds; only when
        // both are the default one is the parry over.
        if (perso->m_pDefaultState == perso->m_pNextState && perso->m_pNextState == perso->m_pCurrentState)
            Emit(kStimGoToDefault);
        else
            perso->AddOrder("FIGHT_PARRY", 1);
        return 0;
    }
    int Leave(KPerso* perso) override
    {
        perso->mParrying = false;
        // Set 2 goes off and set 1 comes back on. Set 0 stays off; the blow state turns it on when
        // it needs it.
        perso->DeactivateDamageSpheres(2);
        perso->ActivateDamageSpheres(1);
        m_pHeroState = nullptr;
        return 0;
    }
    void Forget() override { m_pHeroState = nullptr; }
    void DumpFields(const std::string& prefix, std::string& out) const override
    {
        DumpField(out, prefix, "hero-state",
                  m_pHeroState != nullptr && m_pHeroState->m_pName != nullptr ? m_pHeroState->m_pName : "-");
    }
    const GEAutomateState* m_pHeroState = nullptr;

private:
    static void StepBackWhileParrying(KPerso* perso)
    {
        const char* name = perso->GetName() != nullptr ? perso->GetName() : "";
        const float t = AnimationTime(perso);
        for (const StepBack& step : kStepBacks)
        {
            if (std::strstr(name, step.name) == nullptr)
                continue;
            // Strict bounds, and a positive speed is required, so an unused second window with
            // zeros does nothing.
            if (t > step.from1 && t < step.to1 && step.speed1 > 0.0f)
                perso->MoveBackward(step.speed1);
            else if (t > step.from2 && t < step.to2 && step.speed2 > 0.0f)
                perso->MoveBackward(step.speed2);
            // The first matching name settles the matter, even when neither of its windows is
            // open.
            return;
        }
    }
};

// Chases a distant hero along a way, planning it again when he has moved enough, and stops once he
// is within the aggression distance. Leave brings the perso back to the fighting stance, so the
// next state does not start from a run.
class RunToPlayerState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        // One draw for the whole chase: it decides whether a strike met on the way can be parried.
        perso->mParryRoll = Roll();
        if (!InOrGoing(perso, "STA_RUN"))
        {
            if (int result = perso->GoOnState("STA_RUN", 50.0f))
            {
                GELog("OnEnter RunToPlayer : KPerso::GoOnState failed for perso %s and state STA_RUN, currentState "
                      "is %s",
                      perso->GetLogName(), Name(perso->m_pCurrentState));
                return result;
            }
        }
        perso->m_pStandingOrder = "RUN";
        // Remembered before the way is asked for, even if that fails, so a failed search is not
        // repeated until the hero has moved again.
        Remember();
        (void)perso->GoTo(Hero(), false, true); // without a way the perso waits for the hero to move
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        if (ParryCheck(perso))
            return 0;
        if (perso->mFollowingWay)
            (void)perso->HandleWay();
        if (Distance(perso) < perso->mAggressionDistance)
        {
            Emit(garde::kPlayerInAgressRange);
            return 0;
        }
        // Squared, so 100 units. Planning again after that much movement keeps the way useful
        // without searching for a new one at each think.
        if (GESquareDistance(Position(Hero()), m_HeroAt) > 10000.0f)
        {
            Remember();
            (void)perso->GoTo(Hero(), false, true);
        }
        return 0;
    }
    int Leave(KPerso* perso) override
    {
        perso->ClearOrders();
        // The test avoids asking again when the stance is already reached or being blended to, for
        // instance because something else stopped the run.
        if (!InOrGoing(perso, "STA_FIGHT_STATIK"))
        {
            if (int result = perso->GoOnState("STA_FIGHT_STATIK", 50.0f))
            {
                GELog("OnLeave RunToPlayer : KPerso::GoOnState failed for perso %s and state STA_FIGHT_STATIK",
                      perso->GetLogName());
                return result;
            }
        }
        return 0;
    }
    void Forget() override { m_HeroAt = GEVector3(); }
    void DumpFields(const std::string& prefix, std::string& out) const override
    {
        DumpField(out, prefix, "hero-at",
                  DumpNumber(m_HeroAt.x) + " " + DumpNumber(m_HeroAt.y) + " " + DumpNumber(m_HeroAt.z));
    }
    // Where the hero stood when the way was last planned, not where he is now.
    GEVector3 m_HeroAt;

private:
    void Remember() { m_HeroAt = Position(Hero()); }
};

// Reacts to a hit: picks the animation from the hit angle and the hero's blow, pushes the perso
// back for a moment if the blow throws, and returns to the decision when the reaction blends out.
// A new hit re-enters this state from itself.
class TakingDamageState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        bool throwing = false;
        // The hero's current state tells what he struck with, so this must run while he is still
        // in that blow.
        for (const char* state : kThrowingBlows)
            throwing = throwing || Hero()->IsInState(state);
        const float h = perso->mHitAngle;
        const char* state = nullptr;
        if (throwing)
        {
            m_bPush = true;
            m_fSpeed = 2.0f;
            m_fDuration = 0.5f;
            // Four sectors of a quarter turn, cut at about 0.785 and 2.356 radians. An angle of 0
            // gives BACK, 1.57 RIGHT, -1.57 LEFT and 3.0 FRONT. The last branch covers both sides
            // of half a turn, where the angle jumps from positive to negative.
            if (h > -kBrainsPi / 4 && h < kBrainsPi / 4)
                state = "STA_FIGHT_DMG_BACK";
            else if (h >= kBrainsPi / 4 && h < 3 * kBrainsPi / 4)
                state = "STA_FIGHT_DMG_RIGHT";
            else if (h >= -3 * kBrainsPi / 4 && h <= -kBrainsPi / 4)
                state = "STA_FIGHT_DMG_LEFT";
            else
                state = "STA_FIGHT_DMG_FRONT";
            // Sideways throws are quicker and shorter than those along the front-back axis.
            if (std::strcmp(state, "STA_FIGHT_DMG_RIGHT") == 0 || std::strcmp(state, "STA_FIGHT_DMG_LEFT") == 0)
            {
                m_fSpeed = 3.0f;
                m_fDuration = 0.2f;
            }
        }
        else
        {
            m_bPush = false;
            // A plain hit needs two animations, so the sign of the angle is enough; exactly 0 goes
            // right.
            state = h < 0.0f ? "STA_FIGHT_DMG_LEFT" : "STA_FIGHT_DMG_RIGHT";
        }
        // When the reaction is turned off, the animation is skipped but the push set above still
        // applies.
        if (perso->mPlayHitReaction)
        {
            if (perso->IsInState(state))
            {
                // A second hit in the same reaction restarts it from its beginning instead of
                // asking for a transition to the state the perso is already in.
                if (GEClock* clock = perso->ClockOf(perso->m_pCurrentState))
                    clock->Reset();
            }
            else if (int result = perso->GoOnState(state, 0.0f))
            {
                GELog("IASTIM_TAKING_DAMAGE_OnEnter : KPerso::GoOnState failed for perso %s and state %s",
                      perso->GetLogName(), state);
                return result;
            }
        }
        if (m_bPush)
            m_Timer.Start();
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        // The push direction comes with the hit in mHitPush; speed and duration were set by Enter.
        // It ends with its duration or with the state, whichever comes first.
        if (m_bPush && m_Timer.GetElapsedNow(false) < m_fDuration)
            perso->MoveBy(perso->mHitPush[0], perso->mHitPush[1], perso->mHitPush[2], m_fSpeed);
        // Tests the next state and not the current one, so the perso is free to decide as soon as
        // the reaction starts blending out.
        if (perso->m_pNextState == perso->m_pDefaultState)
        {
            Emit(kStimGoToDefault);
            // Cleared together with the exit, so the mark stands for the whole reaction.
            perso->SetTookDamage(false);
        }
        return 0;
    }
    void Forget() override
    {
        m_bPush = false;
        // The timer is left alone; with the push off, Manage does not read it.
        m_fSpeed = m_fDuration = 0.0f;
    }
    // The push's timer is a clock, left out.
    void DumpFields(const std::string& prefix, std::string& out) const override
    {
        DumpField(out, prefix, "push", m_bPush ? "1" : "0");
        DumpField(out, prefix, "speed", DumpNumber(m_fSpeed));
        DumpField(out, prefix, "duration", DumpNumber(m_fDuration));
    }
    bool m_bPush = false;
    float m_fSpeed = 0.0f;
    float m_fDuration = 0.0f;
    // Started by Enter for a throwing blow, and read in Manage only behind m_bPush, so a stale
    // value has no effect.
    GETimer m_Timer;
};

// Steps toward the hero in fighting stance. On arrival it lets the current step cycle finish
// before deciding again, so the walk is not cut in mid-stride.
class GetCloseToPlayerState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        if (!IsAffame())
            perso->mParryRoll = Roll();
        perso->m_pStandingOrder = "FIGHT_FORWARD";
        // A missing way is a failure here, where the run state tolerates it and waits for the hero
        // to move.
        if (int result = perso->GoTo(Hero(), false, true))
        {
            GELog("IASTATE_GET_CLOSE_TO_PLAYER_OnEnter : KPerso::GoTo failed for perso %s and destination %s",
                  perso->GetLogName(), Hero()->GetLogName());
            return result;
        }
        m_nPhase = 0;
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        if (!IsAffame() && ParryCheck(perso))
            return 0;
        if (perso->mFollowingWay)
        {
            const int result = perso->HandleWay();
            // Only AFFAME passes the failure on. The other brains carry on to the distance tests
            // below, which can still send them back to their decision.
            if (result != 0 && IsAffame())
            {
                GELog("OnManage GetCloseToPlayer : KPerso::HandleWay failed for perso %s", perso->GetLogName());
                return result;
            }
        }
        const float d = Distance(perso);
        if (d < perso->mAggressionDistance)
        {
            // With no way left to follow there is no step to finish, so the perso decides at once.
            if (!perso->mFollowingWay)
                Emit(kStimGoToDefault);
            else if (m_nPhase == 0)
            {
                // First think in range: the loop count is noted. If it is 3, the exit comes when
                // the count reaches 4, at the end of the cycle in progress.
                m_nLoops = LoopCount(perso);
                m_nPhase = 1;
            }
            else if (LoopCount(perso) > m_nLoops)
                Emit(kStimGoToDefault); // the step cycle is finished
        }
        // The hero has run off: back to the decision state, which picks the run beyond this same
        // distance. AFFAME has no run state and keeps walking.
        if (!IsAffame() && d > kRunDistance)
            Emit(kStimGoToDefault);
        return 0;
    }
    int Leave(KPerso* perso) override
    {
        perso->ClearOrders();
        return 0;
    }
    void Forget() override { m_nPhase = m_nLoops = 0; }
    void DumpFields(const std::string& prefix, std::string& out) const override
    {
        DumpField(out, prefix, "phase", std::to_string(m_nPhase));
        DumpField(out, prefix, "loops", std::to_string(m_nLoops));
    }
    // 0 while approaching, 1 once in range and waiting for the step cycle to end.
    int32_t m_nPhase = 0;
    int32_t m_nLoops = 0;
};

// Circles the hero to one side for one loop of the animation. The phases are 0 for the blend into
// the strafe, 1 for the strafe itself and 2 for the blend back to the stance.
class StraffAroundPlayerState : public State
{
public:
    using State::State;
    int Enter(KPerso* perso) override
    {
        // GARDE draws once per strafe. GUEUX draws in Manage at each think, so it gets a new
        // chance to parry every time and is likelier to do so during one strafe.
        if (Kind() == KPersoIAKind::Garde)
            perso->mParryRoll = Roll();
        // Even odds: 50 to 99 goes right (0), 0 to 49 goes left (1).
        m_nSide = Roll() >= 50 ? 0 : 1;
        const char* order = m_nSide == 1 ? "FIGHT_STRAF_LEFT" : "FIGHT_STRAF_RIGHT";
        m_pState = m_nSide == 1 ? "STA_FIGHT_STRAF_LEFT" : "STA_FIGHT_STRAF_RIGHT";
        perso->m_pStandingOrder = order;
        perso->m_pBrainState = m_pState;
        m_nWantedLoops = 1;
        if (int result = perso->GoOnState(m_pState, 50.0f))
        {
            GELog("OnEnter StraffAroundPlayer : KPerso::GoOnState failed for perso %s and state %s",
                  perso->GetLogName(), m_pState);
            return result;
        }
        m_nPhase = 0;
        return 0;
    }
    int Manage(KPerso* perso) override
    {
        if (Kind() == KPersoIAKind::Gueux)
            perso->mParryRoll = Roll();
        if (ParryCheck(perso))
            return 0;
        // The list is emptied first so that the strafe is the sole order in it, rather than one
        // more copy per think.
        perso->ClearOrders();
        perso->AddOrder(perso->m_pStandingOrder != nullptr ? perso->m_pStandingOrder : "", 1);
        switch (m_nPhase)
        {
        case 0:
            if (perso->IsUpToState(m_pState))
            {
                // Current and next being equal means the blend is over; movement starts only then.
                if (perso->m_pCurrentState == perso->m_pNextState)
                    m_nPhase = 1;
            }
            else
            {
                GELog("StraffAroundPlayer failed for perso %s : On est plus en train de blende vers l'anim voulu !!!!",
                      perso->GetLogName());
                LogStates(perso);
                Emit(kStimGoToDefault);
            }
            break;
        case 1:
            // Both must hold: being in the strafe but already headed elsewhere also counts as
            // having lost it.
            if (perso->IsInState(m_pState) && perso->IsUpToState(m_pState))
            {
                // After the wanted loop the stance is requested and the phase moves on, but the
                // perso still takes its step for this think.
                if (LoopCount(perso) >= m_nWantedLoops)
                {
                    if (int result = perso->GoOnState("STA_FIGHT_STATIK", 50.0f))
                    {
                        GELog(Kind() == KPersoIAKind::Garde
                                  ? "OnEnter StraffAroundPlayer : KPerso::GoOnState failed for perso %s and state "
                                    "STA_FIGHT_STATIK"
                                  : "StraffAroundPlayer : KPerso::GoOnState failed for perso %s and state "
                                    "STA_FIGHT_STATIK",
                              perso->GetLogName());
                        return result;
                    }
                    m_nPhase = 2;
                }
                FaceActor(perso, Hero());
                // Measured before the step. A sideways step follows a tangent and would widen the
                // circle a little each time; PlaceAtDistance brings the perso back to this
                // distance.
                const float d = Distance(perso);
                if (m_nSide == 1)
                    perso->StrafeLeft(1.2f);
                else
                    perso->StrafeRight(1.2f);
                PlaceAtDistance(perso, Hero(), d);
            }
            else
            {
                GELog("StraffAroundPlayer failed for perso %s : On est plus dans l'anim voulu !!!!",
                      perso->GetLogName());
                LogStates(perso);
                Emit(kStimGoToDefault);
            }
            break;
        default:
            // Waits until the strafe is no longer the current state, so the decision is not taken
            // during the blend out.
            if (!perso->IsInState(m_pState))
                Emit(kStimGoToDefault);
            break;
        }
        return 0;
    }
    int Leave(KPerso* perso) override
    {
        perso->ClearOrders();
        return 0;
    }
    void Forget() override
    {
        m_nSide = m_nPhase = 0;
        m_nWantedLoops = 1;
        // An empty string rather than null, because DumpFields reads its first character.
        m_pState = "";
    }
    void DumpFields(const std::string& prefix, std::string& out) const override
    {
        DumpField(out, prefix, "side", std::to_string(m_nSide));
        DumpField(out, prefix, "wanted-loops", std::to_string(m_nWantedLoops));
        DumpField(out, prefix, "phase", std::to_string(m_nPhase));
        DumpField(out, prefix, "state", m_pState[0] != '\0' ? m_pState : "-");
    }
    int32_t m_nSide = 0;
    int32_t m_nWantedLoops = 1;
    int32_t m_nPhase = 0;
    // Points to string literals, so there is nothing to free.
    const char* m_pState = "";

private:
    static void LogStates(KPerso* perso)
    {
        GELog("StraffAroundPlayer failed for perso %s : CurrentState %s , UpToState %s", perso->GetLogName(),
              Name(perso->m_pCurrentState), Name(perso->m_pNextState));
    }
};

/// A state of the kind, named and numbered.
template <typename Kind> std::unique_ptr<KPersoIAState> Make(KPersoIA* brain, const char* name, int id)
{
    // The brain is passed as a back pointer, through which the state reads its kind; the returned
    // pointer owns the state.
    return std::make_unique<Kind>(brain, name, id);
}

/// Refuses to think without a hero, whom every state measures against: a think without one would read
/// through a null hero and crash the game; it fails with the general failure code instead.
bool HasHero()
{
    // Runs ahead of the base Think in the brains below, and is what allows the states to use
    // Hero() without checking it.
    if (Hero() != nullptr)
        return true;
    GELog("KPersoIA::Think : no hero to fight");
    return false;
}
} // namespace

// Builds the states in id order. The ids, kAffameCells and the state count describe the same
// numbering and must change together. The states are in place before the rows are built and the
// brain is reset.
int KPersoIAAffame::Init()
{
    m_States.clear();
    m_States.push_back(Make<DefaultState>(this, "IASTATE_DEFAULT", 0));
    m_States.push_back(Make<HitPlayerState>(this, "IASTATE_HIT_PLAYER", 1));
    m_States.push_back(Make<GuardState>(this, "IASTATE_GUARD", 2));
    m_States.push_back(Make<EvaluateAtkOrDefState>(this, "IASTATE_EVALUATE_ATK_OR_DEF", 3));
    m_States.push_back(Make<TakingDamageState>(this, "IASTATE_TAKING_DAMAGE", 4));
    m_States.push_back(Make<GetCloseToPlayerState>(this, "IASTATE_GET_CLOSE_TO_PLAYER", 5));
    m_nStateCount = affame::kStateCount;
    BuildRows(kAffameCells, static_cast<int>(std::size(kAffameCells)));
    Reset();
    return 0;
}

const char* KPersoIAAffame::GetStimulusName(int stimulus) const
{
    // The range check keeps a number from another brain's longer list from reading past this one.
    return stimulus >= 0 && stimulus < affame::kStimulusCount ? kAffameStimuli[stimulus] : "IASTIM_UNKNOWN";
}

int KPersoIAAffame::Think(KPerso* perso)
{
    return HasHero() ? KPersoIA::Think(perso) : K_GAME_FAILURE;
}

void KPersoIAAffame::OnSettled(KPerso* perso)
{
    // Installs the lunge as the perso's move callback, replacing whatever callback was there.
    perso->mMoveCallback = &KPersoIAAffame::LungeStep;
}

// Ignores the speed it is given and moves by the time of the current animation instead: 0.8 per
// call between 7 and 15, 0.6 between 16 and 23. The bounds are strict, so at 15.5 the perso does
// not advance, which splits the lunge into two surges.
void KPersoIAAffame::LungeStep(KPerso* perso, float /*speed*/)
{
    const float t = AnimationTime(perso);
    if (t > 7.0f && t < 15.0f)
        perso->MoveForward(0.8f);
    else if (t > 16.0f && t < 23.0f)
        perso->MoveForward(0.6f);
}

// Same rule as for AFFAME, with thirteen states: position, id and the state numbers in kGardeCells
// have to agree. The classes shared with AFFAME sit at other ids here, the guard being 4 instead
// of 2.
int KPersoIAGarde::Init()
{
    m_States.clear();
    m_States.push_back(Make<DefaultState>(this, "IASTATE_DEFAULT", 0));
    m_States.push_back(Make<HitPlayerState>(this, "IASTATE_HIT_PLAYER", 1));
    m_States.push_back(Make<PosAdjustState>(this, "IASTATE_POSADJUST", 2));
    m_States.push_back(Make<ParryState>(this, "IASTATE_PARRY", 3));
    m_States.push_back(Make<GuardState>(this, "IASTATE_GUARD", 4));
    m_States.push_back(Make<RunToPlayerState>(this, "IASTATE_RUN_TO_PLAYER", 5));
    m_States.push_back(Make<EvaluateAtkOrDefState>(this, "IASTATE_EVALUATE_ATK_OR_DEF", 6));
    m_States.push_back(Make<EvaluateHitOrMoveState>(this, "IASTATE_EVALUATE_HIT_OR_MOVE", 7));
    m_States.push_back(Make<EvaluateParryOrGuardState>(this, "IASTATE_EVALUATE_PARRY_OR_GUARD", 8));
    m_States.push_back(Make<ParryAnimationState>(this, "IASTATE_PARRY_ANIMATION", 9));
    m_States.push_back(Make<TakingDamageState>(this, "IASTATE_TAKING_DAMAGE", 10));
    m_States.push_back(Make<GetCloseToPlayerState>(this, "IASTATE_GET_CLOSE_TO_PLAYER", 11));
    m_States.push_back(Make<StraffAroundPlayerState>(this, "IASTATE_STRAFF_AROUND_PLAYER", 12));
    m_nStateCount = garde::kStateCount;
    BuildRows(kGardeCells, static_cast<int>(std::size(kGardeCells)));
    Reset();
    return 0;
}

const char* KPersoIAGarde::GetStimulusName(int stimulus) const
{
    return stimulus >= 0 && stimulus < garde::kStimulusCount ? kGardeStimuli[stimulus] : "IASTIM_UNKNOWN";
}

int KPersoIAGarde::Think(KPerso* perso)
{
    return HasHero() ? KPersoIA::Think(perso) : K_GAME_FAILURE;
}

// Returns a brain with its states and transitions already built, owned by the caller.
std::unique_ptr<KPersoIA> KMakeBrain(KPersoIAKind kind)
{
    std::unique_ptr<KPersoIA> brain;
    switch (kind)
    {
    case KPersoIAKind::Affame:
        brain = std::make_unique<KPersoIAAffame>();
        break;
    case KPersoIAKind::Gueux:
        brain = std::make_unique<KPersoIAGueux>();
        break;
    // Takes GARDE and any unexpected value, so the result is not null whatever the kind.
    default:
        brain = std::make_unique<KPersoIAGarde>();
        break;
    }
    (void)brain->Init(); // always 0
    return brain;
}
