// The sample level's intro movie, played by the game program as the level starts (its chapter script plays
// Datas\Movies\intro.qsm): headless, its pictures are decoded and shown full screen while the world waits, its
// sound track is heard in either language, it ends, and the play goes on; the End key leaves it early; "-nologos" runs
// play no movie; a restart of the level in place runs the chapter's start again and plays it again, but neither a
// quick restore nor the restart of a game loaded from a slot, which go back to the saved state; a movie file
// cut short plays to the cut. In a window it keeps its own pace without
// spinning, and the level's frames after it come at the display's rate. A movie started while the servant's voiced
// dialogue is on screen plays to its end with its subtitles, and the play goes on.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// The share (0-1) of the pixels of a PNG file in the colour of the intro's lit doorway (warm white light);
/// -1 when the file cannot be read.
double DoorwayLightShare(const fs::path& path)
{
    const png_test::Picture picture = png_test::ReadPng(path);
    if (picture.Empty())
        return -1.0;
    const int lit = picture.CountAll([](const uint8_t* p)
                                     { return p[0] > 230 && p[1] > 170 && p[1] < 230 && p[2] > 90 && p[2] < 150; });
    return double(lit) / double(picture.rgba.size() / 4);
}

class SampleLevelIntro : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Plays the level headless with a fixed frame time for frames frames, the switches added; the trace.
    std::string Play(int frames, const std::vector<std::string>& switches)
    {
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(SAMPLE_LEVEL_DATA, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return game_run_test::ReadText(m_Folder / "trace.txt");
    }

    /// Plays the level headless in the language given for frames frames, the intro's sound recorded; the
    /// trace, and the log into log.
    std::string PlayIn(const std::string& language, int frames, std::string& log)
    {
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(SAMPLE_LEVEL_DATA, m_Folder, frames);
        std::replace(command.arguments.begin(), command.arguments.end(), std::string("English"), language);
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        log = game_run_test::ReadText(m_Folder / "game.log");
        return game_run_test::ReadText(m_Folder / "trace.txt");
    }

    /// The loudest sample the sound device recorded while the intro played, from its end line; -2 when the
    /// trace has no such line.
    static int MoviePeak(const std::string& trace)
    {
        std::smatch match;
        const std::regex line(R"(event movie-end Datas\\Movies\\intro\.qsm .* peak=(-?\d+))");
        return std::regex_search(trace, match, line) ? std::stoi(match[1]) : -2;
    }

    /// The numbers of the intro's end line: the pictures played, those dropped and the frames it lasted, at
    /// the frame given; false when the trace has no such line.
    static bool MovieEnd(const std::string& trace, int& at, int& played, int& dropped, int& frames)
    {
        std::smatch match;
        const std::regex line(
            R"(trace (\d+) event movie-end Datas\\Movies\\intro\.qsm played=(\d+) dropped=(\d+) frames=(\d+))");
        if (!std::regex_search(trace, match, line))
            return false;
        at = std::stoi(match[1]);
        played = std::stoi(match[2]);
        dropped = std::stoi(match[3]);
        frames = std::stoi(match[4]);
        return true;
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};
} // namespace

TEST_F(SampleLevelIntro, PlaysAsTheLevelStartsThenThePlayGoesOn)
{
    const std::string trace = Play(85, {"-screenshot", "20", (m_Folder / "movie.png").string(), "-screenshot", "85",
                                        (m_Folder / "level.png").string()});
    EXPECT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0"), std::string::npos) << trace;
    int at = 0, played = 0, dropped = 0, frames = 0;
    ASSERT_TRUE(MovieEnd(trace, at, played, dropped, frames)) << trace;
    // Twelve pictures at 5 a second: 2.4 s, 73 frames of 33 ms; all but the last were decoded before the
    // last frame, none dropped.
    EXPECT_GE(played, 11);
    EXPECT_EQ(dropped, 0);
    EXPECT_GE(frames, 70);
    EXPECT_LE(frames, 80);
    // While it plays the screen shows it (the doorway's light), afterwards the level.
    EXPECT_GT(DoorwayLightShare(m_Folder / "movie.png"), 0.01);
    const double after = DoorwayLightShare(m_Folder / "level.png");
    EXPECT_GE(after, 0.0);
    EXPECT_LT(after, 0.001);
    EXPECT_NE(trace.find("event end frames=85 code=0"), std::string::npos) << trace;
}

TEST_F(SampleLevelIntro, ItsSoundTrackIsHeardInBothLanguages)
{
    // The subtitles of the language choose the movie's sound track: the intro's only one, which the sound
    // device records while the pictures play (its drone and creak reach thousands).
    for (const char* language : {"English", "French"})
    {
        SCOPED_TRACE(language);
        std::string log;
        const std::string trace = PlayIn(language, 80, log);
        EXPECT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0 sound=0"), std::string::npos) << trace;
        EXPECT_EQ(log.find("has no sound track"), std::string::npos) << log;
        EXPECT_GT(MoviePeak(trace), 1000) << trace;
    }
}

TEST_F(SampleLevelIntro, TheEndKeyLeavesItAndScriptedRunsCanPlayNone)
{
    std::ofstream(m_Folder / "skip.input") << "5 207 click\n"; // End
    std::string trace = Play(12, {"-input", (m_Folder / "skip.input").string()});
    int at = 0, played = 0, dropped = 0, frames = 0;
    ASSERT_TRUE(MovieEnd(trace, at, played, dropped, frames)) << trace;
    EXPECT_GE(at, 5);
    EXPECT_LE(at, 7);
    EXPECT_LT(played, 4);

    trace = Play(2, {"-nologos"});
    EXPECT_NE(trace.find("event movie-skipped Datas\\Movies\\intro.qsm"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("movie-start"), std::string::npos) << trace;
}

TEST_F(SampleLevelIntro, ARestartInPlacePlaysItAgain)
{
    // Once the intro has ended: Escape opens the in-game menu, whose second line restarts the level in place
    // (as a death does); the chapter's start runs again, and its PLAYMOVIE plays the intro again: the script's
    // movie plays on every call, and WAITMOVIE holds the start chain until it has ended.
    std::ofstream(m_Folder / "restart.input") << "100 ESCAPE click\n115 DOWN click\n130 ENTER click\n";
    const std::string trace = Play(260, {"-input", (m_Folder / "restart.input").string()});
    const std::string started = "event movie-start Datas\\Movies\\intro.qsm code=0";
    const size_t start = trace.find(started);
    ASSERT_NE(start, std::string::npos) << trace;
    const size_t restart = trace.find("event level-restart SampleLevel");
    ASSERT_NE(restart, std::string::npos) << trace;
    EXPECT_GT(restart, start);
    const size_t again = trace.find(started, restart);
    EXPECT_NE(again, std::string::npos) << trace;
    EXPECT_NE(trace.find("event movie-end Datas\\Movies\\intro.qsm", again), std::string::npos) << trace;
    EXPECT_EQ(trace.find("movie-not-replayed"), std::string::npos) << trace;
    EXPECT_NE(trace.find("event end frames=260 code=0"), std::string::npos) << trace;
}

TEST_F(SampleLevelIntro, AQuickRestoreDoesNotPlayItAgain)
{
    // Once the intro has ended: F5 takes a quick save and F9 brings it back, a restart in place that restores the
    // chapter's scripts as they stood (past the intro): the intro does not play again.
    std::ofstream(m_Folder / "quick.input") << "100 F5 click\n120 F9 click\n";
    const std::string trace = Play(200, {"-input", (m_Folder / "quick.input").string()});
    const std::string started = "event movie-start Datas\\Movies\\intro.qsm code=0";
    const size_t start = trace.find(started);
    ASSERT_NE(start, std::string::npos) << trace;
    const size_t restart = trace.find("event level-restart SampleLevel");
    ASSERT_NE(restart, std::string::npos) << trace;
    EXPECT_GT(restart, start);
    EXPECT_EQ(trace.find(started, restart), std::string::npos) << trace;
    EXPECT_NE(trace.find("event end frames=200 code=0"), std::string::npos) << trace;
}

TEST_F(SampleLevelIntro, ARestartOfAGameLoadedFromASlotDoesNotPlayItAgain)
{
    // On a copy of the data, for the save it writes. Once the intro has ended: the pause page's Save, the first
    // slot; Escape and the pause page's last line (Quit) lead to the main page, whose Load game loads that slot;
    // then the pause page's Restart. The restart goes back to the slot's state, past the intro: the intro played
    // at the level's start only.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(m_Folder / "slot.input") << "100 ESCAPE click\n115 DOWN click\n130 DOWN click\n145 ENTER click\n"
                                              "175 ENTER click\n"
                                              "250 ESCAPE click\n265 UP click\n280 ENTER click\n"
                                              "320 DOWN click\n335 ENTER click\n365 ENTER click\n"
                                              "440 ESCAPE click\n455 DOWN click\n470 ENTER click\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 560);
    command.arguments.insert(command.arguments.end(), {"-input", (m_Folder / "slot.input").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    const std::string started = "event movie-start Datas\\Movies\\intro.qsm code=0";
    const size_t start = trace.find(started);
    ASSERT_NE(start, std::string::npos) << trace;
    const size_t loaded = trace.find("event loaded Datas\\Saves\\slot0_", start);
    ASSERT_NE(loaded, std::string::npos) << "the slot was not loaded\n" << trace;
    const size_t restart = trace.find("event level-restart SampleLevel", loaded);
    ASSERT_NE(restart, std::string::npos) << "the level was not restarted\n" << trace;
    EXPECT_EQ(trace.find(started, start + 1), std::string::npos) << trace;
    EXPECT_NE(trace.find("event end frames=560 code=0"), std::string::npos) << trace;
}

// The intro cut short after its third picture (a copy of the data whose movie file stopped there): the game
// plays those three pictures and the movie ends at the cut; the play goes on.
TEST_F(SampleLevelIntro, CutShortItPlaysToTheCutAndEnds)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path movie = data / "Datas/Movies/intro.qsm";
    std::string bytes = game_run_test::ReadText(movie);
    size_t fourth = bytes.find("MOVI");
    for (int i = 0; i < 4 && fourth != std::string::npos; ++i)
        fourth = bytes.find("FRAM", fourth + 4);
    ASSERT_NE(fourth, std::string::npos);
    bytes.resize(fourth - 8); // up to the fourth picture's frame list
    std::ofstream(movie, std::ios::binary | std::ios::trunc) << bytes;
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 40);
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    EXPECT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0"), std::string::npos) << trace;
    int at = 0, played = 0, dropped = 0, frames = 0;
    ASSERT_TRUE(MovieEnd(trace, at, played, dropped, frames)) << trace;
    // The count read before its last frame is the third picture's number (2, as the whole movie's is 11 of 12),
    // and it lasts three pictures at 5 a second: 0.6 s, 18 frames of 33 ms and the frame that ends it.
    EXPECT_EQ(played, 2);
    EXPECT_EQ(dropped, 0);
    EXPECT_GE(frames, 18);
    EXPECT_LE(frames, 22);
    EXPECT_NE(trace.find("event end frames=40 code=0"), std::string::npos) << trace;
}

// The hero's chapter start shows the servant's voiced dialogue, then plays the intro (a copy of the data whose
// scenario does so): the text step answers "dialogue shown" all along the movie, which the subtitles' step once
// passed on to the movie player as a failure, ending the game at the movie's first frame.
TEST_F(SampleLevelIntro, AMovieStartedDuringAVoicedDialoguePlaysToItsEnd)
{
    using namespace scenario_test;
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    Item(w, "Tivaud",
         {Init(10, 20), Action(20, 0x1000E, Block(257).Text(1, "Intro").Text(129, "Tivaud"), {}),
          Named(30, "Intro", 0x20000, {40}), Action(40, 0x10007, Block(16).Int(4, 0).Int(8, 0), {50}),
          Action(50, 0x1001B, Block(65).Text(1, "intro.qsm"), {})});
    const std::string scenario = EndSampleLevelChapter(w);
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas" / "Scenario" / "scenario.scn", std::ios::binary | std::ios::trunc) << scenario;

    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 85);
    // At 1.5 s into the movie its first subtitle shows.
    command.arguments.insert(command.arguments.end(), {"-screenshot", "45", (m_Folder / "subtitle.png").string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    const std::string log = game_run_test::ReadText(m_Folder / "game.log");
    ASSERT_EQ(run.exitCode, 0) << run.output << log;
    EXPECT_EQ(log.find("GESubtitlesManager::Handle failed"), std::string::npos) << log;
    EXPECT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0"), std::string::npos) << trace;
    int at = 0, played = 0, dropped = 0, frames = 0;
    ASSERT_TRUE(MovieEnd(trace, at, played, dropped, frames)) << trace;
    EXPECT_GE(played, 11);
    EXPECT_GE(frames, 70);
    EXPECT_NE(trace.find("event end frames=85 code=0"), std::string::npos) << trace;
    // The subtitle's white letters across the bottom of the movie's picture.
    const png_test::Picture picture = png_test::ReadPng(m_Folder / "subtitle.png");
    ASSERT_FALSE(picture.Empty());
    EXPECT_GT(picture.Count(0, picture.height * 4 / 5, picture.width, picture.height,
                            [](const uint8_t* p) {
                                return std::min({p[0], p[1], p[2]}) >= 200;
                            }),
              100);
}

TEST_F(SampleLevelIntro, InAWindowItKeepsItsPaceWithoutSpinningThenTheLevelComesAtTheDisplaysRate)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // On the real clock in a window: the twelve pictures take 2.4 s. A turn of the loop between two pictures
    // shows nothing new and waits 5 ms before it looks again, so the movie lasts at most 480 turns however
    // fast the machine is; a loop that spun would take thousands. The level's frames after it are shown at
    // the display's rate (60 a second on the virtual display).
    constexpr int kFrames = 560;
    game_run_test::GameCommand command;
    command.folder = m_Folder;
    command.windowed = true;
    command.environment = {{"ZPX_SOUND_DRIVER", "record"}};
    command.arguments = {"-data",     SAMPLE_LEVEL_DATA,
                         "-noconfig", "-game",
                         "-language", "English",
                         "-frames",   std::to_string(kFrames),
                         "-trace",    (m_Folder / "trace.txt").string(),
                         "-log",      (m_Folder / "game.log").string()};
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("window: SDL"), std::string::npos) << run.output;
    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    int at = 0, played = 0, dropped = 0, frames = 0;
    ASSERT_TRUE(MovieEnd(trace, at, played, dropped, frames)) << trace;
    EXPECT_GE(played, 10);
    EXPECT_LE(frames, 500);
    EXPECT_GE(run.seconds, 2.4 * 0.9 + (kFrames - at) * 0.9 / 60.0);
    EXPECT_NE(trace.find("event end frames=" + std::to_string(kFrames) + " code=0"), std::string::npos) << trace;
}
