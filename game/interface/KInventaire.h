// KInventaire: the hero's inventory screen and the store of his items by category.
//
// Minimal version: the places (one per item code) with their present flag, seal values and item, the
// chosen weapon and steal-tool indices, the seven counters and the seal pieces' values, which the hero's
// item operations keep in step. The screen itself (picture, cursor, zoom, texts, sounds, contexts) comes
// with the inventory screen; the fields keep their meaning.
#pragma once

#include <cstdint>

class KObject;

/// One place of the screen: one per item code.
struct KInventairePlace
{
    uint8_t m_bPresent = 0;       // the hero owns the item
    int32_t m_nSealValue[2] = {}; // the two values a seal piece sets
    KObject* m_pItem = nullptr;   // the hero's item of that code, not owned
};

class KInventaire
{
public:
    static constexpr int kWeaponPlaces = 4;      // codes 37 to 40
    static constexpr int kStealToolPlaces = 9;   // codes 41 to 49
    static constexpr int kObjectToolPlaces = 37; // codes 0 to 36

    int32_t m_nChosenWeapon = -1;    // weapon place index, -1 none
    int32_t m_nChosenStealTool = -1; // steal-tool place index, -1 none

    // The seven counters.
    int32_t m_nStones = 0;   // code 46
    int32_t m_nCaltrops = 0; // code 45
    int32_t m_nObjectTool0 = 0;
    int32_t m_nObjectTool1 = 0;
    int32_t m_nHerbs = 0; // code 3, capped by the hero's herb maximum
    int32_t m_nMoney = 0; // code 2
    int32_t m_nBolts = 0; // code 99

    /// The two values each seal piece ("sceauA", "sceauB", "sceauC") gives place 7.
    int32_t m_SealValues[3][2] = {{1, 0}, {0, 1}, {1, 1}};

    KInventairePlace m_Weapons[kWeaponPlaces];
    KInventairePlace m_StealTools[kStealToolPlaces];
    KInventairePlace m_ObjectTools[kObjectToolPlaces];

    /// The place of an item code (0..36 object tools, 37..40 weapons, 41..49 steal tools), null otherwise.
    KInventairePlace* PlaceOf(int identifier);
};
