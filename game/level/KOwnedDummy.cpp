/*
 * Ties a dummy to its owner's pointer slot. DeleteOwned nulls the slot before deleting, so the
 * destructor then finds nothing to clear.
 */
#include "level/KOwnedDummy.h"

KOwnedDummy::KOwnedDummy(GEDummy** slot) : GEDummy(true), m_ppSlot(slot)
{
    if (m_ppSlot != nullptr)
        *m_ppSlot = this;
}

KOwnedDummy::~KOwnedDummy()
{
    if (m_ppSlot != nullptr && *m_ppSlot == this)
        *m_ppSlot = nullptr;
}

void KOwnedDummy::DeleteOwned(GEDummy** slot)
{
    GEDummy* dummy = *slot;
    *slot = nullptr;
    delete dummy;
}
