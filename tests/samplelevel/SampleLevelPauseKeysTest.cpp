// The game's pause and quick-snapshot keys as a player meets them, in one scripted run of the game program:
// Escape while the hero is in the air does nothing, F9 before any snapshot does nothing, F5 takes a snapshot
// without pausing and a later F9 puts the level back as it was then, and Escape on the ground opens the pause
// page in the frame after the next. Escape while the inventory screen is open (the hero's controller in another mode
// than "NORMAL") does not pause either.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;

const game_run_test::TraceHero* HeroAt(const std::vector<game_run_test::TraceHero>& hero, int frame)
{
    for (const game_run_test::TraceHero& line : hero)
        if (line.frame == frame)
            return &line;
    return nullptr;
}

int CountEvents(const std::vector<game_run_test::TraceEvent>& events, const std::string& prefix)
{
    int count = 0;
    for (const game_run_test::TraceEvent& event : events)
        if (event.text.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

// Up held over 20-40 walks the hero off his start; Left Alt (56) jumps at 100 and Escape is clicked at 103, while he is
// in the air; F9 at 130 before any snapshot; F5 at 140 where he stands; Up held over 150-180 walks him off; F9 at 200
// brings the snapshot back; Escape at 260 on the ground pauses.
constexpr const char* kKeys =
    "20 UP down\n40 UP up\n100 56 click\n103 ESCAPE click\n130 F9 click\n140 F5 click\n150 UP down\n"
    "180 UP up\n200 F9 click\n260 ESCAPE click\n";

TEST(SampleLevelPauseKeys, EscapeInTheAirAndF9BeforeASnapshotDoNothingF5AndF9RestoreEscapePauses)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path data = fs::path(temp.Path()) / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path folder = fs::path(temp.Path()) / "run";
    fs::create_directories(folder);
    std::ofstream(folder / "play.input") << kKeys;
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, 270);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "play.input").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = game_run_test::ReadText(folder / "trace.txt");
    const auto hero = game_run_test::TraceHeroLines(trace);
    const auto events = game_run_test::TraceEvents(trace);

    // Escape in the air opens no page; the only pause is the one on the ground, two frames after its click.
    const game_run_test::TraceEvent* pause = game_run_test::FindTraceEvent(events, "menu-page 14");
    ASSERT_NE(pause, nullptr) << trace;
    EXPECT_EQ(pause->frame, 262);
    EXPECT_EQ(CountEvents(events, "menu-page"), 1) << trace;

    // F9 before F5 restarts nothing; F9 after it re-initialises the level once, and the hero stands where F5
    // found him, not where the walk took him.
    EXPECT_EQ(CountEvents(events, "level-restart"), 1) << trace;
    const game_run_test::TraceEvent* restart = game_run_test::FindTraceEvent(events, "level-restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_GE(restart->frame, 200);
    const game_run_test::TraceHero* start = HeroAt(hero, 15);
    const game_run_test::TraceHero* atSnapshot = HeroAt(hero, 135);
    const game_run_test::TraceHero* walked = HeroAt(hero, 195);
    const game_run_test::TraceHero* restored = HeroAt(hero, 240);
    ASSERT_TRUE(start != nullptr && atSnapshot != nullptr && walked != nullptr && restored != nullptr) << trace;
    EXPECT_GT(std::hypot(atSnapshot->x - start->x, atSnapshot->y - start->y), 50.0f);
    EXPECT_GT(std::hypot(walked->x - atSnapshot->x, walked->y - atSnapshot->y), 50.0f);
    EXPECT_LT(std::hypot(restored->x - atSnapshot->x, restored->y - atSnapshot->y), 1.0f);
}

// The keyboard controller file of a data copy whose inventory mode opens when K is clicked and closes when L is.
std::string ControllerFileWithInventoryKeys()
{
    const char* const modes[] = {"NORMAL",        "SUBJECTIVE", "BAISSER", "LANTERNE",    "PLAQUER_MUR",
                                 "POUSSER_TIRER", "INVENTAIRE", "COMBAT",  "CINEMATIQUE", "DEGUISEMENT"};
    std::string text = "[NB_MODE] 10\n";
    for (const char* mode : modes)
        text += std::string(mode) == "INVENTAIRE"
                    ? "[OPEN_STIMULI] 1\n[TYPE] ONCE\n[KEY] K\n[CLOSE_STIMULI] 1\n[TYPE] PRESSED\n[KEY] L\n"
                    : "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n";
    for (const char* mode : modes)
        text += "[MODE] " + std::string(mode) + "\n[NB_STIMULI_AND_ORDER_NAMES] 0\n";
    return text;
}

TEST(SampleLevelPauseKeys, EscapeWhileTheInventoryIsOpenDoesNotPause)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path data = fs::path(temp.Path()) / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas" / "Controllers" / "PersoKeyboard.ctl", std::ios::trunc)
        << ControllerFileWithInventoryKeys();
    const fs::path folder = fs::path(temp.Path()) / "run";
    fs::create_directories(folder);
    // K (37) opens the inventory at 20, Escape is clicked at 60, L (38) closes it at 120.
    std::ofstream(folder / "play.input") << "20 37 click\n60 ESCAPE click\n120 38 click\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, 130);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "play.input").string(),
                                                       "-screenshot", "80", (folder / "open.png").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = game_run_test::ReadText(folder / "trace.txt");
    EXPECT_EQ(game_run_test::FindTraceEvent(game_run_test::TraceEvents(trace), "menu-page"), nullptr) << trace;
    // The inventory screen (its parchment over the hall and the hero) is still what the player sees after Escape.
    const png_test::Picture open = png_test::ReadPng(folder / "open.png");
    ASSERT_FALSE(open.Empty());
    EXPECT_LT(open.CountAll(game_run_test::IsHeroBlueCloth), 1000); // about 3200 with the hall shown
}
} // namespace
