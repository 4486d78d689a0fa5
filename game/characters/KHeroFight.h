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
int DrawEnter(void* perso);
/// The draws: the weapon nodes shown from frame 8 (daggers), 10 (axe), 12 (sword); at the animation's end
/// the drawing flag is cleared. Fists only clear the flag.
int DrawDaggerFrame(void* perso);
int DrawAxeFrame(void* perso);
int DrawSwordFrame(void* perso);
int DrawFistFrame(void* perso);
/// The sheathes: the weapon nodes hidden and the sheathing flag cleared from frame 16 (daggers), 19 (axe),
/// 28 (sword).
int SheatheDaggerFrame(void* perso);
int SheatheAxeFrame(void* perso);
int SheatheSwordFrame(void* perso);
/// Leave of the three sheathes: the four weapon nodes hidden.
int SheatheLeave(void* perso);

// --- Parry and hit reactions (user data: the hero) ---------------------------------------------------------
/// Frame of the three STA_GO_IN_PARRY states: parrying := 1.
int GoInParryFrame(void* perso);
/// Leave of the same: parrying := 0 unless the hero goes on to the weapon's parry-hit state.
int GoInParryLeave(void* perso);
/// Leave of the three parry-hit states and enter of STA_GO_OUT_PARRY: parrying := 0.
int ParryEnd(void* perso);
/// Leave of the eight hit reactions: took-damage := 0 unless the next state is a hit reaction again; the
/// parry phase := 0.
int PafLeave(void* perso);

// --- Blows -------------------------------------------------------------------------------------------------
/// The four strong blows share these (the weapon decides the spheres, damage, trail, window and moves).
int StrongBlowEnter(void* pair);
int StrongBlowFrame(void* perso);
int StrongBlowLeave(void* pair);
/// The fists' light blow.
int FistOneEnter(void* pair);
int FistOneFrame(void* perso);
int FistOneLeave(void* pair);
/// The four kicks (the axe kicks with the left foot, the others with the right).
int KickEnter(void* pair);
int KickFrame(void* perso);
int KickLeave(void* pair);
/// The first and second combo blows share their enter and leave callbacks; each has its own frame.
int ComboOneEnter(void* pair);
int ComboOneLeave(void* pair);
int ComboTwoEnter(void* pair);
int ComboTwoLeave(void* pair);
int DaggerOneFrame(void* perso);
int DaggerOneEndFrame(void* perso);
int DaggerTwoFrame(void* perso);
int SwordOneFrame(void* perso);
int SwordTwoFrame(void* perso);
int AxeOneFrame(void* perso);
int AxeTwoFrame(void* perso);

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
