// The damage spheres' callbacks that the character file hangs on a character's spheres.
//
// Minimal versions: each marks on the sphere's character what the hit means (a blow of this perso landed,
// the perso took a hit, a parry held). The hero's fight state callbacks, the hit taking with its damage,
// reactions and effects come with the fight code and keep these names.
#pragma once

#include <cstdint>

class GEActor;
class GEDamageSphere;

/// Hit callback of dealing spheres: the sphere's perso landed a blow.
int KDealingSphereHit(GEDamageSphere* sphere);
/// Second callback of dealing spheres: whether the actor hit may be hurt (1 yes).
uint8_t KDealingSphereFilter(GEActor* actor);
/// Callback of taking spheres: the sphere's perso took a hit.
int TakingHit(GEDamageSphere* sphere);
/// Callback of parry spheres: the sphere's perso parried.
int KParrySphereHit(GEDamageSphere* sphere);
