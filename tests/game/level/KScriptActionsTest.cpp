// The script actions and tests one at a time: every parameter block read at the offsets of its layout, the
// path's last name, the end of the game in and out of the tutorial (the release waits for the end of the
// walk), event throws at disabled entities, the item codes refused when a chapter is bound, a character's
// events, and the controller's context round trip.
#include "Foundation/GEApplication.h"
#include "Foundation/GEFile.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "Media/GERegistries.h"
#include "ScriptScenarioFixture.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"
#include "level/KScriptBlocks.h"
#include "level/KScriptSupport.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace script_test;

namespace
{
/// An item of the code with a copy of the block.
struct OwnedItem
{
    OwnedItem(int32_t code, const Bytes& block, int32_t kind = 1)
    {
        item.m_Kind = kind;
        item.m_Subtype = code;
        item.m_DataSize = static_cast<int32_t>(block.size());
        item.m_pData = new uint8_t[block.size() + 1];
        std::memcpy(item.m_pData, block.data(), block.size());
    }
    GEScenarioScript item; // frees its block
};

bool Logged(const LogCapture& log, const std::string& text)
{
    for (const std::string& line : log.Texts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

/// Every action's and test's block as laid out: code, size, then its fields as "T<offset>:<width>" (text
/// slot), "I<offset>" (int), "F<offset>" (flag byte), "R<offset>" (float).
struct Expected
{
    int32_t code;
    int32_t size;
    const char* fields;
};

// clang-format off
const Expected kExpected[] = {
    {0x10000, 129, "T1:128"}, {0x10001, 1, ""}, {0x10002, 1, ""}, {0x10003, 129, ""}, {0x10004, 2, ""},
    {0x10005, 129, "T1:128"}, {0x10006, 1, ""}, {0x10007, 16, "I4 I8"}, {0x10008, 129, "T1:128"},
    {0x10009, 4108, "T1:64 F4104"}, {0x1000A, 1, ""}, {0x1000B, 2, "F1"}, {0x1000C, 129, "T1:128"},
    {0x1000D, 130, "T1:128 F129"}, {0x1000E, 257, "T1:128 T129:128"}, {0x1000F, 1, ""}, {0x10010, 40, "T1:35 I36"},
    {0x10011, 130, "T1:128 F129"}, {0x10012, 8, "I4"}, {0x10013, 8, "I4"}, {0x10014, 2, "F1"},
    {0x10015, 130, "T1:128 F129"}, {0x10016, 129, "T1:128"}, {0x10017, 1, ""}, {0x10018, 1, ""},
    {0x10019, 65, "T1:64"}, {0x1001A, 12, "F1 F2 F3 F4 I8"}, {0x1001B, 65, "T1:64"}, {0x1001C, 1, ""},
    {0x1001D, 1, ""}, {0x1001E, 33, "T1:32"}, {0x1001F, 44, "T1:35 I36 I40"}, {0x10020, 34, "F1 T2:32"},
    {0x10021, 33, "T1:32"}, {0x10022, 34, "T1:32 F33"}, {0x10023, 2, "F1"}, {0x10024, 34, "T1:32 F33"},
    {0x10025, 34, "T1:32 F33"}, {0x10026, 2, "F1"}, {0x10027, 34, "F1 T2:32"}, {0x10028, 34, "F1 T2:32"},
    {0x10029, 33, "T1:32"}, {0x1002A, 2, "F1"}, {0x1002B, 44, "T1:32 F33 F34 R36 R40"}, {0x1002C, 34, "T1:32 F33"},
    {0x1002D, 33, "T1:32"}, {0x1002E, 2, "F1"}, {0x1002F, 34, "T1:32 F33"}, {0x10030, 40, "T1:35 I36"},
    {0x10031, 34, "F1 T2:32"}, {0x10032, 2, "F1"}, {0x10033, 34, "T1:32"}, {0x10034, 2, "F1"},
    {0x10035, 66, "F1 T2:64"}, {0x10036, 1, ""}, {0x10037, 1, ""},
    {0x30000, 12, "I4 I8"}, {0x30001, 76, "I4 I8 T12:64"}, {0x30002, 8, "I4"}, {0x30003, 65, "T1:64"},
    {0x30004, 65, "T1:64"}, {0x30005, 33, "T1:32"}, {0x30006, 1, ""}, {0x30007, 1, ""}, {0x30008, 1, ""},
};
// clang-format on

struct ExpectedField
{
    char kind;
    int offset;
    int width;
};

std::vector<ExpectedField> ParseFields(const char* text)
{
    std::vector<ExpectedField> fields;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
    {
        ExpectedField field{word[0], 0, word[0] == 'F' ? 1 : 4};
        const size_t colon = word.find(':');
        field.offset = std::stoi(word.substr(1, colon));
        if (colon != std::string::npos)
            field.width = std::stoi(word.substr(colon + 1));
        fields.push_back(field);
    }
    return fields;
}

char KindLetter(KScriptField kind)
{
    switch (kind)
    {
    case KScriptField::Text:
        return 'T';
    case KScriptField::Int:
        return 'I';
    case KScriptField::Flag:
        return 'F';
    case KScriptField::Float:
        return 'R';
    default:
        return '-';
    }
}
} // namespace

TEST(ScriptBlockTable, EveryBlockIsReadAtItsOffsetsWithItsSize)
{
    ASSERT_EQ(std::size(kExpected), 65u);
    for (const Expected& e : kExpected)
    {
        SCOPED_TRACE(testing::Message() << std::hex << e.code);
        const KScriptBlockLayout* layout = KFindScriptBlockLayout(e.code);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->size, e.size);
        EXPECT_EQ(GetSiInfoTypeSize(e.code), e.size); // the scenario reader allocates this much
        const std::vector<ExpectedField> fields = ParseFields(e.fields);
        int count = 0;
        while (count < kScriptMaxFields && layout->fields[count].kind != KScriptField::None)
            ++count;
        ASSERT_EQ(count, static_cast<int>(fields.size()));

        // A block with a distinct value in every field, read back through the handlers' readers.
        Block block(e.code);
        for (size_t i = 0; i < fields.size(); ++i)
        {
            const ExpectedField& f = fields[i];
            EXPECT_EQ(KindLetter(layout->fields[i].kind), f.kind) << i;
            EXPECT_EQ(layout->fields[i].offset, f.offset) << i;
            EXPECT_EQ(layout->fields[i].width, f.width) << i;
            const int value = 11 + static_cast<int>(i);
            if (f.kind == 'T')
                block.Text(f.offset, std::string(static_cast<size_t>(f.width - 1), static_cast<char>('a' + i)));
            else if (f.kind == 'I')
                block.Int(f.offset, value * 1000003);
            else if (f.kind == 'R')
                block.Float(f.offset, static_cast<float>(value) / 4.0f);
            else
                block.Flag(f.offset, static_cast<uint8_t>(value));
        }
        OwnedItem owned(e.code, block.bytes);
        for (size_t i = 0; i < fields.size(); ++i)
        {
            const ExpectedField& f = fields[i];
            const int index = static_cast<int>(i);
            const int value = 11 + index;
            if (f.kind == 'T')
                EXPECT_EQ(std::string(kscript::Text(owned.item, index).text),
                          std::string(static_cast<size_t>(f.width - 1), static_cast<char>('a' + i)));
            else if (f.kind == 'I')
                EXPECT_EQ(kscript::Int(owned.item, index), value * 1000003);
            else if (f.kind == 'R')
                EXPECT_FLOAT_EQ(kscript::Float(owned.item, index), static_cast<float>(value) / 4.0f);
            else
                EXPECT_EQ(kscript::Flag(owned.item, index), value);
        }
        // A block cut short reads as empty and zero, never past its end.
        OwnedItem cut(e.code, Bytes(block.bytes.begin(), block.bytes.begin() + 1));
        for (size_t i = 0; i < fields.size(); ++i)
        {
            EXPECT_EQ(kscript::Text(cut.item, static_cast<int>(i)).text[0], '\0');
            EXPECT_EQ(kscript::Int(cut.item, static_cast<int>(i)), 0);
        }
    }
    // Events and codes outside the table have no block.
    for (int32_t code : {0x20001, 0x10038, 0x30009, -1, 0x7FFF0000})
        EXPECT_EQ(KFindScriptBlockLayout(code), nullptr) << std::hex << code;
}

TEST(ScriptFollowPath, TheLastNameOfAFullTableEndsThePathOrLoops)
{
    KPerso perso(true);
    KControllerScript controller;
    // 64 names of 64 characters each, none terminated: the table fills the block up to the loop flag.
    Bytes block(4108, 'w');
    block[0] = 0;
    for (size_t i = 4097; i < block.size(); ++i)
        block[i] = 0;
    OwnedItem path(0x10009, block);
    KScriptHandler handler = KScriptHandlerFor(0x10009);
    ASSERT_NE(handler, nullptr);
    // The walk to the last name has ended: no name after it, so the path ends.
    perso.m_bSpareByte = 1;
    perso.m_nSpareWord = 63;
    perso.m_bMoving = 1;
    EXPECT_EQ(handler(controller, perso, path.item), kScriptSkip);
    EXPECT_EQ(perso.m_bSpareByte, 0);
    EXPECT_EQ(perso.m_bMoving, 0);
    // With the loop flag it starts again at the first name.
    path.item.m_pData[4104] = 1;
    perso.m_bSpareByte = 1;
    perso.m_nSpareWord = 63;
    perso.m_bMoving = 1;
    EXPECT_EQ(handler(controller, perso, path.item), kScriptStay);
    EXPECT_EQ(perso.m_nSpareWord, 0);
    // Before the last name, the next one is taken.
    perso.m_nSpareWord = 62;
    perso.m_bMoving = 1;
    EXPECT_EQ(handler(controller, perso, path.item), kScriptStay);
    EXPECT_EQ(perso.m_nSpareWord, 63);
    // A saved index outside the table starts the path again instead of reading elsewhere.
    perso.m_nSpareWord = 5000;
    perso.m_bMoving = 1;
    EXPECT_EQ(handler(controller, perso, path.item), kScriptStay);
    EXPECT_EQ(perso.m_nSpareWord, 1);
}

namespace
{
/// An application that records its release and initialisation; the release deletes the entity the script
/// was handling, as the level's release does.
class RecordingApplication : public GEApplication
{
public:
    int Start(const GEStartupInfo*) override { return 0; }
    int Shutdown() override { return 0; }
    int PushContext() override { return 0; }
    int RestoreContext() override { return 0; }
    int InitGfx() override { return 0; }
    int ReleaseGfx() override { return 0; }
    int OnRelease() override
    {
        steps.push_back("release");
        owned.reset();
        return 0;
    }
    int OnInitialize() override
    {
        steps.push_back("initialize");
        return 0;
    }
    std::vector<std::string> steps;
    std::unique_ptr<KObject> owned;
};

// Level "Keep" with chapter "End": the box ends the game.
Bytes BuildEnd()
{
    return OneLevelScenario("Keep", "keep.dcr",
                            {{"End", 1, {{"Box", {Init(1, 2), Action(2, 0x10037, {3}), Action(3, 0x1000F, {})}}}}});
}

struct AppGuard
{
    AppGuard() : saved(*gKestraneApp), application(gKApplication) {}
    ~AppGuard()
    {
        // The level name a test set is the test's to free; the saved state's own comes back.
        if (gKestraneApp->m_levelName != saved.m_levelName)
            delete[] gKestraneApp->m_levelName;
        *gKestraneApp = saved;
        gKApplication = application;
        gKCurrentChapter() = nullptr;
    }
    KestraneApp saved;
    GEApplication* application;
};
} // namespace

TEST(ScriptEndGame, TheTutorialGoesBackToTheMenuOnceTheWalkIsOverElsewhereTheGameEnds)
{
    AppGuard guard;
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(BuildEnd(), scenario), 0);
    RecordingApplication app;
    gKApplication = &app;
    gKestraneApp->m_bKeepInventory = 1;

    // In the tutorial (any case): 121; the release deletes the box only after the walk, then the level
    // starts again in the main menu's run mode without the carried inventory.
    app.owned = std::make_unique<KObject>(true);
    ASSERT_EQ(app.owned->SetName("Box"), 0);
    KReplaceString(gKestraneApp->m_levelName, "Tutorial");
    {
        KControllerScript controller;
        controller.m_pScenario = &scenario;
        controller.m_pLevel = scenario.GetLevel(0);
        ASSERT_EQ(controller.InitializeChapter(0), 0);
        EXPECT_EQ(controller.Handle(), kScriptBackToMenu);
        EXPECT_EQ(app.steps, (std::vector<std::string>{"release", "initialize"}));
        EXPECT_EQ(app.owned, nullptr);
        EXPECT_EQ(controller.m_Actors.GetCount(), 0);
        EXPECT_EQ(controller.m_pCurrentChapter, nullptr);
        EXPECT_FALSE(controller.ReleasePending());
        EXPECT_EQ(gKestraneApp->m_runMode, KRUNMODE_MENU);
        EXPECT_EQ(gKestraneApp->m_bKeepInventory, 0);
        EXPECT_EQ(gKestraneApp->m_bEndOfGame, 0);
        // Nothing is left bound: the next frames do nothing.
        EXPECT_EQ(controller.Handle(), 0);
    }

    // Elsewhere: the end-of-game flag, and the chain goes on.
    app.steps.clear();
    KObject box(true);
    ASSERT_EQ(box.SetName("Box"), 0);
    KReplaceString(gKestraneApp->m_levelName, "Abbey");
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);
    ASSERT_EQ(controller.InitializeChapter(0), 0);
    EXPECT_EQ(controller.Handle(), 0);
    EXPECT_EQ(gKestraneApp->m_bEndOfGame, 1);
    EXPECT_TRUE(app.steps.empty());
    EXPECT_EQ(CurrentId(box), 3);
}

TEST(ScriptActionEdges, ThrowsFlagTestsAndGiftsAsTheirRowsSay)
{
    AppGuard guard;
    KControllerScript controller;
    KObject box(true), crate(true), purse(true);
    ASSERT_EQ(box.SetName("Box"), 0);
    ASSERT_EQ(crate.SetName("Crate"), 0);
    ASSERT_EQ(purse.SetName("Purse"), 0);
    purse.m_nIdentifier = 7;

    // A throw at an entity whose scripts are off does nothing, unless the entity throws at itself.
    OwnedItem atCrate(0x1000E, Block(0x1000E).Text(1, "Go").Text(129, "Crate").bytes);
    crate.m_bScriptEnabled = 0;
    EXPECT_EQ(KScriptHandlerFor(0x1000E)(controller, box, atCrate.item), kScriptSkip);
    EXPECT_EQ(crate.GetPendingScript(), nullptr);
    EXPECT_EQ(KScriptHandlerFor(0x1000E)(controller, crate, atCrate.item), kScriptSkip);
    ASSERT_NE(crate.GetPendingScript(), nullptr);
    EXPECT_STREQ(crate.GetPendingScript(), "Go");

    // A gift to a perso nobody has is logged and counts as done; an unknown object is an error.
    LogCapture log;
    OwnedItem gift(0x1001F, Block(0x1001F).Text(1, "Nobody").Int(36, 7).Int(40, 1).bytes);
    EXPECT_EQ(KScriptHandlerFor(0x1001F)(controller, box, gift.item), kScriptSkip);
    EXPECT_TRUE(Logged(log, "ADDREMOBJINVENT Impossible de trouver le perso Nobody"));
    OwnedItem unknown(0x1001F, Block(0x1001F).Text(1, "Nobody").Int(36, 8).bytes);
    EXPECT_EQ(KScriptHandlerFor(0x1001F)(controller, box, unknown.item), 138);
    EXPECT_TRUE(Logged(log, "ADDREMOBJINVENT Impossible de trouver l'objet 8"));

    // The perso-only handlers refuse a world object.
    for (int32_t code : {0x10009, 0x1000B, 0x10013, 0x10017, 0x1001D, 0x1002C, 0x30002, 0x30003, 0x30004, 0x30005})
    {
        OwnedItem item(code, Block(code).bytes, (code >> 16) == 3 ? 17 : 1);
        EXPECT_EQ(KScriptHandlerFor(code)(controller, box, item.item), kScriptInvalidObject) << std::hex << code;
    }
}

TEST(ScriptCharacterEvents, AWitnessedTheftTakesTheGiftAndADeadPersoAnswersItsDeathOnly)
{
    AppGuard guard;
    gKestraneApp->m_pHero = nullptr;
    const std::vector<Item> guardItems{Init(1, 2),
                                       Action(2, 0x10011, {3}, Block(0x10011).Text(1, "Witness").Flag(129, 1).bytes),
                                       Action(3, 0x10011, {4}, Block(0x10011).Text(1, "Dead").Flag(129, 1).bytes),
                                       Action(4, 0x10011, {5}, Block(0x10011).Text(1, "KO").Flag(129, 1).bytes),
                                       Action(5, 0x1000F, {}),
                                       Named(10, 0x2000A, "Witness", 5),
                                       Named(20, 0x2001D, "Dead", 5),
                                       Named(30, 0x20008, "KO", 5)};
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(OneLevelScenario("Keep", "keep.dcr", {{"Watch", 1, {{"Guard", guardItems}}}}), scenario), 0);
    KPerso guardPerso(true);
    ASSERT_EQ(guardPerso.SetName("Guard"), 0);
    // A loaded perso joins the perso list; this one is not loaded.
    GEPersoRegistry.list.AddEnd(static_cast<GENamedObject*>(&guardPerso));
    struct Unlist
    {
        GENamedObject* perso;
        ~Unlist() { GEPersoRegistry.list.Remove(perso); }
    } unlist{&guardPerso};
    KObject ring(true);
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);
    ASSERT_EQ(controller.InitializeChapter(0), 0);
    ASSERT_EQ(controller.Handle(), 0); // arms the three scripts
    const GEScenarioScriptSet& set = guardPerso.m_pChapterItem->m_Scripts;

    // The theft seen and a gift received: the witness script fires and the gift becomes the last object.
    guardPerso.m_bTheftWitnessed = 1;
    guardPerso.mGivenObject = &ring;
    controller.CheckEvents(guardPerso);
    ASSERT_NE(guardPerso.GetPendingScript(), nullptr);
    EXPECT_STREQ(guardPerso.GetPendingScript(), "Witness");
    EXPECT_EQ(guardPerso.m_bTheftWitnessed, 0);
    EXPECT_EQ(guardPerso.mGivenObject, nullptr);
    EXPECT_EQ(guardPerso.m_pLastObject, &ring);
    EXPECT_EQ(controller.Handle(), 0);
    EXPECT_EQ(set.FindScript("Witness")->m_Enabled, 0); // fired once, disarmed
    EXPECT_TRUE(guardPerso.mScriptStepFlag);

    // Dead: the knock-out event waits, the death script fires alone and once.
    guardPerso.mKnockOutEvent1 = true;
    guardPerso.mDead = true;
    guardPerso.mAttackMode = true;
    EXPECT_EQ(controller.Handle(), 0);
    EXPECT_FALSE(guardPerso.mAttackMode);
    EXPECT_EQ(set.FindScript("Dead")->m_Enabled, 0);
    EXPECT_EQ(set.FindScript("KO")->m_Enabled, 1);
    EXPECT_TRUE(guardPerso.mKnockOutEvent1);
    EXPECT_EQ(controller.Handle(), 0);
    EXPECT_EQ(guardPerso.GetPendingScript(), nullptr);
}

TEST(ScriptChapterCodes, AChapterWithACodeOutsideTheTableIsRefused)
{
    for (int32_t code : {0x10038, 0x2001E, 0x30009, 0x40000, 0x0})
    {
        const Bytes file =
            OneLevelScenario("Keep", "keep.dcr", {{"Watch", 1, {{"Box", {Init(1, 2), Item{1, code, 2, {}, {}}}}}}});
        GEGameScenario scenario;
        ASSERT_EQ(LoadScenario(file, scenario), 0);
        KObject box(true);
        ASSERT_EQ(box.SetName("Box"), 0);
        KControllerScript controller;
        controller.m_pScenario = &scenario;
        controller.m_pLevel = scenario.GetLevel(0);
        LogCapture log;
        EXPECT_EQ(controller.InitializeChapter(0), kScriptChapterFailed) << std::hex << code;
        EXPECT_EQ(controller.m_Actors.GetCount(), 0);
        EXPECT_EQ(controller.m_pCurrentChapter, nullptr);
        EXPECT_EQ(controller.Handle(), 0); // nothing bound, nothing run
    }
}

TEST(ScriptStart, ALevelStartsItsNamedOrItsStartChapterAndRunsItOnce)
{
    AppGuard guard;
    KReplaceString(gKestraneApp->m_levelName, "Abbey");
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(BuildEnd(), scenario), 0);
    KObject box(true);
    ASSERT_EQ(box.SetName("Box"), 0);
    KControllerScript controller;
    // "End" carries the start flag: its chain runs once (ENDGAME, then STOP).
    EXPECT_EQ(controller.StartLevel(&scenario, scenario.GetLevel(0), nullptr), 0);
    ASSERT_NE(controller.m_pCurrentChapter, nullptr);
    EXPECT_EQ(CurrentId(box), 3);
    EXPECT_EQ(gKestraneApp->m_bEndOfGame, 1);
    EXPECT_EQ(controller.StartLevel(&scenario, scenario.GetLevel(0), "End"), 0);
    // A chapter the level does not have, or a level without a start chapter: refused.
    EXPECT_EQ(controller.StartLevel(&scenario, scenario.GetLevel(0), "Missing"), kScriptChapterFailed);
    scenario.GetLevel(0)->m_pChapters[0].m_Start = 0;
    EXPECT_EQ(controller.StartLevel(&scenario, scenario.GetLevel(0), nullptr), kScriptChapterFailed);
    EXPECT_EQ(controller.m_pCurrentChapter, nullptr);
}

TEST(ScriptChapterLoop, ChaptersThatStartEachOtherAtOnceEndTheFrame)
{
    // Chapters "Ping" and "Pong": the box's start chain of each changes to the other at once. The walk goes
    // on over each new chapter in the same frame, up to the per-frame limit, then the frame ends.
    std::vector<ScenarioChapter> chapters;
    for (const char* other : {"Pong", "Ping"})
        chapters.push_back({other[1] == 'o' ? "Ping" : "Pong",
                            1,
                            {{"Box", {Init(1, 2), Action(2, 0x1000C, {}, Block(0x1000C).Text(1, other).bytes)}}}});
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(OneLevelScenario("Keep", "keep.dcr", chapters), scenario), 0);
    KObject box(true);
    ASSERT_EQ(box.SetName("Box"), 0);
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);
    ASSERT_EQ(controller.InitializeChapter("Ping"), 0);
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(controller.Handle(), 0);
    EXPECT_TRUE(Logged(log, "chapter changes in one frame"));
    ASSERT_NE(controller.m_pCurrentChapter, nullptr);
    gKCurrentChapter() = nullptr;
}
