// The sample's second level, the cellar, as a player sees it: KestraneStatic plays it from its own start
// (headless, fixed frame time) with the walk-through's keys for it (data/SampleLevel/Walkthrough/walk.input from
// its "#@ level-start SampleCellar" frame on), and its pictures are checked by their pixels: the hero crouched
// under the low passage's beam, then on the floor tile, the end page the crypt's far door leads to, and the main
// page after it; without the crouch the beam stops him; let go of under the beam, the crouch lasts until he has
// left the passage.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;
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
    const int crouch = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, "15-crouch-passage") - start,
              tile = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, "16-floor-tile") - start,
              end = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, "17-end-page") - start,
              menus = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, "18-menus") - start;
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

// Left Ctrl let go of under the beam: the hero stays crouched while he is in the low passage (standing up there
// would put him inside the beam's box, which blocks him once he is out of the crouch, and hold him there), first
// standing still, then walking on crouched; once out of the passage he stands up and runs on into the crypt.
TEST(SampleLevelCellar, LettingGoOfCtrlUnderTheBeamKeepsTheHeroCrouchedUntilHeHasLeftThePassage)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    // From the cellar's start: a tap of the up arrow turns him toward the passage, he runs to it and crouches
    // (29, left Ctrl) and walks crouched; under the beam both keys are let go of; later the up arrow alone.
    constexpr int kRelease = 158, kShot = 185, kWalkOn = 200;
    const std::string keys = "50 UP down\n52 UP up\n70 UP down\n80 UP up\n100 29 down\n102 UP down\n" +
                             std::to_string(kRelease) + " 29 up\n" + std::to_string(kRelease) + " UP up\n" +
                             std::to_string(kWalkOn) + " UP down\n300 UP up\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        SAMPLE_LEVEL_DATA, folder, keys,
        game_run_test::Join({{"-game", "-levelname", "SampleCellar", "-language", "English", "-step", "33", "-frames",
                              "300", "-trace", (folder / "trace.txt").string()},
                             game_run_test::ShotSwitch(folder, kShot, "released")}));
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;

    // The hero's poses: where he is, his state and the height of his hips above his feet.
    struct CELLAR_POSE
    {
        int frame;
        float x;
        std::string state;
        float hips;
    };
    std::vector<CELLAR_POSE> poses;
    const std::regex pose(R"(trace (\d+) event pose Tivaud (\S+) \S+ \S+ state=(\S+) hips=(\S+))");
    for (std::sregex_iterator it(trace.begin(), trace.end(), pose), end; it != end; ++it)
        poses.push_back({std::stoi((*it)[1]), std::stof((*it)[2]), (*it)[3], std::stof((*it)[4])});
    ASSERT_FALSE(poses.empty()) << trace;
    const auto crouched = [](const CELLAR_POSE& p) { return p.state.rfind("STA_CROUNCH_", 0) == 0 && p.hips < 70; };

    // Let go of under the beam (its box spans x 560 to 640), he stays there crouched.
    int still = 0, beyond = 0;
    float farthest = 0.0f;
    for (const CELLAR_POSE& p : poses)
    {
        SCOPED_TRACE(p.frame);
        if (p.frame > kRelease && p.frame < kWalkOn)
        {
            ++still;
            EXPECT_GT(p.x, 560.0f);
            EXPECT_LT(p.x, 640.0f);
            EXPECT_TRUE(crouched(p)) << p.state << " hips " << p.hips;
        }
        // While he is in the passage (its trigger spans x 490 to 710) he stays crouched; past it he stands up.
        if (p.frame > kRelease && p.x < 700.0f)
        {
            EXPECT_TRUE(crouched(p)) << "at " << p.x << ": " << p.state << " hips " << p.hips;
        }
        if (p.frame > kWalkOn && p.x > 730.0f)
        {
            ++beyond;
            EXPECT_FALSE(crouched(p)) << "at " << p.x << ": " << p.state << " hips " << p.hips;
            EXPECT_GT(p.hips, 80.0f);
        }
        farthest = std::max(farthest, p.x);
    }
    EXPECT_GE(still, 2) << trace;
    EXPECT_GE(beyond, 2) << trace;
    EXPECT_GT(farthest, 900.0f) << "the beam held him: " << trace;

    EXPECT_EQ(game_run_test::CrouchedUnderTheBeam(game_run_test::Shot(folder, "released")), "");
}

// The same in the subjective view: crouched under the beam, the hero looks around (T) and lets go of Ctrl there;
// he stays crouched in the view and after it, until he has walked on out of the passage.
TEST(SampleLevelCellar, LettingGoOfCtrlInTheViewUnderTheBeamKeepsTheHeroCrouched)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    constexpr int kRelease = 168, kWalkOn = 215, kShot = 205;
    const std::string keys = "50 UP down\n52 UP up\n70 UP down\n80 UP up\n100 29 down\n102 UP down\n158 UP up\n"
                             "160 20 click\n" +
                             std::to_string(kRelease) + " 29 up\n180 20 click\n" + std::to_string(kWalkOn) +
                             " UP down\n320 UP up\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        SAMPLE_LEVEL_DATA, folder, keys,
        game_run_test::Join({{"-game", "-levelname", "SampleCellar", "-language", "English", "-step", "33", "-frames",
                              "320", "-trace", (folder / "trace.txt").string()},
                             game_run_test::ShotSwitch(folder, kShot, "released")}));
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;
    ASSERT_NE(trace.find("event camera Look_camera"), std::string::npos) << "the view never opened: " << trace;

    int still = 0, beyond = 0;
    float farthest = 0.0f;
    for (const game_run_test::TraceHero& hero : game_run_test::TraceHeroLines(trace))
    {
        SCOPED_TRACE(hero.frame);
        if (hero.frame > kRelease && hero.frame < kWalkOn)
        {
            ++still;
            EXPECT_GT(hero.x, 560.0f);
            EXPECT_LT(hero.x, 640.0f);
            EXPECT_EQ(hero.state, "state=STA_CROUNCH_WAIT");
        }
        if (hero.frame > kWalkOn && hero.x > 730.0f)
        {
            ++beyond;
            EXPECT_EQ(hero.state.find("STA_CROUNCH_"), std::string::npos) << hero.state;
        }
        farthest = std::max(farthest, hero.x);
    }
    EXPECT_GE(still, 2) << trace;
    EXPECT_GE(beyond, 2) << trace;
    EXPECT_GT(farthest, 900.0f) << "the beam held him: " << trace;
    EXPECT_EQ(game_run_test::CrouchedUnderTheBeam(game_run_test::Shot(folder, "released")), "");
}
