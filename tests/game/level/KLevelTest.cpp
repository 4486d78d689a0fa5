/*
 * Loads a complete level file and checks what the load leaves in the game's registries, in the
 * objects found by name and in the trigger records. Most checks sit in a frame callback handed to
 * an application before it runs, because the entities can only be looked at while the level is
 * alive; what must hold after its release is checked once the run returns. One test instead starts
 * the levelcheck program as a separate process and reads its output and exit code. Another loads
 * the same level again and again and compares entity counts and heap use between the loads.
 */
#include "GameEngine/Foundation/LogCapture.h"
#include "LevelFileFixture.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "ScriptScenarioFixture.h"
#include "World/GECamera.h"
#include "World/GEControllerSound.h"
#include "characters/KPerso.h"
#include "level/KDummy.h"
#include "level/KLevelReport.h"
#include "level/KObject.h"
#include "level/KTrigger.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace level_file_test
{
namespace
{
// A snapshot of how many entities of each kind exist, taken at one moment and compared with a
// later one to show that a reload neither leaks nor loses any.
struct Counts
{
    // CountWorld fills these by position, so a new count must be added at the same place in both
    // lists; a swap would still compile, all of them being int.
    int entities, objects, triggers, dummies, cameras, sounds, packs, musics, records;
    // The defaulted comparison covers each field, so a count added later takes part without a
    // change here.
    bool operator==(const Counts&) const = default;
};

// Reads the global registries and the living trigger records directly, so it counts whatever is
// registered at that moment, whether or not a level still refers to it.
Counts CountWorld()
{
    return {
        GEEntityRegistry.list.GetCount(),          gKObjectList.GetCount(),          GETriggerRegistry.list.GetCount(),
        GEDummyRegistry.list.GetCount(),           GECameraRegistry.list.GetCount(), GESoundRegistry.list.GetCount(),
        GEControllerSoundRegistry.list.GetCount(), GEMusicRegistry.list.GetCount(),  KTriggerData::s_nAlive};
}

// Finds a trigger by name and records a test failure when it is missing. It uses EXPECT because
// ASSERT cannot be used in a function that returns a value; the caller therefore still gets the
// null pointer.
KTrigger* Trigger(const std::string& name)
{
    KTrigger* trigger = KFindTrigger(name.c_str());
    EXPECT_NE(trigger, nullptr) << name;
    return trigger;
}
} // namespace

// The checks run inside the second frame's callback, with the level loaded by the application
// itself rather than by a direct call to Load.
TEST_F(LevelFileTest, ALevelLoadsEveryKindOfEntityThroughTheFrameLoop)
{
    KLevelApplication app;
    app.onFrame = [](KLevelApplication& a, int frame)
    {
        // The callback is called for each frame; one pass over the freshly loaded level is enough.
        if (frame != 2)
            return;
        EXPECT_STREQ(a.level.GetName(), "TestLevel");
        KPerso* hero = KFindPerso("Tivaud");
        // A failed ASSERT leaves only this callback, not the test: the frame loop goes on and the
        // checks after Run are still made.
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(gKestraneApp->m_pHero, hero);
        ASSERT_NE(KFindPerso("Guard1"), nullptr);
        // The start position of the hero is the dummy's.
        EXPECT_FLOAT_EQ(hero->m_Position[0], 100.0f);
        EXPECT_FLOAT_EQ(hero->m_Position[1], 200.0f);

        KObject* door = KFindObject("Door1");
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->m_nIdentifier, 3);
        EXPECT_EQ(door->m_nLevel, 2);
        EXPECT_EQ(door->m_nDialogue, 8);
        EXPECT_EQ(door->m_nAction, K_GET_ON_TABLE);
        EXPECT_FALSE(door->m_bSectorisable);
        EXPECT_TRUE(door->m_bHighlighted);
        EXPECT_EQ(door->m_bCollidable, 1);
        KObject* lever = KFindObject("Lever1");
        ASSERT_NE(lever, nullptr);
        EXPECT_EQ(lever->m_bHidden, 1);
        EXPECT_EQ(lever->m_nType, K_WEAPON);
        EXPECT_EQ(lever->m_pStack, nullptr); // identifier 47: no stack
        // The copies in the pile carry identifier 46 too, so this also shows that a search by
        // identifier gives the pile itself and not one of its copies.
        EXPECT_EQ(KFindObjectByIdentifier(46), KFindObject("Stones"));

        // The pile of stones: three hidden copies, each with its inactive damage zone.
        KObject* stones = KFindObject("Stones");
        ASSERT_NE(stones, nullptr);
        ASSERT_NE(stones->m_pStack, nullptr);
        ASSERT_EQ(stones->m_pStack->GetCount(), 3);
        int i = 0;
        // The list is walked from its head with a running index, so the copies must stand in the
        // order of their numbers: Stones_stack_0 first, Stones_stack_2 last.
        for (GEMultiListNode* node = stones->m_pStack->GetHead(); node != nullptr; node = node->next, ++i)
        {
            auto* copy = static_cast<KObject*>(node->data);
            EXPECT_EQ(std::string(copy->GetName()), "Stones_stack_" + std::to_string(i));
            EXPECT_EQ(copy->m_nIdentifier, 46);
            EXPECT_EQ(copy->m_nType, K_STEAL_TOOL);
            EXPECT_EQ(copy->m_bHidden, 1);
            // The zone belonging to a copy is found only through its name, "Degat_" followed by
            // the copy's own name.
            auto* zone = dynamic_cast<KDummy*>(GEFindDummy(("Degat_Stones_stack_" + std::to_string(i)).c_str()));
            ASSERT_NE(zone, nullptr);
            EXPECT_FLOAT_EQ(zone->m_fRange, 150.0f);
            EXPECT_EQ(zone->m_bActive, 0);
        }

        // dynamic_cast of a null pointer gives null, so the one null check below catches both a
        // camera that is missing and one of another class. The sounds and dummies further down are
        // checked in the same way.
        auto* fixed = dynamic_cast<GECamera*>(GEFindCamera("Cam01"));
        auto* targeted = dynamic_cast<GECamera*>(GEFindCamera("Cam02"));
        ASSERT_NE(fixed, nullptr);
        ASSERT_NE(targeted, nullptr);
        EXPECT_EQ(fixed->GetType(), 2);
        EXPECT_EQ(targeted->GetType(), 3);
        EXPECT_EQ(targeted->GetTarget(), KFindPerso("Guard1"));

        auto* wind = dynamic_cast<GESound*>(GEFindSound("Snd_Wind"));
        ASSERT_NE(wind, nullptr);
        EXPECT_EQ(wind->is3D, 1);
        EXPECT_FLOAT_EQ(wind->startFade, 100.5f);
        EXPECT_FLOAT_EQ(wind->endFade, 300.0f);
        EXPECT_EQ(wind->randomPeriod, 1);
        EXPECT_EQ(wind->externalStart, 1);
        EXPECT_NE(GEFindControllerSound("Rnd1"), nullptr);

        auto* trap = dynamic_cast<KDummy*>(GEFindDummy("Dmg_Trap"));
        ASSERT_NE(trap, nullptr);
        EXPECT_EQ(trap->m_nDamageType, K_TRAP_DAMAGE);
        EXPECT_FLOAT_EQ(trap->m_fDamage, 25.0f);
        EXPECT_EQ(trap->m_bActive, 1);
        EXPECT_NE(GEFindDummy("Marker2"), nullptr);
        EXPECT_NE(GEFindDummy("Fx_Lamp"), nullptr);
        // Counts cannot be negative, so a sum of zero means both lists are empty: the Fx_Lamp
        // dummy exists without having made a fire or flies.
        EXPECT_EQ(a.level.m_Fires.GetCount() + a.level.m_Flies.GetCount(), 0);
        EXPECT_NE(a.level.GetCollisionScene(), nullptr);

        // What levelcheck prints of the level.
        const std::string report = KDescribeLevel();
        // Each expected line includes its line break, so a value must match to its end: "stack 3"
        // would not be satisfied by "stack 30".
        for (const char* line :
             {"perso Tivaud KPerso\n", "perso Guard1 KPerso\n", "object Stones type 1 identifier 46 action 1 stack 3\n",
              "object Stones_stack_2 type 1 identifier 46 action -1 stack -1\n", "camera Cam02 type 3\n",
              "dummy Dmg_Trap KDummy damage 1 range 100 active 1\n", "dummy Marker1 GEDummy\n",
              "trigger T_PushPick type-code 4 kind 8\n", "trigger T_Script type-code 10 kind 7 inactive\n",
              "sound Snd_Wind\n", "sound-group Rnd1\n"})
            EXPECT_NE(report.find(line), std::string::npos) << line << report;
    };
    LogCapture log;
    // The 3 is the value Run ends with, not a number of frames: the restart test below runs 24
    // frames and expects 3 as well. Whether the load succeeded is told separately by lastLoad.
    EXPECT_EQ(Run(app), 3);
    EXPECT_EQ(app.lastLoad, 0);
    // The log was captured during the run and would otherwise stay unseen; it is printed only when
    // something failed.
    if (HasFailure())
        for (auto& t : log.Texts())
            std::cout << t << "\n";
}

// levelcheck, as a level author runs it: the level's entities, then the load's result.
TEST_F(LevelFileTest, LevelcheckPrintsTheEntitiesOfALevelFile)
{
    // readlink does not end the text with a zero. The buffer starts zeroed and its last byte is
    // kept out of the size passed, so the path is terminated at any length.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The program is expected in the same folder as the running test binary, whatever the working
    // directory is.
    const std::string program = std::filesystem::path(self).parent_path() / "levelcheck";
    ASSERT_TRUE(std::filesystem::exists(program));
    // Runs levelcheck on one level file with its standard output sent to a file, waits for it, and
    // returns its exit code with the text it printed.
    auto run = [&](const std::string& level, const std::string& output)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Descriptor 1 is standard output and stays redirected across execv. Standard error is
            // left alone, so messages there do not reach the returned text.
            dup2(out, 1);
            const char* argv[] = {program.c_str(), "--data", m_Folder.Path().c_str(), level.c_str(), nullptr};
            execv(program.c_str(), const_cast<char* const*>(argv));
            // Reached only when execv failed. _exit skips the exit handlers and stream flushing
            // that the child inherited from the test process; 127 is the shell's usual code for a
            // command that could not be run.
            _exit(127);
        }
        int status = 0;
        // The wait must come before the file is read, or the report could still be incomplete.
        waitpid(child, &status, 0);
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        // An exit code exists only when the process ended normally; one killed by a signal gives
        // -1, which no expected code matches.
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str());
    };
    // The scenario names the level and its loading picture is there, as the game's start needs; its level change
    // leads to a level of the scenario (itself), as the game's level change needs.
    const auto scenario = script_test::OneLevelScenario("Test", "Datas\\Levels\\test.lvl", {});
    m_Folder.WriteFile("Datas/Scenario/scenario.scn", std::string(scenario.begin(), scenario.end()));
    m_Folder.WriteFile("Datas/Loadings/fond_Test.qst", "picture");
    std::string level = LevelText();
    const size_t change = level.find("[LEVEL_TO_LOAD] Level2\n");
    ASSERT_NE(change, std::string::npos);
    // The 22 characters are the key with its brackets (15), the space (1) and "Level2" (6). The
    // line break is the 23rd and stays in place, so the next key still starts its own line.
    level.replace(change, 22, "[LEVEL_TO_LOAD] Test");
    WriteLevel(level);
    const auto [code, text] = run("Datas\\Levels\\test.lvl", m_Folder / "report.txt");
    EXPECT_EQ(code, 0) << text;
    for (const char* line : {"perso Tivaud KPerso\n", "object Door2 type 0 identifier 4 action 1 stack -1\n",
                             "trigger sector_Cam01 type-code 1 kind 8\n", "trigger T_StopMusic type-code 27 kind 4\n",
                             "level Datas\\Levels\\test.lvl: 0 (No Error)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;

    // A level with nothing but its name fails to load: the load's own code, 13, appears in the
    // printed line, while the process exits with 1.
    m_Folder.WriteFile("Datas/Levels/bad.lvl", "[LEVEL] Bad\n");
    const auto [badCode, badText] = run("Datas\\Levels\\bad.lvl", m_Folder / "bad.txt");
    EXPECT_EQ(badCode, 1);
    EXPECT_NE(badText.find("level Datas\\Levels\\bad.lvl: 13 "), std::string::npos) << badText;

    // A data folder that is not there is said so, as a wrong command line.
    const std::string absent = m_Folder / "absent";
    const std::string said = m_Folder / "absent.txt";
    // The single quotes keep the shell from touching the backslashes of the level path or spaces
    // in the folders. Standard output is thrown away, so the message is found only if it went to
    // standard error.
    const std::string command =
        "'" + program + "' --data '" + absent + "' 'Datas\\Levels\\test.lvl' >/dev/null 2>'" + said + "'";
    const int status = std::system(command.c_str());
    // system returns a wait status, which has to be decoded before it can be compared. Code 2
    // keeps a wrong command line apart from a failed load, which gives 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::ifstream saidFile(said);
    std::stringstream saidText;
    saidText << saidFile.rdbuf();
    EXPECT_NE(saidText.str().find("levelcheck: the data folder " + absent + " is not there"), std::string::npos)
        << saidText.str();
}

// Compares every trigger in a table of names first, then opens the typed record of selected
// triggers to check the settings read from the level file.
TEST_F(LevelFileTest, EveryTriggerTypeGetsItsCodeKindAndRecord)
{
    KLevelApplication app;
    app.onFrame = [](KLevelApplication&, int frame)
    {
        if (frame != 2)
            return;
        // The code alone does not identify a row: T_PushForce and T_PullForce share code 3. The
        // kind is compared with the trigger's m_nType.
        const struct
        {
            const char* name;
            int32_t code;
            int32_t kind;
        } expected[] = {
            {"sector_Cam01", 1, 8}, {"T_Push", 2, 8},      {"T_PushForce", 3, 8},  {"T_PushForcePick", 5, 8},
            {"T_PushPick", 4, 8},   {"T_Pull", 6, 8},      {"T_PullForce", 3, 8},  {"T_PullForcePick", 8, 8},
            {"T_PullPick", 7, 8},   {"T_Script", 10, 7},   {"T_Portal", 11, 8},    {"T_UseOn", 12, 8},
            {"T_Chest", 18, 8},     {"T_Activate", 14, 7}, {"T_LoadLevel", 15, 0}, {"T_Alert", 16, 8},
            {"T_Lights", 19, 0},    {"T_Death", 20, 0},    {"T_Trap", 21, 9},      {"T_Crouch", 22, 8},
            {"T_Steps", 23, 0},     {"T_Detect", 24, 0},   {"T_Tile", 25, 9},      {"T_Arrows", 26, 9},
            {"T_StopMusic", 27, 4}};
        // A missing trigger is reported by Trigger and its row skipped, so the remaining rows are
        // still checked.
        for (const auto& row : expected)
            if (KTrigger* trigger = Trigger(row.name))
            {
                EXPECT_EQ(trigger->m_nCode, row.code) << row.name;
                EXPECT_EQ(trigger->m_nType, row.kind) << row.name;
                EXPECT_NE(trigger->m_pCallback, nullptr) << row.name;
                // Both ways lead to the same record, so releasing a trigger must free it through
                // one of them only.
                EXPECT_EQ(trigger->m_pUserData, trigger->GetData()) << row.name;
            }
        // Records and settings.
        auto* camera = dynamic_cast<KTriggerChangeCameraData*>(Trigger("sector_Cam01")->GetData());
        ASSERT_NE(camera, nullptr);
        // The trigger's name carries the camera's: what follows the 7 characters of "sector_" in
        // "sector_Cam01" is "Cam01".
        EXPECT_EQ(camera->m_pCamera, GEFindCamera("Cam01"));
        EXPECT_TRUE(camera->m_bSmoothIn);
        EXPECT_FLOAT_EQ(camera->m_fSmoothInDelay, 0.5f);
        EXPECT_EQ(dynamic_cast<KTriggerPorteData*>(Trigger("T_Push")->GetData())->m_nKeyIdentifier, 7);
        EXPECT_EQ(dynamic_cast<KTriggerPorteData*>(Trigger("T_PushForce")->GetData())->m_nKeyIdentifier, -1);
        EXPECT_EQ(KFindObject("Door2")->m_TakingSpheres.GetCount(), 12); // two forcible doors on one door
        // LEFT, an unknown word, down (any case): two steps, 0 and 3.
        GEMultiList& steps = Trigger("T_PushForcePick")->m_Combination;
        // The count is asserted before the list is followed, since the next lines read its first
        // two nodes without checking them.
        ASSERT_EQ(steps.GetCount(), 2);
        EXPECT_EQ(*static_cast<int32_t*>(steps.GetHead()->data), 0);
        EXPECT_EQ(*static_cast<int32_t*>(steps.GetHead()->next->data), 3);
        EXPECT_EQ(Trigger("T_PullForcePick")->m_Combination.GetCount(), 0);
        EXPECT_TRUE(Trigger("T_Script")->m_bEnabled == 0); // the activate trigger set it to the opposite
        auto* use = dynamic_cast<KTriggerUseObjectOnData*>(Trigger("T_UseOn")->GetData());
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(use->m_pReplacement, KFindObject("Lever1"));
        EXPECT_EQ(Trigger("T_UseOn")->m_nIdentifier, 12);
        EXPECT_TRUE(Trigger("T_UseOn")->m_bRemoveFromInventory);
        EXPECT_EQ(Trigger("T_UseOn")->m_nAction, 0);
        auto* chest = dynamic_cast<KTriggerTrappeData*>(Trigger("T_Chest")->GetData());
        ASSERT_NE(chest, nullptr);
        EXPECT_EQ(chest->m_nAction, 0);
        EXPECT_EQ(chest->m_pToActivate, KFindObject("Lever1"));
        EXPECT_FALSE(KFindObject("Chest1")->IsUnlocked());
        EXPECT_EQ(Trigger("T_Alert")->m_nNoiseKind, 128);
        auto* lights = dynamic_cast<KTriggerSwitchOffLightData*>(Trigger("T_Lights")->GetData());
        ASSERT_NE(lights, nullptr);
        EXPECT_STREQ(static_cast<const char*>(lights->m_Names.GetHead()->data), "Torch2"); // reverse file order
        EXPECT_TRUE(lights->m_bOnceLantern);
        EXPECT_EQ(dynamic_cast<KTriggerMortData*>(Trigger("T_Death")->GetData())->m_nIdentifier, 4);
        EXPECT_EQ(dynamic_cast<KTriggerFootStepsData*>(Trigger("T_Steps")->GetData())->m_nGround, 5);
        auto* tile = dynamic_cast<KTriggerDalleData*>(Trigger("T_Tile")->GetData());
        ASSERT_NE(tile, nullptr);
        EXPECT_FLOAT_EQ(tile->m_fSecondTiming, 3.5f);
        EXPECT_EQ(tile->m_nSoundToPlay, 1);
        EXPECT_STREQ(static_cast<const char*>(tile->m_TriggerNames.GetHead()->data), "Second");
        auto* arrows = dynamic_cast<KTriggerFlechesData*>(Trigger("T_Arrows")->GetData());
        ASSERT_NE(arrows, nullptr);
        // The direction has length one: 0.6 squared plus 0.8 squared is 0.36 + 0.64 = 1.
        EXPECT_FLOAT_EQ(arrows->m_Direction[0], 0.6f);
        EXPECT_FLOAT_EQ(arrows->m_Direction[1], 0.8f);
        EXPECT_EQ(arrows->m_Quad.GetVertexCount(), 16); // four streak quads, drawn under the main scene
        EXPECT_TRUE(arrows->m_Quad.IsAttached());
        auto* load = dynamic_cast<KTriggerLoadLevelData*>(Trigger("T_LoadLevel")->GetData());
        ASSERT_NE(load, nullptr);
        EXPECT_STREQ(load->m_pLevel, "Level2");
        EXPECT_STREQ(load->m_pArrival, "Marker1");
    };
    EXPECT_EQ(Run(app), 3);
    EXPECT_EQ(app.lastLoad, 0);
    // The world release freed every trigger's record exactly once.
    EXPECT_EQ(KTriggerData::s_nAlive, 0);
}

// Restarts the level in two ways: through the application's request at the end of a frame,
// compared by entity counts, then by direct loads within a single frame, compared by heap use.
TEST_F(LevelFileTest, ARestartInPlaceCreatesNothingNew)
{
    KLevelApplication app;
    app.quitAfterFrames = 24;
    std::vector<Counts> counts;
    std::vector<size_t> heap;
    app.onFrame = [&](KLevelApplication& a, int frame)
    {
        if (frame < 2)
            return;
        // Counted before the restart is requested, so the first entry describes the original load
        // and each later one the state after another restart.
        counts.push_back(CountWorld());
        if (frame <= 21)
            a.RequestReinitialize(false); // the frame's end loads the level again in place
        if (frame != 23)
            return;
        // The same in-place load, twenty times between two frames: the heap the level holds stays flat
        // (the frames themselves draw, and the drawing driver keeps memory of its own).
        GEFullReload = 0;
        // These loads go straight to the level and not through the application, so they do not add
        // to the app.loads checked below.
        for (int i = 0; i < 20; ++i)
        {
            EXPECT_EQ(a.level.Load(a.file.c_str()), 0);
            // uordblks is the number of bytes now allocated, not the memory held from the system,
            // so freed blocks waiting for reuse do not look like a leak.
            heap.push_back(mallinfo2().uordblks);
        }
        EXPECT_TRUE(CountWorld() == counts.front());
    };
    EXPECT_EQ(Run(app), 3);
    EXPECT_EQ(app.lastLoad, 0);
    // The first load, plus one restart for each of the frames 2 to 21: 1 + 20 = 21.
    EXPECT_EQ(app.loads, 21);
    // One count from before the restarts and one after each of the 20. Without this a run that
    // stopped early would pass the loop below with too little compared.
    ASSERT_GE(counts.size(), 21u);
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_TRUE(counts[i] == counts[0]) << "after restart " << i;
    ASSERT_EQ(heap.size(), 20u);
    // Flat: no more than a container's occasional growth, never a share per restart.
    EXPECT_LE(heap.back(), heap[1] + 1024) << ::testing::PrintToString(heap);
    EXPECT_EQ(KTriggerData::s_nAlive, 0);
}

// The level file's action of an object is how the hero may pick it up where it lies: an object without one (a
// door, a chest) is never his action key's to take.
TEST_F(LevelFileTest, AnObjectsActionIsItsPickUpMode)
{
    std::string text = LevelText();
    const std::string table = "[ACTION] GET_ON_TABLE\n";
    // Each replacement changes the first match still in the text, so the order matters: once
    // door1's line is rewritten, the same search finds door2's. If no match is left, find gives
    // npos and replace throws, so the test cannot go on with unedited text.
    text.replace(text.find(table), table.size(), "[ACTION] NO_ACTION\n");     // door1.obj
    text.replace(text.find(table), table.size(), "[ACTION] GET_ON_GROUND\n"); // door2.obj
    const int result =
        LoadDirect(text, nullptr,
                   [](KLevel&)
                   {
                       const struct
                       {
                           const char* name;
                           // Chest1 is the entry left unedited; it shows that the two replacements
                           // reached only the doors.
                           int32_t mode;
                       } cases[] = {{"Door1", K_NO_ACTION}, {"Door2", K_GET_ON_GROUND}, {"Chest1", K_GET_ON_TABLE}};
                       for (const auto& c : cases)
                       {
                           KObject* object = KFindObject(c.name);
                           ASSERT_NE(object, nullptr) << c.name;
                           EXPECT_EQ(object->m_nAction, c.mode) << c.name;
                           // The action is held in two fields, and right after the load both must
                           // have the value from the level file.
                           EXPECT_EQ(object->m_nPickState, c.mode) << c.name;
                       }
                   });
    // The checks above are made in a callback, so the load's own result is compared separately.
    EXPECT_EQ(result, 0);
}

} // namespace level_file_test
