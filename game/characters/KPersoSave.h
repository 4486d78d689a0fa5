// KPersoSave: a character's saved state, after the engine character's records.
//
// In the save file the record is one block of 536 bytes (the record id first; bytes are flags, ints and
// floats are 32-bit little-endian), followed by ten names and four name lists. The block's ten name slots
// (offsets 372 to 411) and four list images (440 to 535) were pointers in memory: they are written as
// zeros and never read, the names and lists that follow carry their contents. The reserved word at 112 is
// written as zero and ignored.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveRecord.h"

#include <cstdint>
#include <string>

class KPerso;

class KPersoSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KPersoSave";
    static constexpr uint32_t kFixedSize = 536;
    static constexpr uint32_t kNameSlots = 372;  // ten 4-byte slots
    static constexpr uint32_t kListImages = 440; // four 24-byte images
    static constexpr int kNameCount = 10;
    static constexpr int kListCount = 4;

    KPersoSave();
    /// Deletes the names and the lists' names and nodes.
    ~KPersoSave() override;

    /// The block: the fields as the perso's snapshot holds them, the id first, slots and padding zero.
    void WriteFixed(uint8_t* out) const;
    /// Takes the block's fields; the slots, padding and reserved word are not read.
    void ReadFixed(const uint8_t* in);

    /// Copies the perso's fields into the block (names and lists apart); stops the perso's timers.
    void TakeFields(KPerso& perso);
    /// Copies the block's fields back into the perso, all but mDrawingWeapon.
    void GiveFields(KPerso& perso) const;

    uint8_t m_Block[kFixedSize] = {};
    /// mContextPerso, the two combat targets, mCurrentTrigger, mContextObject, mGivenObject, the three current
    /// items, the spare entity reference: heap copies, null for none.
    char* m_Names[kNameCount] = {};
    /// mStealTools, mWeapons, mObjects, mInventory as names.
    GEMultiList m_Lists[kListCount];
};

/// Appends every field of the character's save block to out, as " @OFFSET=VALUE" (a test aid's dump of the
/// state a restart leaves).
void KPersoDumpFields(const KPerso& perso, std::string& out);
