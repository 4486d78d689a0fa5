// The game program played with a game controller, as a player meets it: a controller plugged in before the
// game starts is found and opened, its left stick walks the hero as the Up key does (nothing inside the
// stick's dead zone), its Start button pauses the game as Escape does, and the options' "joypad" switch turned
// off makes the controller do nothing. Without a controller the game says so and plays with the keyboard.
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

constexpr const char* kNoPadLine = "GEInitPads : no game controller attached, the keyboard and the mouse play";

class SampleLevelInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, fs::path(m_Temp.Path()) / "data"), "");
    }

    struct Played
    {
        std::vector<game_run_test::TraceHero> hero;
        std::vector<game_run_test::TraceEvent> events;
        std::string log;
    };

    /// Plays 110 frames of the level in a folder of its own with the scripted input and the registry's text.
    Played Play(const std::string& name, const std::string& input, const std::string& registry)
    {
        const fs::path folder = fs::path(m_Temp.Path()) / name;
        fs::create_directories(folder);
        std::ofstream(folder / "play.input") << input;
        if (!registry.empty())
            std::ofstream(folder / "registry.ini") << registry;
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(fs::path(m_Temp.Path()) / "data", folder, 110);
        command.environment.emplace_back("ZPX_REGISTRY_FILE", (folder / "registry.ini").string());
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "play.input").string()});
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.output;
        const std::string trace = game_run_test::ReadText(folder / "trace.txt");
        return {game_run_test::TraceHeroLines(trace), game_run_test::TraceEvents(trace),
                game_run_test::ReadText(folder / "game.log")};
    }

    test::TempFolder m_Temp;
};

/// The hero's trace line of a frame; null when the trace has none.
const game_run_test::TraceHero* HeroAt(const std::vector<game_run_test::TraceHero>& hero, int frame)
{
    for (const game_run_test::TraceHero& line : hero)
        if (line.frame == frame)
            return &line;
    return nullptr;
}

// Left stick: a push of 0.3 forwards (inside the 0.4 dead zone) from frame 5, fully forwards from frame 40,
// back at rest at frame 80; Start (button 11) clicked at frame 100. The keyboard run holds Up over the same
// frames and clicks Escape.
constexpr const char* kPadInput = "5 PADAXIS 1 22938\n40 PADAXIS 1 0\n80 PADAXIS 1 32768\n100 PAD 11 click\n";
constexpr const char* kKeyInput = "40 UP down\n80 UP up\n100 ESCAPE click\n";

TEST_F(SampleLevelInput, AGameControllerWalksAndPausesLikeTheKeyboardUnlessItIsSwitchedOff)
{
    const Played pad = Play("pad", kPadInput, "");
    const Played keys = Play("keys", kKeyInput, "");
    const Played off = Play("off", kPadInput, "[Software\\Belmora Edition\\Kestrane]\nJOYPAD_ENABLED=sz:0\n");

    // The controller plugged in before the start is found; without one the game says it plays without.
    EXPECT_EQ(pad.log.find(kNoPadLine), std::string::npos) << pad.log;
    EXPECT_NE(keys.log.find(kNoPadLine), std::string::npos) << keys.log;

    for (const Played* run : {&pad, &keys, &off})
        ASSERT_NE(HeroAt(run->hero, 30), nullptr);
    const game_run_test::TraceHero* start = HeroAt(pad.hero, 15);
    ASSERT_NE(start, nullptr);
    // Inside the dead zone the hero stands.
    EXPECT_EQ(HeroAt(pad.hero, 30)->x, start->x);
    EXPECT_EQ(HeroAt(pad.hero, 30)->y, start->y);
    // The stick walks him as the Up key does, frame by frame, and he stops with it.
    for (int frame : {45, 60, 75, 90, 105})
    {
        const game_run_test::TraceHero* byPad = HeroAt(pad.hero, frame);
        const game_run_test::TraceHero* byKey = HeroAt(keys.hero, frame);
        ASSERT_TRUE(byPad != nullptr && byKey != nullptr) << frame;
        EXPECT_EQ(byPad->x, byKey->x) << frame;
        EXPECT_EQ(byPad->y, byKey->y) << frame;
        EXPECT_EQ(byPad->state, byKey->state) << frame;
    }
    EXPECT_GT(HeroAt(pad.hero, 90)->y - start->y, 80.0f);
    EXPECT_EQ(HeroAt(pad.hero, 90)->state, "state=STA_WAIT");

    // Start, clicked at frame 100 and let go at 101, opens the pause page in the next frame, as Escape does.
    const game_run_test::TraceEvent* padPause = game_run_test::FindTraceEvent(pad.events, "menu-page 14");
    const game_run_test::TraceEvent* keyPause = game_run_test::FindTraceEvent(keys.events, "menu-page 14");
    ASSERT_NE(padPause, nullptr);
    ASSERT_NE(keyPause, nullptr);
    EXPECT_EQ(padPause->frame, 102);
    EXPECT_EQ(keyPause->frame, 102);

    // Switched off in the options, the controller neither walks the hero nor pauses the game.
    for (const game_run_test::TraceHero& line : off.hero)
    {
        EXPECT_EQ(line.x, start->x) << line.frame;
        EXPECT_EQ(line.y, start->y) << line.frame;
    }
    EXPECT_EQ(game_run_test::FindTraceEvent(off.events, "menu-page"), nullptr);
    EXPECT_EQ(off.log.find(kNoPadLine), std::string::npos);
}

} // namespace
