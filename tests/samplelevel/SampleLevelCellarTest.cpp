// The sample's second level, the cellar, as a player sees it: KestraneStatic plays it from its own start
// (headless, fixed frame time) with the walk-through's keys for it (data/SampleLevel/Walkthrough/walk.input from
// its "#@ level-start SampleCellar" frame on), and its pictures are checked by their pixels: the hero crouched
// under the low passage's beam, then on the floor tile, the end page the crypt's far door leads to, and the main
// page after it; without the crouch the beam stops him.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// The frame of a picture the walk-through names ("#@ shot FRAME NAME"); -1 when it names none so.
int CellarShotFrame(const std::string& name)
{
    std::istringstream in(ReadText(SAMPLE_LEVEL_WALK_INPUT));
    for (std::string line; std::getline(in, line);)
    {
        char shot[64] = {};
        int frame = 0;
        if (std::sscanf(line.c_str(), "#@ shot %d %63s", &frame, shot) == 2 && name == shot)
            return frame;
    }
    return -1;
}
} // namespace

TEST(SampleLevelCellar, TheHeroCrouchesUnderTheBeamCrossesTheTileAndTheFarDoorShowsTheEndPageThenTheMenus)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const int start = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar");
    ASSERT_GT(start, 0) << "walk.input says no frame for the cellar's start";
    // The walk-through's cellar keys and pictures, moved to the cellar's own start at frame 0.
    const std::string keys = game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, start + 1, 1);
    const int crouch = CellarShotFrame("12-crouch-passage") - start, tile = CellarShotFrame("13-floor-tile") - start,
              end = CellarShotFrame("14-end-page") - start, menus = CellarShotFrame("15-menus") - start;
    ASSERT_GT(crouch, 0);
    ASSERT_GT(menus, end);
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        SAMPLE_LEVEL_DATA, folder, keys,
        game_run_test::Join({{"-game", "-levelname", "SampleCellar", "-language", "English", "-step", "33", "-frames",
                              std::to_string(menus + 5), "-trace", (folder / "trace.txt").string()},
                             game_run_test::ShotSwitch(folder, crouch, "crouch"),
                             game_run_test::ShotSwitch(folder, tile, "tile"),
                             game_run_test::ShotSwitch(folder, end, "end"),
                             game_run_test::ShotSwitch(folder, menus, "menus")}));
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
    const TraceEvent* ended = FindTraceEvent(events, "script ENDGAME Tivaud");
    ASSERT_NE(ended, nullptr) << trace;
    const TraceEvent* credits = FindTraceEvent(events, "menu-page 20", ended->frame);
    ASSERT_NE(credits, nullptr) << trace;

    // Under the beam: the hero's blue clothes in the doorway's middle, the beam's wood right above them, not
    // over it (that he crouches there, the trace tells; the run below without the crouch is stopped before the
    // beam).
    const png_test::Picture under = game_run_test::Shot(folder, "crouch");
    ASSERT_FALSE(under.Empty());
    const int w = under.width, h = under.height;
    EXPECT_EQ(game_run_test::CrouchedUnderTheBeam(under), "");

    // On the tile, seen from the crypt's camera: the hero in the middle of the picture.
    const png_test::Picture over = game_run_test::Shot(folder, "tile");
    ASSERT_FALSE(over.Empty());
    EXPECT_GT(over.Count(w / 3, 0, w * 2 / 3, h * 2 / 3, game_run_test::IsHeroBlueCloth), 5000);

    // The end page: the credits' letters over its near black.
    const png_test::Picture page = game_run_test::Shot(folder, "end");
    ASSERT_FALSE(page.Empty());
    EXPECT_EQ(page.Count(0, 0, w, h, game_run_test::IsHeroBlueCloth), 0) << "the level still shows";
    EXPECT_GT(page.Count(w / 4, h / 2, w * 3 / 4, h, game_run_test::IsCreditsLetter), 300);
    EXPECT_GT(game_run_test::Contrast(page, {-0.5, 0.5, -1.0, 0.0}), 7.0);

    // Escape leads from it to the main page, the game's name in gold on it.
    const TraceEvent* main = FindTraceEvent(events, "menu-page 2", credits->frame + 1);
    ASSERT_NE(main, nullptr) << trace;
    EXPECT_EQ(main->text, "menu-page 2");
    const png_test::Picture menu = game_run_test::Shot(folder, "menus");
    ASSERT_FALSE(menu.Empty());
    EXPECT_GT(menu.Count(w / 8, h / 5, w * 7 / 8, h / 2, game_run_test::IsGameNameGold), 3000);
}

// The same keys without the crouch (left Ctrl): the beam's box stops the standing hero before the passage, in
// the stair room.
TEST(SampleLevelCellar, TheBeamStopsAHeroWhoDoesNotCrouch)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const int start = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar");
    ASSERT_GT(start, 0);
    std::istringstream in(game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, start + 1, 1));
    std::string keys;
    for (std::string line; std::getline(in, line);)
        if (line.find(" 29 ") == std::string::npos)
            keys += line + "\n";
    const game_run_test::GameRun run =
        game_run_test::PlayScripted(SAMPLE_LEVEL_DATA, folder, keys,
                                    {"-game", "-levelname", "SampleCellar", "-language", "English", "-step", "33",
                                     "-frames", "180", "-trace", (folder / "trace.txt").string()});
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    ASSERT_FALSE(hero.empty()) << trace;
    float farthest = 0.0f;
    for (const game_run_test::TraceHero& line : hero)
        farthest = std::max(farthest, line.x);
    EXPECT_GT(farthest, 500.0f) << "he never ran to the passage: " << trace;
    EXPECT_LT(farthest, 560.0f) << "he went through the beam standing: " << trace;
}
