// The hero's caltrops carried into the next level: a scripted run of KestraneStatic (headless, fixed frame time)
// on a copy of the built data in which the hall's stack of stones is a stack of caltrops and the trigger before
// the hall's door ends the level (the level loaded again, the hero arriving on his start). In the next level the
// carried caltrops are his; a quick restore, a restart of the level, a save and its load all play on, and a
// thrown caltrop hurts where it lands. A second level change brings the hero beside the guard, whom they hurt;
// a third has the hero run from the guard and drop them in his way, and the guard coming after him walks onto them.
// A fourth run carries caltrops into the cellar, the level the first one's end leads into.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

// The keys: to the caltrops by the hall's wall and take them (frame 90); along the wall to the door, whose
// trigger ends the level (the next starts near frame 315). There: F5 and F9; to the servant, the caltrops
// chosen (Page Down twice: the first shows the item bar) and thrown (Page Up); the pause page's Restart; its
// Save into the first slot; Quit, and the main page's Load game of that slot.
constexpr const char* kCarriedKeys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n"
                                     "140 DOWN down\n140 RIGHT down\n172 DOWN up\n172 RIGHT up\n172 UP down\n"
                                     "205 UP up\n"
                                     "340 F5 click\n346 F9 click\n"
                                     "360 RIGHT down\n372 UP down\n390 UP up\n390 RIGHT up\n"
                                     "400 209 click\n415 209 click\n430 201 click\n"
                                     "500 ESCAPE click\n530 DOWN click\n560 ENTER click\n"
                                     "700 ESCAPE click\n730 DOWN click\n745 DOWN click\n760 ENTER click\n"
                                     "790 ENTER click\n"
                                     "890 ESCAPE click\n920 UP click\n950 ENTER click\n1010 DOWN click\n"
                                     "1040 ENTER click\n1070 ENTER click\n";

// A copy of the built data in which the hall's stack of stones is a stack of caltrops and the trigger before the
// hall's door loads the level, the hero arriving at the start dummy.
bool CaltropsCarriedThroughTheHallDoor(const fs::path& data, const std::string& level, const std::string& start)
{
    return game_run_test::CopyData(SAMPLE_LEVEL_DATA, data).empty() &&
           game_run_test::ReplaceInLevelFile(data, "[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 3",
                                             "[OBJECT_IDENTIFIER] 45\n[STACK_ADD] 3") &&
           game_run_test::ReplaceInLevelFile(
               data,
               "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n[OBJECT] HallDoor\n"
               "[STAYING_OPEN] oui\n[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n"
               "[COMBINAISON] UP_AND_CENTER\n[COMBINAISON] RIGHT_AND_CENTER\n",
               "[TRIGGER] T_HallDoor\n[TYPE] LOAD_LEVEL\n[ACTIF] oui\n[LEVEL_TO_LOAD] " + level + "\n[PIP_TO_USE] " +
                   start + "\n");
}
} // namespace

TEST(SampleLevelCarried, CaltropsCarriedIntoTheNextLevelRestoreRestartSaveLoadAndHurtWhereTheyLand)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_TRUE(CaltropsCarriedThroughTheHallDoor(data, "SampleLevel", "Start_Tivaud"));

    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, kCarriedKeys,
        {"-game", "-language", "English", "-step", "33", "-frames", "1200", "-trace", (folder / "trace.txt").string()});
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    const TraceEvent* taken = FindTraceEvent(events, "take Tivaud Stones");
    ASSERT_NE(taken, nullptr) << trace;
    const TraceEvent* end = FindTraceEvent(events, "level-end SampleLevel", taken->frame);
    ASSERT_NE(end, nullptr) << trace;
    const TraceEvent* next = FindTraceEvent(events, "level-start SampleLevel", end->frame);
    ASSERT_NE(next, nullptr) << trace;
    // F9 restores the snapshot F5 took there: the carried caltrops' zones are found.
    const TraceEvent* quick = FindTraceEvent(events, "level-restart SampleLevel", next->frame);
    ASSERT_NE(quick, nullptr) << trace;
    EXPECT_LT(quick->frame, 360);
    // A carried caltrop thrown lands and its zone hurts whoever stands in it.
    const TraceEvent* hurt = FindTraceEvent(events, "hurt Tivaud by Degat_TrapStack_", quick->frame);
    ASSERT_NE(hurt, nullptr) << trace;
    // The restart of the level (as after the hero's death), the save and its load.
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel", hurt->frame);
    ASSERT_NE(restart, nullptr) << trace;
    const TraceEvent* saved = FindTraceEvent(events, "saved Datas\\Saves\\slot0_", restart->frame);
    ASSERT_NE(saved, nullptr) << trace;
    // Applied, not only started (a load that fails starts the level too, then goes back to the menus).
    const TraceEvent* loaded = FindTraceEvent(events, "loaded Datas\\Saves\\slot0_", saved->frame);
    ASSERT_NE(loaded, nullptr) << trace;
    EXPECT_NE(FindTraceEvent(events, "end frames=1200 code=0"), nullptr) << trace;
    EXPECT_EQ(ReadText(folder / "game.log").find("no dummy Degat_"), std::string::npos);
}

// The level's door trigger brings the hero into the next level on the guard's own place, beside him: the
// carried caltrops dropped there hurt the guard. The second takes the hero's last life, and the level restarts
// as after any death: the caltrops thrown before are back in the stack, and dropped again they hurt both again.
TEST(SampleLevelCarried, CaltropsCarriedToTheGuardHurtHimAndHurtAgainAfterTheDeathRestart)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_TRUE(CaltropsCarriedThroughTheHallDoor(data, "SampleLevel", "Start_Guard"));
    // As above to the door; there the caltrops chosen and dropped twice; after the restart once more.
    const std::string keys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n"
                             "140 DOWN down\n140 RIGHT down\n172 DOWN up\n172 RIGHT up\n172 UP down\n205 UP up\n"
                             "340 209 click\n350 209 click\n360 201 click\n440 201 click\n"
                             "660 209 click\n670 209 click\n680 201 click\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, keys,
        {"-game", "-language", "English", "-step", "33", "-frames", "780", "-trace", (folder / "trace.txt").string()});
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    const TraceEvent* end = FindTraceEvent(events, "level-end SampleLevel");
    ASSERT_NE(end, nullptr) << trace;
    const TraceEvent* next = FindTraceEvent(events, "level-start SampleLevel", end->frame);
    ASSERT_NE(next, nullptr) << trace;
    const TraceEvent* first = FindTraceEvent(events, "hurt Guard1 by Degat_TrapStack_", next->frame);
    ASSERT_NE(first, nullptr) << trace;
    const TraceEvent* second = FindTraceEvent(events, "hurt Guard1 by Degat_TrapStack_", first->frame + 1);
    ASSERT_NE(second, nullptr) << trace;
    EXPECT_NE(FindTraceEvent(events, "hurt Tivaud by Degat_TrapStack_chausse_trappe_fx_1 life=0", first->frame),
              nullptr)
        << trace;
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel", second->frame);
    ASSERT_NE(restart, nullptr) << trace;
    // The first caltrop, back in the stack, hurts the guard and the hero again where it falls.
    EXPECT_NE(FindTraceEvent(events, "hurt Guard1 by Degat_TrapStack_chausse_trappe_fx_0", restart->frame), nullptr)
        << trace;
    EXPECT_NE(FindTraceEvent(events, "hurt Tivaud by Degat_TrapStack_chausse_trappe_fx_0", restart->frame), nullptr)
        << trace;
    EXPECT_NE(FindTraceEvent(events, "end frames=780 code=0"), nullptr) << trace;
}

// The level's door trigger brings the hero beside the guard, who comes to fight as soon as the hero runs off. The
// hero drops a caltrop behind him as he runs (Page Down twice chooses the caltrops, Page Up drops them): it lands
// out of the guard's reach, and the guard, running after the hero, is hurt as he walks onto it.
TEST(SampleLevelCarried, ACaltropDroppedInTheGuardsWayHurtsHimWhenHeWalksOntoIt)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_TRUE(CaltropsCarriedThroughTheHallDoor(data, "SampleLevel", "Start_Guard"));
    const std::string keys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n"
                             "140 DOWN down\n140 RIGHT down\n172 DOWN up\n172 RIGHT up\n172 UP down\n205 UP up\n"
                             "330 DOWN down\n350 209 click\n358 209 click\n376 201 click\n392 DOWN up\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, keys,
        {"-game", "-language", "English", "-step", "33", "-frames", "440", "-trace", (folder / "trace.txt").string()});
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    const TraceEvent* next = FindTraceEvent(events, "level-start SampleLevel", 1);
    ASSERT_NE(next, nullptr) << trace;
    const TraceEvent* armed = FindTraceEvent(events, "armed Degat_TrapStack_chausse_trappe_fx_0 at ", next->frame);
    ASSERT_NE(armed, nullptr) << trace;
    float ax = 0, ay = 0;
    ASSERT_EQ(std::sscanf(armed->text.c_str(), "armed %*s at %f %f", &ax, &ay), 2) << armed->text;
    const TraceEvent* hurt = FindTraceEvent(events, "hurt Guard1 by Degat_TrapStack_chausse_trappe_fx_0 ", next->frame);
    ASSERT_NE(hurt, nullptr) << trace;
    // The zone hurts whoever stands in it from the frame it is armed: a hurt some frames later is the guard
    // coming into it, at the edge of its reach (150).
    EXPECT_GE(hurt->frame, armed->frame + 3) << trace;
    float gx = 0, gy = 0;
    ASSERT_EQ(std::sscanf(hurt->text.c_str(), "hurt %*s by %*s life=%*d at %f %f", &gx, &gy), 2) << hurt->text;
    const float reach = std::hypot(gx - ax, gy - ay);
    EXPECT_LT(reach, 150.0f);
    EXPECT_GT(reach, 100.0f);
    EXPECT_EQ(FindTraceEvent(events, "hurt Tivaud by Degat_TrapStack_", next->frame), nullptr) << trace;
    EXPECT_NE(FindTraceEvent(events, "end frames=440 code=0"), nullptr) << trace;
}

// The first level's end leads into the cellar: caltrops taken in the first level (the hall's stack of stones made
// a stack of caltrops, the trigger before the hall's door made the level's end, as the level's trapdoor leads
// on) arrive with the hero in the cellar, the loading screen shown on its picture between the two.
TEST(SampleLevelCarried, CaltropsTakenInTheFirstLevelArriveInTheCellar)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_TRUE(CaltropsCarriedThroughTheHallDoor(data, "SampleCellar", "Start_Tivaud"));
    // To the caltrops and along the wall to the door, as above; in the cellar, the caltrops chosen and dropped.
    const std::string keys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n"
                             "140 DOWN down\n140 RIGHT down\n172 DOWN up\n172 RIGHT up\n172 UP down\n205 UP up\n"
                             "360 209 click\n370 209 click\n380 201 click\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, keys,
        {"-game", "-language", "English", "-step", "33", "-frames", "460", "-trace", (folder / "trace.txt").string()});
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    const TraceEvent* end = FindTraceEvent(events, "level-end SampleCellar");
    ASSERT_NE(end, nullptr) << trace;
    const TraceEvent* screen =
        FindTraceEvent(events, "loading-screen Datas\\Loadings\\fond_SampleCellar.qst title=The cellar", end->frame);
    ASSERT_NE(screen, nullptr) << trace;
    const TraceEvent* next = FindTraceEvent(events, "level-start SampleCellar", screen->frame);
    ASSERT_NE(next, nullptr) << trace;
    const TraceEvent* carried = FindTraceEvent(events, "carried ", next->frame);
    ASSERT_NE(carried, nullptr) << trace;
    EXPECT_NE(carried->text.find(" caltrops=3 "), std::string::npos) << carried->text;
    // One of them dropped in the cellar lands there.
    EXPECT_NE(FindTraceEvent(events, "launch Tivaud ", next->frame), nullptr) << trace;
    EXPECT_NE(FindTraceEvent(events, "end frames=460 code=0"), nullptr) << trace;
}
