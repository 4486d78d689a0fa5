#include "interface/KInventaire.h"

KInventairePlace* KInventaire::PlaceOf(int identifier)
{
    if (identifier >= 0 && identifier < kObjectToolPlaces)
        return &m_ObjectTools[identifier];
    if (identifier >= 37 && identifier < 37 + kWeaponPlaces)
        return &m_Weapons[identifier - 37];
    if (identifier >= 41 && identifier < 41 + kStealToolPlaces)
        return &m_StealTools[identifier - 41];
    return nullptr;
}
