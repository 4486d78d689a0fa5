// CHANGECOLLIDEFLAG as a player meets it: a scripted run of KestraneStatic (headless, fixed frame time) on a copy of
// the sample level whose chapter gives the guard one script: he waits 1.5 s, then "CHANGECOLLIDEFLAG 1" (collide
// with moving actors too), then stops. The flag chooses what his sweep collides with; he keeps colliding and keeps
// his feet on the floor: his traced poses stand where they stood before the action, at the same height.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

using namespace scenario_test;

/// The scenario of the copy: the sample level alone, one chapter that binds the guard only.
std::string CollideScenario()
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    Item(w, "Guard1",
         {Init(10, 20), Action(20, 0x10012, Block(8).Int(4, 1500), {30}),
          Action(30, 0x10023, Block(2).Flag(1, 1), {40}), Action(40, 0x1000F, Block(1), {})});
    return EndSampleLevelChapter(w);
}

struct Pose
{
    int frame = 0;
    double x = 0, y = 0, z = 0, hips = 0;
};

std::vector<Pose> GuardPoses(const std::string& trace)
{
    std::vector<Pose> poses;
    const std::regex line(R"(trace (\d+) event pose Guard1 (\S+) (\S+) (\S+) state=\S+ hips=(\S+))");
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it)
        poses.push_back(
            {std::stoi((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])});
    return poses;
}

class SampleLevelCollideFlag : public game_run_test::PicturedRunTest
{
};
} // namespace

TEST_F(SampleLevelCollideFlag, TheGuardKeepsCollidingAndStandingOnTheFloor)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << CollideScenario();
    game_run_test::GameCommand command;
    command.folder = m_Folder;
    command.arguments = game_run_test::HeadlessPlayArguments(data, m_Folder, 120);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(m_Folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << game_run_test::TextTail(ReadText(m_Folder / "game.log"), 3000);

    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
    const TraceEvent* changed = FindTraceEvent(events, "script CHANGECOLLIDEFLAG Guard1");
    ASSERT_NE(changed, nullptr) << trace;
    const std::vector<Pose> poses = GuardPoses(trace);
    const Pose* before = nullptr;
    const Pose* after = nullptr;
    for (const Pose& pose : poses)
    {
        if (pose.frame < changed->frame)
            before = &pose;
        else if (pose.frame > changed->frame + 20 && after == nullptr)
            after = &pose;
    }
    ASSERT_NE(before, nullptr) << trace;
    ASSERT_NE(after, nullptr) << trace;
    // He stands where he stood, his body drawn at the same height over his feet: a guard whose collision went
    // off would be drawn his collision radius higher (no longer stood on his sphere's base).
    EXPECT_NEAR(after->x, before->x, 1.0);
    EXPECT_NEAR(after->y, before->y, 1.0);
    EXPECT_NEAR(after->z, before->z, 1.0);
    EXPECT_NEAR(after->hips, before->hips, 3.0);
}
