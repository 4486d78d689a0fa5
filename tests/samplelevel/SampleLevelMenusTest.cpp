// The game program's menus on the built sample level, as a player sees them: scripted runs of KestraneStatic
// (headless, and in a window under a virtual X display when xvfb-run is installed) write pictures that are
// checked by their pixels: the chosen line stands out from the page behind it, the pause page darkens the
// game under its rows, the keyboard page lists its actions with their keys, the mouse moves the choice the
// way it moves and its left button chooses, and a window shows its frames at the display's rate.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::Area;
using game_run_test::Contrast;
using game_run_test::GameRun;
using game_run_test::GreenPixels;
using game_run_test::Join;
using game_run_test::Line;
using game_run_test::MedianLuminance;
using game_run_test::WhitePixels;
using png_test::Picture;

class SampleLevelMenus : public game_run_test::PicturedRunTest
{
protected:
    /// Runs the game on the built level with the scripted input and the switches; headless, or in a window
    /// under a virtual X display.
    GameRun Play(const std::string& input, const std::vector<std::string>& switches, bool windowed = false)
    {
        return game_run_test::PlayScripted(SAMPLE_LEVEL_DATA, m_Folder, input, switches, windowed);
    }
};

TEST_F(SampleLevelMenus, TheChosenLineStandsOutOnEveryPageAndTheKeyboardPageEndsWithWalking)
{
    // The language page (English), the main page, Options, its keyboard page; then up twice from the
    // first row: the reset row under both columns, and above it walking, the last action.
    const std::string input = "10 ENTER click\n"
                              "30 DOWN click\n34 DOWN click\n38 ENTER click\n"
                              "50 ENTER click\n"
                              "62 UP click\n66 UP click\n";
    const GameRun run = Play(input, Join({{"-menu", "-frames", "75"},
                                          ShotSwitch(25, "main"),
                                          ShotSwitch(45, "options"),
                                          ShotSwitch(58, "keyboard"),
                                          ShotSwitch(72, "walk")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Each page's chosen line: white, on a dark ground (the pages' pictures once put cream and bricks
    // behind it). The ratio is the one screens are judged by: 7 reads easily, 21 is white on black.
    struct Chosen
    {
        const char* picture;
        Area line;
        size_t white; // fewer white pixels than the line's letters have
    } const chosen[] = {
        {"main", Line(-0.3), 20},                 // "New game"
        {"options", Line(-0.2), 20},              // "Keyboard"
        {"keyboard", Line(0.3, -0.92, -0.3), 20}, // the jump's row, left column
        {"walk", Line(-0.1, 0.08, 0.6), 8},       // "Walk", the right column's fifth and last row
    };
    for (const Chosen& c : chosen)
    {
        SCOPED_TRACE(c.picture);
        const Picture picture = Shot(c.picture);
        ASSERT_FALSE(picture.rgba.empty()) << run.output;
        EXPECT_GT(WhitePixels(picture, c.line), c.white);
        EXPECT_GE(Contrast(picture, c.line), 7.0);
    }
    // The main page's panel carries the game's name in gold capitals above its rows.
    auto gold = [](const uint8_t* p) { return p[0] >= 150 && p[1] >= 100 && p[2] <= 90 && p[0] > p[1] + 25; };
    EXPECT_GT(game_run_test::CountPixels(Shot("main"), Area{-0.9, 0.9, 0.05, 0.5}, gold), 2000u)
        << "no name on the main page";
    EXPECT_EQ(game_run_test::CountPixels(Shot("main"), Area{-0.9, 0.9, -0.8, -0.2}, gold), 0u)
        << "gold among the main page's rows";

    // The rows not chosen (grey) and the key names (green) read on the keyboard page too: every row of both
    // columns (six on the left, five on the right) stands out from its ground.
    const Picture keyboard = Shot("keyboard");
    for (int row = 1; row < 6; ++row)
        for (double x : {-0.92, 0.08})
        {
            if (x > 0 && row == 5)
                continue;
            SCOPED_TRACE("row " + std::to_string(row) + " at " + std::to_string(x));
            EXPECT_GE(Contrast(keyboard, Line(0.3 - 0.1 * row, x, x + 0.5)), 4.0);
        }

    // Walking is the right column's last row, chosen by going up from the first row past the reset row, with
    // its key (right Shift) named in green beside it; no row stands under it in the column.
    const Picture walk = Shot("walk");
    EXPECT_GT(GreenPixels(walk, Line(-0.1, 0.65, 0.95)), 2u);
    EXPECT_EQ(WhitePixels(walk, Line(-0.4)), 0u); // the reset row is no longer the one chosen
    EXPECT_EQ(WhitePixels(keyboard, Line(-0.1, 0.08, 0.6)), 0u);
    EXPECT_EQ(GreenPixels(walk, Line(-0.2, 0.65, 0.95)), 0u);
}

TEST_F(SampleLevelMenus, ThePausePageDarkensTheGameUnderItsRows)
{
    // Escape in the hall opens the pause page over the level, once the level's fade from black has ended (4 s).
    const GameRun run =
        Play("140 ESCAPE click\n", Join({{"-game", "-language", "English", "-step", "33", "-frames", "152"},
                                         ShotSwitch(138, "playing"),
                                         ShotSwitch(150, "paused")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Picture playing = Shot("playing"), paused = Shot("paused");
    ASSERT_FALSE(playing.rgba.empty()) << run.output;
    ASSERT_FALSE(paused.rgba.empty()) << run.output;
    // Left and right of the rows, and between the title and the rows: the scene seen through a backdrop
    // that takes half its light (the game is paused, so nothing else changed there).
    for (const Area& area : {Area{-1.0, -0.5, -1.0, 1.0}, Area{0.5, 1.0, -1.0, 1.0}, Area{-0.5, 0.5, 0.3, 0.7}})
    {
        const double before = MedianLuminance(playing, area), after = MedianLuminance(paused, area);
        ASSERT_GT(before, 0.02);
        EXPECT_LT(after, before * 0.7) << "before " << before << " after " << after;
        EXPECT_GT(after, before * 0.1) << "the game is still seen under the rows";
    }
    // "Resume", chosen, stands out from the darkened game.
    EXPECT_GT(WhitePixels(paused, Line(0.1)), 20u);
    EXPECT_GE(Contrast(paused, Line(0.1)), 7.0);
}

TEST_F(SampleLevelMenus, TheMouseMovesTheChoiceItsWayAndItsLeftButtonChooses)
{
    // On the main page the mouse goes down by 96 pixels twice (a row's step takes more than 64): the choice
    // goes down a row each time, as the mouse does; a left click then opens the chosen page.
    const std::string input = "10 ENTER click\n"
                              "30 MOUSE 0 96\n"
                              "40 MOUSE 0 96\n"
                              "50 MOUSELEFT click\n";
    const GameRun run = Play(input, Join({{"-menu", "-frames", "62"},
                                          ShotSwitch(28, "first"),
                                          ShotSwitch(35, "second"),
                                          ShotSwitch(45, "third"),
                                          ShotSwitch(60, "chosen")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    struct Step
    {
        const char* picture;
        double chosenY;
    } const steps[] = {{"first", -0.3}, {"second", -0.44}, {"third", -0.58}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.picture);
        const Picture picture = Shot(step.picture);
        ASSERT_FALSE(picture.rgba.empty()) << run.output;
        for (double y : {-0.3, -0.44, -0.58, -0.72})
            if (y == step.chosenY)
                EXPECT_GT(WhitePixels(picture, Line(y)), 20u) << y;
            else
                EXPECT_EQ(WhitePixels(picture, Line(y)), 0u) << y;
    }
    // The click chose "Options": its page shows its first row, "Keyboard", chosen where the main page has no
    // row.
    const Picture chosen = Shot("chosen");
    ASSERT_FALSE(chosen.rgba.empty()) << run.output;
    EXPECT_GT(WhitePixels(chosen, Line(-0.2)), 20u);
    EXPECT_EQ(WhitePixels(chosen, Line(-0.58)), 0u);
}

TEST_F(SampleLevelMenus, AScriptedMouseLineThatCannotBeReadStopsTheProgramWithItsLine)
{
    struct Case
    {
        const char* line;
        const char* message;
    } const cases[] = {
        {"30 MOUSE 0\n", "line 1: expected \"FRAME MOUSE DX DY\""},
        {"30 MOUSE 0 96 7\n", "line 1: expected \"FRAME MOUSE DX DY\""},
        {"30 MOUSE up 96\n", "line 1: expected \"FRAME MOUSE DX DY\""},
        {"10 ENTER click\n0 MOUSE 0 96\n", "line 2: expected \"FRAME MOUSE DX DY\""},
        {"30 MOUSELEFT twice\n", "line 1: expected \"FRAME KEY down|up|click\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const GameRun run = Play(c.line, {"-menu", "-frames", "5"});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(SampleLevelMenus, AWindowShowsItsFramesAtTheDisplaysRate)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // The menus in a window for 90 frames: shown at the display's rate (60 a second on the virtual
    // display), they take a second and a half at least, however fast the machine draws them. The mouse's
    // way and its click work in the window as they do headless.
    const std::string input = "10 ENTER click\n30 MOUSE 0 96\n40 MOUSE 0 96\n50 MOUSELEFT click\n";
    const GameRun run =
        Play(input, Join({{"-menu", "-frames", "90"}, ShotSwitch(45, "third"), ShotSwitch(60, "chosen")}), true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("window: SDL"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("frames: 90"), std::string::npos) << run.output;
    EXPECT_GE(run.seconds, 90 * 0.9 / 60.0);
    const Picture third = Shot("third"), chosen = Shot("chosen");
    ASSERT_FALSE(third.rgba.empty()) << run.output;
    EXPECT_GT(WhitePixels(third, Line(-0.58)), 20u);
    EXPECT_GT(WhitePixels(chosen, Line(-0.2)), 20u);
}
} // namespace
