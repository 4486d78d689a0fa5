// A crossbow bolt at a character the level makes invulnerable, in one scripted run of KestraneStatic (headless,
// fixed frame time) on a copy of the sample level whose servant is "[INVULNERABLE] oui": the servant's first talk
// gives the hero the crossbow, and the bolt aimed at him strikes as a bolt strikes a wall (three spark bursts
// where it struck, no blood, no hit reaction) and he lives on.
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
} // namespace

TEST(SampleLevelInvulnerableBolt, ABoltStrikesAnInvulnerableServantAsAWallAndHeLivesOn)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::ReplaceInFile(data / "Datas/Persos/SampleLevel/servant.prs", "[NO_LIFE_BAR] oui\n",
                                             "[NO_LIFE_BAR] oui\n[INVULNERABLE] oui\n"));
    // Across the hall to the servant; the action key talks to him (the crossbow given); Home draws it and
    // aims from the hero's eyes; the action key shoots the bolt at him.
    const std::string keys =
        "10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n70 199 click\n90 SPACE click\n";
    std::ofstream(folder / "keys.input") << keys;
    game_run_test::GameCommand command;
    command.folder = folder;
    command.arguments = game_run_test::HeadlessPlayArguments(data, folder, 150);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "keys.input").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = ReadText(folder / "trace.txt");
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    const TraceEvent* shot = FindTraceEvent(events, "bolt-shot");
    ASSERT_NE(shot, nullptr) << trace;
    const TraceEvent* miss = FindTraceEvent(events, "bolt-miss", shot->frame);
    ASSERT_NE(miss, nullptr) << trace;
    EXPECT_NE(miss->text.find("sparks=3"), std::string::npos) << miss->text;
    // It struck the servant (who stands at 250 680), not the wall behind him.
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(miss->text.c_str(), "bolt-miss %f %f", &x, &y), 2) << miss->text;
    EXPECT_LT(std::hypot(x - 250.0f, y - 680.0f), 60.0f) << miss->text;
    // No hit reaction: he stands waiting all along.
    for (const TraceEvent& e : events)
    {
        if (e.text.rfind("pose Servant ", 0) == 0)
        {
            EXPECT_NE(e.text.find(" state=STA_WAIT "), std::string::npos) << e.frame << " " << e.text;
        }
    }
    EXPECT_EQ(FindTraceEvent(events, "bolt-hit"), nullptr) << trace;
    EXPECT_EQ(FindTraceEvent(events, "down Servant"), nullptr) << "the invulnerable servant died: " << trace;
}
