// The contextual help as the player meets it over the sample level, played by the game program headless: the
// door's help line comes up at the top left of the screen when the hero reaches the locked door, in white
// letters with the key's name coloured; with the display switch "GAME_SHOW_CONTEXTUAL_HELP" off the same line is
// still shown (it takes its place in the stack) but fully transparent, and the picture is the level's alone.
// Neither run brings the in-game display in: from the level's start it is out of view, nothing of it (the life
// bar's frame neither) across the top of the screen. A line on screen when the player pauses goes once the hero
// walks away after the return to the game.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;

/// Run through the hall to the locked door (the start of the walk-through's keys).
constexpr const char* kToTheDoorKeys = "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n";
constexpr int kDoorFrame = 110;

constexpr int kRunFrame = 60;

struct HelpRun
{
    std::string trace;
    png_test::Picture door;
    png_test::Picture running; // on the way to the door
};

HelpRun PlayToTheDoor(const fs::path& folder, bool helpShown)
{
    fs::create_directories(folder);
    std::ofstream(folder / "registry.ini")
        << "[Software\\Belmora Edition\\Kestrane]\nGAME_SHOW_CONTEXTUAL_HELP=sz:" << (helpShown ? 1 : 0) << "\n";
    std::ofstream(folder / "keys.input") << kToTheDoorKeys;
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(SAMPLE_LEVEL_DATA, folder, kDoorFrame + 2);
    command.arguments.insert(command.arguments.end(),
                             {"-nologos", "-input", (folder / "keys.input").string(), "-screenshot",
                              std::to_string(kDoorFrame), (folder / "door.png").string(), "-screenshot",
                              std::to_string(kRunFrame), (folder / "running.png").string()});
    const game_run_test::GameRun played = game_run_test::RunGame(command);
    EXPECT_EQ(played.exitCode, 0) << played.output;
    return {game_run_test::ReadText(folder / "trace.txt"), png_test::ReadPng(folder / "door.png"),
            png_test::ReadPng(folder / "running.png")};
}

bool IsLetterWhite(const uint8_t* p)
{
    return std::min({p[0], p[1], p[2]}) >= 200;
}

/// A key name's colour: blue well above red and green.
bool IsKeyBlue(const uint8_t* p)
{
    return p[2] >= 200 && p[2] >= p[0] + 40 && p[2] >= p[1] + 20;
}
/// The longest run of grey pixels (red, green and blue within 24 of one another, neither dark nor white) along
/// one of the picture's top rows: the display's frame left in view draws a grey line across them.
int LongestGreyRunAtTheTop(const png_test::Picture& picture)
{
    int longest = 0;
    for (int y = 0; y < picture.height / 24; ++y)
    {
        int run = 0;
        for (int x = 0; x < picture.width; ++x)
        {
            const uint8_t* p = picture.At(x, y);
            const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
            run = high - low <= 24 && high >= 50 && low <= 235 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}
} // namespace

TEST(SampleLevelHelpLines, TheDoorsLineStandsTopLeftTheSwitchMakesItTransparentAndTheDisplayStaysOut)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const HelpRun on = PlayToTheDoor(fs::path(temp.Path()) / "on", true);
    const HelpRun off = PlayToTheDoor(fs::path(temp.Path()) / "off", false);
    ASSERT_FALSE(on.door.Empty());
    ASSERT_FALSE(off.door.Empty());

    // Both runs show the door's line (the game asks for it whatever the switch says).
    for (const HelpRun* run : {&on, &off})
    {
        const auto events = game_run_test::TraceEvents(run->trace);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                [](const game_run_test::TraceEvent& e)
                                { return e.frame <= kDoorFrame && e.text.compare(0, 5, "help ") == 0; }))
            << run->trace;
    }

    // On: the first line of the stack stands at the screen point (-0.91, 0.85): its letters (the key's name in
    // blue first, then white ones) begin a little right of the left edge and a little below the top.
    const int w = on.door.width, h = on.door.height;
    int left = w, top = h;
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 2; ++x)
            if (IsLetterWhite(on.door.At(x, y)) || IsKeyBlue(on.door.At(x, y)))
                left = std::min(left, x), top = std::min(top, y);
    EXPECT_GT(on.door.Count(0, 0, w / 2, h / 8, IsLetterWhite), 40) << "no help line at the door";
    EXPECT_GT(on.door.Count(0, 0, w / 2, h / 8, IsKeyBlue), 10) << "no key name in the line";
    const int anchorX = int(double(w) * (1.0 - 0.91) / 2.0), anchorY = int(double(h) * (1.0 - 0.85) / 2.0);
    EXPECT_NEAR(left, anchorX, w / 40) << "the line does not start at x -0.91";
    EXPECT_NEAR(top, anchorY, h / 20) << "the line does not hang from y 0.85";

    // The display was never wanted: nothing of it across the top of the screen.
    for (const HelpRun* run : {&on, &off})
        for (const png_test::Picture* picture : {&run->running, &run->door})
        {
            ASSERT_FALSE(picture->Empty());
            EXPECT_LT(LongestGreyRunAtTheTop(*picture), picture->width / 4) << "the display's frame left in view";
        }

    // Off: the same place holds no letter of the line, white or blue.
    EXPECT_LT(off.door.Count(0, 0, w / 2, h / 8, IsLetterWhite), 5) << "a help line drawn with the switch off";
    EXPECT_LT(off.door.Count(0, 0, w / 2, h / 8, IsKeyBlue), 3) << "a key name drawn with the switch off";
}

TEST(SampleLevelHelpLines, ALineOnScreenWhenThePlayerPausesGoesOnceTheHeroWalksAwayAfterTheReturn)
{
    // At the door its line shows; Escape opens the pause page and Escape again goes back to the game, which
    // rebuilds the lines (the controls may have changed); then the hero runs back into the hall, away from the
    // door. The lines rebuilt at the return once left the old ones' letters in the interface scene, owned by
    // nothing: the door's line stayed at the top left for good.
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = fs::path(temp.Path()) / "paused";
    fs::create_directories(folder);
    std::ofstream(folder / "registry.ini") << "[Software\\Belmora Edition\\Kestrane]\nGAME_SHOW_CONTEXTUAL_HELP=sz:1\n";
    constexpr int kAwayFrame = 200;
    std::ofstream(folder / "keys.input") << kToTheDoorKeys
                                         << "115 ESCAPE click\n135 ESCAPE click\n150 UP down\n150 LEFT down\n"
                                            "190 UP up\n190 LEFT up\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(SAMPLE_LEVEL_DATA, folder, kAwayFrame + 2);
    command.arguments.insert(command.arguments.end(),
                             {"-nologos", "-input", (folder / "keys.input").string(), "-screenshot",
                              std::to_string(kDoorFrame), (folder / "door.png").string(), "-screenshot",
                              std::to_string(kAwayFrame), (folder / "away.png").string()});
    const game_run_test::GameRun played = game_run_test::RunGame(command);
    ASSERT_EQ(played.exitCode, 0) << played.output;
    const std::string trace = game_run_test::ReadText(folder / "trace.txt");
    const png_test::Picture door = png_test::ReadPng(folder / "door.png");
    const png_test::Picture away = png_test::ReadPng(folder / "away.png");
    ASSERT_FALSE(door.Empty());
    ASSERT_FALSE(away.Empty());
    EXPECT_NE(trace.find("event menu-page"), std::string::npos) << "the pause page never came: " << trace;

    const int w = door.width, h = door.height;
    EXPECT_GT(door.Count(0, 0, w / 2, h / 8, IsLetterWhite), 40) << "no help line at the door";
    EXPECT_LT(away.Count(0, 0, w / 2, h / 8, IsLetterWhite), 5) << "the door's line left on screen: " << trace;
    EXPECT_LT(away.Count(0, 0, w / 2, h / 8, IsKeyBlue), 3) << "the door's key name left on screen";
}
