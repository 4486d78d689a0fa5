// PLAYERINPUT as a player meets it with the lantern in hand: a scripted run of KestraneStatic (headless, fixed
// frame time) on a copy of the sample level whose hero carries a lantern and whose chapter gives the hero one
// script: after 5 s, "PLAYERINPUT 0" (the hero back to plain standing, the controls held), 2 s later "PLAYERINPUT
// 1" (the controls given back). The player chooses the lantern, the hero takes it from his belt and it burns;
// the script's reset puts it back on his belt, its light out.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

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

using namespace scenario_test;

/// The scenario of the copy: the sample level alone, one chapter that binds the hero only.
std::string ResetScenario()
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    Item(w, "Tivaud",
         {Init(10, 20), Action(20, 0x10012, Block(8).Int(4, 5000), {30}),
          Action(30, 0x10014, Block(2).Flag(1, 0), {40}), Action(40, 0x10012, Block(8).Int(4, 2000), {50}),
          Action(50, 0x10014, Block(2).Flag(1, 1), {60}), Action(60, 0x1000F, Block(1), {})});
    return EndSampleLevelChapter(w);
}

/// The first pose line of the hero in the state at or after the frame; null when none.
const TraceEvent* HeroInState(const std::vector<TraceEvent>& events, const std::string& state, int from = 0)
{
    for (const TraceEvent& event : events)
        if (event.frame >= from && event.text.rfind("pose Tivaud ", 0) == 0 &&
            event.text.find(" state=" + state + " ") != std::string::npos)
            return &event;
    return nullptr;
}
} // namespace

TEST(SampleLevelLanternReset, TheScriptsResetPutsTheBurningLanternBackWithItsLightOut)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    // The lantern: a steal tool of the hero's after his lock pick (the purse's shape).
    std::ofstream(data / "Datas/Objects/SampleLevel/lantern.obj", std::ios::binary)
        << "[NAME] Lantern\n[GEOM] Datas\\Objects\\SampleLevel\\purse.qs3\n[RECEIVE_OCTREE] oui\n";
    const std::string lockPick = "[OBJECT] Datas\\Objects\\SampleLevel\\lockpick.obj\n[OBJECT_TYPE] STEAL_TOOLS\n"
                                 "[OBJECT_IDENTIFIER] 43\n[HIGH_LIGHTED] Non\n";
    ASSERT_TRUE(game_run_test::ReplaceInFile(
        data / "Datas/Persos/SampleLevel/tivaud.prs", "[NB_OBJECTS] 1\n" + lockPick,
        "[NB_OBJECTS] 2\n" + lockPick +
            "[OBJECT] Datas\\Objects\\SampleLevel\\lantern.obj\n[OBJECT_TYPE] STEAL_TOOLS\n"
            "[OBJECT_IDENTIFIER] 47\n[HIGH_LIGHTED] Non\n"));
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << ResetScenario();
    // Page Down (the next steal tool) twice: the HUD's tools shown, then the lantern chosen.
    const std::string keys = "20 209 click\n40 209 click\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, keys,
        {"-game", "-language", "English", "-step", "33", "-frames", "300", "-trace", (folder / "trace.txt").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = ReadText(folder / "trace.txt");
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

    // The lantern chosen, the hero took it and stood with it, burning, until the script's reset.
    const TraceEvent* reset = FindTraceEvent(events, "script PLAYERINPUT Tivaud");
    ASSERT_NE(reset, nullptr) << trace;
    const TraceEvent* back = FindTraceEvent(events, "script PLAYERINPUT Tivaud", reset->frame + 1);
    ASSERT_NE(back, nullptr) << trace;
    const TraceEvent* taken = HeroInState(events, "STA_TAKE_LANTERN");
    ASSERT_NE(taken, nullptr) << trace;
    EXPECT_LT(taken->frame, reset->frame);
    const TraceEvent* holding = HeroInState(events, "STA_WAIT_LANTERNE");
    ASSERT_NE(holding, nullptr) << trace;
    EXPECT_LT(holding->frame, reset->frame);
    const TraceEvent* out = FindTraceEvent(events, "lantern-out Tivaud");
    ASSERT_NE(out, nullptr) << "the reset left the lantern burning: " << trace;

    // The reset put it back: the put-back state, the light out during it, then standing, all before the
    // controls came back.
    EXPECT_GT(out->frame, reset->frame);
    EXPECT_LT(out->frame, back->frame);
    const TraceEvent* putBack = HeroInState(events, "STA_PUT_IN_LANTERN");
    ASSERT_NE(putBack, nullptr) << trace;
    EXPECT_GT(putBack->frame, reset->frame);
    const TraceEvent* standing = HeroInState(events, "STA_WAIT", putBack->frame);
    ASSERT_NE(standing, nullptr) << trace;
    EXPECT_LT(standing->frame, back->frame);
}
