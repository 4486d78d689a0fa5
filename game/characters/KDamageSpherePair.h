// KDamageSpherePair: the user data of the hero's fight state callbacks: a perso and two of its damage
// spheres. Each pair puts itself at the front of gDamageSpherePairs; the application deletes the pairs
// when the game is released, and a deleted pair leaves the list.
#pragma once

#include "Foundation/GEMultiList.h"

class GEDamageSphere;
class KPerso;

class KDamageSpherePair
{
public:
    /// Perso and first sphere cleared; the pair joins the front of the list.
    KDamageSpherePair();
    ~KDamageSpherePair();
    KDamageSpherePair(const KDamageSpherePair&) = delete;
    KDamageSpherePair& operator=(const KDamageSpherePair&) = delete;

    KPerso* m_pPerso = nullptr;
    GEDamageSphere* m_pFirst = nullptr;
    GEDamageSphere* m_pSecond = nullptr;
};

/// Every live pair, newest first.
extern GEMultiList gDamageSpherePairs;
