// The runtime callbacks the trigger initialisers bind: the trigger callbacks (doors, trapdoors and chests,
// hazards and the others), the object state callbacks of doors and trapdoors, the forced-door hit callback,
// and the script trigger entry of the script controller. The damage dummies' per-frame step is the
// characters' DamageDummyFrame (characters/KHeroActions.h).
//
// Doors and the forced door's hit: KTriggerDoors.cpp; trapdoors and chests: KTriggerChests.cpp; hazards:
// KTriggerHazards.cpp; the others: KTriggerOther.cpp.
#pragma once

#include "World/GETrigger.h"

#include <cstdint>

class GEDamageSphere;

using KTriggerCallback = int32_t (*)(void* data, GETriggerWatch* watch);

int32_t CallbackTriggerChangeCamera(void* data, GETriggerWatch* watch);
int32_t CallbackOuverturePortePousse(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerMusic(void* data, GETriggerWatch* watch);
int32_t KScriptTriggerCallback(void* data, GETriggerWatch* watch); // the script controller's trigger entry
int32_t CallbackTriggerPortal(void* data, GETriggerWatch* watch);
/// The running portal sequence's step: 0 none, 1 fading to black, 2 black (the hero is moved), 3 moved, 4
/// fading back in at the arrival.
extern int32_t gPortalStep;
int32_t CallbackTriggerUseObjectOn(void* data, GETriggerWatch* watch);
int32_t CallbackOuvertureTrappe(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerOuvertureCoffre(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerActivate(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerLoadLevel(void* data, GETriggerWatch* watch);
/// After the frame's trigger step: a level end that has begun (its fade to black started) goes on to the next
/// level also in a frame in which the hero is outside its volume.
void KFinishLevelEnds();
int32_t CallbackTriggerSoundAlert(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerSwitchOffLight(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerMort(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerPiege(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerPassageBaisse(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerFootStepsSound(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerDetectAction(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerDalleActivation(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerFleches(void* data, GETriggerWatch* watch);
int32_t CallbackTriggerStopMusic(void* data, GETriggerWatch* watch);

/// Hit callback of a forcible door's damage-taking spheres.
int CallbackDamageForcePorte(GEDamageSphere* sphere);
