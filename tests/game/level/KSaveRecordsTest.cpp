// The save records of world objects, script states and triggers: each block pinned byte by byte against
// its layout table, byte for byte round trips through save files, and what a restore applies (and
// refuses).
#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GEScenarioRecords.h"
#include "GameEngine/World/LevelFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "World/GEStringHolder.h"
#include "level/KObject.h"
#include "level/KScriptableObject.h"
#include "level/KTrigger.h"

#include <cstring>
#include <vector>

namespace
{
using save_test::FreeRecords;
using save_test::ReadAll;

/// One field of a layout table: its position in the record (the header {vtable, id} counts 8 bytes), its
/// width and the value the test gives it.
struct Cell
{
    int position;
    int width; // 1 byte, 4 a little-endian int32 (or a float's bits)
    uint32_t value;
};

/// The bytes a record's file block must hold: the cells at their positions minus 4 (the block starts at the
/// id), everything else zero.
std::vector<uint8_t> ExpectedBlock(size_t size, const std::vector<Cell>& cells)
{
    std::vector<uint8_t> bytes(size, 0);
    for (const Cell& c : cells)
        for (int k = 0; k < c.width; ++k)
            bytes[size_t(c.position - 4 + k)] = uint8_t(c.value >> (8 * k));
    return bytes;
}

uint32_t Bits(float value)
{
    uint32_t bits = 0;
    memcpy(&bits, &value, 4);
    return bits;
}

class SaveRecordsTest : public level_test::LevelTest
{
protected:
    void TearDown() override
    {
        while (GEMultiListNode* head = gKObjectList.GetHead())
            delete static_cast<KObject*>(head->data);
        gKCurrentChapter() = nullptr;
        level_test::LevelTest::TearDown();
    }
    std::string Path(const char* name) { return m_Folder / name; }
};

TEST_F(SaveRecordsTest, TheObjectRecordIsPinnedByItsTable)
{
    KObjectSave record;
    record.m_Id = 0x11;
    const uint8_t bytes4[4] = {0x21, 0x22, 0x23, 0x24};
    memcpy(record.m_StateBytes, bytes4, 4);
    record.m_bHighlighted = 1;
    record.m_bSectorisable = 1;
    record.m_StateBytes56[0] = 0x25;
    record.m_StateBytes56[1] = 0x26;
    record.m_bOpenedEvent = 0x27;
    for (int i = 0; i < 14; ++i)
        record.m_Words[i] = 0x100 + i + 1; // state word n holds 0x100 + n
    record.m_nDoorState = 0x31;
    record.m_nIdentifier = -1;
    record.m_nStackCount = 0x33;
    record.m_nLevel = 0x34;
    record.m_nDialogue = 0x35;
    record.m_fTimerSeconds = 2.5f;
    record.m_nType = 2;
    record.m_nAction = 4;
    const std::vector<Cell> table = {
        {4, 4, 0x11},        {8, 1, 0x21},   {9, 1, 0x22},         {10, 1, 0x23},  {11, 1, 0x24},  {12, 1, 1},
        {13, 1, 1},          {14, 1, 0x25},  {15, 1, 0x26},        {16, 1, 0x27},  {20, 4, 0x101}, {24, 4, 0x105},
        {28, 4, 0x106},      {32, 4, 0x31},  {36, 4, 0xffffffffu}, {40, 4, 0x33},  {44, 4, 0x34},  {48, 4, 0x35},
        {52, 4, 0x102},      {56, 4, 0x103}, {60, 4, 0x104},       {64, 4, 0x10a}, {68, 4, 0x10b}, {72, 4, 0x10c},
        {76, 4, Bits(2.5f)}, {80, 4, 0x107}, {84, 4, 0x108},       {88, 4, 0x109}, {92, 4, 2},     {96, 4, 4},
        {100, 4, 0x10d},     {104, 4, 0x10e}};
    std::vector<uint8_t> block(KObjectSave::kFixedSize, 0xee);
    record.WriteFixed(block.data());
    EXPECT_EQ(block, ExpectedBlock(128, table)); // the name list header (108 to 131) is written as zeros

    KObjectSave back;
    back.ReadFixed(block.data());
    std::vector<uint8_t> again(KObjectSave::kFixedSize, 0xee);
    back.WriteFixed(again.data());
    EXPECT_EQ(again, block);
}

TEST_F(SaveRecordsTest, AnObjectRoundTripsThroughASaveFileAndRestoresItsStack)
{
    auto* box = new KObject(true);
    ASSERT_EQ(box->SetName("Box"), 0);
    auto* first = new KObject(true);
    ASSERT_EQ(first->SetName("Box_stack_0"), 0);
    auto* second = new KObject(true);
    ASSERT_EQ(second->SetName("Box_stack_1"), 0);
    box->m_pStack = new GEMultiList();
    box->m_pStack->AddEnd(first);
    box->m_pStack->AddEnd(second);
    box->m_nAmount = 3, box->m_nPickState = -1, box->m_nStealableGold = 40, box->m_nWord13 = 9;
    box->m_Words7To12[5] = 12, box->m_nDoorState = 2, box->m_nIdentifier = 46, box->m_nStackCount = 2;
    box->m_StateBytes[3] = 0, box->m_StateBytes56[1] = 1, box->m_bHighlighted = true, box->m_nAction = 1;
    box->KScriptableObject::m_bOpenedEvent = 1;

    GESaveRecordCounter = 0;
    GEMultiList pushed, loaded;
    ASSERT_EQ(box->PushContext(pushed), 0);
    GEFile out;
    ASSERT_EQ(out.Open(Path("box1.sav").c_str(), 1), 1);
    ASSERT_EQ(box->SaveContext(pushed, out), 0);
    ASSERT_EQ(out.Close(), 1);

    GEFile in;
    ASSERT_EQ(in.Open(Path("box1.sav").c_str(), 0), 1);
    GESaveRecordCounter = 0;
    ASSERT_EQ(box->LoadContext(loaded, in), 0);
    (void)in.Close();
    GERewindList(loaded);
    GEFile again;
    ASSERT_EQ(again.Open(Path("box2.sav").c_str(), 1), 1);
    ASSERT_EQ(box->SaveContext(loaded, again), 0);
    ASSERT_EQ(again.Close(), 1);
    EXPECT_EQ(ReadAll(Path("box1.sav")), ReadAll(Path("box2.sav")));

    // The restore puts the fields back and rebuilds the stack by name; the opened event is cleared.
    box->m_nAmount = 0, box->m_nPickState = 0, box->m_nWord13 = 1, box->m_nIdentifier = 0;
    box->m_pStack->RemoveAll();
    box->m_pStack->AddEnd(second);
    GERewindList(loaded);
    ASSERT_EQ(box->RestoreContext(loaded), 0);
    EXPECT_EQ(box->m_nAmount, 3);
    EXPECT_EQ(box->m_nPickState, -1);
    EXPECT_EQ(box->m_nWord13, 9);
    EXPECT_EQ(box->m_nIdentifier, 46);
    ASSERT_EQ(box->m_pStack->GetCount(), 2);
    EXPECT_EQ(box->m_pStack->GetHead()->data, first);
    EXPECT_EQ(box->KScriptableObject::m_bOpenedEvent, 0);

    // A stack name that no longer resolves refuses the record and leaves the object as it was.
    delete first;
    box->m_nAmount = 77;
    GERewindList(loaded);
    EXPECT_EQ(box->RestoreContext(loaded), 177);
    EXPECT_EQ(box->m_nAmount, 77);

    // A truncated file reads short: 1, and no record is added.
    std::vector<char> bytes = ReadAll(Path("box1.sav"));
    bytes.resize(bytes.size() - 10);
    save_test::WriteAll(Path("short.sav"), bytes);
    GEMultiList none;
    GEFile truncated;
    ASSERT_EQ(truncated.Open(Path("short.sav").c_str(), 0), 1);
    EXPECT_EQ(box->LoadContext(none, truncated), 1);
    (void)truncated.Close();
    FreeRecords(pushed);
    FreeRecords(loaded);
    FreeRecords(none);
}

TEST_F(SaveRecordsTest, TheScriptStateRecordIsPinnedByItsTable)
{
    KScriptableObjectSave record;
    record.m_Id = 0x41;
    record.m_nNamedCount = 3;
    record.m_nCurrentRecord = 0x42;
    record.m_nMoving = 1;
    record.m_nRandom = 0x43;
    record.m_nTestResult = 1;
    record.m_fTimerSeconds = 1.25f;
    record.m_bTimerRunning = 1;
    record.m_bSpareByte = 0x44;
    record.m_nSpareWord = 0x45;
    record.m_nObjectReceived = 1;
    record.m_nStealResult = -1;
    record.m_bTheftWitnessed = 1;
    record.m_bEvent1a = 1;
    for (int k = 0; k < 3; ++k)
    {
        record.m_HeardPosition[k] = float(k + 1);
        record.m_SeenPosition[k] = float(-(k + 1));
    }
    const uint8_t flags[6] = {1, 2, 3, 4, 5, 6};
    memcpy(record.m_Flags, flags, 6);
    record.m_nSpareWord2 = 0x46;
    record.m_nScriptEnabled = 1;
    record.m_pItemName = GECopyText("Guard1"); // strings go after the block: their slots stay zero
    std::vector<Cell> table = {{4, 4, 0x41},  {12, 4, 3},    {20, 4, 0x42},        {28, 4, 1},
                               {32, 4, 0x43}, {36, 4, 1},    {48, 4, Bits(1.25f)}, {52, 1, 1},
                               {53, 1, 0x44}, {56, 4, 0x45}, {60, 4, 1},           {68, 4, 0xffffffffu},
                               {72, 1, 1},    {73, 1, 1},    {108, 4, 0x46},       {112, 4, 1}};
    for (int k = 0; k < 3; ++k)
    {
        table.push_back({76 + 4 * k, 4, Bits(float(k + 1))});
        table.push_back({88 + 4 * k, 4, Bits(float(-(k + 1)))});
    }
    for (int k = 0; k < 6; ++k)
        table.push_back({100 + k, 1, uint32_t(k + 1)});
    std::vector<uint8_t> block(KScriptableObjectSave::kFixedSize, 0xee);
    record.WriteFixed(block.data());
    EXPECT_EQ(block, ExpectedBlock(112, table));
    KScriptableObjectSave back;
    back.ReadFixed(block.data());
    std::vector<uint8_t> again(KScriptableObjectSave::kFixedSize, 0xee);
    back.WriteFixed(again.data());
    EXPECT_EQ(again, block);
}

/// A chapter of one item ("Guard1") with two named scripts, "Talk" and "Walk".
struct Chapter
{
    Chapter()
    {
        chapter.m_ItemCount = 1;
        chapter.m_pItems = new GEScenarioChapterItem[1];
        GEScenarioChapterItem& item = chapter.m_pItems[0];
        item.m_Header.m_pName = GECopyText("Guard1");
        GEScenarioScriptSet& set = item.m_Scripts;
        set.m_ScriptCount = 2;
        set.m_pScripts = new GEScenarioScript[2];
        set.m_NamedCount = 2;
        set.m_ppNamed = new GEScenarioScript*[2];
        const char* names[2] = {"Talk", "Walk"};
        for (int i = 0; i < 2; ++i)
        {
            set.m_pScripts[i].m_Id = 10 + i;
            set.m_pScripts[i].m_pName = GECopyText(names[i]);
            set.m_pScripts[i].m_Enabled = 1;
            set.m_ppNamed[i] = &set.m_pScripts[i];
        }
    }
    GEScenarioChapterItem& Item() { return chapter.m_pItems[0]; }
    GEScenarioChapter chapter;
};

TEST_F(SaveRecordsTest, TheScriptStateRoundTripsAndItsRestoreStaysInsideItsBuffers)
{
    Chapter chapter;
    gKCurrentChapter() = &chapter.chapter;
    auto* guard = new KObject(true); // any scripted entity: the state is the mix-in's
    ASSERT_EQ(guard->SetName("Guard1"), 0);
    auto* cup = new KObject(true);
    ASSERT_EQ(cup->SetName("Cup"), 0);
    KScriptableObject& state = *guard;
    state.m_pChapterItem = &chapter.Item();
    state.m_pCurrentRecord = &chapter.Item().m_Scripts.m_pScripts[1];
    state.SetPendingScript(chapter.Item().m_Scripts.m_pScripts[0].m_pName);
    state.m_pStandingOrder = "PATROL";
    state.m_pLastObject = cup;
    state.m_nStealResult = 1;
    state.m_bUnderScriptControl = 1;
    chapter.Item().m_Scripts.m_pScripts[1].m_Enabled = 0;

    GESaveRecordCounter = 0;
    GEMultiList pushed, loaded;
    ASSERT_EQ(state.KScriptableObject::PushContext(pushed), 0);
    GEFile out;
    ASSERT_EQ(out.Open(Path("state1.sav").c_str(), 1), 1);
    ASSERT_EQ(state.KScriptableObject::SaveContext(pushed, out), 0);
    ASSERT_EQ(out.Close(), 1);
    GEFile in;
    ASSERT_EQ(in.Open(Path("state1.sav").c_str(), 0), 1);
    ASSERT_EQ(state.KScriptableObject::LoadContext(loaded, in), 0);
    (void)in.Close();
    GERewindList(loaded);
    GEFile again;
    ASSERT_EQ(again.Open(Path("state2.sav").c_str(), 1), 1);
    ASSERT_EQ(state.KScriptableObject::SaveContext(loaded, again), 0);
    ASSERT_EQ(again.Close(), 1);
    EXPECT_EQ(ReadAll(Path("state1.sav")), ReadAll(Path("state2.sav")));

    // Restore after a change.
    chapter.Item().m_Scripts.m_pScripts[1].m_Enabled = 1;
    state.m_pStandingOrder = "WAIT";
    state.m_pLastObject = nullptr;
    state.m_pPending = nullptr;
    GERewindList(loaded);
    ASSERT_EQ(state.KScriptableObject::RestoreContext(loaded), 0);
    EXPECT_EQ(chapter.Item().m_Scripts.m_pScripts[1].m_Enabled, 0);
    EXPECT_EQ(state.m_pCurrentRecord, &chapter.Item().m_Scripts.m_pScripts[1]);
    EXPECT_STREQ(state.m_pPending, "Talk");
    EXPECT_STREQ(state.m_pStandingOrder, "PATROL");
    EXPECT_EQ(state.m_pStandingOrder, state.m_StandingOrderBuffer);
    EXPECT_EQ(state.m_pLastObject, cup);
    EXPECT_EQ(state.m_bUnderScriptControl, 1);

    // A crafted record: more enabled bytes than the item has, and names longer than the buffers.
    auto* record = new KScriptableObjectSave();
    record->m_pItemName = GECopyText("Guard1");
    record->m_nNamedCount = 50;
    record->m_pEnabled = new uint8_t[50]();
    const std::string longName(400, 'x');
    record->m_pStandingOrder = GECopyText(longName.c_str());
    record->m_pBrainState = GECopyText(longName.c_str());
    GEMultiList crafted;
    GEAddRecord(crafted, record);
    ASSERT_EQ(state.KScriptableObject::RestoreContext(crafted), 0);
    EXPECT_EQ(chapter.Item().m_Scripts.m_pScripts[0].m_Enabled, 0); // two of the fifty applied
    EXPECT_EQ(strlen(state.m_pStandingOrder), size_t(kScriptNameBuffer - 1));
    EXPECT_EQ(strlen(state.m_pBrainState), size_t(kScriptNameBuffer - 1));

    // A pending script that the item no longer has refuses the record: 177, nothing changed.
    auto* stale = new KScriptableObjectSave();
    stale->m_pItemName = GECopyText("Guard1");
    stale->m_pPending = GECopyText("Gone");
    stale->m_nStealResult = -1;
    GEMultiList refused;
    GEAddRecord(refused, stale);
    EXPECT_EQ(state.KScriptableObject::RestoreContext(refused), 177);
    EXPECT_EQ(state.m_nStealResult, 0); // the crafted record's, not the refused one's -1
    // So does an item the current chapter does not have; and no record left gives 115.
    auto* missing = new KScriptableObjectSave();
    missing->m_pItemName = GECopyText("Nobody");
    GEMultiList absent;
    GEAddRecord(absent, missing);
    EXPECT_EQ(state.KScriptableObject::RestoreContext(absent), 177);
    EXPECT_EQ(state.KScriptableObject::RestoreContext(absent), 115);
    FreeRecords(pushed);
    FreeRecords(loaded);
    FreeRecords(crafted);
    FreeRecords(refused);
    FreeRecords(absent);
}

TEST_F(SaveRecordsTest, TheTriggerRecordIsTwelveBytesAndACameraTriggerAddsEight)
{
    KTriggerSave plain;
    plain.m_Id = 7;
    plain.m_nProgress = 3;
    uint8_t block[12];
    plain.WriteFixed(block);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 12), (std::vector<uint8_t>{7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    KTriggerChangeCameraSave camera;
    camera.m_bState = 1;
    camera.m_nState = 0x0102;
    uint8_t sub[8];
    memset(sub, 0xee, 8);
    camera.WriteFixed(sub);
    EXPECT_EQ(std::vector<uint8_t>(sub, sub + 8), (std::vector<uint8_t>{1, 0, 0, 0, 2, 1, 0, 0}));

    // Through a file, behind the engine trigger's records: the camera trigger's own part is 20 bytes, the
    // others' 12; what is read back writes the same bytes again.
    for (int32_t code : {int32_t(K_TRIGGER_CHANGE_CAMERA), int32_t(K_TRIGGER_PUSH_DOOR)})
    {
        KTrigger trigger(false);
        ASSERT_EQ(trigger.SetName("Zone"), 0);
        auto* record = new KTriggerChangeCameraData();
        record->m_bState = 1;
        record->m_nState = 5;
        trigger.Bind(8, code, nullptr, record);
        trigger.m_nCombinationProgress = 2;
        GESaveRecordCounter = 0;
        GEMultiList engineOnly, pushed, loaded;
        KTrigger bare(false);
        ASSERT_EQ(bare.SetName("Zone2"), 0);
        ASSERT_EQ(bare.GETrigger::PushContext(engineOnly), 0);
        GEFile engineFile;
        ASSERT_EQ(engineFile.Open(Path("engine.sav").c_str(), 1), 1);
        ASSERT_EQ(bare.GETrigger::SaveContext(engineOnly, engineFile), 0);
        ASSERT_EQ(engineFile.Close(), 1);
        const size_t engineBytes = ReadAll(Path("engine.sav")).size();

        ASSERT_EQ(trigger.PushContext(pushed), 0);
        GEFile out;
        ASSERT_EQ(out.Open(Path("t1.sav").c_str(), 1), 1);
        ASSERT_EQ(trigger.SaveContext(pushed, out), 0);
        ASSERT_EQ(out.Close(), 1);
        // The names differ by one character ("Zone" against "Zone2") in the engine part.
        EXPECT_EQ(ReadAll(Path("t1.sav")).size() + 1, engineBytes + (code == K_TRIGGER_CHANGE_CAMERA ? 20 : 12))
            << code;

        GEFile in;
        ASSERT_EQ(in.Open(Path("t1.sav").c_str(), 0), 1);
        ASSERT_EQ(trigger.LoadContext(loaded, in), 0);
        (void)in.Close();
        GERewindList(loaded);
        GEFile again;
        ASSERT_EQ(again.Open(Path("t2.sav").c_str(), 1), 1);
        ASSERT_EQ(trigger.SaveContext(loaded, again), 0);
        ASSERT_EQ(again.Close(), 1);
        EXPECT_EQ(ReadAll(Path("t1.sav")), ReadAll(Path("t2.sav")));

        // Restore: the progress; a camera trigger's state byte, with its word cleared.
        trigger.m_nCombinationProgress = 0;
        record->m_bState = 0;
        record->m_nState = 9;
        GERewindList(loaded);
        ASSERT_EQ(trigger.RestoreContext(loaded), 0);
        EXPECT_EQ(trigger.m_nCombinationProgress, 2);
        if (code == K_TRIGGER_CHANGE_CAMERA)
        {
            EXPECT_EQ(record->m_bState, 1);
            EXPECT_EQ(record->m_nState, 0);
        }
        FreeRecords(engineOnly);
        FreeRecords(pushed);
        FreeRecords(loaded);
    }
}

TEST_F(SaveRecordsTest, LookupsIgnoreCaseSkipUnnamedEntitiesAndTellGameObjectsFromEngineObjects)
{
    auto* unnamed = new KObject(true);
    auto* key = new KObject(true);
    ASSERT_EQ(key->SetName("Key"), 0);
    key->m_nIdentifier = 5;
    EXPECT_EQ(KFindObject("kEY"), key);
    EXPECT_EQ(KFindObject(nullptr), nullptr);
    EXPECT_EQ(KFindObjectByIdentifier(5), key);
    EXPECT_EQ(KFindObjectByIdentifier(-1), unnamed); // the first whose identifier was left out
    EXPECT_EQ(KFindObjectByIdentifier(99), nullptr);

    KTrigger game(true);
    ASSERT_EQ(game.SetName("Gate"), 0);
    GETrigger engine(true);
    ASSERT_EQ(engine.SetName("Plain"), 0);
    EXPECT_EQ(KFindTrigger("GATE"), &game);
    EXPECT_EQ(KFindTrigger("Plain"), nullptr); // an engine trigger is not a game trigger
    // A KTrigger answers to the engine trigger's class record: it has none of its own.
    EXPECT_EQ(game.GetClassInfo(), &GETrigger::s_ClassInfo);
    EXPECT_STREQ(KObject(false).GetClassInfo()->name, "KObject");

    // Steps of a combination.
    GEMultiList steps;
    for (const char* text : {"LEFT_AND_CENTER", "right_and_center", "Up_And_Center", "DOWN_AND_CENTER", "LEFT", ""})
        PorteInitCombinaison(steps, text);
    PorteInitCombinaison(steps, nullptr);
    std::vector<int32_t> values;
    for (GEMultiListNode* node = steps.GetHead(); node != nullptr; node = node->next)
        values.push_back(*static_cast<int32_t*>(node->data));
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3}));
    GEFreeIntList(steps);
}

TEST_F(SaveRecordsTest, TheTimerKeepsItsFirstStart)
{
    KObject holder(false);
    KScriptableObject& state = holder;
    state.SetTimerRunning(true);
    const float start = state.m_ScriptTimer.GetStartTime();
    platform::AdvanceManualClock(500);
    state.SetTimerRunning(true);
    EXPECT_EQ(state.m_ScriptTimer.GetStartTime(), start);
    EXPECT_NEAR(state.GetTimerSeconds(), 0.5f, 0.01f);
    state.SetTimerRunning(false);
    EXPECT_EQ(state.m_bTimerRunning, 0);
}
} // namespace
