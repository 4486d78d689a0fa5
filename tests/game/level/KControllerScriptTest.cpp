// The chapter script controller: a scenario file written with the chunk writer, bound to world objects of
// the test, run frame by frame; the dispatch table and the parameter block layouts.
#include "level/KControllerScript.h"

#include "Foundation/GEChunkFile.h"
#include "Foundation/GEFile.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GESaveRecord.h"
#include "Foundation/GEScenarioRecords.h"
#include "Foundation/GETimer.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Foundation/ScenarioFixture.h"
#include "ScriptScenarioFixture.h"
#include "World/GEStringHolder.h"
#include "World/GETrigger.h"
#include "level/KObject.h"
#include "level/KScriptBlocks.h"
#include "platform/temp_folder.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace script_test;

namespace
{

// Level "Keep": chapter "Watch" then chapter "Alarm", each with one item for the object "Box".
//
// Watch: INIT -> throw "Go" at itself -> arm "Go" -> STOP (stays).
//   "Go" (custom event header) -> 20 no-op actions -> set flag alarm := 5 -> test alarm = 5
//        -> A: change chapter to `target`; B: STOP.
// Alarm: INIT -> throw "Missing" at "Nobody" (no such entity: 137) -> arm "Opened" -> STOP.
//   "Opened" (event 0x20011) -> flag alarm := 9 -> STOP.
Bytes BuildKeep(const std::string& target)
{
    std::vector<Item> watch{Init(1, 2), Action(2, 0x1000E, {3}, Block(0x1000E).Text(1, "Go").Text(129, "Box").bytes),
                            Action(3, 0x10011, {4}, Block(0x10011).Text(1, "Go").Flag(129, 1).bytes),
                            Action(4, 0x1000F, {}), Named(10, 0x2000E, "Go", 11)};
    for (int32_t n = 0; n < 20; ++n)
        watch.push_back(Action(11 + n, 0x10003, {12 + n}));
    watch.push_back(Action(31, 0x10010, {32}, Block(0x10010).Text(1, "alarm").Int(36, 5).bytes));
    watch.push_back(Test(32, 0x30001, 33, 34, Block(0x30001).Int(4, 1).Int(8, 5).Text(12, "alarm").bytes));
    watch.push_back(Action(33, 0x1000C, {}, Block(0x1000C).Text(1, target).bytes));
    watch.push_back(Action(34, 0x1000F, {}));
    const std::vector<Item> alarm{Init(1, 2),
                                  Action(2, 0x1000E, {3}, Block(0x1000E).Text(1, "Missing").Text(129, "Nobody").bytes),
                                  Action(3, 0x10011, {4}, Block(0x10011).Text(1, "Opened").Flag(129, 1).bytes),
                                  Action(4, 0x1000F, {}),
                                  Named(10, 0x20011, "Opened", 11),
                                  Action(11, 0x10010, {12}, Block(0x10010).Text(1, "alarm").Int(36, 9).bytes),
                                  Action(12, 0x1000F, {})};
    return OneLevelScenario("Keep", "keep.dcr", {{"Watch", 1, {{"Box", watch}}}, {"Alarm", 0, {{"Box", alarm}}}},
                            {"alarm"});
}

class ControllerScriptTest : public ::testing::Test
{
protected:
    void Load(const std::string& target)
    {
        ASSERT_EQ(LoadScenario(BuildKeep(target), m_Scenario), 0);
        m_Controller.m_pScenario = &m_Scenario;
        m_Controller.m_pLevel = m_Scenario.GetLevel(0);
        ASSERT_EQ(m_Box.SetName("Box"), 0);
    }
    GEGameScenario m_Scenario;
    KObject m_Box{true};
    KControllerScript m_Controller;
};

} // namespace

TEST_F(ControllerScriptTest, AChapterRunsWithinTheItemBudgetAndChangesChapter)
{
    Load("Alarm");
    LogCapture log;
    ASSERT_EQ(m_Controller.InitializeChapter("Watch"), 0);
    EXPECT_EQ(m_Controller.m_Actors.GetCount(), 1);
    EXPECT_EQ(CurrentId(m_Box), 1);

    // Frame 1: INIT, throw, arm, then STOP is taken again until the 16-item budget is spent.
    EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(CurrentId(m_Box), 4);
    ASSERT_NE(m_Box.GetPendingScript(), nullptr);
    EXPECT_STREQ(m_Box.GetPendingScript(), "Go");

    // Frame 2: "Go" starts (and is disarmed): its header and 15 of the 20 actions.
    EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(m_Box.GetPendingScript(), nullptr);
    EXPECT_EQ(m_Box.m_pChapterItem->m_Scripts.FindScript("Go")->m_Enabled, 0);
    EXPECT_EQ(CurrentId(m_Box), 26);

    // Frame 3: the rest, the flag, the test (branch A) and the chapter change; the walk goes on over the
    // new chapter's entities in the same frame.
    EXPECT_EQ(m_Controller.Handle(), 137);
    EXPECT_EQ(FlagValue(m_Scenario, "alarm"), 5);
    ASSERT_NE(m_Controller.m_pCurrentChapter, nullptr);
    EXPECT_STREQ(m_Controller.m_pCurrentChapter->m_Header.m_pName, "Alarm");
    EXPECT_EQ(gKCurrentChapter(), m_Controller.m_pCurrentChapter);
    // The new chapter's chain ran in the same frame: its throw at a missing entity fails (137), which ends
    // the walk for the frame and is reported again on the next one.
    EXPECT_EQ(CurrentId(m_Box), 2);
    EXPECT_EQ(m_Controller.Handle(), 137);
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(ControllerScriptTest, AnEventFiresItsNamedScriptOnce)
{
    Load("Alarm");
    ASSERT_EQ(m_Controller.InitializeChapter("Alarm"), 0);
    // Skip the failing throw: start at the arming action.
    m_Box.m_pCurrentRecord = m_Box.m_pChapterItem->m_Scripts.FindById(3);
    EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(m_Box.m_pChapterItem->m_Scripts.FindScript("Opened")->m_Enabled, 1);
    EXPECT_EQ(FlagValue(m_Scenario, "alarm"), 0);

    m_Box.KScriptableObject::m_bOpenedEvent = 1;
    EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(FlagValue(m_Scenario, "alarm"), 9);
    EXPECT_EQ(m_Box.KScriptableObject::m_bOpenedEvent, 0);
    EXPECT_EQ(m_Box.m_pChapterItem->m_Scripts.FindScript("Opened")->m_Enabled, 0);

    // Disarmed: a second opening does not start it again.
    GEScenarioFlag* flag = nullptr;
    ASSERT_EQ(m_Scenario.GetFlag("alarm", &flag), 0);
    flag->m_Value = 0;
    m_Box.KScriptableObject::m_bOpenedEvent = 1;
    EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(FlagValue(m_Scenario, "alarm"), 0);
}

TEST_F(ControllerScriptTest, AChangeToAMissingChapterStaysAndIsLoggedOnce)
{
    Load("Nowhere");
    LogCapture log;
    ASSERT_EQ(m_Controller.InitializeChapter(0), 0);
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(CurrentId(m_Box), 33);
    EXPECT_STREQ(m_Controller.m_pCurrentChapter->m_Header.m_pName, "Watch");
    int logged = 0;
    for (const std::string& line : log.Texts())
        logged += line.find("Chapter not found : Nowhere") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 1);
    // ExecuteScript itself reports the chapter change request.
    EXPECT_EQ(m_Controller.ExecuteScript(m_Box), kScriptNextChapter);
}

TEST_F(ControllerScriptTest, ChapterIndexesAndMissingEntitiesAreRefused)
{
    Load("Alarm");
    EXPECT_EQ(m_Controller.InitializeChapter(-1), kScriptChapterFailed);
    EXPECT_EQ(m_Controller.InitializeChapter(2), kScriptChapterFailed);
    EXPECT_EQ(m_Controller.InitializeChapter("alarm"), kScriptChapterFailed); // names match exactly
    EXPECT_EQ(m_Controller.m_pCurrentChapter, nullptr);
    ASSERT_EQ(m_Box.SetName("Crate"), 0);
    EXPECT_EQ(m_Controller.InitializeChapter("Watch"), kScriptNpcNotFound);

    KControllerScript empty;
    EXPECT_EQ(empty.Handle(), kScriptNoScene);
}

TEST(ScriptWait, StaysUntilTheTimeHasPassed)
{
    KObject box(true);
    KControllerScript controller;
    GEScenarioScript wait;
    wait.m_Kind = 1;
    wait.m_Subtype = 0x10012;
    wait.m_DataSize = 8;
    wait.m_pData = new uint8_t[8]{0, 0, 0, 0, 20, 0, 0, 0}; // 20 ms
    box.m_pCurrentRecord = &wait;
    EXPECT_EQ(controller.ExecuteScript(box), 0); // the timer starts; 16 calls within the same instant
    EXPECT_EQ(box.m_pCurrentRecord, &wait);
    EXPECT_EQ(box.m_bTimerRunning, 1);
    // The timer reads the core's clock: move its start back instead of sleeping.
    const float now = GETimer::Now();
    box.m_ScriptTimer.SetStartTime(now - 0.015f); // 15 ms: still waiting
    EXPECT_EQ(controller.ExecuteScript(box), 0);
    EXPECT_EQ(box.m_pCurrentRecord, &wait);
    box.m_ScriptTimer.SetStartTime(now - 0.025f); // 25 ms: done
    EXPECT_EQ(controller.ExecuteScript(box), 0);
    EXPECT_EQ(box.m_pCurrentRecord, nullptr);
    EXPECT_EQ(box.m_bTimerRunning, 0);
}

TEST(ScriptDispatch, EveryCodeOfTheTableHasAHandlerAndOthersNone)
{
    for (int n = 0; n < 56; ++n)
        EXPECT_NE(KScriptHandlerFor(0x10000 + n), nullptr) << n;
    for (int n = 0; n < 30; ++n)
        EXPECT_NE(KScriptHandlerFor(0x20000 + n), nullptr) << n;
    for (int n = 0; n < 9; ++n)
        EXPECT_NE(KScriptHandlerFor(0x30000 + n), nullptr) << n;
    for (int32_t code : {-1, 0, 5, 0x10038, 0x1FFFF, 0x2001E, 0x30009, 0x40000, 0x7FFF0000})
        EXPECT_EQ(KScriptHandlerFor(code), nullptr) << std::hex << code;
}

TEST(ScriptBlocks, EveryActionAndTestBlockMatchesTheReaderAndHoldsItsFields)
{
    int count = 0;
    const KScriptBlockLayout* layouts = KScriptBlockLayouts(&count);
    ASSERT_EQ(count, 56 + 9);
    for (int i = 0; i < count; ++i)
    {
        const KScriptBlockLayout& layout = layouts[i];
        const int32_t expectedCode = i < 56 ? 0x10000 + i : 0x30000 + (i - 56);
        EXPECT_EQ(layout.code, expectedCode) << layout.name;
        EXPECT_EQ(layout.size, GetSiInfoTypeSize(layout.code)) << layout.name;
        EXPECT_NE(KScriptHandlerFor(layout.code), nullptr) << layout.name;
        int end = 1;
        for (const KScriptFieldLayout& field : layout.fields)
        {
            if (field.kind == KScriptField::None)
                break;
            EXPECT_GE(field.offset, end) << layout.name << " " << field.name; // byte 0 unread, no overlap
            const int width = field.kind == KScriptField::Flag ? 1 : field.kind == KScriptField::Text ? field.width : 4;
            EXPECT_EQ(field.width, width) << layout.name << " " << field.name;
            if (field.kind == KScriptField::Int || field.kind == KScriptField::Float)
            {
                EXPECT_EQ(field.offset % 4, 0) << layout.name << " " << field.name;
            }
            end = field.offset + field.width;
            EXPECT_LE(end, layout.size) << layout.name << " " << field.name;
        }
    }
    EXPECT_EQ(KFindScriptBlockLayout(0x20001), nullptr); // events have no block
}

TEST(ScriptRandom, DoRandomGivesOneToTwelveForEveryRandValue)
{
    int seen[14] = {};
    for (int r = 0; r <= 32767; ++r)
    {
        const int32_t value = KScriptRandomValue(r);
        ASSERT_GE(value, 1) << r;
        ASSERT_LE(value, 12) << r;
        ++seen[value];
    }
    for (int v = 1; v <= 12; ++v)
        EXPECT_GT(seen[v], 2000) << v;
}

TEST(ScriptOrders, SetOrderEndsTheTurnAndTheStandingOrderIsQueued)
{
    KObject box(true);
    KControllerScript controller;
    GEScenarioScript order;
    GEScenarioScript next;
    order.m_Kind = 1;
    order.m_Subtype = 0x10005;
    order.m_DataSize = 129;
    order.m_pData = new uint8_t[129]{};
    std::memcpy(order.m_pData + 1, "PATROL", 6);
    order.m_LinkCount = 1;
    order.m_ppLinks = new GEScenarioScript* [1] { &next };
    next.m_Kind = 1;
    next.m_Subtype = 0x1000F; // STOP
    box.m_pCurrentRecord = &order;
    EXPECT_EQ(controller.HandleObject(box), 0);
    EXPECT_EQ(box.m_pCurrentRecord, &next); // moved past SETORDER, STOP not taken this frame
    ASSERT_NE(box.m_pStandingOrder, nullptr);
    EXPECT_STREQ(box.m_pStandingOrder, "PATROL");
    ASSERT_NE(box.m_pOrders, nullptr);
    ASSERT_NE(box.m_pOrders->GetHead(), nullptr);
    EXPECT_STREQ(static_cast<GEStringHolder*>(box.m_pOrders->GetHead()->data)->m_pText, "PATROL");

    // A block whose slot has no terminating NUL clears the order instead of reading past the block.
    std::memset(order.m_pData, 'A', 129);
    box.m_pCurrentRecord = &order;
    EXPECT_EQ(controller.ExecuteScript(box), 0);
    EXPECT_EQ(box.m_pStandingOrder, nullptr);
}

TEST(ScriptTriggers, TheCallbackIgnoresWatchesWithoutACharacter)
{
    EXPECT_EQ(KControllerScript::OnScriptTrigger(nullptr, nullptr), 0);
    GETriggerWatch watch;
    EXPECT_EQ(KControllerScript::OnScriptTrigger(nullptr, &watch), 0);
}

TEST(ScriptActions, CharacterActionsReportAMissingCharacterOrAWrongOwner)
{
    struct Case
    {
        int32_t code;
        int nameOffset;
        int expected;
        const char* message;
    };
    const Case cases[] = {
        {0x10020, 2, 137, "CHANGESTEALFLAG Impossible de trouver le perso Nobody"},
        {0x10024, 1, 137, "DISABLESNDDETECTION Impossible de trouver le perso Nobody"},
        {0x10025, 1, 137, "DISABLEVISDETECTION Impossible de trouver le perso Nobody"},
        {0x10027, 2, 137, "CHANGERCVGOLDFLAG Impossible de trouver le perso Nobody"},
        {0x10028, 2, 137, "CHANGERCVOBJFLAG Impossible de trouver le perso Nobody"},
        {0x10031, 2, 137, "CHANGEKNOCKOUTFLAG Impossible de trouver le perso Nobody"},
        {0x1002E, -1, 146, "ENABLE_DAMAGE() Invalid Script Object"},
        {0x1000D, 1, 142, "TRIGGERSTATE : trigger non trouvé : Nobody"},
        {0x10035, 2, 149, "ENABLE_DUMMY Impossible de trouver le Dummy Nobody"},
        {0x1000A, -1, 146, "DORANDOM() Invalid Script Object"},
        {0x30000, -1, 146, "TEST_RANDOM() Invalid Script Object"},
        {0x30007, -1, 146, "TEST_AM_I_DEAD() Invalid Script Object"},
    };
    KObject box(true);
    KControllerScript controller;
    for (const Case& c : cases)
    {
        GEScenarioScript item;
        item.m_Kind = (c.code >> 16) == 3 ? 17 : 1;
        item.m_Subtype = c.code;
        Block block(c.code);
        if (c.nameOffset > 0)
            block.Text(c.nameOffset, "Nobody").Flag(c.nameOffset == 1 ? 33 : 1, 1);
        item.m_DataSize = static_cast<int32_t>(block.bytes.size());
        item.m_pData = new uint8_t[block.bytes.size()];
        std::memcpy(item.m_pData, block.bytes.data(), block.bytes.size());
        box.m_pCurrentRecord = &item;
        LogCapture log;
        EXPECT_EQ(controller.ExecuteScript(box), c.expected) << std::hex << c.code;
        EXPECT_EQ(box.m_pCurrentRecord, &item) << std::hex << c.code; // a failing item stays current
        bool found = false;
        for (const std::string& line : log.Texts())
            found = found || line.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.message;
    }
}

TEST_F(ControllerScriptTest, TheChapterAndTheScriptStatesComeBackFromASave)
{
    Load("Alarm");
    ASSERT_EQ(m_Controller.InitializeChapter("Alarm"), 0);
    m_Box.m_pCurrentRecord = m_Box.m_pChapterItem->m_Scripts.FindById(3);
    ASSERT_EQ(m_Controller.Handle(), 0); // "Opened" armed, the box on its STOP
    GEScenarioFlag* flag = nullptr;
    ASSERT_EQ(m_Scenario.GetFlag("alarm", &flag), 0);
    flag->m_Value = 7;

    test::TempFolder save_folder; // this run's own: other runs of the tests may use the same names at once
    const std::string path = save_folder / "controller_script.sav";
    {
        GEMultiList pushed;
        GESaveRecordCounter = 0;
        ASSERT_EQ(m_Controller.PushContext(pushed), 0);
        GEFile out;
        ASSERT_EQ(out.Open(path.c_str(), 1), 1);
        pushed.Rewind();
        ASSERT_EQ(m_Controller.SaveContext(pushed, out), 0);
        ASSERT_EQ(out.Close(), 1);
        for (GEMultiListNode* node = pushed.GetHead(); node != nullptr; node = node->next)
            delete static_cast<GESaveRecord*>(node->data);
    }

    // Elsewhere in the story: another chapter, the flag changed.
    ASSERT_EQ(m_Controller.InitializeChapter("Watch"), 0);
    flag->m_Value = 0;

    GEMultiList loaded;
    {
        GEFile in;
        ASSERT_EQ(in.Open(path.c_str(), 0), 1);
        GESaveRecordCounter = 0;
        ASSERT_EQ(m_Controller.LoadContext(loaded, in), 0);
    }
    loaded.Rewind();
    ASSERT_EQ(m_Controller.RestoreContext(loaded), 0);
    EXPECT_STREQ(m_Controller.m_pCurrentChapter->m_Header.m_pName, "Alarm");
    EXPECT_EQ(FlagValue(m_Scenario, "alarm"), 7);
    EXPECT_EQ(CurrentId(m_Box), 4);
    EXPECT_EQ(m_Box.m_pChapterItem->m_Scripts.FindScript("Opened")->m_Enabled, 1);
    // The restored box answers its event.
    m_Box.KScriptableObject::m_bOpenedEvent = 1;
    EXPECT_EQ(m_Controller.Handle(), 0);
    EXPECT_EQ(FlagValue(m_Scenario, "alarm"), 9);

    // A list without the controller's record: 115; a chapter the level does not have: 177.
    loaded.Rewind();
    for (int i = 0; i < loaded.GetCount(); ++i)
        (void)loaded.GetNext();
    EXPECT_EQ(m_Controller.RestoreContext(loaded), GE_NO_RESTORE_ELEMENT_LEFT);
    auto* lost = static_cast<KControllerScriptSave*>(static_cast<GESaveRecord*>(loaded.GetHead()->data));
    delete[] lost->m_pChapterName;
    lost->m_pChapterName = GECopyText("Gone");
    loaded.Rewind();
    LogCapture log;
    EXPECT_EQ(m_Controller.RestoreContext(loaded), kScriptFailure);
    bool logged = false;
    for (const std::string& line : log.Texts())
        logged = logged || line == "Chapter Gone not found";
    EXPECT_TRUE(logged);
    for (GEMultiListNode* node = loaded.GetHead(); node != nullptr; node = node->next)
        delete static_cast<GESaveRecord*>(node->data);
    std::remove(path.c_str());
}
