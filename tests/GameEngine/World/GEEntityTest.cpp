// Entities and animables: the kind test, the entity list, names, and the save records (byte layout, round
// trips byte for byte, restore, and records whose counts disagree).
#include "Foundation/GEApplication.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "Media/GERegistries.h"
#include "World/GEAnimable.h"
#include "platform/clock.h"
#include "platform/temp_folder.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using save_test::FreeRecords;

namespace
{
using Bytes = std::vector<uint8_t>;

// Takes the whole file unaltered, since binary mode stops line-end translation from changing
// record bytes. A file that cannot be opened yields an empty vector, so the callers' size checks
// also catch a save that never happened.
Bytes ReadEntityFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be opened for reading right after. Opening also truncates, so a shorter record
    // leaves no tail of the previous one behind.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds the value from single bytes, lowest first, so the expected layout is little-endian
// whatever the host. There is no bounds check: assert the buffer's size before calling.
uint32_t U32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The inverse of U32At: it overwrites four bytes in place and never grows the buffer. 6400
// (0x1900) becomes 00 19 00 00.
void PutU32At(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

/// A game-layer class below GEAnimable, with its own record.
class EntityTestActor : public GEAnimable
{
public:
    static const GEClassInfo s_ClassInfo;
    using GEAnimable::GEAnimable;
    // The parent name check in the kind test reads the class record through this override; without
    // it the actor would hand out the record inherited from GEAnimable.
    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
};
// The second member links to the parent's record, which makes the chain EntityTestActor,
// GEAnimable, GEEntity.
const GEClassInfo EntityTestActor::s_ClassInfo = {"EntityTestActor", &GEAnimable::s_ClassInfo};

/// Pushes the entity's records and writes them to path.
void PushAndSave(GEEntity& entity, const std::string& path)
{
    // A failed ASSERT leaves only this helper, which must return void for that; the calling test
    // runs on and has to notice through the file's contents.
    GEMultiList records;
    // Record ids come from this global counter. Resetting it makes every save start at id 0, which
    // the layout checks and the byte comparisons rely on.
    GESaveRecordCounter = 0;
    ASSERT_EQ(entity.PushContext(records), 0);
    GEFile file;
    // Mode 1 opens for writing and 0 for reading. GEFile reports success as 1, while the context
    // calls report it as 0.
    ASSERT_EQ(file.Open(path.c_str(), 1), 1);
    // The list keeps a current position, and saving and restoring work from there, so it is
    // rewound before each pass.
    GERewindList(records);
    ASSERT_EQ(entity.SaveContext(records, file), 0);
    ASSERT_EQ(file.Close(), 1);
    FreeRecords(records);
}

/// Reads the entity's records from path into records; the code of the load.
int LoadRecords(GEEntity& entity, const std::string& path, GEMultiList& records)
{
    GEFile file;
    // -1 keeps a file that would not open apart from the 0 and 1 the tests expect of LoadContext.
    // Whatever was loaded stays in the caller's list, and the caller frees it.
    if (file.Open(path.c_str(), 0) != 1)
        return -1;
    return entity.LoadContext(records, file);
}

class GEEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        // With the clock under manual control, elapsed times depend only on AdvanceManualClock and
        // not on how fast the test runs.
        platform::SetManualClock(true, 10000);
        GEFullReload = 1;
    }
    void TearDown() override
    {
        // Restored here as well because a failed ASSERT can leave a test while the flag is still
        // 0, and the flag is global to the process.
        GEFullReload = 1;
        platform::SetManualClock(false);
    }
    test::TempFolder m_Folder;
};
} // namespace

TEST_F(GEEntityTest, KindTestWalksTheParentRecords)
{
    GEEntity entity(false);
    GEAnimable animable(false);
    EntityTestActor actor(false);
    EXPECT_TRUE(actor.IsKindOf(&GEEntity::s_ClassInfo));
    EXPECT_TRUE(actor.IsKindOf(&GEAnimable::s_ClassInfo));
    EXPECT_TRUE(actor.IsKindOf(&EntityTestActor::s_ClassInfo));
    EXPECT_TRUE(animable.IsKindOf(&GEEntity::s_ClassInfo));
    // The walk goes from a class up to its parents, so a base class is never of a derived kind.
    EXPECT_FALSE(animable.IsKindOf(&EntityTestActor::s_ClassInfo));
    EXPECT_FALSE(entity.IsKindOf(&GEAnimable::s_ClassInfo));
    EXPECT_FALSE(GEIsKindOf(nullptr, &GEEntity::s_ClassInfo));
    // Records are compared by address, not by name.
    const GEClassInfo lookalike = {"GEEntity", nullptr};
    EXPECT_FALSE(entity.IsKindOf(&lookalike));
    EXPECT_STREQ(actor.GetClassInfo()->parent->name, "GEAnimable");
}

TEST_F(GEEntityTest, ConstructionListAndNames)
{
    // The registry is global and may already hold entities, so the counts below are relative to
    // this one.
    const int before = GEEntityRegistry.list.GetCount();
    GEAnimable unlisted(false);
    EXPECT_EQ(GEEntityRegistry.list.GetCount(), before);
    EXPECT_EQ(unlisted.m_bSaveable, 1);
    EXPECT_EQ(unlisted.m_bRegistered, 0);
    EXPECT_EQ(unlisted.m_pAnimation, nullptr);
    EXPECT_EQ(unlisted.m_nClockCount, 0);
    EXPECT_EQ(unlisted.Reserved(nullptr), GE_NOT_IMPLEMENTED);
    {
        GEEntity first(true);
        GEAnimable second(true);
        EXPECT_EQ(GEEntityRegistry.list.GetCount(), before + 2);
        // The newest at the front.
        EXPECT_EQ(GEEntityRegistry.list.GetHead()->data, static_cast<GENamedObject*>(&second));
        ASSERT_EQ(first.SetName("Guard"), 0);
        // The lookup ignores letter case, which is also why "gUaRd" is refused next. The refused
        // call leaves the second entity without a name.
        EXPECT_EQ(GEFindEntity("GUARD"), static_cast<GENamedObject*>(&first));
        EXPECT_EQ(second.SetName("gUaRd"), GE_ENTITY_NAME_USED);
        EXPECT_EQ(second.GetName(), nullptr);
        EXPECT_EQ(first.SetName("Guard"), GE_ENTITY_NAME_USED); // its own name too
        ASSERT_EQ(second.SetName("Hero"), 0);
        // An unregistered entity cannot take a listed name, and its own name is not searched.
        EXPECT_EQ(unlisted.SetName("Guard"), GE_ENTITY_NAME_USED);
        EXPECT_EQ(unlisted.SetName("Solo"), 0);
        GEEntity third(true);
        EXPECT_EQ(third.SetName("Solo"), 0);

        // With an owner scene, a re-initialisation that keeps objects leaves names alone.
        GEScene scene(false);
        // The cast selects the overload that takes a parser. The call serves here to give the
        // entity its owner scene.
        second.Load(static_cast<GEParser*>(nullptr), &scene, 0);
        EXPECT_EQ(second.m_pOwner, &scene);
        GEFullReload = 0;
        // The return value is 0 although nothing is renamed, so only the GetName check below tells
        // the two cases apart.
        EXPECT_EQ(second.SetName("Other"), 0);
        EXPECT_STREQ(second.GetName(), "Hero");
        GEFullReload = 1;
        EXPECT_EQ(second.SetName("Other"), 0);
        EXPECT_STREQ(second.GetName(), "Other");
        second.Hide(1);
        EXPECT_EQ(second.m_bHidden, 1);
    }
    // The three listed entities were destroyed at the end of the block, and their destructors took
    // them off the list, names included.
    EXPECT_EQ(GEEntityRegistry.list.GetCount(), before);
    EXPECT_EQ(GEFindEntity("Guard"), nullptr);
}

TEST_F(GEEntityTest, EntityRecordLayoutAndRoundTrip)
{
    GEEntity entity(false);
    entity.SetName("Door01");
    entity.m_bHidden = 1;
    const float position[3] = {1.5f, -2.0f, 300.25f}, angles[3] = {0.1f, 0.2f, -3.0f};
    std::memcpy(entity.m_Position, position, sizeof position);
    std::memcpy(entity.m_Angles, angles, sizeof angles);
    const std::string first = m_Folder / "first.sav", second = m_Folder / "second.sav";
    PushAndSave(entity, first);

    // 36 bytes: id 0, a zero pointer slot, hidden, position, angles; then the name with its terminator.
    Bytes bytes = ReadEntityFile(first);
    // 36 bytes of record, 4 of name length, and 7 for the six letters of "Door01" with the
    // terminator: 47 in all.
    ASSERT_EQ(bytes.size(), 36u + 4 + 7);
    EXPECT_EQ(U32At(bytes, 0), 0u);
    EXPECT_EQ(U32At(bytes, 4), 0u);
    EXPECT_EQ(U32At(bytes, 8), 1u);
    float value = 0;
    // Position starts at byte 12 and angles at 24, so byte 20 holds position[2] and byte 32 holds
    // angles[2]. Copying avoids reading a float through a byte pointer.
    std::memcpy(&value, &bytes[20], 4);
    EXPECT_EQ(value, 300.25f);
    std::memcpy(&value, &bytes[32], 4);
    EXPECT_EQ(value, -3.0f);
    EXPECT_EQ(U32At(bytes, 36), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[40])), "Door01");

    // Read back, written again: the same bytes. Restored: position and previous position alike.
    GEEntity other(false);
    // A value the record does not hold, so the check after the restore proves that the previous
    // position was overwritten.
    other.m_PrevPosition[0] = 99.0f;
    GEMultiList records;
    ASSERT_EQ(LoadRecords(other, first, records), 0);
    GEFile out;
    ASSERT_EQ(out.Open(second.c_str(), 1), 1);
    GERewindList(records);
    ASSERT_EQ(other.SaveContext(records, out), 0);
    ASSERT_EQ(out.Close(), 1);
    EXPECT_EQ(ReadEntityFile(second), bytes);
    GERewindList(records);
    ASSERT_EQ(other.RestoreContext(records), 0);
    EXPECT_EQ(other.m_bHidden, 1);
    EXPECT_EQ(std::memcmp(other.m_Position, position, sizeof position), 0);
    EXPECT_EQ(std::memcmp(other.m_PrevPosition, position, sizeof position), 0);
    EXPECT_EQ(std::memcmp(other.m_Angles, angles, sizeof angles), 0);
    EXPECT_EQ(other.GetName(), nullptr); // the name is not restored
    // The restore above used up the only record and the list was not rewound, so a second restore
    // gets a code and no data.
    EXPECT_EQ(other.RestoreContext(records), GE_NO_RESTORE_ELEMENT_LEFT);
    FreeRecords(records);

    // An unnamed entity writes a name length of 0 and reads back a null name.
    GEEntity unnamed(false);
    PushAndSave(unnamed, first);
    bytes = ReadEntityFile(first);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(U32At(bytes, 36), 0u);
    ASSERT_EQ(LoadRecords(other, first, records), 0);
    // The list holds base record pointers, so the cast goes through GESaveRecord before the
    // entity's own record type.
    EXPECT_EQ(static_cast<GEEntitySave*>(static_cast<GESaveRecord*>(records.GetHead()->data))->m_pName, nullptr);
    FreeRecords(records);
    // A record cut short is refused.
    bytes.resize(30);
    WriteAll(first, bytes);
    EXPECT_EQ(LoadRecords(other, first, records), 1);
    EXPECT_EQ(records.GetCount(), 0);
}

TEST_F(GEEntityTest, AnimableRecordsRoundTripAndRestoreTheClocks)
{
    EntityTestActor actor(false);
    actor.SetName("Guard");
    ASSERT_TRUE(actor.SetClockCount(2));
    actor.m_bFlagA = 1;
    actor.m_bImmediateSwitch = 1;
    GEClock& clock = actor.m_pClocks[1];
    clock.m_fTime = 12.5f;
    clock.m_nLength = 40;
    clock.m_fSpeed = 30.0f;
    clock.m_nType = GEClock::PingPong;
    clock.m_nStart = 3;
    clock.m_bReversed = 1;
    clock.m_bFinished = 1;
    clock.m_nLoopCount = 6;
    clock.m_Timer.Start();
    // The second clock's timer has now run 250 ms, which the record stores as 0.25 seconds.
    platform::AdvanceManualClock(250);

    const std::string first = m_Folder / "first.sav", second = m_Folder / "second.sav";
    PushAndSave(actor, first);
    const Bytes bytes = ReadEntityFile(first);
    // "Guard" takes 6 bytes with its terminator, so the animable record starts at byte 46. Its 16
    // bytes are followed by a 4-byte count and two entries of 32 bytes each, 130 bytes in all.
    const size_t at = 36 + 4 + 6; // after the entity record
    ASSERT_EQ(bytes.size(), at + 16 + 4 + 64);
    EXPECT_EQ(U32At(bytes, at), 1u); // record id
    EXPECT_EQ(U32At(bytes, at + 4), 2u);
    EXPECT_EQ(U32At(bytes, at + 8), 0u); // pointer slot
    EXPECT_EQ(bytes[at + 12], 1);
    EXPECT_EQ(bytes[at + 13], 1);
    EXPECT_EQ(U32At(bytes, at + 16), 64u); // byte count
    // Skips the record, the byte count and the first clock's entry, which lands on byte 98.
    const size_t entry = at + 20 + 32;     // the second clock
    float elapsed = 0;
    std::memcpy(&elapsed, &bytes[entry], 4);
    EXPECT_NEAR(elapsed, 0.25f, 1e-5f);
    EXPECT_EQ(U32At(bytes, entry + 8), 40u);
    EXPECT_EQ(U32At(bytes, entry + 16), 1u);
    EXPECT_EQ(U32At(bytes, entry + 20), 3u);
    EXPECT_EQ(bytes[entry + 24], 1);
    EXPECT_EQ(bytes[entry + 25], 1);
    EXPECT_EQ(U32At(bytes, entry + 28), 6u);

    EntityTestActor other(false);
    // The clock count must match the record's before restoring; the case with three clocks below
    // shows the refusal.
    ASSERT_TRUE(other.SetClockCount(2));
    GEMultiList records;
    ASSERT_EQ(LoadRecords(other, first, records), 0);
    EXPECT_EQ(records.GetCount(), 2);
    GEFile out;
    ASSERT_EQ(out.Open(second.c_str(), 1), 1);
    GERewindList(records);
    ASSERT_EQ(other.SaveContext(records, out), 0);
    ASSERT_EQ(out.Close(), 1);
    EXPECT_EQ(ReadEntityFile(second), bytes);

    // Time passes between save and restore, so a start time carried over unchanged would show. The
    // manual clock now stands at 11250, and 0.25 seconds elapsed at that stop means a start at
    // 11000.
    platform::AdvanceManualClock(1000);
    other.m_pClocks[1].m_Timer.Stop();
    GERewindList(records);
    ASSERT_EQ(other.RestoreContext(records), 0);
    const GEClock& back = other.m_pClocks[1];
    EXPECT_NEAR(back.m_Timer.GetElapsed(true), 0.25f, 1e-4f); // the stop is kept, the start moved
    EXPECT_EQ(back.m_fTime, 12.5f);
    EXPECT_EQ(back.m_nLength, 40u);
    EXPECT_EQ(back.m_fSpeed, 30.0f);
    EXPECT_EQ(back.m_nType, GEClock::PingPong);
    EXPECT_EQ(back.m_nStart, 3u);
    EXPECT_EQ(back.m_bReversed, 1);
    EXPECT_EQ(back.m_bFinished, 1);
    EXPECT_EQ(back.m_nLoopCount, 6);
    EXPECT_EQ(other.m_bFlagA, 1);
    EXPECT_EQ(other.m_bImmediateSwitch, 1);

    // Restoring onto an animable with another number of clocks is refused and leaves it as it was.
    EntityTestActor three(false);
    ASSERT_TRUE(three.SetClockCount(3));
    // Marks the position so that a restore which applied the entity's part before rejecting the
    // clock count would be noticed.
    three.m_Position[0] = three.m_PrevPosition[0] = 8.0f;
    GERewindList(records);
    EXPECT_NE(three.RestoreContext(records), 0);
    EXPECT_EQ(three.m_pClocks[1].m_fTime, 0.0f);
    EXPECT_EQ(three.m_bFlagA, 0);
    EXPECT_EQ(three.m_Position[0], 8.0f);
    EXPECT_EQ(three.m_PrevPosition[0], 8.0f);
    FreeRecords(records);

    // An animable without clocks writes a record without entries.
    EntityTestActor none(false);
    PushAndSave(none, first);
    const Bytes empty = ReadEntityFile(first);
    // An empty name leaves 40 bytes for the entity, then come 16 for the animable record and a
    // byte count of 0 with nothing after it.
    ASSERT_EQ(empty.size(), 36u + 4 + 16 + 4);
    EXPECT_EQ(U32At(empty, 40 + 4), 0u);
    EXPECT_EQ(U32At(empty, 40 + 16), 0u);
}

TEST_F(GEEntityTest, AnimableRecordsWhoseCountsDisagreeAreRefused)
{
    EntityTestActor actor(false);
    ASSERT_TRUE(actor.SetClockCount(2));
    const std::string path = m_Folder / "clocks.sav";
    PushAndSave(actor, path);
    const Bytes good = ReadEntityFile(path);
    const size_t at = 36 + 4; // unnamed entity record, then the animable record
    // A valid record has a byte count of exactly 32 times its clock count, here 2 and 64. The
    // cases break that relation, use values that are negative as signed numbers, or end the file
    // early.
    struct Case
    {
        const char* what;
        uint32_t clocks, bytes;
        size_t keep; // bytes of the file kept (0: all)
    } cases[] = {
        {"more clocks than entries", 3, 64, 0},
        {"fewer clocks than entries", 1, 64, 0},
        {"a byte count that is no whole number of entries", 2, 63, 0},
        {"a negative clock count", 0xffffffffu, 64, 0},
        {"a byte count larger than the file", 2, 6400, 0},
        {"a negative byte count", 2, 0x80000000u, 0},
        {"entries cut short", 2, 64, good.size() - 5},
        {"a record cut short", 2, 64, at + 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from the intact bytes, so changes do not add up from one case to the
        // next.
        Bytes bytes = good;
        PutU32At(bytes, at + 4, c.clocks);
        PutU32At(bytes, at + 16, c.bytes);
        // The cut comes after both patches because the second one writes up to byte 60, while the
        // shortest case keeps only 50.
        if (c.keep != 0)
            bytes.resize(c.keep);
        WriteAll(path, bytes);
        EntityTestActor other(false);
        GEMultiList records;
        EXPECT_EQ(LoadRecords(other, path, records), 1);
        // The entity's record comes first in the file and is already in the list when the
        // animable's is refused, so even a failed load leaves something to free.
        EXPECT_EQ(records.GetCount(), 1); // only the entity's record
        FreeRecords(records);
    }
}
