// KHeroCombat: the hero's fight stance "COMBAT": drawing and sheathing the weapon, the single-blow and
// two-blow combo machines, the parry, and the small fight operations the fight brains share with the hero:
// the nearest enemy, facing an actor and keeping a distance to it.
//
// Each blow machine is a phase counter kept in the hero (KPerso::mHeavyBlowPhase, mLightBlowPhase,
// mKickPhase, mParryPhase); it starts the blow state and follows it frame by frame until the control is let
// go. The blow states' own callbacks switch the damage on and off.
#pragma once

#include "characters/KHeroControls.h"

class GEActor;
class GEPad;
class KPerso;

/// The per-weapon set-up of the fight stance, the blows and the parry (fists: weapon code -1).
struct KHeroWeaponSetup
{
    int identifier;           // 37 dagger, 38 sword, 40 axe, -1 fists
    const char* sphereNode;   // the right-hand sphere's node while drawn
    float sphereRadius;       // 0: unchanged
    const char* drawState;    // STA_DRAW_...
    const char* runState;     // STA_RUN_FIGHT...
    const char* defaultState; // STA_WAIT_FIGHT...
    const char* sheatheState; // STA_SHEATHE_...
    const char* heavyBlow;
    const char* lightFirst;    // fists: the single light blow
    const char* lightRecovery; // null for fists
    const char* lightSecond;   // null for fists
    float windowStart, windowEnd;
    const char* kick;
    const char* parry; // null for fists
};
/// The set-up of the hero's current weapon; null for a weapon that is never drawn here (the crossbow or any
/// other code).
const KHeroWeaponSetup* KHeroWeapon(const KPerso* perso);

/// One single-blow machine; phase is the hero's counter for that control.
int HandleBlow(KPerso* perso, GEPad* pad, KHeroControl control, const char* state, int& phase);
/// The light-blow combo machine: first blow, its recovery, and the second blow when the control is found
/// down inside [windowStart, windowEnd] frames of the first blow (from frame 3 on).
int HandleDualCombo(KPerso* perso, GEPad* pad, KHeroControl control, const char* first, int& phase,
                    const char* recovery, const char* second, float windowStart, float windowEnd);
/// The nearest live, lockable perso other than this one within 250 units (horizontal distance); ties keep
/// the first in list order; null when none.
KPerso* FindNearestEnemy(KPerso* perso);
/// Snaps the yaw to its interpolator and turns the interpolator's target toward the other actor (the hero's
/// blows and the fight brains). An actor standing where the perso stands gives no direction: the target stays.
void FaceActor(KPerso* perso, const GEActor* other);
/// Moves the actor along the line to the other actor until their distance (in 3D) is the given one; actors
/// at the same place give no line and stay.
void PlaceAtDistance(GEActor* actor, const GEActor* other, float distance);
