// The hero's last stone, in one scripted run of KestraneStatic (headless, fixed frame time) on a copy of the built
// data whose pile of stones by the hall's wall holds a single stone: the hero takes the pile, chooses it (Page
// Down twice: the first press shows the item bar) and throws it (Page Up). The throw uses the pile up: the trace's
// "used-up" line names the tool and the steal tool chosen after it, the lock pick he came with. A second Page Up
// throws nothing: the used-up pile is no longer his.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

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

// To the pile by the hall's wall and take it (frame 90); once the item bar has slid out, Page Down twice and
// Page Up; a second Page Up later.
constexpr const char* kLastStoneKeys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n"
                                       "220 209 click\n235 209 click\n250 201 click\n"
                                       "330 201 click\n";
constexpr int kLastStoneFrames = 380;
} // namespace

TEST(SampleLevelContextTools, TheLastStoneThrownUsesThePileUpAndTheLockPickIsChosen)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const fs::path data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(data, "[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 3",
                                                  "[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 1"));
    std::ofstream(folder / "keys.input") << kLastStoneKeys;
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, temp.Path(), kLastStoneFrames);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "keys.input").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_EQ(run.exitCode, 0) << run.output << ReadText(folder / "game.log");
    const std::string trace = ReadText(folder / "trace.txt");
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    const TraceEvent* taken = FindTraceEvent(events, "take Tivaud Stones");
    ASSERT_NE(taken, nullptr) << trace;
    const TraceEvent* launch = FindTraceEvent(events, "launch Tivaud Stones_stack_", taken->frame);
    ASSERT_NE(launch, nullptr) << trace;
    EXPECT_GE(launch->frame, 250);
    // Used up at the click that threw it; the lock pick, his first steal tool left, is chosen.
    const TraceEvent* usedUp = FindTraceEvent(events, "used-up Tivaud Stones next=", taken->frame);
    ASSERT_NE(usedUp, nullptr) << trace;
    EXPECT_EQ(usedUp->text, "used-up Tivaud Stones next=LockPick");
    EXPECT_LE(usedUp->frame, launch->frame);
    EXPECT_EQ(game_run_test::CountTraceEvents(events, "launch Tivaud "), 1u) << trace;
    EXPECT_EQ(game_run_test::CountTraceEvents(events, "used-up "), 1u) << trace;
}
