/*
 * Plain forwarders: each passes its sphere or actor straight to the fight code and returns the
 * answer, keeping no state.
 */
#include "characters/KPersoFightCallbacks.h"

#include "characters/KHeroFight.h"

int KDealingSphereHit(GEDamageSphere* sphere)
{
    return DealingSphereHit(sphere);
}

uint8_t KDealingSphereFilter(GEActor* actor)
{
    return DealingSphereActive(actor);
}

int KParrySphereHit(GEDamageSphere* sphere)
{
    return ParryHit(sphere);
}
