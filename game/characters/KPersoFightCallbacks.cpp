#include "characters/KPersoFightCallbacks.h"

#include "World/GEDamageSphere.h"
#include "characters/KPerso.h"

namespace
{
KPerso* PersoOf(GEDamageSphere* sphere)
{
    return sphere != nullptr ? dynamic_cast<KPerso*>(sphere->m_pActor) : nullptr;
}
} // namespace

int KDealingSphereHit(GEDamageSphere* sphere)
{
    if (KPerso* perso = PersoOf(sphere))
        perso->mBlowLanded = true;
    return 0;
}

uint8_t KDealingSphereFilter(GEActor* /*actor*/)
{
    return 1;
}

int TakingHit(GEDamageSphere* sphere)
{
    if (KPerso* perso = PersoOf(sphere))
        perso->SetTookDamage(true);
    return 0;
}

int KParrySphereHit(GEDamageSphere* sphere)
{
    if (KPerso* perso = PersoOf(sphere))
        perso->mParrying = true;
    return 0;
}
