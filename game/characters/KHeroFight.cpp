// KHeroFight: the hero's fight state callbacks and the damage spheres' hit resolution.
#include "characters/KHeroFight.h"

#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GEDamageSphere.h"
#include "app/KestraneApp.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "interface/KInterface.h"
#include "level/KObject.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
// Carries a blow from its state callbacks to the result of a hit. Entering a blow switches on the
// damage spheres in the weapon's table row and stores the damage; each frame sets blow-active from
// the row's time windows and steps the fighter; leaving undoes it. TakingHit and ParryHit then use
// up the dealing sphere and settle parry, damage, effects and the states both fighters go to. Blow
// enter and leave callbacks receive a KDamageSpherePair, the other state callbacks a KPerso. The
// steps share the flags and phase counters kept in KPerso.
constexpr float kFightPi = std::numbers::pi_v<float>;

// Weapon codes; fists are the hero without a current weapon.
constexpr int kFists = -1;
// Compared with the current weapon's m_nIdentifier. A weapon with any other code finds no row in
// the tables below, and the callbacks must cope with a null row.
constexpr int kDagger = 37;
constexpr int kSword = 38;
constexpr int kAxe = 40;

int WeaponOf(const KPerso* p)
{
    return p->mCurrentWeapon != nullptr ? p->mCurrentWeapon->m_nIdentifier : kFists;
}

KPerso* FightPerso(void* user)
{
    return static_cast<KPerso*>(user);
}

// Gives an empty string instead of null, so the result can go straight into strncmp, strstr and a
// %s.
const char* FightStateName(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
}

const char* FightPersoName(const GEActor* actor)
{
    return actor != nullptr && actor->GetName() != nullptr ? actor->GetName() : "";
}

// Both ends count: a window of 7 to 12 holds at 7 and at 12.
bool Within(float t, float from, float to)
{
    return t >= from && t <= to;
}

// --- Draw and sheathe --------------------------------------------------------------------------------------
int DrawFrame(void* user, float showFrom, const char* first, const char* second)
{
    // Ends the drawing flag at the state's full length, while the weapon appears earlier, from
    // showFrom on. The dagger's two nodes show from 8. Fists pass no node, so for them only the
    // flag is handled.
    KPerso* p = FightPerso(user);
    const float t = KStateTime(p);
    if (t >= KStateLength(p))
        p->mDrawingWeapon = false;
    if (first != nullptr && t >= showFrom)
    {
        p->ShowChild(first);
        if (second != nullptr)
            p->ShowChild(second);
    }
    return 0;
}

int SheatheFrame(void* user, float hideFrom, const char* first, const char* second)
{
    // Hiding the node and clearing mSheathing happen together at hideFrom, which need not be the
    // end of the state. KPerso::GetContextualAction refuses every action while mSheathing is set,
    // so this moment also decides when the hero can act again.
    KPerso* p = FightPerso(user);
    if (KStateTime(p) >= hideFrom)
    {
        p->HideChild(first);
        if (second != nullptr)
            p->HideChild(second);
        p->mSheathing = false;
    }
    return 0;
}

// --- Blows -------------------------------------------------------------------------------------------------
/// A step of a blow: forward (positive speed) or back while t is inside [from, to].
struct BlowMove
{
    // The sign of speed picks the direction; BlowFrame passes the positive amount to MoveForward
    // or MoveBackward.
    float from, to, speed;
};

/// One blow as its callbacks see it. Spheres: 1 the pair's first, 2 its second, 3 both.
struct BlowSetup
{
    int weapon;
    int spheres;
    // A pointer to a member of KReglages, not a number: BlowEnter reads the setting when the blow
    // starts, so a changed value counts from the next blow.
    int32_t KReglages::*damage;
    int trail; // 0 none
    float windows[2][2];
    // Must match the rows filled in windows. An unfilled row is {0, 0}, which would count as open
    // at time 0 if it were included.
    int windowCount;
    BlowMove moves[2];
    int moveCount;
};

// Example, the sword: it steps forward at 2.5 from 7 to 12, can hit from 9 to 13, and steps back
// from 25 to 30. The dagger has two windows with a gap, so at 15 its blow is not active.
constexpr BlowSetup kStrongBlows[] = {
    {kFists, 2, &KReglages::m_nDamageStrongFist, 0, {{7, 12}}, 1, {}, 0},
    {kDagger, 3, &KReglages::m_nDamageStrongDagger, 2, {{10, 14}, {16, 20}}, 2, {}, 0},
    {kSword, 1, &KReglages::m_nDamageStrongSword, 3, {{9, 13}}, 1, {{7, 12, 2.5f}, {25, 30, -2.5f}}, 2},
    {kAxe, 1, &KReglages::m_nDamageStrongAxe, 4, {{9, 13}}, 1, {}, 0},
};
// The axe kicks with the pair's second sphere and the others with the first; TivaudKickLeave
// repeats this choice when it switches the sphere off.
constexpr BlowSetup kKicks[] = {
    {kFists, 1, &KReglages::m_nDamageKickFist, 0, {{10, 15}}, 1, {}, 0},
    {kDagger, 1, &KReglages::m_nDamageKickDagger, 0, {{14, 20}}, 1, {}, 0},
    {kSword, 1, &KReglages::m_nDamageKickSword, 0, {{8, 12}}, 1, {{2, 5, 3.5f}, {14, 22, -1.5f}}, 2},
    {kAxe, 2, &KReglages::m_nDamageKickAxe, 0, {{12, 18}}, 1, {{4, 15, 2.5f}, {20, 26, -1.5f}}, 2},
};
// The order dagger, sword, axe matters here and in kComboTwos: the frame callbacks pick rows by
// index 0, 1 and 2, while enter and leave search by weapon code. ComboOf also accepts only tables
// of exactly three rows.
constexpr BlowSetup kComboOnes[] = {
    {kDagger, 1, &KReglages::m_nDamageCombo1Dagger, 2, {{4, 7}}, 1, {{4, 7, 2.8f}}, 1},
    {kSword, 1, &KReglages::m_nDamageCombo1Sword, 3, {{10, 12}}, 1, {}, 0},
    {kAxe, 1, &KReglages::m_nDamageCombo1Axe, 4, {{10, 15}}, 1, {}, 0},
};
constexpr BlowSetup kComboTwos[] = {
    {kDagger, 1, &KReglages::m_nDamageCombo2Dagger, 1, {{7, 11}}, 1, {}, 0},
    {kSword, 1, &KReglages::m_nDamageCombo2Sword, 3, {{14, 18}}, 1, {}, 0},
    {kAxe, 1, &KReglages::m_nDamageCombo2Axe, 4, {{11, 16}}, 1, {}, 0},
};
// Kept apart from the combo tables because fists have a single light blow and no second one to
// chain.
constexpr BlowSetup kFistOne = {kFists, 1, &KReglages::m_nDamageStrongTwoFist, 0, {{7, 12}}, 1, {}, 0};
/// The dagger's first combo recovery: no window, only its steps.
constexpr BlowSetup kDaggerOneEnd = {kDagger, 0, nullptr, 0, {}, 0, {{-1000, 1, 2.8f}, {5, 11, -2.5f}}, 2};

// Null when the weapon has no row. The pointer leads into a constant table, so it stays valid for
// the whole run.
template <size_t N> const BlowSetup* Find(const BlowSetup (&table)[N], int weapon)
{
    for (const BlowSetup& setup : table)
        if (setup.weapon == weapon)
            return &setup;
    return nullptr;
}

// Treats spheres as two bits, 1 for the first and 2 for the second, so 3 switches both and 0
// neither. A sphere the pair lacks is skipped.
void SetSpheres(const KDamageSpherePair* pair, int spheres, bool on)
{
    if ((spheres & 1) != 0 && pair->m_pFirst != nullptr)
        pair->m_pFirst->m_bActive = on ? 1 : 0;
    if ((spheres & 2) != 0 && pair->m_pSecond != nullptr)
        pair->m_pSecond->m_bActive = on ? 1 : 0;
}

// Switches the spheres on but does not open the blow: blow-active is set by BlowFrame once the
// time reaches a window. Without a table row nothing is changed.
int BlowEnter(void* user, const BlowSetup* setup)
{
    auto* pair = static_cast<KDamageSpherePair*>(user);
    if (pair == nullptr || pair->m_pPerso == nullptr || setup == nullptr)
        return 0;
    SetSpheres(pair, setup->spheres, true);
    // mHeroBlowKind carries the damage itself, despite its name: TakingHit subtracts it from the
    // life of an NPC the hero strikes.
    if (setup->damage != nullptr)
        pair->m_pPerso->mHeroBlowKind = gReglages.*setup->damage;
    if (setup->trail != 0)
        pair->m_pPerso->SetTrailActive(setup->trail, true);
    return 0;
}

/// Leave: blow-active cleared, the spheres given switched off (3: the whole pair), the trail off.
int BlowLeave(void* user, const BlowSetup* setup, int spheres)
{
    // Unlike BlowEnter, this goes on without a table row: the flag and the spheres must be off
    // after any blow, and only the trail needs the row.
    auto* pair = static_cast<KDamageSpherePair*>(user);
    if (pair == nullptr || pair->m_pPerso == nullptr)
        return 0;
    pair->m_pPerso->SetBlowActive(false);
    SetSpheres(pair, spheres, false);
    if (setup != nullptr && setup->trail != 0)
        pair->m_pPerso->SetTrailActive(setup->trail, false);
    return 0;
}

/// Frame: blow-active := t inside a window (unchanged for a weapon the table lacks), then the steps.
int BlowFrame(void* user, const BlowSetup* setup)
{
    KPerso* p = FightPerso(user);
    if (p == nullptr || setup == nullptr)
        return 0;
    const float t = KStateTime(p);
    // A row without windows, such as kDaggerOneEnd, leaves blow-active as it was and only moves
    // the fighter.
    if (setup->windowCount > 0)
    {
        bool inside = false;
        // Results are gathered over all windows before the flag is set once. Setting it per window
        // would let the second window of the dagger's strong blow, 16 to 20, overrule the first at
        // time 12.
        for (int i = 0; i < setup->windowCount; ++i)
            inside = inside || Within(t, setup->windows[i][0], setup->windows[i][1]);
        p->SetBlowActive(inside);
    }
    for (int i = 0; i < setup->moveCount; ++i)
    {
        const BlowMove& move = setup->moves[i];
        if (!Within(t, move.from, move.to))
            continue;
        if (move.speed > 0.0f)
            p->MoveForward(move.speed);
        else
            p->MoveBackward(-move.speed);
    }
    return 0;
}

// The flag pair must tell what user really points to, as a void pointer cannot be checked: true
// for enter and leave callbacks, false for frame callbacks. The wrong value would read one
// object's memory as the other's.
const BlowSetup* StrongOf(void* user, bool pair)
{
    KPerso* p = pair ? (user != nullptr ? static_cast<KDamageSpherePair*>(user)->m_pPerso : nullptr) : FightPerso(user);
    return p != nullptr ? Find(kStrongBlows, WeaponOf(p)) : nullptr;
}

const BlowSetup* KickOf(void* user, bool pair)
{
    KPerso* p = pair ? (user != nullptr ? static_cast<KDamageSpherePair*>(user)->m_pPerso : nullptr) : FightPerso(user);
    return p != nullptr ? Find(kKicks, WeaponOf(p)) : nullptr;
}

// Fists have no combo row, so this gives null for them, as it does for an empty pair.
const BlowSetup* ComboOf(void* user, const BlowSetup (&table)[3])
{
    auto* pair = static_cast<KDamageSpherePair*>(user);
    return pair != nullptr && pair->m_pPerso != nullptr ? Find(table, WeaponOf(pair->m_pPerso)) : nullptr;
}

// --- Hit resolution ----------------------------------------------------------------------------------------
KPerso* OwnerOf(const GEDamageSphere* sphere)
{
    // Null for a missing sphere and for one whose actor is not a KPerso, so callers can pass an
    // unchecked cast and test only the result.
    return sphere != nullptr ? dynamic_cast<KPerso*>(sphere->m_pActor) : nullptr;
}

/// Stopped first: the device ignores a play of a voice that is already playing, so a second hit within the
/// sound's length would otherwise be silent.
void PlayFromStart(const char* sound)
{
    gHeroLinks.stopSound(sound);
    gHeroLinks.playSound(sound);
}

/// The attacker goes back to its default state unless it is in it or going to it; the message names the
/// caller's step.
int BackToDefault(KPerso* attacker, float blend, const char* message)
{
    // Testing the next state as well as the current one keeps a blend already under way to the
    // default state from being started again. The message must hold two %s, the perso's name and
    // the state's.
    GEAutomateState* state = attacker->m_pDefaultState;
    if (state == nullptr || attacker->m_pCurrentState == state || attacker->m_pNextState == state)
        return 0;
    if (int result = attacker->GoOnAutomateState(state, blend))
    {
        GELog(message, FightPersoName(attacker), FightStateName(state));
        return result;
    }
    return 0;
}

void ZeroBlowPhases(KPerso* p)
{
    // The blow machines follow these counters, so a blow that was cut short must not leave one
    // running. The parry phase is deliberately not among them.
    p->mHeavyBlowPhase = p->mKickPhase = p->mLightBlowPhase = 0;
}

// Averages the two centres, so the impact shows between the spheres whatever their radii.
void Midpoint(const GEDamageSphere* a, const GEDamageSphere* b, float out[3])
{
    out[0] = (a->m_CurrentPosition.x + b->m_CurrentPosition.x) * 0.5f;
    out[1] = (a->m_CurrentPosition.y + b->m_CurrentPosition.y) * 0.5f;
    out[2] = (a->m_CurrentPosition.z + b->m_CurrentPosition.z) * 0.5f;
}

struct ParryHitStates
{
    int weapon;
    const char* parryHit;
    const char* parry;
    // HeroReaction logs this number minus 3 for the parry state: 6, 7 and 8 become 3, 4 and 5.
    int message; // the step number the failure messages carry
};
constexpr ParryHitStates kParryStates[] = {
    {kDagger, "STA_PARRY_PAF", "STA_GO_IN_PARRY", 6},
    {kSword, "STA_PARRY_PAF_SWORD", "STA_GO_IN_PARRY_SWORD", 7},
    {kAxe, "STA_PARRY_PAF_AXE", "STA_GO_IN_PARRY_AXE", 8},
};

const ParryHitStates* ParryStatesOf(const KPerso* p)
{
    for (const ParryHitStates& states : kParryStates)
        if (states.weapon == WeaponOf(p))
            return &states;
    return nullptr;
}

/// A parried blow (step 4 of TakingHit).
int ResolveParry(KPerso* victim, KPerso* attacker, GEDamageSphere* dealing)
{
    if (int result = BackToDefault(attacker, K_LINK_BLEND,
                                   "TakingHit : KPerso::GoOnState (11) failed for perso %s and "
                                   "state %s"))
        return result;
    // The hero's own blow has just been broken off, so its counters go back to 0 along with the
    // state.
    if (attacker->IsHero())
        ZeroBlowPhases(attacker);
    float direction[3];
    KSphereMotion(dealing, direction);
    const float at[3] = {dealing->m_CurrentPosition.x, dealing->m_CurrentPosition.y, dealing->m_CurrentPosition.z};
    victim->AddSparkImpact(at, direction);
    PlayFromStart("TV_Sword_proof.wav");
    if (!victim->IsHero())
        return 0;
    // A second blow during the parry-hit state rewinds it instead of entering it again. Every
    // weapon's state is tested, not only the current weapon's.
    for (const ParryHitStates& states : kParryStates)
        if (victim->IsInState(states.parryHit) || victim->IsUpToState(states.parryHit))
        {
            // The parry-hit state's own clock: the one playing, or the one being blended to.
            const GEAutomateState* parryHit =
                victim->IsInState(states.parryHit) ? victim->m_pCurrentState : victim->m_pNextState;
            if (GEClock* clock = victim->ClockOf(parryHit))
                clock->m_fTime = 0.0f;
            return 0;
        }
    const ParryHitStates* states = ParryStatesOf(victim);
    if (states == nullptr)
        return 0; // fists never parry: nothing to play
    // A blend of 0 is passed, unlike the attacker's return, which uses K_LINK_BLEND.
    if (int result = victim->GoOnState(states->parryHit, 0.0f))
    {
        GELog("TakingHit : KPerso::GoOnState(%d) failed for perso %s and state %s, currentState = %s, upToState = %s",
              states->message, FightPersoName(victim), states->parryHit, FightStateName(victim->m_pCurrentState),
              FightStateName(victim->m_pNextState));
        return result;
    }
    return 0;
}

/// The hero's hit reaction (step 7 of TakingHit).
int HeroReaction(KPerso* hero, KPerso* attacker, GEDamageSphere* dealing)
{
    // The attacker is sent back first; if that fails, the hero's phases and state are left
    // untouched and the error goes up to the caller. His life has already been reduced by then.
    if (int result = BackToDefault(attacker, K_LINK_BLEND,
                                   "TakingHit : KPerso::GoOnState (1) failed for perso %s and "
                                   "state %s"))
        return result;
    // A draw or sheathe under way is completed at once. DrawWeapon's result (identifier - 40 for a weapon it
    // does not draw) is not an index and is not used here.
    if (hero->mDrawingWeapon)
        (void)hero->DrawWeapon();
    if (hero->mSheathing)
        hero->SheatheWeapons();
    // The heavy, kick and light blow phases only: the parry phase is zeroed when the hit reaction is left
    // (TivaudLeavePaf).
    ZeroBlowPhases(hero);

    float motion[3];
    KSphereMotion(dealing, motion);
    GEVector3 facing;
    facing.SetDirectionFromYaw(hero->m_Angles[2]);
    // A motionless sphere gives no side: the blow counts as coming from behind-left (angle 0).
    const bool fromZero = motion[0] == 0.0f && motion[1] == 0.0f;
    const float angle = fromZero ? 0.0f : facing.SignedAngle2D(GEVector3(motion[0], motion[1], motion[2]));
    char reaction[48];
    const char* suffix = "";
    // Outside the fight stance the suffix stays empty and the plain reaction is played, whatever
    // weapon he has.
    if (KIsCurrentMode(K_MODE_COMBAT))
        switch (WeaponOf(hero))
        {
        case kDagger:
            suffix = "_FIGHT";
            break;
        case kSword:
            suffix = "_FIGHT_SWORD";
            break;
        case kAxe:
            suffix = "_FIGHT_AXE";
            break;
        default:
            suffix = "_FIGHT_FIST";
            break;
        }
    // Zero counts with the positive angles, so a motionless sphere gives STA_PAF_REVER. The
    // longest name, STA_PAF_REVER_FIGHT_SWORD, has 25 characters and fits the buffer.
    std::snprintf(reaction, sizeof(reaction), "%s%s", angle >= 0.0f ? "STA_PAF_REVER" : "STA_PAF_RIGHT", suffix);

    // A hero in the middle of a jump keeps his state. The damage, the effects and the zeroed blow
    // phases still stand.
    if (hero->mJumpPhase != 0)
        return 0;
    if (!hero->IsInState(reaction) && !hero->IsUpToState(reaction))
    {
        if (int result = hero->GoOnState(reaction, 0.0f))
        {
            GELog("TakingHit : KPerso::GoOnState(2) failed for perso %s, state %s, currentState %s and upToState %s",
                  FightPersoName(hero), reaction, FightStateName(hero->m_pCurrentState),
                  FightStateName(hero->m_pNextState));
            return result;
        }
        return 0;
    }
    // From here the same reaction is already playing or on its way. If the current state is not
    // yet a STA_PAF one, the blend is simply left to finish.
    if (std::strncmp(FightStateName(hero->m_pCurrentState), "STA_PAF", 7) != 0)
        return 0;
    // Holding block while being hit again lets the hero break out of a chain of reactions into the
    // parry, provided no parry phase is running; the three blow phases were zeroed above.
    const bool blockHeld = KHeroButtonDown(K_CONTROL_HIDE_BLOCK) || KHeroKeyDown(K_CONTROL_HIDE_BLOCK);
    if (KIsCurrentMode(K_MODE_COMBAT) && blockHeld && !hero->IsInState("STA_GO_IN_PARRY") &&
        hero->mHeavyBlowPhase == 0 && hero->mLightBlowPhase == 0 && hero->mKickPhase == 0 && hero->mParryPhase == 0)
    {
        const ParryHitStates* states = ParryStatesOf(hero);
        if (states == nullptr)
            return 0; // fists: nothing
        if (int result = hero->GoOnState(states->parry, 0.0f))
        {
            GELog("Combat : KPerso::GoOnState(%d) failed for perso %s and state %s, currentState = %s, upToState = %s",
                  states->message - 3, FightPersoName(hero), states->parry, FightStateName(hero->m_pCurrentState),
                  FightStateName(hero->m_pNextState));
            return result;
        }
        // Set only after the state change succeeded, so a failure leaves the phase at 0.
        hero->mParryPhase = 1;
        return 0;
    }
    // Repeated hits from the same side rewind the reaction, so each one shows from its first
    // frame.
    if (GEClock* clock = hero->ClockOf(hero->m_pCurrentState))
        clock->m_fTime = 0.0f;
    if (!hero->IsUpToState(reaction))
        return hero->PutOnState(reaction);
    return 0;
}
} // namespace

// --- Draw and sheathe --------------------------------------------------------------------------------------
int TivaudEnterDraw(void* perso)
{
    FightPerso(perso)->mDrawingWeapon = true;
    return 0;
}

int TivaudDrawDagger(void* perso)
{
    return DrawFrame(perso, 8.0f, "Dague01", "Dague02");
}

int TivaudDrawAxe(void* perso)
{
    return DrawFrame(perso, 10.0f, "Hache", nullptr);
}

int TivaudDrawSword(void* perso)
{
    return DrawFrame(perso, 12.0f, "Epee", nullptr);
}

int TivaudDrawFist(void* perso)
{
    return DrawFrame(perso, 0.0f, nullptr, nullptr);
}

int TivaudSheatheDagger(void* perso)
{
    return SheatheFrame(perso, 16.0f, "Dague01", "Dague02");
}

int TivaudSheatheAxe(void* perso)
{
    return SheatheFrame(perso, 19.0f, "Hache", nullptr);
}

int TivaudSheatheSword(void* perso)
{
    return SheatheFrame(perso, 28.0f, "Epee", nullptr);
}

int TivaudLeaveSheathe(void* perso)
{
    // Leaving hides every weapon node, whichever weapon was sheathed, so a state left before its
    // hide time does not leave a blade in the hand.
    for (const char* node : {"Dague01", "Dague02", "Epee", "Hache"})
        FightPerso(perso)->HideChild(node);
    return 0;
}

// --- Parry and hit reactions -------------------------------------------------------------------------------
int TivaudGoInParry(void* perso)
{
    FightPerso(perso)->mParrying = true;
    return 0;
}

int TivaudLeaveGoInParry(void* perso)
{
    KPerso* p = FightPerso(perso);
    const ParryHitStates* states = ParryStatesOf(p);
    // Going on to the parry-hit state is still parrying, so the flag must survive this change for
    // TakingHit to parry the next blow. Any other next state ends it, as does having no parry
    // states at all.
    if (states == nullptr || !p->IsUpToState(states->parryHit))
        p->mParrying = false;
    return 0;
}

int TivaudParryEnd(void* perso)
{
    FightPerso(perso)->mParrying = false;
    return 0;
}

int TivaudLeavePaf(void* perso)
{
    KPerso* p = FightPerso(perso);
    // When one hit reaction follows another the damage flag stays set. Seven characters are enough
    // to tell the families apart: STA_PARRY_PAF differs from STA_PAF at the seventh, so going into
    // a parry hit clears the flag.
    if (std::strncmp(FightStateName(p->m_pNextState), "STA_PAF", 7) != 0)
        p->SetTookDamage(false);
    p->mParryPhase = 0;
    return 0;
}

// --- Blows -------------------------------------------------------------------------------------------------
int TivaudStrongBlowEnter(void* pair)
{
    return BlowEnter(pair, StrongOf(pair, true));
}

int TivaudStrongBlow(void* perso)
{
    return BlowFrame(perso, StrongOf(perso, false));
}

int TivaudStrongBlowLeave(void* pair)
{
    // Switches off both spheres even for the weapons that use one, so the result does not depend
    // on the table row.
    return BlowLeave(pair, StrongOf(pair, true), 3);
}

int TivaudFistOneEnter(void* pair)
{
    return BlowEnter(pair, &kFistOne);
}

int TivaudFistOne(void* perso)
{
    return BlowFrame(perso, &kFistOne);
}

int TivaudFistOneLeave(void* pair)
{
    return BlowLeave(pair, &kFistOne, 3);
}

int TivaudKickEnter(void* pair)
{
    return BlowEnter(pair, KickOf(pair, true));
}

int TivaudKick(void* perso)
{
    return BlowFrame(perso, KickOf(perso, false));
}

int TivaudKickLeave(void* pair)
{
    const BlowSetup* setup = KickOf(pair, true);
    // The foot that struck: the left for the axe, the right for the others.
    return BlowLeave(pair, setup, setup != nullptr && setup->weapon == kAxe ? 2 : 1);
}

int TivaudComboOneEnter(void* pair)
{
    return BlowEnter(pair, ComboOf(pair, kComboOnes));
}

int TivaudComboOneLeave(void* pair)
{
    return BlowLeave(pair, ComboOf(pair, kComboOnes), 3);
}

int TivaudComboTwoEnter(void* pair)
{
    return BlowEnter(pair, ComboOf(pair, kComboTwos));
}

int TivaudComboTwoLeave(void* pair)
{
    return BlowLeave(pair, ComboOf(pair, kComboTwos), 3);
}

int TivaudDaggerOne(void* perso)
{
    // Takes the dagger's row by index, without looking at the weapon in hand: this callback
    // belongs to a dagger state.
    return BlowFrame(perso, &kComboOnes[0]);
}

int TivaudDaggerOneEnd(void* perso)
{
    // The first step's range starts at -1000, so it applies from the very start of the state until
    // 1, carrying on the advance of the first blow at the same 2.8.
    return BlowFrame(perso, &kDaggerOneEnd);
}

int TivaudDaggerTwo(void* perso)
{
    return BlowFrame(perso, &kComboTwos[0]);
}

int TivaudSwordOne(void* perso)
{
    return BlowFrame(perso, &kComboOnes[1]);
}

int TivaudSwordTwo(void* perso)
{
    return BlowFrame(perso, &kComboTwos[1]);
}

int TivaudAxeOne(void* perso)
{
    return BlowFrame(perso, &kComboOnes[2]);
}

int TivaudAxeTwo(void* perso)
{
    return BlowFrame(perso, &kComboTwos[2]);
}

// --- Damage spheres ----------------------------------------------------------------------------------------
void KSphereMotion(const GEDamageSphere* sphere, float out[3])
{
    // Previous minus current, so the unit vector points back to where the sphere came from. From
    // (0, 0, 0) to (3, 4, 0) it gives (-0.6, -0.8, 0). A sphere that did not move gives three
    // zeros, which callers test for before asking for an angle.
    const float d[3] = {sphere->m_PreviousPosition.x - sphere->m_CurrentPosition.x,
                        sphere->m_PreviousPosition.y - sphere->m_CurrentPosition.y,
                        sphere->m_PreviousPosition.z - sphere->m_CurrentPosition.z};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = length > 0.0f ? d[k] / length : 0.0f;
}

void KHudSignal(const char* order)
{
    // A null order only makes the HUD show itself and restarts its timer. A given order replaces
    // the ones the gargoyle still has waiting, because they are cleared first.
    KInterface* hud = gKestraneApp->m_pInterface;
    if (hud == nullptr)
        return;
    hud->m_bForceVisible = 1;
    hud->m_ShowRequestTimer.Start();
    if (order != nullptr && hud->m_pGargoyle != nullptr)
    {
        hud->m_pGargoyle->ClearOrders();
        hud->m_pGargoyle->AddOrder(order);
    }
}

uint8_t DealingSphereActive(GEActor* actor)
{
    const auto* perso = dynamic_cast<KPerso*>(actor);
    // Reads as (no perso, or blow active) ? 1 : 0. An actor that is not a KPerso has no blow
    // windows, so its spheres always count as active.
    return perso == nullptr || perso->mBlowActive ? 1 : 0;
}

int DealingSphereHit(GEDamageSphere* sphere)
{
    if (KPerso* perso = OwnerOf(sphere))
        perso->mBlowLanded = true;
    return 0;
}

int TakingHit(GEDamageSphere* sphere)
{
    // A failed cast or a missing pending sphere needs no test of its own: OwnerOf turns both into
    // a null victim or attacker, and step 1 leaves before either sphere is used.
    auto* taking = dynamic_cast<GEDamageTakingSphere*>(sphere);
    GEDamageDealingSphere* dealing = taking != nullptr ? taking->m_pPendingSphere : nullptr;
    KPerso* victim = OwnerOf(taking);
    KPerso* attacker = OwnerOf(dealing);
    // 1. Only the hero's fights count.
    if (victim == nullptr || attacker == nullptr || (!victim->IsHero() && !attacker->IsHero()))
        return 0;
    // 2. One hit per blow: a guard's blow switches all of the guard's dealing spheres off.
    const char* attackerName = FightPersoName(attacker);
    // This comes before the dead and parry tests, so a blow that is parried or strikes a dead body
    // is used up too. For the hero, BlowEnter switches the sphere on again at his next blow.
    if (std::strstr(attackerName, "KestrGarde") != nullptr)
        attacker->DeactivateDamageSpheres(0);
    else
        dealing->m_bActive = 0;
    // 3. The dead take nothing.
    if (victim->mDead)
        return 0;
    // 4. Parry: the hero's counts only while he faces the attacker.
    if (victim->mParrying && (!victim->IsHero() || victim->IsFacing(attacker, kFightPi / 2.0f)))
        return ResolveParry(victim, attacker, dealing);
    // 5. The blow lands.
    if (victim->IsHero())
        KHudSignal("BIG_COUP");
    // An invulnerable victim loses no life, but the blood, the sound and the reaction below still
    // follow.
    if (!victim->mInvulnerable)
    {
        // The hero loses the sphere's own damage, cut to a whole number, so 12.9 takes 12. An NPC
        // can only have been struck by the hero here, because of step 1, and loses the amount
        // BlowEnter stored. Life stops at 0: 10 minus 15 leaves 0, not -5.
        const int damage = victim->IsHero() ? static_cast<int>(dealing->m_fDamage) : attacker->mHeroBlowKind;
        victim->mLife -= damage;
        if (victim->mLife < 0)
            victim->mLife = 0;
    }
    victim->SetTookDamage(true);
    victim->mPlayHitReaction = victim->mAttackMode;
    float motion[3];
    KSphereMotion(dealing, motion);
    float at[3];
    Midpoint(taking, dealing, at);
    victim->AddBloodImpact(at, motion);
    PlayFromStart(victim->IsHero() ? "TV_Flesh_Shot.wav" : "Gd_hit_body.wav");
    // 6. An NPC struck by the hero: the angle and push its fight machine reacts with.
    if (!victim->IsHero())
    {
        GEVector3 facing(victim->m_FacingDirection[0], victim->m_FacingDirection[1], victim->m_FacingDirection[2]);
        // A motionless sphere gives no side (the angle to a zero vector would be a quarter turn): angle 0.
        const bool still = motion[0] == 0.0f && motion[1] == 0.0f;
        victim->mHitAngle = still ? 0.0f : facing.SignedAngle2D(GEVector3(motion[0], motion[1], motion[2]));
        // A unit vector from the attacker to the victim: with the victim 50 units along y it is
        // (0, 1, 0). Two actors at the same place give no push instead of a division by zero.
        const float push[3] = {victim->m_Position[0] - attacker->m_Position[0],
                               victim->m_Position[1] - attacker->m_Position[1],
                               victim->m_Position[2] - attacker->m_Position[2]};
        const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (int k = 0; k < 3; ++k)
            victim->mHitPush[k] = length > 0.0f ? push[k] / length : 0.0f;
        // An NPC's state is not changed here; only the angle and push are left for its own fight
        // code.
        return 0;
    }
    // 7. The hero struck.
    return HeroReaction(victim, attacker, dealing);
}

int ParryHit(GEDamageSphere* sphere)
{
    auto* parry = dynamic_cast<GEDamageTakingSphere*>(sphere);
    GEDamageDealingSphere* dealing = parry != nullptr ? parry->m_pPendingSphere : nullptr;
    if (dealing == nullptr)
        return 0;
    dealing->m_bActive = 0;
    KPerso* victim = OwnerOf(parry);
    KPerso* attacker = OwnerOf(dealing);
    if (victim == nullptr || victim->mDead || !victim->mParrying)
        return 0;
    const KPerso* hero = gKestraneApp->m_pHero;
    // Looks at the hero, whether he strikes or parries, and at the state he is blending to as
    // well. FIGHT does not contain FIST, so armed fight states still give sparks and the sword
    // sound.
    const auto kickOrFist = [](const GEAutomateState* state)
    {
        return std::strstr(FightStateName(state), "KICK") != nullptr ||
               std::strstr(FightStateName(state), "FIST") != nullptr;
    };
    if (hero == nullptr || !(kickOrFist(hero->m_pCurrentState) || kickOrFist(hero->m_pNextState)))
    {
        float motion[3];
        KSphereMotion(dealing, motion);
        float at[3];
        Midpoint(parry, dealing, at);
        victim->AddSparkImpact(at, motion);
        PlayFromStart("TV_Sword_proof.wav");
    }
    // The one who parries also loses any blow of his own in progress; the attacker's counters
    // follow below once his state is settled.
    ZeroBlowPhases(victim);
    if (attacker == nullptr)
        return 0;
    GEAutomateState* state = attacker->m_pDefaultState;
    // The default state is entered only when CanGoOnState returns 0. If it refuses, the attacker
    // stays in his state, but his blow phases are zeroed all the same.
    if (state != nullptr && state->m_pName != nullptr && attacker->CanGoOnState(state->m_pName) == 0)
        if (int result = attacker->GoOnAutomateState(state, 200.0f))
        {
            GELog("KPerso::GoOnState(10) failed for perso %s and state %s", FightPersoName(attacker), state->m_pName);
            return result;
        }
    ZeroBlowPhases(attacker);
    return 0;
}
