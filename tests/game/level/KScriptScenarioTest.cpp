// The chapter scripts in a running level: a scenario file written with the chunk writer whose chapters use
// every action and test, bound to the arena's characters and a world object, run by the application's own
// frame loop (the script controller's Handle once per frame, as the game's frame hook calls it). The trace
// of every item taken shows the per-frame item budget, the waiting and failing codes, each event firing
// once, and the chapter change.
#include "../characters/ArenaFixture.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "ScriptScenarioFixture.h"
#include "World/GEDummy.h"
#include "interface/KGameControls.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"
#include "level/KScriptBlocks.h"
#include "level/KScriptSupport.h"
#include "level/KTrigger.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace script_test;

namespace
{
// Script ids of the guard's chain start here; 999 is the dead end a test's unexpected branch leads to.
constexpr int32_t kDeadEnd = 999;

/// A linear chain of items from id 2 on: every item links to the next; tests send the unexpected branch to
/// the dead end.
struct Chain
{
    std::vector<Item> items;
    int32_t next = 2;

    Chain& Add(int32_t code, Bytes data = {})
    {
        items.push_back(Action(next, code, {next + 1}, std::move(data)));
        ++next;
        return *this;
    }
    Chain& AddTest(int32_t code, bool expected, Bytes data = {})
    {
        items.push_back(expected ? Test(next, code, next + 1, kDeadEnd, std::move(data))
                                 : Test(next, code, kDeadEnd, next + 1, std::move(data)));
        ++next;
        return *this;
    }
    /// Ends the chain with STOP; its id.
    int32_t End()
    {
        items.push_back(Action(next, 0x1000F, {}));
        items.push_back(Action(kDeadEnd, 0x1000F, {}));
        return next;
    }
};

Bytes Name(int32_t code, int offset, const std::string& text)
{
    return Block(code).Text(offset, text).bytes;
}

Bytes NameFlag(int32_t code, int nameOffset, const std::string& text, int flagOffset, uint8_t flag)
{
    return Block(code).Text(nameOffset, text).Flag(flagOffset, flag).bytes;
}

Bytes FlagName(int32_t code, uint8_t flag, const std::string& text)
{
    return Block(code).Flag(1, flag).Text(2, text).bytes;
}

Bytes One(int32_t code, uint8_t flag)
{
    return Block(code).Flag(1, flag).bytes;
}

/// The guard's chain: every action and test, the walks last. Its final STOP's id goes to *stopId.
std::vector<Item> GuardChain(int32_t* stopId)
{
    Chain c;
    c.Add(0x10000, Name(0x10000, 1, "DummyB"))               // PLACEENTITY
        .Add(0x10025, NameFlag(0x10025, 1, "Garde1", 33, 0)) // DISABLEVISDETECTION: nothing is seen
        .Add(0x10001)                                        // HIDE
        .Add(0x10002)                                        // SHOW
        .Add(0x10003)
        .Add(0x10004)
        .Add(0x10006)                                                            // FACEPLAYER
        .Add(0x10007, Block(0x10007).Int(4, 1).Int(8, 2).bytes)                  // DIALOG
        .Add(0x1000A)                                                            // DORANDOM
        .AddTest(0x30000, true, Block(0x30000).Int(4, 2).Int(8, 0).bytes)        // 0 < random
        .Add(0x1000B, One(0x1000B, 0))                                           // ATTACKMODE off
        .Add(0x1000D, NameFlag(0x1000D, 1, "CamTrigger", 129, 0))                // TRIGGERSTATE
        .Add(0x1000E, Block(0x1000E).Text(1, "Alert").Text(129, "Gueux1").bytes) // THROWEVENT
        .Add(0x10010, Block(0x10010).Text(1, "alarm").Int(36, 5).bytes)          // CHANGEFLAGVALUE
        .AddTest(0x30001, true, Block(0x30001).Int(4, 1).Int(8, 5).Text(12, "alarm").bytes)
        .Add(0x10011, NameFlag(0x10011, 1, "Later", 129, 1)) // EVENTSTATE
        .Add(0x10012, Block(0x10012).Int(4, 60).bytes)       // WAIT 60 ms
        .Add(0x10013, Block(0x10013).Int(4, 90).bytes)       // SETORIENTATION
        .Add(0x10014, One(0x10014, 0))                       // PLAYERINPUT: under script control
        .Add(0x10014, One(0x10014, 1))
        .Add(0x10015, NameFlag(0x10015, 1, "Garde1", 129, 1))                                         // TRACKNPC
        .Add(0x10016, Name(0x10016, 1, "STA_WAIT"))                                                   // WAITSTATE
        .Add(0x10018)                                                                                 // WAITDIALOG
        .Add(0x10019, Name(0x10019, 1, "ScriptCam"))                                                  // SETACTIVECAMERA
        .Add(0x1001A, Block(0x1001A).Flag(1, 5).Flag(2, 255).Flag(3, 0).Flag(4, 0).Int(8, 200).bytes) // FADE
        .Add(0x1001B, Name(0x1001B, 1, "intro.qsm"))                                                  // PLAYMOVIE
        .Add(0x1001C)                                                                                 // WAITMOVIE
        .Add(0x1001E, Name(0x1001E, 1, "Gueux1"))                                                     // FACENPC
        .Add(0x1001F, Block(0x1001F).Text(1, "Tivaud").Int(36, 7).Int(40, 1).bytes)                   // ADDREMOBJINVENT
        .AddTest(0x30004, true, Name(0x30004, 1, "purse"))   // TEST_OBJININVENTORY (any case)
        .Add(0x10020, FlagName(0x10020, 1, "Garde1"))        // CHANGESTEALFLAG
        .Add(0x10021, Name(0x10021, 1, "Bell"))              // PLAYSOUND
        .Add(0x10022, NameFlag(0x10022, 1, "Arm", 33, 0))    // SHOWHIDECHILD
        .Add(0x10023, One(0x10023, 0))                       // CHANGECOLLIDEFLAG 0: decor only
        .Add(0x10024, NameFlag(0x10024, 1, "Gueux1", 33, 0)) // DISABLESNDDETECTION
        .Add(0x10025, NameFlag(0x10025, 1, "Gueux1", 33, 0)) // DISABLEVISDETECTION
        .Add(0x10027, FlagName(0x10027, 0, "Gueux1"))        // CHANGERCVGOLDFLAG
        .Add(0x10028, FlagName(0x10028, 0, "Gueux1"))        // CHANGERCVOBJFLAG
        .Add(0x10029, Name(0x10029, 1, "Garde1"))            // ORIENTTONOISEPOSITION
        .Add(0x1002A, One(0x1002A, 1))                       // INVENTORY
        .Add(0x1002B,
             Block(0x1002B).Text(1, "CamTrigger").Flag(33, 1).Flag(34, 0).Float(36, 0.5f).Float(40, 0.25f).bytes)
        .Add(0x1002D, Name(0x1002D, 1, "STA_RUN"))                       // GO_ON_STATE_AUTOMAT
        .Add(0x10016, Name(0x10016, 1, "STA_WAIT"))                      // back through the standing order
        .Add(0x1002E, One(0x1002E, 0))                                   // ENABLE_DAMAGE
        .Add(0x1002F, NameFlag(0x1002F, 1, "Garde1", 33, 1))             // SHOW_VISION_FIELD
        .Add(0x10030, Block(0x10030).Text(1, "Garde1").Int(36, 1).bytes) // CHANGE_VISION_FIELD_COLOR
        .Add(0x10031, FlagName(0x10031, 1, "Garde1"))                    // CHANGEKNOCKOUTFLAG
        .Add(0x10032, One(0x10032, 0))                                   // PLAYERINPUT_STD
        .Add(0x10032, One(0x10032, 1))
        .Add(0x10033, Name(0x10033, 1, "Affame1"))                               // SUICIDE_NPC
        .Add(0x10034, One(0x10034, 1))                                           // ENABLESCRIPT
        .Add(0x10035, FlagName(0x10035, 0, "DummyC"))                            // ENABLE_DUMMY
        .Add(0x10036)                                                            // RESTARTLEVEL
        .Add(0x10037)                                                            // ENDGAME (not the tutorial)
        .AddTest(0x30002, true, Block(0x30002).Int(4, 0).bytes)                  // TEST_NOISETYPE: bit 1
        .AddTest(0x30002, false, Block(0x30002).Int(4, 5).bytes)                 // kind 5: no bit
        .AddTest(0x30003, false, Name(0x30003, 1, "Purse"))                      // TEST_LASTOBJECTTYPE
        .AddTest(0x30005, false, Name(0x30005, 1, "NORMAL"))                     // TEST_CONTROLMODE: no controller
        .AddTest(0x30006, false)                                                 // TEST_ANYAGGRESSIVE
        .AddTest(0x30007, false)                                                 // TEST_AM_I_DEAD
        .AddTest(0x30008, false)                                                 // TEST_DISGUISED
        .Add(0x10005, Name(0x10005, 1, "WALK"))                                  // SETORDER: the order the walks push
        .Add(0x10008, Name(0x10008, 1, "DummyA"))                                // GOTOWAYPOINT
        .Add(0x1002C, NameFlag(0x1002C, 1, "DummyB", 33, 0))                     // GOTOWAYPOINT_WITHCOLLIDE
        .Add(0x10009, Block(0x10009).Text(1, "DummyA").Text(65, "DummyB").bytes) // FOLLOWPATH
        .Add(0x10017)                                                            // GOTONOISEPOSITION
        .Add(0x1001D)                                                            // GOTOLASTSEENPOSITION
        .Add(0x10005, Name(0x10005, 1, "WAIT"));                                 // SETORDER
    *stopId = c.End();
    std::vector<Item> items{Init(1, 2)};
    items.insert(items.end(), c.items.begin(), c.items.end());
    items.push_back(Named(500, 0x2000B, "Later", 501)); // armed, never fired
    items.push_back(Action(501, 0x1000F, {}));
    return items;
}

// Level "Arena": chapter "Intro" (the guard's chain, the beggar's events, the chest) and chapter "Finale".
Bytes BuildArenaScenario(int32_t* guardStop)
{
    std::vector<Item> beggar{Init(1, 2), Action(2, 0x10011, {3}, NameFlag(0x10011, 1, "Alert", 129, 1)),
                             Action(3, 0x10011, {4}, NameFlag(0x10011, 1, "Talk", 129, 1)), Action(4, 0x1000F, {}),
                             Named(10, 0x2000B, "Alert", 11)};
    for (int32_t n = 0; n < 20; ++n)
        beggar.push_back(Action(11 + n, 0x10003, {12 + n}));
    beggar.push_back(Action(31, 0x10010, {32}, Block(0x10010).Text(1, "alerts").Int(36, 1).bytes));
    beggar.push_back(Action(32, 0x1000F, {}));
    beggar.push_back(Named(40, 0x2000D, "Talk", 41));
    beggar.push_back(Action(41, 0x10010, {42}, Block(0x10010).Text(1, "talks").Int(36, 1).bytes));
    beggar.push_back(Action(42, 0x1000F, {}));
    const std::vector<Item> chest{Init(1, 4),
                                  Action(4, 0x10026, {2}, One(0x10026, 1)), // DISABLEINTOBJHIGHLIGHTS
                                  Action(2, 0x10011, {3}, NameFlag(0x10011, 1, "Opened", 129, 1)),
                                  Action(3, 0x1000F, {}),
                                  Named(10, 0x20011, "Opened", 11),
                                  Action(11, 0x1000C, {}, Name(0x1000C, 1, "Finale"))};
    const ScenarioChapter intro{"Intro", 1, {{"Garde1", GuardChain(guardStop)}, {"Gueux1", beggar}, {"Chest", chest}}};
    // Bound in reverse order: the chest runs first, then the beggar fails.
    const ScenarioChapter finale{
        "Finale",
        0,
        {// The beggar throws an event at nobody: 137 every frame from then on.
         {"Gueux1", {Init(1, 2), Action(2, 0x1000E, {}, Block(0x1000E).Text(1, "X").Text(129, "Nobody").bytes)}},
         // The chest asks for a chapter the level does not have: it stays on the item (logged once).
         {"Chest", {Init(1, 2), Action(2, 0x1000C, {}, Name(0x1000C, 1, "Epilogue"))}}}};
    return OneLevelScenario("Arena", "arena.dcr", {intro, finale}, {"alarm", "alerts", "talks"});
}

struct TraceLine
{
    int frame;
    std::string entity;
    int32_t kind;
    int32_t code;
    int32_t id;
    int result;
};

struct ScriptRun
{
    int frame = 0;
    std::vector<TraceLine> lines;
    std::vector<int> handled; // Handle's result per frame
};

void Record(void* user, KScriptableObject& state, GEScenarioScript& item, int result)
{
    auto* run = static_cast<ScriptRun*>(user);
    const auto* actor = dynamic_cast<GEActor*>(&state);
    run->lines.push_back(
        {run->frame, actor != nullptr ? actor->GetLogName() : "", item.m_Kind, item.m_Subtype, item.m_Id, result});
}

class ScriptScenarioTest : public arena_test::ArenaTest
{
};

GEDummy* MakeDummy(const char* name, float x, float y)
{
    auto* dummy = new GEDummy(true);
    (void)dummy->SetName(name);
    dummy->m_Position[0] = x, dummy->m_Position[1] = y, dummy->m_Position[2] = 10.0f;
    return dummy;
}
} // namespace

TEST_F(ScriptScenarioTest, ChaptersUsingEveryActionAndTestRunInTheLevelsFrames)
{
    int32_t guardStop = 0;
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(BuildArenaScenario(&guardStop), scenario), 0);
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);
    ScriptRun run;
    controller.m_pTrace = Record;
    controller.m_pTraceUser = &run;
    const uint8_t savedEndOfGame = gKestraneApp->m_bEndOfGame;
    GEApplication* const savedApplication = gKApplication;
    gKApplication = nullptr; // RESTARTLEVEL and PLAYMOVIE find no application: the arena keeps running

    std::vector<GEDummy*> dummies;
    KObject* chest = nullptr;
    KObject* purse = nullptr;
    KTrigger* trigger = nullptr;
    GESound* bell = nullptr;
    GECamera* camera = nullptr;
    int openedAt = 0;
    std::vector<bool> seen;
    struct
    {
        bool in = false, out = true;
        float inDelay = 0.0f, outDelay = 0.0f;
    } triggerData;
    int reachedStopAt = 0;
    LogCapture log;

    arena_test::ArenaApplication app;
    app.quitAfterFrames = 140;
    app.onFrame = [&](arena_test::ArenaApplication& a, int frame)
    {
        run.frame = frame;
        if (frame == 1)
        {
            dummies = {MakeDummy("DummyA", 0.0f, 0.0f), MakeDummy("DummyB", 40.0f, 0.0f),
                       MakeDummy("DummyC", 500.0f, 500.0f)};
            chest = new KObject(true);
            (void)chest->SetName("Chest");
            purse = new KObject(true);
            (void)purse->SetName("Purse");
            purse->m_nIdentifier = 7;
            trigger = new KTrigger(true);
            (void)trigger->SetName("CamTrigger");
            trigger->Bind(0, 1, nullptr, new KTriggerChangeCameraData());
            bell = new GESound(true);
            (void)bell->SetName("Bell");
            camera = new GECamera("ScriptCam", a.scene, true);
            gKestraneApp->m_pMainScene = a.scene;
            // The arena's sectors do not reach the walks' destinations (the dummies and the last seen position
            // at the origin): a guard that collides is held at the sector's edge, so the arena's guard walks
            // with his collision off. CHANGECOLLIDEFLAG leaves that switch alone; its own effect is checked below.
            a.garde->m_bCollisionEnabled = 0;
            ASSERT_EQ(controller.InitializeChapter(0), 0);
            ASSERT_EQ(controller.m_Actors.GetCount(), 3);
            return;
        }
        if (frame == a.quitAfterFrames)
        {
            seen = {a.garde->mCanBeStolen,
                    a.garde->mCanBeKnockedOut,
                    !a.garde->mDamageEnabled,
                    !a.gueux->mCanHear && !a.gueux->mCanSee,
                    !a.gueux->mCanReceiveGoldFlag && !a.gueux->mCanReceiveObjects,
                    a.affame->mLife == 0 && a.affame->mScriptKilled,
                    chest->m_bHighlighted,
                    dummies[2]->m_bEnabled == 0,
                    KListHasObjectIdentifier(a.hero->mInventory, 7),
                    a.scene->GetCurrentCamera() == camera,
                    a.hero->m_bUnderScriptControl == 0,
                    a.garde->CollideStaticOnly() && a.garde->m_bCollisionEnabled == 0};
            const auto* data = dynamic_cast<KTriggerChangeCameraData*>(trigger->GetData());
            ASSERT_NE(data, nullptr);
            triggerData = {data->m_bSmoothIn, data->m_bSmoothOut, data->m_fSmoothInDelay, data->m_fSmoothOutDelay};
            // The level's own release follows: what the test made goes first.
            controller.m_Actors.RemoveAll();
            for (GEDummy* dummy : dummies)
                delete dummy;
            delete chest;
            delete purse;
            delete trigger;
            delete bell;
            delete camera;
            gKestraneApp->m_pMainScene = nullptr;
            return;
        }
        a.hero->GetNoise() = 0x02; // the hero's steps: noise kind 0
        // The beggar is talked to twice: its talk script fires once.
        if (frame == 40 || frame == 60)
            a.gueux->m_bTalkEvent = 1;
        if (reachedStopAt == 0 && CurrentId(*a.garde) == guardStop)
            reachedStopAt = frame;
        // Once the guard's chain is over, the chest is opened: its script changes the chapter.
        if (reachedStopAt != 0 && openedAt == 0 && frame > reachedStopAt + 2)
        {
            openedAt = frame;
            chest->KScriptableObject::m_bOpenedEvent = 1;
        }
        run.handled.push_back(controller.Handle());
    };
    ASSERT_EQ(Run(app), 3); // the program ends after its frames
    gKApplication = savedApplication;
    const uint8_t endOfGameRan = gKestraneApp->m_bEndOfGame;
    gKestraneApp->m_bEndOfGame = savedEndOfGame;
    gKScriptRemovedObjects.RemoveAll();
    gKCurrentChapter() = nullptr;

    // The guard's chain ran to its end (no test took its unexpected branch) and the chest then changed the
    // chapter.
    ASSERT_NE(reachedStopAt, 0);
    ASSERT_NE(openedAt, 0);
    ASSERT_NE(controller.m_pCurrentChapter, nullptr);
    EXPECT_STREQ(controller.m_pCurrentChapter->m_Header.m_pName, "Finale");
    for (const TraceLine& line : run.lines)
        EXPECT_NE(line.id, kDeadEnd) << line.entity << " frame " << line.frame;

    // Every action and test was taken.
    std::set<int32_t> codes;
    for (const TraceLine& line : run.lines)
        codes.insert(line.code);
    for (int n = 0; n < 56; ++n)
        EXPECT_TRUE(codes.count(0x10000 + n)) << std::hex << 0x10000 + n;
    for (int n = 0; n < 9; ++n)
        EXPECT_TRUE(codes.count(0x30000 + n)) << std::hex << 0x30000 + n;

    // The budget: never more than 16 items per entity and frame; the beggar's 20-item script takes 16 in its
    // first frame (the header and 15 actions) and the rest on the next.
    std::map<std::pair<int, std::string>, int> perFrame;
    for (const TraceLine& line : run.lines)
        ++perFrame[{line.frame, line.entity}];
    int alertFrame = 0;
    for (const TraceLine& line : run.lines)
        if (line.code == 0x2000B && line.entity == "Gueux1" && alertFrame == 0)
            alertFrame = line.frame;
    ASSERT_NE(alertFrame, 0);
    for (const auto& [key, count] : perFrame)
        EXPECT_LE(count, kScriptItemBudget) << key.second << " frame " << key.first;
    int alertItems = 0;
    for (const TraceLine& line : run.lines)
        alertItems += line.frame == alertFrame && line.entity == "Gueux1" && line.id >= 10 && line.id < 31 ? 1 : 0;
    EXPECT_EQ(alertItems, 16);

    // Waiting items answer 134 (the wait, the turns, the walks, STOP), then 135.
    for (int32_t code : {0x10012, 0x10006, 0x10008, 0x10009, 0x1000F})
    {
        bool waited = false, done = false;
        for (const TraceLine& line : run.lines)
            if (line.code == code && line.entity == "Garde1")
                (line.result == kScriptStay ? waited : done) = true;
        EXPECT_TRUE(waited) << std::hex << code;
        if (code != 0x1000F)
        {
            EXPECT_TRUE(done) << std::hex << code;
        }
    }

    // Each event fires once: the talk event was raised twice, the script ran once.
    int talks = 0, alerts = 0, opened = 0, later = 0;
    for (const TraceLine& line : run.lines)
    {
        talks += line.code == 0x2000D ? 1 : 0;
        alerts += line.code == 0x2000B && line.id == 10 ? 1 : 0;
        opened += line.code == 0x20011 ? 1 : 0;
        later += line.id == 500 && line.entity == "Garde1" ? 1 : 0;
    }
    EXPECT_EQ(talks, 1);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(FlagValue(scenario, "alarm"), 5);
    EXPECT_EQ(FlagValue(scenario, "alerts"), 1);
    EXPECT_EQ(FlagValue(scenario, "talks"), 1);

    // The chapter change: taken in the frame the chest was opened, the new chapter's entities run in the
    // same frame; its missing chapter is logged once; the failing throw stops every frame after with 137.
    bool changed = false;
    for (const TraceLine& line : run.lines)
        changed = changed || (line.code == 0x1000C && line.entity == "Chest" && line.frame == openedAt);
    EXPECT_TRUE(changed);
    int epilogue = 0;
    for (const std::string& text : log.Texts())
        epilogue += text.find("Chapter not found : Epilogue") != std::string::npos ? 1 : 0;
    EXPECT_EQ(epilogue, 1);
    bool failed = false;
    for (const TraceLine& line : run.lines)
        failed = failed || (line.code == 0x1000E && line.result == 137 && line.frame == openedAt);
    EXPECT_TRUE(failed);
    ASSERT_FALSE(run.handled.empty());
    EXPECT_EQ(run.handled.back(), 137);

    // What the actions did: steal and knock-out flags, damage off, the beggar deaf, blind and refusing gifts,
    // the starving one dead by script, the chest highlighted, the dummy off, the purse given to the hero, the
    // script's camera current, the hero back under player control; the camera trigger's smoothing; the end
    // of the game asked for (the level is not the tutorial).
    EXPECT_EQ(seen, std::vector<bool>(12, true));
    EXPECT_TRUE(triggerData.in);
    EXPECT_FALSE(triggerData.out);
    EXPECT_FLOAT_EQ(triggerData.inDelay, 0.5f);
    EXPECT_FLOAT_EQ(triggerData.outDelay, 0.25f);
    EXPECT_EQ(endOfGameRan, 1);
}

// The guard's noise reaction as a chapter script gives it: armed at the start, his "Heard" script waits for a
// noise he hears of the kinds that event takes (a whistle, water, a stone's fall). The hero's run, which the
// guard hears too, does not fire it; a stone falling to the guard's right (the hero's noise where it fell, as
// its landing leaves it) does: the guard keeps where he heard it and turns until he faces it, and his script
// goes on past the turn.
TEST_F(ScriptScenarioTest, AGuardHearsAStonesFallAndTurnsToFaceWhereItFell)
{
    const std::vector<Item> guard{Init(1, 2),
                                  Action(2, 0x10011, {3}, NameFlag(0x10011, 1, "Heard", 129, 1)), // EVENTSTATE
                                  Action(3, 0x1000F, {}),
                                  Named(10, 0x2000E, "Heard", 11),
                                  Action(11, 0x10029, {12}, Name(0x10029, 1, "Garde1")), // ORIENTTONOISEPOSITION
                                  Action(12, 0x10010, {13}, Block(0x10010).Text(1, "heard").Int(36, 1).bytes),
                                  Action(13, 0x1000F, {})};
    GEGameScenario scenario;
    ASSERT_EQ(
        LoadScenario(OneLevelScenario("Arena", "arena.dcr", {{"Listen", 1, {{"Garde1", guard}}}}, {"heard"}), scenario),
        0);
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);
    const float fell[3] = {400.0f, 0.0f, 10.0f};
    bool heardTheRun = true;
    int heardAt = 0;
    float heardPosition[3] = {}, facing[2] = {};

    arena_test::ArenaApplication app;
    app.quitAfterFrames = 150;
    app.onFrame = [&](arena_test::ArenaApplication& a, int frame)
    {
        if (frame == 1)
        {
            ASSERT_EQ(controller.InitializeChapter(0), 0);
            return;
        }
        if (frame == a.quitAfterFrames)
        {
            GEVector3 direction;
            direction.SetDirectionFromYaw(a.garde->m_Angles[2]);
            facing[0] = direction.x, facing[1] = direction.y;
            for (int k = 0; k < 3; ++k)
                heardPosition[k] = a.garde->m_HeardPosition[k];
            controller.m_Actors.RemoveAll();
            return;
        }
        if (frame == 10)
        {
            // The hero runs, 300 from the guard: heard, but not a noise this event takes.
            a.hero->GetNoise() = kNoiseRun;
            for (int k = 0; k < 3; ++k)
                a.hero->mNoisePosition[k] = a.hero->m_Position[k];
            heardTheRun = a.garde->CanHear(a.hero);
        }
        if (frame == 20)
        {
            a.hero->GetNoise() = kNoiseStone;
            for (int k = 0; k < 3; ++k)
                a.hero->mNoisePosition[k] = fell[k];
        }
        ASSERT_EQ(controller.Handle(), 0) << "frame " << frame;
        if (frame == 10)
        {
            EXPECT_EQ(CurrentId(*a.garde), 3) << "the run fired the stone's script";
        }
        if (frame == 20)
        {
            EXPECT_EQ(a.hero->GetNoise(), 0);
        }
        if (heardAt == 0 && FlagValue(scenario, "heard") == 1)
            heardAt = frame;
    };
    ASSERT_EQ(Run(app), 3);
    gKCurrentChapter() = nullptr;

    EXPECT_TRUE(heardTheRun);
    // The turn took its frames, then the script went on to its flag.
    EXPECT_GT(heardAt, 21);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(heardPosition[k], fell[k]) << k;
    // He faces the noise (+x from where he stands), no longer -y.
    EXPECT_NEAR(facing[0], 1.0f, 0.01f);
    EXPECT_NEAR(facing[1], 0.0f, 0.02f);
}

// The guard's footsteps reaction: the hero's run 300 away across but 1000 above him (a floor higher) is outside his
// near hearing radius measured in space and fires nothing; the same run on his floor fires "Steps", which goes on
// to its flag.
TEST_F(ScriptScenarioTest, ARunFiresTheFootstepsEventOnlyWithinTheNearHearingRadiusInSpace)
{
    const std::vector<Item> guard{Init(1, 2),
                                  Action(2, 0x10011, {3}, NameFlag(0x10011, 1, "Steps", 129, 1)), // EVENTSTATE
                                  Action(3, 0x1000F, {}),
                                  Named(10, 0x2000F, "Steps", 11),
                                  Action(11, 0x10010, {12}, Block(0x10010).Text(1, "steps").Int(36, 1).bytes),
                                  Action(12, 0x1000F, {})};
    GEGameScenario scenario;
    ASSERT_EQ(
        LoadScenario(OneLevelScenario("Arena", "arena.dcr", {{"Listen", 1, {{"Garde1", guard}}}}, {"steps"}), scenario),
        0);
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);
    int heardAt = 0;
    float floorZ = 0.0f;
    arena_test::ArenaApplication app;
    app.quitAfterFrames = 40;
    app.onFrame = [&](arena_test::ArenaApplication& a, int frame)
    {
        if (frame == 1)
        {
            ASSERT_EQ(controller.InitializeChapter(0), 0);
            floorZ = a.hero->m_Position[2];
            ASSERT_LT(std::hypot(a.hero->m_Position[0] - a.garde->m_Position[0],
                                 a.hero->m_Position[1] - a.garde->m_Position[1]),
                      a.garde->mHearingNear);
            return;
        }
        if (frame == a.quitAfterFrames)
        {
            controller.m_Actors.RemoveAll();
            return;
        }
        if (frame == 10 || frame == 20)
        {
            a.hero->m_Position[2] = frame == 10 ? floorZ + 1000.0f : floorZ;
            a.hero->GetNoise() = kNoiseRun;
            for (int k = 0; k < 3; ++k)
                a.hero->mNoisePosition[k] = a.hero->m_Position[k];
        }
        ASSERT_EQ(controller.Handle(), 0) << "frame " << frame;
        if (frame == 10)
        {
            EXPECT_EQ(CurrentId(*a.garde), 3) << "the run a floor higher was heard";
        }
        if (heardAt == 0 && FlagValue(scenario, "steps") == 1)
            heardAt = frame;
    };
    ASSERT_EQ(Run(app), 3);
    gKCurrentChapter() = nullptr;
    EXPECT_GT(heardAt, 19) << "the run a floor higher was heard";
    EXPECT_GT(heardAt, 0) << "the run on his floor was not heard";
}
