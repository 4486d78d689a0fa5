// KDummy: a damage zone of the level (a trap, a plague cloud, broken glass; the damage zone of a thrown
// caltrop). While active, the damage dummy callback hurts every character that comes within its range, once
// until the character leaves. A KDummy answers to the class record of GEDummy.
#pragma once

#include "World/GEDummy.h"

#include <cstdint>

/// Damage types of a damage dummy.
constexpr int32_t K_TRAP_DAMAGE = 1;
constexpr int32_t K_DISEASE_DAMAGE = 2;
constexpr int32_t K_GLASS_DAMAGE = 3;

class KDummy : public GEDummy
{
public:
    explicit KDummy(bool registered) : GEDummy(registered) {}
    /// Empties the inside list (the characters are not its own).
    ~KDummy() override { m_Inside.RemoveAll(); }

    void SetActive(bool on) { m_bActive = on ? 1 : 0; }

    GEMultiList m_Inside; // KPerso*, hit since they entered
    float m_fRange = 120.0f;
    float m_fDamage = 50.0f; // percent of the character's maximum life per hit
    int32_t m_nDamageType = K_TRAP_DAMAGE;
    uint8_t m_bSpare = 0;
    uint8_t m_bActive = 0;
};
