// An automate whose state plays an animation index beyond its animations, as the game program meets it: a scripted
// run of KestraneStatic (headless, fixed frame time) on a copy of the sample level whose crate automate's one state
// names animation 4 of 1. The level loads and plays on; every object on that automate stands in its state.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;

class SampleLevelAutomateIndex : public game_run_test::PicturedRunTest
{
};
} // namespace

TEST_F(SampleLevelAutomateIndex, ObjectsOnAStateWithoutAnAnimationLoadAndThePlayGoesOn)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::ReplaceInFile(data / "Datas/Anims/SampleLevel/crate.aut", "[H_] 0", "[H_] 4"));
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 40);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    const std::string log = game_run_test::ReadText(m_Folder / "game.log");
    ASSERT_EQ(run.exitCode, 0) << run.output << game_run_test::TextTail(log, 3000);
    EXPECT_NE(log.find("GEAutomate::Load : [H_] 4 of state IMMOBILE is not one of the 1 animations"), std::string::npos)
        << game_run_test::TextTail(log, 3000);
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    ASSERT_NE(game_run_test::FindTraceEvent(events, "level-start SampleLevel"), nullptr) << trace;
    for (const char* crate : {"object Crate1 state=IMMOBILE", "object Crate2 state=IMMOBILE"})
    {
        const game_run_test::TraceEvent* seen = game_run_test::FindTraceEvent(events, crate);
        ASSERT_NE(seen, nullptr) << crate << "\n" << game_run_test::TextTail(trace, 3000);
        EXPECT_NE(game_run_test::FindTraceEvent(events, crate, seen->frame + 1), nullptr) << crate;
    }
}
