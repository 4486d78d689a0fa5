// What the level guide (tools/samplelevel/README.md) tells an author, played by the game program on changed copies
// of the built sample level: a guard walks his round between two markers of the level (nodes of the gameplay
// scene written by zpx_make_level places, named by "[DUMMY_POSITION]"), along the level's waypoint graph, when his
// chapter script gives him a move order (SETORDER WALK) before the path (FOLLOWPATH); with the path alone he
// stands where he is.
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace scenario_test;

/// The scenario of the copy: the sample level alone, whose chapter starts the guard's "Round": the path between
/// the two markers, looping, after the move order WALK when order is set.
std::string PatrolScenario(bool order)
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    const Script path = Action(50, 0x10009, Block(4108).Text(1, "Patrol_A").Text(65, "Patrol_B").Flag(4104, 1), {});
    const Script round = Named(30, "Round", 0x20000, {order ? 40 : 50});
    const Script start = Action(20, 0x1000E, Block(257).Text(1, "Round").Text(129, "Guard1"), {});
    if (order)
        Item(w, "Guard1", {Init(10, 20), start, round, Action(40, 0x10005, Block(129).Text(1, "WALK"), {50}), path});
    else
        Item(w, "Guard1", {Init(10, 20), start, round, path});
    w.End(); // CHAP
    w.End(); // DECO
    w.Int(0);
    w.End(); // SCNF
    w.End(); // KSTS
    return w.Bytes();
}

/// How far the guard's traced place (lines "pose Guard1 X Y Z ...") went from its first to its farthest, in the
/// ground plane, over a run of the copy.
float GuardRoam(const fs::path& folder, bool order)
{
    const fs::path data = folder / "data";
    EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << PatrolScenario(order);
    // The two markers, by the guard room's first and third waypoints: nodes of the gameplay scene, named in the
    // level file.
    const std::string places = "cd '" + folder.string() + "' && '" + platform::ExecutableFolder() +
                               "/zpx_make_level' places '" + (data / "Datas/Levels/SampleLevel/gameplay.qs3").string() +
                               "' Patrol_A=1000,250,30 Patrol_B=1450,650,30 >places.out 2>&1";
    EXPECT_EQ(std::system(places.c_str()), 0) << game_run_test::ReadText(folder / "places.out");
    EXPECT_TRUE(game_run_test::ReplaceInLevelFile(
        data, "[DUMMY_POSITION] Arrow_End\n",
        "[DUMMY_POSITION] Arrow_End\n[DUMMY_POSITION] Patrol_A\n[DUMMY_POSITION] Patrol_B\n"));
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, 200);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = game_run_test::ReadText(folder / "trace.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output << game_run_test::ReadText(folder / "game.log");
    bool first = true;
    float x0 = 0, y0 = 0, farthest = -1.0f;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(trace))
    {
        float x = 0, y = 0;
        if (std::sscanf(event.text.c_str(), "pose Guard1 %f %f", &x, &y) != 2)
            continue;
        if (first)
            x0 = x, y0 = y, first = false;
        farthest = std::max(farthest, std::hypot(x - x0, y - y0));
    }
    EXPECT_FALSE(first) << "no pose of the guard\n" << trace;
    return farthest;
}

TEST(SampleLevelGuide, AGuardWalksHisRoundOnlyAfterAMoveOrder)
{
    test::TempFolder walking, standing;
    ASSERT_FALSE(walking.Path().empty());
    ASSERT_FALSE(standing.Path().empty());
    EXPECT_GT(GuardRoam(walking.Path(), true), 200.0f) << "the guard did not walk his round";
    EXPECT_LT(GuardRoam(standing.Path(), false), 20.0f) << "the guard walked without a move order";
}
} // namespace
