// Save contexts: the protocol over test saveables, the save file with its check value, the file functions
// and the save slots.
#include "Foundation/GEGameSave.h"

#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveRecord.h"
#include "Foundation/GESaveSlot.h"
#include "Foundation/GESaveable.h"
#include "FoundationTestSupport.h"
#include "LogCapture.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace ge_test;

namespace
{
// Record of a test actor: fixed part {id, value, name slot}, then the label as a string.
class TestSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "TestSave";
    // Three 4-byte fields: the id at 0, the value at 4, the label's slot at 8. WriteFixed and
    // ReadFixed must keep to these 12 bytes, and the size checks of the save tests count on them.
    static constexpr uint32_t kFixedSize = 12;

    // The record owns its label, which must come from new[]: PushContext allocates it that way,
    // and a load has GESaveLoadName fill it.
    ~TestSave() override { delete[] m_pLabel; }
    // The slot is written as 0 and not as the pointer, so no memory address reaches the file and
    // two saves of the same state can be compared byte for byte.
    void WriteFixed(uint8_t* out) const
    {
        GEPutInt32(out, m_Id);
        GEPutInt32(out + 4, m_Value);
        GEPutInt32(out + 8, 0); // the label's pointer slot
    }
    // The slot at in + 8 is passed over: m_pLabel stays null until the label itself is read behind
    // the fixed part.
    void ReadFixed(const uint8_t* in)
    {
        m_Id = GEGetInt32(in);
        m_Value = GEGetInt32(in + 4);
    }

    int32_t m_Value = 0;
    char* m_pLabel = nullptr;
};

// A saveable with an int and a label; failAt makes one operation fail.
class TestActor : public GESaveable
{
public:
    // The label follows from the value, so its length is known to the tests: 50 gives "label-50",
    // 8 characters and a terminator, 9 bytes in a save.
    TestActor(const char* name, int32_t value, bool saveable = true) : m_Value(value), m_Saveable(saveable)
    {
        SetName(name);
        m_Label = "label-" + std::to_string(value);
    }
    // Null makes the actor unnamed, which is not the same as an empty name: GetSaveName then
    // answers null instead of "".
    void SetName(const char* name)
    {
        m_Name = name != nullptr ? name : "";
        m_Named = name != nullptr;
    }

    const char* GetSaveName() const override { return m_Named ? m_Name.c_str() : nullptr; }
    bool IsSaveEnabled() const override { return m_Saveable; }
    void SetRestored() override { ++m_Restored; }

    // Copies the state into a new record, label included, so later changes to the actor do not
    // reach it. The list takes the record over; nothing here deletes it.
    int PushContext(GEMultiList& records) override
    {
        auto* record = new TestSave();
        record->m_Value = m_Value;
        record->m_pLabel = new char[m_Label.size() + 1];
        std::strcpy(record->m_pLabel, m_Label.c_str());
        GEAddRecord(records, record);
        return 0;
    }
    // Looks the record up by its type and the actor's name and copies it back. A failed lookup
    // returns its code before any member has changed.
    int RestoreContext(GEMultiList& records) override
    {
        TestSave* record = nullptr;
        if (int result = GEGetContext(records, &record, GetSaveName()))
            return result;
        m_Value = record->m_Value;
        // A std::string cannot be assigned from a null pointer, so a record without a label
        // restores an empty one.
        m_Label = record->m_pLabel != nullptr ? record->m_pLabel : "";
        return 0;
    }
    // Writes the pushed record, not the actor's present state: a change made after PushContext is
    // not saved. The fixed part goes first and the label second, the order in which LoadContext
    // reads them.
    int SaveContext(GEMultiList& records, GEFile& file) override
    {
        if (m_FailSave)
            return 1;
        TestSave* record = nullptr;
        if (int result = GEGetContext(records, &record, GetSaveName()))
            return result;
        if (GEWriteMainClass(*record, file) != 0)
            return 1;
        return GESaveLoadName(&record->m_pLabel, file, true);
    }
    // The unique_ptr frees the record, with any label it holds, when a read fails; it is released
    // to the list after both reads succeeded, so no half-read record gets there.
    int LoadContext(GEMultiList& records, GEFile& file) override
    {
        auto record = std::make_unique<TestSave>();
        if (GEReadMainClass(*record, file) != 0 || GESaveLoadName(&record->m_pLabel, file, false) != 0)
            return 1;
        GEAddRecord(records, record.release());
        return 0;
    }

    int32_t m_Value;
    std::string m_Label;
    bool m_Saveable;
    bool m_FailSave = false;
    int m_Restored = 0;

private:
    std::string m_Name;
    bool m_Named = true;
};

// A level: actors and controllers on their own lists, walked by a save object.
struct Level
{
    // The lists below hold plain pointers to these objects. Through unique_ptr the objects keep
    // their addresses when the vector grows.
    std::vector<std::unique_ptr<TestActor>> actors;
    std::vector<std::unique_ptr<TestActor>> controllers;
    GEMultiList actorList;
    GEMultiList controllerList;

    TestActor* AddActor(const char* name, int32_t value, bool saveable = true)
    {
        actors.push_back(std::make_unique<TestActor>(name, value, saveable));
        // The list stores untyped pointers, so the conversion to GESaveable* has to happen before
        // the pointer goes in: whoever takes it out as a GESaveable* needs exactly that address.
        actorList.AddEnd(static_cast<GESaveable*>(actors.back().get()));
        return actors.back().get();
    }
    TestActor* AddController(int32_t value)
    {
        controllers.push_back(std::make_unique<TestActor>("ctl", value));
        controllerList.AddEnd(static_cast<GESaveable*>(controllers.back().get()));
        return controllers.back().get();
    }
    // The save object walks these lists themselves, so an actor added later is seen too. The level
    // must stay in place and outlive the save's use of it.
    void Attach(GEGameSave& save) { save.SetSaveables(&actorList, &controllerList); }
};

Level MakeLevel()
{
    Level level;
    level.AddActor("Hero", 1);
    level.AddActor("Guard", 2, false); // not saveable: counts in the check value only
    level.AddActor(nullptr, 3);        // unnamed: takes a position
    level.AddActor("Monk", 4);
    level.AddController(50);
    return level;
}
} // namespace

TEST(GEGameSaveContexts, PushThenRestoreTwiceGivesTheSameStateBothTimes)
{
    Level level = MakeLevel();
    GEGameSave save;
    level.Attach(save);
    EXPECT_EQ(save.RestoreContext(), 114); // nothing pushed yet
    ASSERT_EQ(save.PushContext(), 0);
    for (int round = 0; round < 2; ++round)
    {
        // All values are overwritten, so a 1, 3 or 4 found after the restore can have come from
        // the records alone. The second round shows that a restore does not use the records up.
        for (auto& actor : level.actors)
            actor->m_Value = 100;
        level.controllers[0]->m_Value = 100;
        ASSERT_EQ(save.RestoreContext(), 0);
        EXPECT_EQ(level.actors[0]->m_Value, 1);
        EXPECT_EQ(level.actors[1]->m_Value, 100); // not saveable
        EXPECT_EQ(level.actors[2]->m_Value, 3);
        EXPECT_EQ(level.actors[3]->m_Value, 4);
        EXPECT_EQ(level.controllers[0]->m_Value, 50);
    }
    // One call per successful restore: the attempt that ended with 114 before the push did not
    // count.
    EXPECT_EQ(level.actors[0]->m_Restored, 2);
    EXPECT_EQ(level.actors[1]->m_Restored, 0);

    // An actor that appeared after the push finds no record left: 115.
    level.AddActor("Late", 9);
    EXPECT_EQ(save.RestoreContext(), 115);
}

TEST(GEGameSaveCRC, FollowsNamesAndCreationOrder)
{
    Level a = MakeLevel();
    const uint64_t base = GEGameSave::ComputeCRC(a.actorList);
    // Hero x1 + Guard x2 + (unnamed x3) + Monk x4.
    const uint64_t expected = GEBigFileManager::HashPath("Hero") + GEBigFileManager::HashPath("Guard") * 2 +
                              GEBigFileManager::HashPath("Monk") * 4;
    EXPECT_EQ(base, expected);

    a.actors[3]->SetName("Abbot");
    EXPECT_NE(GEGameSave::ComputeCRC(a.actorList), base);

    // The same four actors with the first two exchanged: Guard now weighs 1 and Hero 2, where the
    // base has Hero at 1 and Guard at 2. A plain sum of the hashes would not notice.
    Level swapped;
    swapped.AddActor("Guard", 2, false);
    swapped.AddActor("Hero", 1);
    swapped.AddActor(nullptr, 3);
    swapped.AddActor("Monk", 4);
    EXPECT_NE(GEGameSave::ComputeCRC(swapped.actorList), base);

    // An unnamed actor adds nothing itself and merely shifts the weight of those behind it, so a
    // list of unnamed actors gives 0.
    Level unnamed;
    unnamed.AddActor(nullptr, 1);
    unnamed.AddActor(nullptr, 2);
    EXPECT_EQ(GEGameSave::ComputeCRC(unnamed.actorList), 0u);
}

class GEGameSaveFiles : public DataRootTest
{
protected:
    // Saving does not create a missing folder, so it has to exist before the tests run.
    void SetUp() override
    {
        DataRootTest::SetUp();
        std::filesystem::create_directories(m_Root / "Datas" / "Saves");
    }
};

TEST_F(GEGameSaveFiles, ASaveIsReadBackWithItsCheckValue)
{
    Level level = MakeLevel();
    GEGameSave save;
    level.Attach(save);
    ASSERT_EQ(save.PushContext(), 0);
    ASSERT_EQ(save.Save("Datas\\Saves\\slot1_Abbey.sav"), 0);

    Bytes bytes = ReadFile(m_Root / "Datas" / "Saves" / "slot1_Abbey.sav");
    const uint64_t crc = GEGameSave::ComputeCRC(level.actorList);
    ASSERT_GE(bytes.size(), 8u);
    // The check value is stored lowest byte first: byte 0 holds bits 0 to 7, byte 7 holds bits 56
    // to 63.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], static_cast<unsigned char>(crc >> (8 * i))) << i;
    // Header, then 3 saveable actors and 1 controller: 12 bytes of fixed part, 4 of length and the label
    // with its terminator ("label-1", "label-3", "label-4", "label-50").
    EXPECT_EQ(bytes.size(), 8u + 3u * (12u + 4u + 8u) + (12u + 4u + 9u));
    // The first record starts behind the 8-byte check value and its slot lies 8 bytes further, at
    // bytes 16 to 19. The OR is 0 only if all four are. The whole file is 8 + 3 * 24 + 25 = 105
    // bytes.
    EXPECT_EQ(bytes[8 + 8] | bytes[8 + 9] | bytes[8 + 10] | bytes[8 + 11], 0); // pointer slot written 0

    // A fresh level of the same actors loads it and restores the saved values.
    Level again = MakeLevel();
    for (auto& actor : again.actors)
        actor->m_Value = -1;
    GEGameSave load;
    again.Attach(load);
    // The path differs from the saved one in case alone and must still find the file.
    ASSERT_EQ(load.Load("datas\\saves\\SLOT1_ABBEY.SAV"), 0);
    EXPECT_EQ(load.GetCheckValue(), crc);
    EXPECT_EQ(load.VerifyCRC(), 0);
    ASSERT_EQ(load.RestoreContext(), 0);
    EXPECT_EQ(again.actors[0]->m_Value, 1);
    EXPECT_EQ(again.actors[3]->m_Label, "label-4");
    EXPECT_EQ(again.controllers[0]->m_Value, 50);

    // Saving after a restore writes every record again, controllers included.
    ASSERT_EQ(load.Save("Datas\\Saves\\slot2_Again.sav"), 0);
    EXPECT_EQ(ReadFile(m_Root / "Datas" / "Saves" / "slot2_Again.sav"), bytes);

    // A level whose actors differ refuses the file.
    Level other = MakeLevel();
    // Hero's term of the check value changes with the name. Load still succeeds, as it does not
    // compare the actors; the mismatch shows in VerifyCRC, which therefore has to be asked before
    // restoring.
    other.actors[0]->SetName("Villain");
    GEGameSave refused;
    other.Attach(refused);
    ASSERT_EQ(refused.Load("Datas\\Saves\\slot1_Abbey.sav"), 0);
    EXPECT_EQ(refused.VerifyCRC(), 1);
}

TEST_F(GEGameSaveFiles, AFailedSaveLeavesTheOldSlotUntouched)
{
    Level level = MakeLevel();
    GEGameSave save;
    level.Attach(save);
    ASSERT_EQ(save.PushContext(), 0);
    ASSERT_EQ(save.Save("Datas\\Saves\\slot3_Keep.sav"), 0);
    const Bytes before = ReadFile(m_Root / "Datas" / "Saves" / "slot3_Keep.sav");

    // The new push makes the records differ from the file on disk, so a slot that was overwritten
    // even in part would fail the comparison below.
    level.actors[3]->m_Value = 77;
    ASSERT_EQ(save.PushContext(), 0);
    // Hero's record heads the file, so the failure of the controller comes after part of the new
    // save was already produced.
    level.controllers[0]->m_FailSave = true;
    EXPECT_EQ(save.Save("Datas\\Saves\\slot3_Keep.sav"), 1);
    EXPECT_EQ(ReadFile(m_Root / "Datas" / "Saves" / "slot3_Keep.sav"), before);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_Root / "Datas" / "Saves"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u); // no temporary file left behind

    // A save into a folder that does not exist fails without creating anything.
    EXPECT_EQ(save.Save("Datas\\Nowhere\\slot1_x.sav"), 1);
    EXPECT_EQ(save.Save("..\\slot1_x.sav"), 1);
}

// Opening another file on a GEFile that is writing closes the first as Close does: what was written stays.
TEST_F(GEGameSaveFiles, OpeningAnotherFileKeepsWhatTheFirstOneWrote)
{
    GEFile file;
    // GEFile::Open answers 1 for success, unlike the save functions with their 0. The second
    // argument is 1 for writing and 0 for reading.
    ASSERT_EQ(file.Open("first.bin", 1), 1);
    ASSERT_EQ(file.Write("one", 3), 3u);
    ASSERT_EQ(file.Open("second.bin", 1), 1);
    ASSERT_EQ(file.Write("two", 3), 3u);
    // This closes second.bin in turn, which is why its content can be checked at the end without a
    // Close.
    ASSERT_EQ(file.Open("first.bin", 0), 1);
    char read[4] = {};
    EXPECT_EQ(file.Read(read, 3), 3u);
    EXPECT_STREQ(read, "one");
    EXPECT_EQ(ReadFile(m_Root / "second.bin"), ToBytes("two"));
}

TEST_F(GEGameSaveFiles, TruncatedAndCorruptedSavesAreRefused)
{
    Level level = MakeLevel();
    GEGameSave save;
    level.Attach(save);
    ASSERT_EQ(save.PushContext(), 0);
    ASSERT_EQ(save.Save("Datas\\Saves\\full.sav"), 0);
    const Bytes full = ReadFile(m_Root / "Datas" / "Saves" / "full.sav");
    // Tries every proper prefix of the file, from 0 bytes to one byte short of the whole.
    for (size_t n = 0; n < full.size(); ++n)
    {
        WriteFile("Datas/Saves/cut.sav", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        GEGameSave load;
        level.Attach(load);
        // A fresh capture for each cut, so a line logged by an earlier length cannot satisfy the
        // checks of this one.
        LogCapture log;
        EXPECT_EQ(load.Load("Datas\\Saves\\cut.sav"), 1) << n;
        // A cut in the check value or in the first label is the file's short read, named as such.
        const std::vector<std::string> lines = log.Texts();
        const auto logged = [&lines](const char* text)
        { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
        // The first record's fixed part fills bytes 8 to 19, its label length 20 to 23 and the
        // label 24 to 31. So n = 20 to 31 cuts into the label or its length, and n = 8 to 19 into
        // the fixed part, for which this line is not demanded.
        if (n < 8 || (n >= 8 + 12 && n < 8 + 12 + 4 + 8))
        {
            EXPECT_TRUE(logged("GEFile::Read failed")) << n;
        }
        if (n < 8)
        {
            EXPECT_TRUE(logged("GEGameSave::LoadHeader failed")) << n;
        }
        else
        {
            EXPECT_TRUE(logged("GEGameSave::LoadContext failed")) << n;
        }
    }
    // A label length that claims more than the file holds, and one without its terminator.
    for (uint32_t length : {0x7FFFFFFFu, 0xFFFFFFF0u, 8u})
    {
        Bytes bad = full;
        const size_t at = 8 + 12; // the first record's label length
        for (int i = 0; i < 4; ++i)
            bad[at + i] = static_cast<unsigned char>(length >> (8 * i));
        // The text starts at byte 24, so its eighth byte, the terminator, is byte 31.
        if (length == 8)
            bad[at + 4 + 7] = 'x'; // "label-1\0" loses its terminator
        WriteFile("Datas/Saves/bad.sav", bad);
        GEGameSave load;
        level.Attach(load);
        EXPECT_EQ(load.Load("Datas\\Saves\\bad.sav"), 1) << length;
    }
    EXPECT_EQ(save.Load("Datas\\Saves\\none.sav"), 1);
}

TEST_F(GEGameSaveFiles, FileFunctionsRoundTrip)
{
    GEFile out;
    ASSERT_EQ(out.Open("functions.bin", 1), 1);
    char* none = nullptr;
    char empty[] = "";
    char* emptyPointer = empty;
    char word[] = "word";
    char* wordPointer = word;
    ASSERT_EQ(GESaveLoadName(&none, out, true), 0);
    ASSERT_EQ(GESaveLoadName(&emptyPointer, out, true), 0);
    ASSERT_EQ(GESaveLoadName(&wordPointer, out, true), 0);
    uint8_t data[] = {9, 8, 7};
    uint8_t* dataPointer = data;
    int32_t count = 3;
    ASSERT_EQ(GESaveLoadArray(&dataPointer, &count, out, true), 0);
    GEMultiList names;
    names.AddEnd(word);
    names.AddEnd(empty);
    ASSERT_EQ(GESaveLoadNameList(names, out, true), 0);
    GEMultiList ints;
    // These entries are allocated because GEFreeIntList frees them. The names above are local
    // arrays, so their list is just emptied with RemoveAll.
    ints.AddEnd(new int32_t(-4));
    ints.AddEnd(new int32_t(0));
    ASSERT_EQ(GESaveLoadIntList(ints, out, true), 0);
    GEFreeIntList(ints);
    names.RemoveAll();
    ASSERT_EQ(out.Close(), 1);

    // A null string is a 0 length; an empty string is length 1.
    Bytes bytes = ReadFile(m_Root / "functions.bin");
    // The null string takes bytes 0 to 3 and has no text. The empty string's length is at 4 to 7,
    // and byte 8 is its terminator.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[8], 0);

    GEFile in;
    ASSERT_EQ(in.Open("functions.bin", 0), 1);
    // Starts as a non-null value, never dereferenced, so the null expected below proves that
    // loading a 0 length sets the pointer.
    char* a = reinterpret_cast<char*>(1);
    char* b = nullptr;
    char* c = nullptr;
    ASSERT_EQ(GESaveLoadName(&a, in, false), 0);
    ASSERT_EQ(GESaveLoadName(&b, in, false), 0);
    ASSERT_EQ(GESaveLoadName(&c, in, false), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_STREQ(b, "");
    EXPECT_STREQ(c, "word");
    // Loaded strings and arrays belong to the caller and are freed with delete[].
    delete[] b;
    delete[] c;
    uint8_t* array = nullptr;
    int32_t arrayCount = 0;
    ASSERT_EQ(GESaveLoadArray(&array, &arrayCount, in, false), 0);
    ASSERT_EQ(arrayCount, 3);
    EXPECT_EQ(array[2], 7);
    delete[] array;
    GEMultiList readNames;
    ASSERT_EQ(GESaveLoadNameList(readNames, in, false), 0);
    EXPECT_STREQ(static_cast<char*>(readNames.GetNext()), "word");
    EXPECT_STREQ(static_cast<char*>(readNames.GetNext()), "");
    EXPECT_EQ(readNames.GetNext(), nullptr);
    GEFreeNameList(readNames);
    GEMultiList readInts;
    ASSERT_EQ(GESaveLoadIntList(readInts, in, false), 0);
    EXPECT_EQ(*static_cast<int32_t*>(readInts.GetNext()), -4);
    EXPECT_EQ(*static_cast<int32_t*>(readInts.GetNext()), 0);
    GEFreeIntList(readInts);
    // The end of the file: every function fails cleanly.
    EXPECT_EQ(GESaveLoadName(&a, in, false), 1);
    EXPECT_EQ(GESaveLoadArray(&array, &arrayCount, in, false), 1);
    EXPECT_EQ(GESaveLoadNameList(readNames, in, false), 1);
}

// Unlike GEGameSaveFiles this creates no save folder, since the first check needs it to be absent.
class GESaveSlots : public DataRootTest
{
};

TEST_F(GESaveSlots, FindsTheSlotFileAndItsName)
{
    char name[64];
    uint8_t empty = 0;
    // A missing folder is no error: the call answers 0 and reports the slot as empty, with an
    // empty name.
    EXPECT_EQ(GEFindSaveSlot(1, name, sizeof(name), &empty), 0); // no save folder at all
    EXPECT_EQ(empty, 1);
    EXPECT_STREQ(name, "");

    // "slot1" also begins "slot10_Tower.sav", so the number must match as a whole. SLOT2.SAV has
    // no name part and counts as empty. In the slot 3 file the name runs from the first underscore
    // to the first dot, giving "Long_Name".
    WriteFile("Datas/Saves/slot1_Abbey.sav", Bytes{1});
    WriteFile("Datas/Saves/slot10_Tower.sav", Bytes{1});
    WriteFile("Datas/Saves/SLOT2.SAV", Bytes{1});
    WriteFile("Datas/Saves/slot3_Long_Name.v2.sav", Bytes{1});
    struct Case
    {
        int slot;
        size_t size;
        uint8_t empty;
        const char* name;
    };
    const Case cases[] = {
        {1, sizeof(name), 0, "Abbey"},     {10, sizeof(name), 0, "Tower"}, {2, sizeof(name), 1, ""},
        {3, sizeof(name), 0, "Long_Name"}, {4, sizeof(name), 1, ""},       {1, 4, 0, "Abb"},
    };
    for (const Case& c : cases)
    {
        // The filler makes stray writes visible: with a size of 4, "Abbey" becomes "Abb" and its
        // terminator, and name[4] must still be '#'.
        std::memset(name, '#', sizeof(name));
        EXPECT_EQ(GEFindSaveSlot(c.slot, name, c.size, &empty), 0);
        EXPECT_EQ(empty, c.empty) << c.slot;
        EXPECT_STREQ(name, c.name) << c.slot;
        if (c.size < sizeof(name))
        {
            EXPECT_EQ(name[c.size], '#'); // nothing written past the caller's size
        }
    }
}

TEST(GESaveSlotNames, SaveNamesCannotLeaveTheSaveFolder)
{
    char path[64];
    EXPECT_EQ(GEMakeSaveFileName(3, "Abbey", path, sizeof(path)), 0);
    EXPECT_STREQ(path, "Datas\\Saves\\slot3_Abbey.sav");
    // Separators, a colon, dots, a control character and the empty name are all refused. A dot
    // would also cut the name short when the slot is looked up again.
    for (const char* bad : {"..", "../x", "a/b", "a\\b", "c:x", "", "a.b", "tab\there"})
        EXPECT_EQ(GEMakeSaveFileName(3, bad, path, sizeof(path)), 1) << bad;
    EXPECT_EQ(GEMakeSaveFileName(3, nullptr, path, sizeof(path)), 1);
    // The path has 27 characters and needs 28 bytes with its terminator. With 20 the call fails
    // and leaves an empty string, not a shortened path.
    EXPECT_EQ(GEMakeSaveFileName(3, "Abbey", path, 20), 1);
    EXPECT_STREQ(path, "");
    // The words start as non-zero, so the zeros checked below must have been written by the call.
    GEMemoryCardInfo info = {{1, 2, 3}};
    EXPECT_EQ(GEGetMemoryCardInfo(1, &info), 0);
    EXPECT_EQ(info.m_Words[0] | info.m_Words[1] | info.m_Words[2], 0);
    EXPECT_EQ(GEGetMemoryCardInfo(2, &info), 168);
}
