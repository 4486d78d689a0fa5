// The game program plays the built sample level: headless for a number of frames with scripted keys, its
// trace and pictures checked (the hero walks, the pictures before and after differ); from its menus into the
// level; and the same level in a window under a virtual X display when xvfb-run is installed.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::GameRun;
using game_run_test::ReadText;
using game_run_test::TraceHero;
using png_test::Picture;
using png_test::ReadPng;

/// Distinct grey levels of a picture (1: one flat colour).
size_t GreyLevels(const Picture& picture)
{
    std::vector<bool> seen(256);
    size_t count = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
    {
        const int grey = (picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2]) / 3;
        if (!seen[size_t(grey)])
            seen[size_t(grey)] = true, ++count;
    }
    return count;
}

/// The share (0-1) of pixels whose colour differs by more than a few levels between two pictures of one size.
double ChangedShare(const Picture& a, const Picture& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return 0.0;
    size_t changed = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 8)
            {
                ++changed;
                break;
            }
    return double(changed) / double(a.rgba.size() / 4);
}

class SampleLevelPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Runs the game on the built level (its registry in the test's folder, silent sound) with the switches;
    /// under a virtual X display when windowed; through the launch dialog when asked. The output is followed by
    /// the log's tail.
    GameRun Play(const std::vector<std::string>& switches, bool windowed = false, bool launchDialog = false)
    {
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.arguments = {"-data", SAMPLE_LEVEL_DATA, "-nologos", "-log", (m_Folder / "game.log").string()};
        if (!launchDialog)
            command.arguments.push_back("-noconfig");
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        command.windowed = windowed;
        GameRun run = game_run_test::RunGame(command);
        run.output += "--- log tail:\n" + game_run_test::TextTail(ReadText(m_Folder / "game.log"), 2000);
        return run;
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

TEST_F(SampleLevelPlay, TheHeroWalksThroughTheHallHeadlessAndThePicturesShowIt)
{
    // Up held from frame 130 to 190, once the level's start has faded in from black (4 s): the hero runs the
    // way the camera looks.
    std::ofstream(m_Folder / "walk.input") << "130 UP down\n190 UP up\n";
    const fs::path before = m_Folder / "before.png", after = m_Folder / "after.png", trace = m_Folder / "trace.txt";
    const GameRun run = Play({"-game", "-headless", "-language", "English", "-step", "33", "-frames", "195", "-input",
                              (m_Folder / "walk.input").string(), "-trace", trace.string(), "-screenshot", "128",
                              before.string(), "-screenshot", "195", after.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("frames: 195"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("window: headless"), std::string::npos) << run.output;

    // The trace: a hero line every 15 frames, in the hall, standing first, then moved.
    const std::vector<TraceHero> hero = game_run_test::TraceHeroLines(ReadText(trace));
    ASSERT_EQ(hero.size(), 13u) << ReadText(trace);
    for (size_t i = 0; i < hero.size(); ++i)
    {
        EXPECT_EQ(hero[i].frame, int(15 * (i + 1)));
        EXPECT_EQ(hero[i].sector, "sector=Sector_Hall") << hero[i].frame;
    }
    EXPECT_TRUE(
        std::any_of(hero.begin(), hero.end(), [](const TraceHero& line) { return line.state == "state=STA_RUN"; }))
        << ReadText(trace);
    const float moved = std::abs(hero.back().x - 150.0f) + std::abs(hero.back().y - 400.0f);
    EXPECT_GT(moved, 30.0f) << "the hero stayed at his start";

    // The pictures: drawn (not one flat colour), and different once the hero and the camera moved.
    const Picture first = ReadPng(before), last = ReadPng(after);
    ASSERT_FALSE(first.rgba.empty());
    ASSERT_FALSE(last.rgba.empty());
    EXPECT_GT(GreyLevels(first), 20u);
    EXPECT_GT(GreyLevels(last), 20u);
    EXPECT_GT(ChangedShare(first, last), 0.05);
}

/// Where the hero's blue cloth shows in a picture: how many pixels, and their mean column.
struct ClothSpot
{
    size_t pixels = 0;
    double column = 0.0;
};

ClothSpot BlueCloth(const Picture& picture)
{
    ClothSpot spot;
    double columns = 0.0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
    {
        if (game_run_test::IsHeroBlueCloth(&picture.rgba[i]))
        {
            ++spot.pixels;
            columns += double((i / 4) % size_t(picture.width));
        }
    }
    if (spot.pixels > 0)
        spot.column = columns / double(spot.pixels);
    return spot;
}

// The hero standing at his start in the hall, untouched for five seconds: the hall's camera has taken over
// (he stands in its zone) and watches him, so the picture shows him whole, near the middle, however long
// the camera has had to turn (the first picture as the level's start has just faded in from black, 4 s).
TEST_F(SampleLevelPlay, PaintingOnlyThePicturedFramesPlaysTheSameGameAndPictures)
{
    // The test runs paint only the frames of their pictures (-skipdraws): the same run painting every frame
    // must give the same trace, sound and pictures byte for byte. The level's intro movie, the hero running, the
    // inventory (Tab) opened and closed and the pause page over the game, pictured during each and at the last
    // frame; both runs at once.
    const std::string keys = "110 UP down\n150 UP up\n160 15 click\n185 15 click\n200 ESCAPE click\n";
    const std::vector<std::string> shots = {"40", "120", "170", "215", "230"};
    struct PAINTED_RUN
    {
        fs::path folder;
        bool everyFrame;
        pid_t pid = 0;
    };
    PAINTED_RUN runs[] = {{m_Folder / "every", true}, {m_Folder / "pictured", false}};
    for (PAINTED_RUN& run : runs)
    {
        ASSERT_TRUE(fs::create_directory(run.folder));
        std::ofstream(run.folder / "play.input") << keys;
        game_run_test::GameCommand command;
        command.folder = run.folder;
        command.environment = {{"ZPX_SOUND_DRIVER", "record"}};
        command.arguments = game_run_test::HeadlessPlayArguments(SAMPLE_LEVEL_DATA, run.folder, 230);
        command.arguments.insert(command.arguments.end(), {"-input", (run.folder / "play.input").string(),
                                                           "-soundcapture", (run.folder / "sound.wav").string()});
        for (const std::string& frame : shots)
            command.arguments.insert(command.arguments.end(),
                                     {"-screenshot", frame, (run.folder / (frame + ".png")).string()});
        command.everyFramePainted = run.everyFrame;
        run.pid = game_run_test::StartGame(command);
    }
    for (PAINTED_RUN& run : runs)
        EXPECT_EQ(game_run_test::WaitGame(run.pid), 0) << ReadText(run.folder / "game.out");
    ASSERT_FALSE(HasFailure());
    const fs::path& every = runs[0].folder;
    const fs::path& pictured = runs[1].folder;
    const std::string trace = ReadText(every / "trace.txt");
    EXPECT_NE(trace.find("event movie-end"), std::string::npos) << trace;
    EXPECT_NE(trace.find("event menu-page 14"), std::string::npos) << trace;
    EXPECT_EQ(ReadText(pictured / "trace.txt"), trace);
    EXPECT_GT(ReadText(every / "sound.wav").size(), 44u);
    EXPECT_TRUE(ReadText(pictured / "sound.wav") == ReadText(every / "sound.wav"));
    for (const std::string& frame : shots)
    {
        const std::string picture = ReadText(every / (frame + ".png"));
        EXPECT_FALSE(picture.empty()) << frame;
        EXPECT_TRUE(ReadText(pictured / (frame + ".png")) == picture) << "the picture of frame " << frame;
    }
}

TEST_F(SampleLevelPlay, TheHallCameraKeepsTheStandingHeroInView)
{
    const fs::path early = m_Folder / "early.png", late = m_Folder / "late.png";
    const GameRun run = Play({"-game", "-headless", "-language", "English", "-step", "33", "-frames", "150",
                              "-screenshot", "123", early.string(), "-screenshot", "150", late.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const fs::path& file : {early, late})
    {
        SCOPED_TRACE(file.filename().string());
        const Picture picture = ReadPng(file);
        ASSERT_FALSE(picture.rgba.empty()) << run.output;
        const ClothSpot hero = BlueCloth(picture);
        EXPECT_GT(hero.pixels, 1500u);
        EXPECT_GT(hero.column, picture.width / 4.0);
        EXPECT_LT(hero.column, picture.width * 3 / 4.0);
    }
}

TEST_F(SampleLevelPlay, TheMenusLeadIntoTheLevel)
{
    // Enter on the language page (English), on "New game", and on whatever page asks before the level.
    std::ofstream(m_Folder / "menus.input") << "10 ENTER click\n40 ENTER click\n70 ENTER click\n100 ENTER click\n";
    const fs::path page = m_Folder / "language.png", trace = m_Folder / "trace.txt";
    const GameRun run = Play({"-menu", "-headless", "-frames", "160", "-input", (m_Folder / "menus.input").string(),
                              "-trace", trace.string(), "-screenshot", "8", page.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Picture picture = ReadPng(page);
    ASSERT_FALSE(picture.rgba.empty()) << run.output;
    EXPECT_GT(GreyLevels(picture), 20u);
    // The level started: the hero stands in the hall.
    const std::vector<TraceHero> hero = game_run_test::TraceHeroLines(ReadText(trace));
    ASSERT_FALSE(hero.empty()) << ReadText(trace) << run.output;
    EXPECT_EQ(hero.back().sector, "sector=Sector_Hall");
}

TEST_F(SampleLevelPlay, TheLaunchDialogTakesItsDefaultsAndTheMenusFollow)
{
    // Without -noconfig the launch dialog comes first (its texts from the data's language file); with no script
    // it takes its defaults as Enter would, writes the video preferences, and the menus lead into the level.
    std::ofstream(m_Folder / "menus.input") << "10 ENTER click\n40 ENTER click\n70 ENTER click\n100 ENTER click\n";
    const fs::path trace = m_Folder / "trace.txt";
    const GameRun run = Play({"-menu", "-headless", "-frames", "160", "-input", (m_Folder / "menus.input").string(),
                              "-trace", trace.string()},
                             false, true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadText(m_Folder / "game.log").find("LocalizeConfigDialog() cannot load"), std::string::npos);
    const std::string registry = ReadText(m_Folder / "registry.ini");
    EXPECT_NE(registry.find("Install_Language=sz:french"), std::string::npos) << registry;
    EXPECT_NE(registry.find("[WIDTH]=sz:640"), std::string::npos) << registry;
    const std::vector<TraceHero> hero = game_run_test::TraceHeroLines(ReadText(trace));
    ASSERT_FALSE(hero.empty()) << ReadText(trace) << run.output;
    EXPECT_EQ(hero.back().sector, "sector=Sector_Hall");
}

TEST_F(SampleLevelPlay, ClosingTheWindowEndsTheProgramWithTheQuitCode)
{
    // The player closes the window in the level and in the menus: the program ends after that frame, with 0 and
    // without drawing into the window that is gone.
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    std::ofstream(m_Folder / "close.input") << "30 CLOSE\n";
    for (const char* start : {"-game", "-menu"})
    {
        SCOPED_TRACE(start);
        const GameRun run = Play(
            {start, "-language", "English", "-frames", "200", "-input", (m_Folder / "close.input").string()}, true);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("frames: 31"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("context was lost"), std::string::npos) << run.output;
    }
}

TEST_F(SampleLevelPlay, TheLevelPlaysInAWindowUnderAVirtualDisplay)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const GameRun run = Play({"-game", "-language", "English", "-frames", "20"}, true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("window: SDL"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("frames: 20"), std::string::npos) << run.output;
}

// The launch dialog shown in a window under a virtual display, driven by the mouse (events injected through
// SDL's queue): a mode other than the preferred one is chosen, and the game starts in it and writes it to its
// preferences; Exit ends the program before any frame. The dialog's picture shows its controls and texts.
class LaunchDialogShown : public SampleLevelPlay
{
protected:
    GameRun Start(const std::string& input, const std::vector<std::string>& switches,
                  const std::string& data = SAMPLE_LEVEL_DATA)
    {
        std::ofstream(m_Folder / "dialog.input") << input;
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.windowed = true;
        command.timeoutSeconds = 60;
        command.environment = {{"ZPX_DIALOG_INPUT", (m_Folder / "dialog.input").string()}};
        command.arguments = {"-data", data, "-nologos", "-log", (m_Folder / "game.log").string()};
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        GameRun run = game_run_test::RunGame(command);
        run.output += "--- log tail:\n" + game_run_test::TextTail(ReadText(m_Folder / "game.log"), 2000);
        return run;
    }
};

// The band's picture (7,7 and 350 x 164 units): its dark panel and the gold letters of the game's name.
struct LaunchDialogBandPixels
{
    int dark = 0;
    int gold = 0;
};
LaunchDialogBandPixels LaunchDialogBand(const Picture& picture)
{
    const int x0 = 7 * 6 / 4, y0 = 7 * 13 / 8, x1 = 357 * 6 / 4, y1 = 171 * 13 / 8;
    LaunchDialogBandPixels band;
    band.dark = picture.Count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] < 70 && p[1] < 40 && p[2] < 40; });
    band.gold = picture.Count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 150 && p[1] > 100 && p[2] < 90; });
    return band;
}

// The rightmost column with dark pixels in a rectangle given in the dialog's units; -1 when none.
int LaunchDialogInkEnd(const Picture& picture, int x, int y, int cx, int cy)
{
    for (int column = (x + cx) * 6 / 4 - 1; column >= x * 6 / 4; --column)
        if (picture.Count(column, y * 13 / 8, column + 1, (y + cy) * 13 / 8,
                          [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }) > 0)
            return column;
    return -1;
}

// Dark pixels of the picture inside a rectangle given in the dialog's units.
int LaunchDialogInk(const Picture& picture, int x, int y, int cx, int cy)
{
    auto px = [](int units) { return units * 6 / 4; };
    auto py = [](int units) { return units * 13 / 8; };
    return picture.Count(px(x), py(y), px(x + cx), py(y + cy),
                         [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; });
}

TEST_F(LaunchDialogShown, TheModeChosenWithTheMouseIsTheGamesAndItsPreferences)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path dialog = m_Folder / "dialog.png", game = m_Folder / "game.png";
    const GameRun run = Start("wait 3\npicture " + dialog.string() +
                                  "\nchoose 1004 800 x 600\nwait 2\nchoose 1005 32 bits\nwait 2\n"
                                  "choose 1008 60 Hz\nwait 2\nitem 1010 2\nwait 2\nclick 1011\nwait 2\nclick 1\n",
                              {"-menu", "-frames", "4", "-screenshot", "3", game.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string registry = ReadText(m_Folder / "registry.ini");
    for (const char* value : {"[WIDTH]=sz:800", "[HEIGHT]=sz:600", "[QUALITY]=sz:32", "[FREQUENCY]=sz:60",
                              "[SHADOW_PRECISION]=sz:2", "[SHADOW_ALLNPC]=sz:1"})
        EXPECT_NE(registry.find(value), std::string::npos) << value << "\n" << registry;
    // The device opened in that mode, full screen (the launch dialog always asks for it): on the virtual
    // display, which has one size only, the window covers the whole screen.
    EXPECT_NE(ReadText(m_Folder / "game.log")
                  .find("the device opened in 800 x 600, 32 bits, 60 Hz, z-buffer 16 bits, full screen"),
              std::string::npos)
        << run.output;
    const Picture window = ReadPng(game);
    EXPECT_GE(window.width, 800) << run.output;
    EXPECT_GE(window.height, 600);

    // The dialog as the player saw it: 364 x 339 units, the labels' and the buttons' texts drawn, the
    // drop-down lists framed, the program's picture in the band above the options.
    const Picture picture = ReadPng(dialog);
    ASSERT_FALSE(picture.Empty()) << run.output;
    EXPECT_EQ(picture.width, 364 * 6 / 4);
    EXPECT_EQ(picture.height, 339 * 13 / 8);
    for (int row : {192, 208, 224, 240, 256, 272})
        EXPECT_GT(LaunchDialogInk(picture, 17, row - 1, 100, 12), 20) << "label at " << row;
    EXPECT_GT(LaunchDialogInk(picture, 7, 316, 100, 16), 20);   // Launch
    EXPECT_GT(LaunchDialogInk(picture, 257, 316, 100, 16), 20); // Exit
    EXPECT_GT(LaunchDialogInk(picture, 125, 204, 222, 16), 20); // the resolution shown in its list
    EXPECT_GT(LaunchDialogBand(picture).gold, 1500);
}

TEST_F(LaunchDialogShown, TheBandShowsTheProgramsPictureAndTheTextsTakeTheLanguagesFont)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // The sample's language file names "tahoma", which is not installed here: DejaVu Sans draws the texts,
    // and the run says so.
    const fs::path standard = m_Folder / "standard.png", mono = m_Folder / "mono.png";
    GameRun run = Start("wait 3\npicture " + standard.string() + "\nclick 1009\n", {"-menu", "-frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("the font \"tahoma\" is not installed; its texts are drawn with DejaVu Sans"),
              std::string::npos)
        << run.output;
    const Picture picture = ReadPng(standard);
    ASSERT_FALSE(picture.Empty()) << run.output;
    const LaunchDialogBandPixels band = LaunchDialogBand(picture);
    EXPECT_GT(band.dark, 350 * 6 / 4 * 164 * 13 / 8 * 3 / 4); // the panel fills the band
    EXPECT_GT(band.gold, 1500);                               // the game's name across it

    // A language block naming an installed font: its texts drawn with it (DejaVu Sans Mono's letters are
    // wider, so the "all NPCs" label reaches further right), and nothing said about a missing font.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path languages = data / "Datas/Prefs/ConfigPanelLanguages.ini";
    std::string text = ReadText(languages);
    for (size_t at = text.find("[FONT] tahoma"); at != std::string::npos; at = text.find("[FONT] tahoma", at))
        text.replace(at, 13, "[FONT] DejaVu Sans Mono");
    std::ofstream(languages, std::ios::binary | std::ios::trunc) << text;
    run = Start("wait 3\npicture " + mono.string() + "\nclick 1009\n", {"-menu", "-frames", "2"}, data.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("is not installed"), std::string::npos) << run.output;
    const Picture monoPicture = ReadPng(mono);
    ASSERT_FALSE(monoPicture.Empty()) << run.output;
    const int sansEnd = LaunchDialogInkEnd(picture, 17, 289, 340, 12);
    const int monoEnd = LaunchDialogInkEnd(monoPicture, 17, 289, 340, 12);
    EXPECT_GT(sansEnd, 0);
    EXPECT_GT(monoEnd, sansEnd + 30) << sansEnd;
}

TEST_F(LaunchDialogShown, TheKeyboardMovesThroughTheListsAndEnterLaunches)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // The focus starts on the Launch button; a click on the shadow list, then Down picks the next item and
    // Enter (not taken by a list or a text) launches the game.
    const GameRun run = Start("wait 3\nclick 1010\nwait 2\nkey Down\nwait 1\nkey Return\nwait 2\nkey Return\n",
                              {"-menu", "-frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string registry = ReadText(m_Folder / "registry.ini");
    EXPECT_NE(registry.find("[WIDTH]=sz:640"), std::string::npos) << registry;
    EXPECT_NE(registry.find("[SHADOW_PRECISION]=sz:1"), std::string::npos) << registry << run.output;
}

TEST_F(LaunchDialogShown, ExitEndsTheProgramBeforeTheGameStarts)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const GameRun run = Start("wait 2\nclick 1009\n", {"-menu", "-frames", "4"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("frames: 0"), std::string::npos) << run.output;
    EXPECT_EQ(ReadText(m_Folder / "registry.ini").find("[WIDTH]"), std::string::npos);
}
} // namespace
