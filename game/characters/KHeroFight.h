// KHeroFight: what the hero's fight states do, and how a blow that reaches a body or a parry is resolved.
//
// The draw and sheathe states show and hide the weapon nodes on fixed frames; the parry states keep the
// parrying flag; the hit reactions give the took-damage flag back. Each blow state has an enter callback
// (user data a KDamageSpherePair: the spheres it switches on, the damage it deals from the tuning file, its
// weapon trail), a frame callback (user data the hero: the hitting window on fixed animation frames, and
// the steps forward or back) and a leave callback that switches everything off again. Ranges of frames
// are inclusive; "t" is the animation time of the hero's current state.
//
// The damage spheres' own callbacks (hung on every perso's spheres by the character loader) are the
// dealing sphere's active test and hit mark, TakingHit and ParryHit: they act only when the hero is the
// victim or the attacker; hits between two NPCs are ignored.
//
// The hero's current blow damage (what his next hit takes from an NPC) is KPerso::mHeroBlowKind.
#pragma once

#include <cstdint>

class GEActor;
class GEDamageSphere;
class KPerso;

// --- Draw and sheathe (user data: the hero) ----------------------------------------------------------------
/// Enter of the four draw states: drawing flag := 1.
int TivaudEnterDraw(void* perso);
/// The draws: the weapon nodes shown from frame 8 (daggers), 10 (axe), 12 (sword); at the animation's end
/// the drawing flag is cleared. Fists only clear the flag.
int TivaudDrawDagger(void* perso);
int TivaudDrawAxe(void* perso);
int TivaudDrawSword(void* perso);
int TivaudDrawFist(void* perso);
/// The sheathes: the weapon nodes hidden and the sheathing flag cleared from frame 16 (daggers), 19 (axe),
/// 28 (sword).
int TivaudSheatheDagger(void* perso);
int TivaudSheatheAxe(void* perso);
int TivaudSheatheSword(void* perso);
/// Leave of the three sheathes: the four weapon nodes hidden.
int TivaudLeaveSheathe(void* perso);

// --- Parry and hit reactions (user data: the hero) ---------------------------------------------------------
/// Frame of the three STA_GO_IN_PARRY states: parrying := 1.
int TivaudGoInParry(void* perso);
/// Leave of the same: parrying := 0 unless the hero goes on to the weapon's parry-hit state.
int TivaudLeaveGoInParry(void* perso);
/// Leave of the three parry-hit states and enter of STA_GO_OUT_PARRY: parrying := 0.
int TivaudParryEnd(void* perso);
/// Leave of the eight hit reactions: took-damage := 0 unless the next state is a hit reaction again; the
/// parry phase := 0.
int TivaudLeavePaf(void* perso);

// --- Blows -------------------------------------------------------------------------------------------------
/// The four strong blows share these (the weapon decides the spheres, damage, trail, window and moves).
int TivaudStrongBlowEnter(void* pair);
int TivaudStrongBlow(void* perso);
int TivaudStrongBlowLeave(void* pair);
/// The fists' light blow.
int TivaudFistOneEnter(void* pair);
int TivaudFistOne(void* perso);
int TivaudFistOneLeave(void* pair);
/// The four kicks (the axe kicks with the left foot, the others with the right).
int TivaudKickEnter(void* pair);
int TivaudKick(void* perso);
int TivaudKickLeave(void* pair);
/// The first and second combo blows share their enter and leave callbacks; each has its own frame.
int TivaudComboOneEnter(void* pair);
int TivaudComboOneLeave(void* pair);
int TivaudComboTwoEnter(void* pair);
int TivaudComboTwoLeave(void* pair);
int TivaudDaggerOne(void* perso);
int TivaudDaggerOneEnd(void* perso);
int TivaudDaggerTwo(void* perso);
int TivaudSwordOne(void* perso);
int TivaudSwordTwo(void* perso);
int TivaudAxeOne(void* perso);
int TivaudAxeTwo(void* perso);

// --- Damage sphere callbacks -------------------------------------------------------------------------------
/// Filter of dealing spheres: the owner's blow-active flag (1 for an actor that is not a perso).
uint8_t DealingSphereActive(GEActor* actor);
/// Hit of dealing spheres: the owner's blow-landed flag := 1.
int DealingSphereHit(GEDamageSphere* sphere);
/// Hit of taking spheres: the taking sphere's pending dealing sphere reached it. Parry, damage, hit
/// reaction, blood or sparks and sounds when the hero is the victim or the attacker; 0, or the code of a
/// failed state change.
int TakingHit(GEDamageSphere* sphere);
/// Hit of parry spheres: the dealing sphere is switched off; a parrying perso stops the blow.
int ParryHit(GEDamageSphere* sphere);

/// The unit vector from the dealing sphere's current position to its previous one ((0, 0, 0) when it did
/// not move: a sphere that stood still gives no direction and no NaN).
void KSphereMotion(const GEDamageSphere* sphere, float out[3]);
/// The HUD shows itself (its timer restarted) and its gargoyle gets the single order (none without HUD).
void KHudSignal(const char* order);
