// The hero's death as a player meets it, played by the game program on a copy of the built sample level whose
// hero starts with half his life: the walk-through up to the guard's fall, then its way back, on which the
// hero's first step lands him on the caltrop he dropped. The jump key is pressed as he starts back and held
// long after: the caltrop's spikes take his last life point as he lands, he dies there, in its zone, with the
// keys held, and the level restarts after the death's fade.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;
using game_run_test::TraceHero;

/// The walk-through's frames (its intro played): the hero starts back from the fallen guard toward the hall
/// at 1179 (left held to 1297, up from 1215 to 1332); the jump key goes down just before and is held to 1390.
constexpr int kWayBackEnd = 1340;
constexpr int kJumpDown = 1177;
constexpr int kJumpUp = 1390;
constexpr int kFrames = 1420;

TEST(SampleLevelDeath, TheHeroKilledWithTheJumpKeyHeldInHisCaltropsZoneStaysDeadAndTheLevelRestarts)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const fs::path data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    // Half his life: the caltrop's spikes take half the maximum.
    const fs::path hero = data / "Datas/Persos/SampleLevel/tivaud.prs";
    std::string text = ReadText(hero);
    const size_t life = text.find("[LIFE] 100\n");
    ASSERT_NE(life, std::string::npos);
    text.replace(life, 10, "[LIFE] 50");
    std::ofstream(hero, std::ios::trunc) << text;

    std::ofstream(folder / "death.input")
        << game_run_test::ScriptedKeysBefore(SAMPLE_LEVEL_WALK_INPUT, kWayBackEnd) << kJumpDown << " 56 down\n"
        << kJumpUp << " 56 up\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, kFrames);
    command.arguments.insert(command.arguments.end(), {"-input", (folder / "death.input").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(folder / "trace.txt");
    const std::string log = ReadText(folder / "game.log");
    ASSERT_EQ(run.exitCode, 0) << run.output << log;
    EXPECT_NE(trace.find("event end frames=" + std::to_string(kFrames) + " code=0"), std::string::npos) << trace;

    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
    const TraceEvent* hurt = FindTraceEvent(events, "hurt Tivaud by Degat_Caltrops_stack_");
    ASSERT_NE(hurt, nullptr) << "the hero never stepped onto his caltrop\n" << trace;
    EXPECT_GE(hurt->frame, kJumpDown);
    EXPECT_NE(hurt->text.find(" life=0 "), std::string::npos) << hurt->text;
    // He dies where the spikes took his life, in their zone: his controls closed, CINEMATIQUE opened.
    const TraceEvent* dead = FindTraceEvent(events, "dead Tivaud", hurt->frame);
    ASSERT_NE(dead, nullptr) << trace;
    EXPECT_EQ(dead->text, "dead Tivaud mode=CINEMATIQUE");
    EXPECT_LE(dead->frame - hurt->frame, 20) << "he died only long after his life ran out";
    // The fade and the restart come while the keys are still held.
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel", dead->frame);
    ASSERT_NE(restart, nullptr) << trace;
    EXPECT_LT(restart->frame, kJumpUp);
    EXPECT_LT(restart->frame - dead->frame, 200);
    // The restart runs the chapter's start again, and its script plays the intro again.
    const TraceEvent* intro = FindTraceEvent(events, "movie-start Datas\\Movies\\intro.qsm", restart->frame);
    EXPECT_NE(intro, nullptr) << trace;

    // Until the restart: no second hurt, no life below 0, and he lies where he died in STA_DEAD (no jump, no
    // hurt state, no step).
    for (const TraceEvent& event : events)
    {
        if (event.frame > hurt->frame && event.frame < restart->frame)
        {
            EXPECT_NE(event.text.compare(0, 12, "hurt Tivaud "), 0) << event.frame << " " << event.text;
        }
        EXPECT_EQ(event.text.find("life=-"), std::string::npos) << event.frame << " " << event.text;
    }
    int lying = 0;
    float x = 0.0f, y = 0.0f;
    for (const TraceHero& line : game_run_test::TraceHeroLines(trace))
    {
        if (line.frame <= dead->frame || line.frame >= restart->frame)
            continue;
        EXPECT_EQ(line.state, "state=STA_DEAD") << line.frame;
        if (lying++ == 0)
            x = line.x, y = line.y;
        EXPECT_FLOAT_EQ(line.x, x) << line.frame;
        EXPECT_FLOAT_EQ(line.y, y) << line.frame;
    }
    EXPECT_GE(lying, 4);
    // The restarted level gives him his life back and his controls: he moves on.
    EXPECT_NE(FindTraceEvent(events, "hud life=50", restart->frame), nullptr) << trace;
    bool up = false;
    for (const TraceHero& line : game_run_test::TraceHeroLines(trace))
        up = up || (line.frame > restart->frame && line.state != "state=STA_DEAD");
    EXPECT_TRUE(up) << trace;
    for (const char* fault :
         {"Unhandled deplacement case", "CloseCurrentMode failed", "OpenMode failed", "failed for state STA_DEAD"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault;
}

} // namespace
