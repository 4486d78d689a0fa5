// The inventory's save record: the fixed block laid out byte by byte, the round trip through a file, the
// restore, and damaged records (bad name lengths, short files, unknown names) refused whole.
#include "interface/KInventaireSave.h"

#include "Foundation/GEFile.h"
#include "InterfaceFixture.h"
#include "platform/clock.h"

#include <fstream>
#include <iterator>

using namespace interface_test;

namespace
{
using Bytes = std::vector<uint8_t>;

// Writes v least significant byte first, so the expected layout does not depend on the host's byte
// order: 216 becomes D8 00 00 00 and -5 becomes FB FF FF FF. The cast to unsigned keeps the shifts
// well defined for negative values. The buffer must already hold at + 4 bytes, since nothing here
// grows it.
void Put(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}
void PutF(Bytes& b, size_t at, float f)
{
    int32_t v;
    // Copies the bit pattern instead of converting the number: 1.5f is stored as 0x3FC00000, not
    // as 1.
    std::memcpy(&v, &f, 4);
    Put(b, at, v);
}
void Append(Bytes& b, int32_t v)
{
    // Grows first, because Put writes only into existing bytes.
    b.resize(b.size() + 4);
    Put(b, b.size() - 4, v);
}
// A name is stored as its length, terminator included, followed by its characters: "Key" takes 4 +
// 4 bytes. A null name is a length of 0 with nothing after it.
void AppendName(Bytes& b, const char* name)
{
    if (name == nullptr)
        return Append(b, 0);
    Append(b, int32_t(std::strlen(name) + 1));
    b.insert(b.end(), name, name + std::strlen(name) + 1);
}

void FreeRecords(GEMultiList& records)
{
    while (GEMultiListNode* head = records.GetHead())
    {
        // The record is reached through the head node, so it is deleted before the node is
        // dropped. The list ends empty and can be passed to another Load.
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
}

class InventorySaveTest : public InterfaceTest
{
protected:
    std::string Path(const char* name) { return m_Folder / name; }
    Bytes Read(const std::string& path)
    {
        // A file that cannot be opened reads as an empty vector, which then fails the comparison
        // with the expected bytes.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& path, const Bytes& bytes)
    {
        // Truncation matters because bad.sav is rewritten for each damage, sometimes shorter than
        // before.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    /// Pushes the inventory's record and writes it to path.
    void Save(KInventaire& inventory, const std::string& path)
    {
        GEMultiList records;
        // Pinning the counter makes the first integer of the file predictable: the layout test
        // expects 7 at offset 0.
        GESaveRecordCounter = 7;
        ASSERT_EQ(inventory.PushContext(records), 0);
        // The save reads from the list's current position, so the list is rewound to the record
        // just pushed.
        GERewindList(records);
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        ASSERT_EQ(inventory.SaveContext(records, file), 0);
        ASSERT_EQ(file.Close(), 1);
        FreeRecords(records);
    }
    /// Reads a record from path into records: the LoadContext code.
    int Load(KInventaire& inventory, const std::string& path, GEMultiList& records)
    {
        GEFile file;
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed open is
        // recorded and the load still runs.
        EXPECT_EQ(file.Open(path.c_str(), 0), 1);
        GESaveRecordCounter = 7;
        return inventory.LoadContext(records, file);
    }

    /// An inventory in a state where every field of the record differs from its construction value.
    void Fill(KInventaire& inventory)
    {
        inventory.m_nCursorIndex = 5, inventory.m_nCursorCategory = 2, inventory.m_nChosenWeapon = 1;
        inventory.m_nShownWeapon = 3, inventory.m_nLastCursorIndex = 4, inventory.m_nLastCursorCategory = 1;
        inventory.m_nChosenStealTool = 6, inventory.m_nShownStealTool = 7;
        inventory.m_nZoomedCategory = 1, inventory.m_nZoomedIndex = 2;
        // The order is that of the file and of m_SetAsideCounters. Money is entry 5, so it becomes
        // 15 and its set-aside counterpart 25.
        int32_t* counters[7] = {&inventory.m_nStones,      &inventory.m_nCaltrops, &inventory.m_nObjectTool0,
                                &inventory.m_nObjectTool1, &inventory.m_nHerbs,    &inventory.m_nMoney,
                                &inventory.m_nBolts};
        for (int i = 0; i < 7; ++i)
        {
            *counters[i] = 10 + i;
            inventory.m_SetAsideCounters[i] = 20 + i;
        }
        inventory.m_bDisguiseRequest = 1;
        // These lookups by name need MakeObjects to have run before Fill.
        inventory.m_SetAside = {KFindObject("Key"), KFindObject("Purse")};
        inventory.m_fSpeed = 1.5f;
        inventory.m_ZoomDirection[0] = 0.25f, inventory.m_ZoomDirection[1] = -0.5f,
        inventory.m_ZoomDirection[2] = 0.75f;
        inventory.m_SecondVector[0] = 2.0f, inventory.m_SecondVector[1] = 3.0f, inventory.m_SecondVector[2] = 4.0f;
        inventory.m_fDescriptionX = -0.25f, inventory.m_fDescriptionY = -0.75f;
        inventory.m_Weapons[1].m_bPresent = 1;
        inventory.m_Weapons[1].m_bState2 = 2;
        inventory.m_Weapons[1].m_bMoving = 1;
        inventory.m_Weapons[1].m_bAtRest = 1; // arrived at the zoom point
        inventory.m_Weapons[1].m_pItem = KFindObject("Sword");
        // Object tool 36 is the last of the 50 places in the record, so the end of the last table
        // is covered too.
        inventory.m_ObjectTools[36].m_bPresent = 1;
        inventory.m_ObjectTools[36].m_pItem = KFindObject("Stone");
        inventory.m_nLastDirection = 3;
        inventory.m_bZoomStarting = 1;
        inventory.m_ZoomStart[0] = 7.0f, inventory.m_ZoomStart[1] = 8.0f, inventory.m_ZoomStart[2] = 9.0f;
        inventory.m_fZoomDistance = 12.5f;
        inventory.m_RepeatTimer.Start();
        inventory.m_HoverTimer.Start();
        inventory.m_ZoomTimer.Start();
        platform::AdvanceManualClock(250);
        // Restarting only this timer halfway gives it a different elapsed time, so mixing it up
        // with either neighbour changes the bytes.
        inventory.m_HoverTimer.Start();
        platform::AdvanceManualClock(250); // repeat 0.5 s, hover 0.25 s, zoom 0.5 s
    }
    void MakeObjects()
    {
        for (const char* name : {"Key", "Purse", "Sword", "Stone"})
            Item(name, K_OBJECT_TOOL, 1);
    }
};
} // namespace

TEST_F(InventorySaveTest, TheRecordIsTheFixedBlockTheNamesAndFiftyPlacesAndRoundTripsByteForByte)
{
    MakeObjects();
    Fill(m_Screen);
    Save(m_Screen, Path("one.sav"));
    const Bytes saved = Read(Path("one.sav"));

    // The expected file, from the layout.
    Bytes expected(216, 0);
    Put(expected, 0, 7);
    // Nine integers fill offsets 4 to 39, in the order cursor index before category. The 0 at
    // offset 32 lies between the chosen and the shown steal tool.
    const int32_t nine[9] = {5, 2, 1, 3, 4, 1, 6, 0, 7};
    for (int i = 0; i < 9; ++i)
        Put(expected, 4 + 4 * size_t(i), nine[i]);
    // The zoomed category and index, the seven counters, then the seven set-aside counters fill
    // offsets 40 to 103. Money, 15, is at 40 + 4 * 7 = 68.
    const int32_t sixteen[16] = {1, 2, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26};
    for (int i = 0; i < 16; ++i)
        Put(expected, 40 + 4 * size_t(i), sixteen[i]);
    expected[104] = 1;
    // Speed, zoom direction, second vector and description position, in that order, fill offsets
    // 132 to 167.
    const float vectors[9] = {1.5f, 0.25f, -0.5f, 0.75f, 2.0f, 3.0f, 4.0f, -0.25f, -0.75f};
    for (int i = 0; i < 9; ++i)
        PutF(expected, 132 + 4 * size_t(i), vectors[i]);
    Put(expected, 180, 3);
    PutF(expected, 184, 0.5f), PutF(expected, 188, 0.25f), PutF(expected, 192, 0.5f);
    expected[196] = 1;
    PutF(expected, 200, 7.0f), PutF(expected, 204, 8.0f), PutF(expected, 208, 9.0f), PutF(expected, 212, 12.5f);
    // The variable part starts here: the count of set-aside items, then their names. It takes 4 +
    // 8 + 10 bytes, so the places begin at 216 + 22 = 238.
    Append(expected, 2);
    AppendName(expected, "Key");
    AppendName(expected, "Purse");
    // The places run through 4 weapons, 9 steal tools and 37 object tools. Each is a 16-byte block
    // followed by three names, the item's last, so an empty place takes 16 + 3 * 4 = 28 bytes.
    for (int place = 0; place < 50; ++place)
    {
        Bytes record(16, 0);
        const char* item = nullptr;
        if (place == 1)
            record[0] = 1, record[1] = 2, record[2] = 1, record[3] = 1, item = "Sword";
        else if (place == 4 + 9 + 36)
            record[0] = 1, item = "Stone";
        expected.insert(expected.end(), record.begin(), record.end());
        AppendName(expected, nullptr);
        AppendName(expected, nullptr);
        AppendName(expected, item);
    }
    // Equal sizes are required first so that the loop stays inside both buffers.
    ASSERT_EQ(saved.size(), expected.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(int(saved[i]), int(expected[i])) << "byte " << i;

    // Read back and written again: the same bytes; restored into a new inventory: the same state.
    GEMultiList records;
    KInventaire other;
    ASSERT_EQ(Load(other, Path("one.sav"), records), 0);
    ASSERT_EQ(records.GetCount(), 1);
    GERewindList(records);
    {
        GEFile file;
        ASSERT_EQ(file.Open(Path("two.sav").c_str(), 1), 1);
        // The loaded record is written before any restore, so a difference in two.sav points at
        // reading or writing alone, while three.sav also covers the restore.
        ASSERT_EQ(other.SaveContext(records, file), 0);
        ASSERT_EQ(file.Close(), 1);
    }
    EXPECT_EQ(Read(Path("two.sav")), saved);
    // Writing has moved the list past the record, so it is rewound for the restore.
    GERewindList(records);
    ASSERT_EQ(other.RestoreContext(records), 0);
    FreeRecords(records);
    // The manual clock has not moved since Fill, so the restored timers must still give the same
    // elapsed times.
    Save(other, Path("three.sav"));
    EXPECT_EQ(Read(Path("three.sav")), saved);
    EXPECT_EQ(other.m_SetAside, m_Screen.m_SetAside);
    EXPECT_EQ(other.m_Weapons[1].m_pItem, KFindObject("Sword"));
    EXPECT_EQ(other.m_ObjectTools[5].m_pItem, nullptr);

    // Reserved bytes may hold anything.
    Bytes noisy = saved;
    // These offsets fall in the gaps 105 to 131, 168 to 179 and 197 to 199. The last sum is 245,
    // byte 7 of the first place's block, beyond its four flags.
    for (size_t i : {105u, 108u, 120u, 131u, 168u, 179u, 197u, 216u + 4u + 8u + 9u + 4u + 4u})
        noisy[i] = 0xAB;
    Write(Path("noisy.sav"), noisy);
    KInventaire third;
    ASSERT_EQ(Load(third, Path("noisy.sav"), records), 0);
    GERewindList(records);
    ASSERT_EQ(third.RestoreContext(records), 0);
    FreeRecords(records);
    EXPECT_EQ(third.m_nMoney, 15);
    EXPECT_EQ(third.m_Weapons[1].m_pItem, KFindObject("Sword"));
}

TEST_F(InventorySaveTest, DamagedRecordsAreRefusedWholeAndUnknownNamesLeaveTheInventoryAsItWas)
{
    MakeObjects();
    Fill(m_Screen);
    Save(m_Screen, Path("good.sav"));
    const Bytes good = Read(Path("good.sav"));
    const size_t names = 216;
    // Skips the count, "Key" and "Purse" to reach 238, where the first place's block starts.
    const size_t firstPlace = names + 4 + (4 + 4) + (4 + 6);
    struct Damage
    {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    // Each entry breaks one thing. The terminator case hits byte 227, the zero that ends "Key" at
    // 224 to 227. The place name case hits 254, the first length after the 16-byte block. Dropping
    // 3 bytes cuts into "Stone", the last name in the file.
    const Damage damages[] = {
        {"fixed block cut short", [](Bytes& b) { b.resize(100); }},
        {"name count past the end", [&](Bytes& b) { Put(b, names, 1 << 20); }},
        {"negative name count", [&](Bytes& b) { Put(b, names, -1); }},
        {"negative name length", [&](Bytes& b) { Put(b, names + 4, -5); }},
        {"name length past the end", [&](Bytes& b) { Put(b, names + 4, 0x7fffffff); }},
        {"name without its terminator", [&](Bytes& b) { b[names + 4 + 4 + 3] = 'x'; }},
        {"place name length past the end", [&](Bytes& b) { Put(b, firstPlace + 16, 1 << 30); }},
        {"place records cut short", [](Bytes& b) { b.resize(b.size() - 3); }},
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        // Starting from a fresh copy keeps the damages from adding up.
        Bytes bad = good;
        damage.apply(bad);
        Write(Path("bad.sav"), bad);
        GEMultiList records;
        KInventaire other;
        EXPECT_EQ(Load(other, Path("bad.sav"), records), 1);
        // A refused load must leave no record behind, which is also why this loop has nothing to
        // free.
        EXPECT_EQ(records.GetCount(), 0);
    }

    // A saved name that no longer names an object: 177, and nothing of the record is applied.
    GEMultiList records;
    KInventaire other;
    ASSERT_EQ(Load(other, Path("good.sav"), records), 0);
    // "Stone" is the last name in the record, so a restore that applied fields as it went would
    // already have changed the money and the set-aside list when it failed.
    delete KFindObject("Stone");
    // 99 differs from the saved 15, so an overwritten counter would show.
    other.m_nMoney = 99;
    GERewindList(records);
    EXPECT_EQ(other.RestoreContext(records), 177);
    EXPECT_EQ(other.m_nMoney, 99);
    EXPECT_TRUE(other.m_SetAside.empty());
    // There is no rewind before this call: the failed restore has already moved past the only
    // record.
    EXPECT_EQ(other.RestoreContext(records), 115) << "no record left";
    FreeRecords(records);
}
