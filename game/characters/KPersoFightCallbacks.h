// The damage spheres' callbacks that the character file hangs on a character's spheres, under the names
// the character loader uses. They are the fight code's (KHeroFight.h): the dealing sphere's active test
// (the owner's blow-active flag) and hit mark, the taking sphere's hit resolution and the parry's.
#pragma once

#include <cstdint>

class GEActor;
class GEDamageSphere;

/// Hit callback of dealing spheres: the sphere's perso landed a blow (DealingSphereHit).
int KDealingSphereHit(GEDamageSphere* sphere);
/// Second callback of dealing spheres: 1 while the owner's blow is active (DealingSphereActive).
uint8_t KDealingSphereFilter(GEActor* actor);
/// Callback of taking spheres (KHeroFight.cpp).
int TakingHit(GEDamageSphere* sphere);
/// Callback of parry spheres (ParryHit).
int KParrySphereHit(GEDamageSphere* sphere);
