// KOwnedDummy: a registered dummy that one game object owns (a character's combat dummy, the script dummy
// of the script mix-in) while the dummy list, and the level release that deletes every actor, see it too.
//
// The owner keeps a pointer slot and hands it to the dummy. Whoever deletes the dummy first, the owner or
// the level release, the slot ends null: the dummy's destructor clears it, and an owner that deletes its
// dummy first takes it out of the slot before. So the owner never deletes a dummy that is gone and never
// leaves its dummy behind in the dummy list.
#pragma once

#include "World/GEDummy.h"

class KOwnedDummy : public GEDummy
{
public:
    /// A registered dummy whose owner keeps it in *slot (which this constructor sets).
    explicit KOwnedDummy(GEDummy** slot);
    /// Clears the owner's slot when it still points here.
    ~KOwnedDummy() override;

    /// The owner's side: deletes the dummy in *slot, if any, and clears the slot.
    static void DeleteOwned(GEDummy** slot);

private:
    GEDummy** m_ppSlot;
};
