// Musics and movie subtitles as a player meets them in scripted runs of KestraneStatic on copies of the built
// data. A level music trigger that is active starts its music as the level loads: the sound device's capture
// holds its tone at the music volume of the options (the registry's 0-7 step), none at step 0, and the
// in-game menu's pause silences it. The intro's subtitles follow the subtitles option (off: no line over the
// movie), and a movie whose subtitles use no time codes shows its one block of lines near the top of the
// screen for the whole movie.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr double kMusicPitch = 880.0;

bool IsWhite(const uint8_t* p)
{
    return p[0] >= 235 && p[1] >= 235 && p[2] >= 235;
}

class SampleLevelMusic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        m_Data = m_Folder / "data";
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Data), "");
    }

    /// The registry of the next run: the options' key = value lines given.
    void Registry(const std::string& lines)
    {
        std::ofstream(m_Folder / "registry.ini") << "[Software\\Belmora Edition\\Kestrane]\n" << lines;
    }

    test::TempFolder m_Temp;
    fs::path m_Folder, m_Data;
};
} // namespace

// The level end's trigger of the copy becomes an active music trigger on a looping 880 Hz tone (every other
// wave silent). The music plays from the level's start at the options' music volume: at step 7 it is loud, at
// the default step 3 it is 3/7 of that (the music volume times the trigger's), at step 0 it is not heard. The
// escape key's in-game menu pauses it.
TEST_F(SampleLevelMusic, AnActiveMusicTriggerPlaysAtTheMusicVolumeUntilTheMenuPausesIt)
{
    game_run_test::SilenceWaves(m_Data);
    fs::create_directories(m_Data / "Datas" / "Musics");
    std::ofstream(m_Data / "Datas" / "Musics" / "Tone.wav", std::ios::binary)
        << game_run_test::ToneWave(kMusicPitch, 3.0);
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data,
                                                  "[TRIGGER] T_LevelEnd\n[TYPE] LOAD_LEVEL\n[ACTIF] non\n"
                                                  "[LEVEL_TO_LOAD] SampleCellar\n[PIP_TO_USE] Start_Tivaud\n",
                                                  "[TRIGGER] T_LevelEnd\n[TYPE] K_TRIGGER_MUSIC\n"
                                                  "[DATAFILE] Datas\\Musics\\Tone.wav\n[NAME] Tivaud\n[VOLUME] 0.5\n"
                                                  "[BALANCE] 0\n[PITCH] 1\n[LOOP] oui\n[ACTIF] oui\n"
                                                  "[STREAMING] oui\n"));

    // The music volume's step, the escape key's frame (none: 0); the tone's amplitude before the menu and
    // after it.
    struct Run
    {
        int step, escapeFrame;
        double before = -1, after = -1;
    };
    Run runs[] = {{7, 60}, {3, 0}, {0, 0}};
    for (Run& run : runs)
    {
        SCOPED_TRACE(run.step);
        Registry("SOUND_MUSIC_VOLUME=sz:" + std::to_string(run.step) + "\n");
        const std::string keys = run.escapeFrame > 0 ? std::to_string(run.escapeFrame) + " ESCAPE click\n" : "";
        const game_run_test::GameRun played =
            game_run_test::PlayScripted(m_Data, m_Folder, keys,
                                        {"-game", "-language", "English", "-step", "33", "-frames", "100",
                                         "-soundcapture", (m_Folder / "sound.wav").string()});
        ASSERT_EQ(played.exitCode, 0) << played.output;
        const std::string log = game_run_test::ReadText(m_Folder / "game.log");
        EXPECT_EQ(log.find("GEMusic::Load failed"), std::string::npos) << log;
        const std::vector<double> capture = game_run_test::ReadSoundCapture(m_Folder / "sound.wav");
        ASSERT_GT(capture.size(), size_t(3.0 * game_run_test::kCaptureRate));
        run.before = game_run_test::PitchAmplitude(capture, kMusicPitch, 0.5, 1.8);
        run.after = game_run_test::PitchAmplitude(capture, kMusicPitch, 2.4, 3.2);
    }
    EXPECT_GT(runs[0].before, 1500.0) << "the music is not heard at step 7";
    EXPECT_LT(runs[0].after, runs[0].before * 0.02) << "the in-game menu left the music playing";
    EXPECT_NEAR(runs[1].before / runs[0].before, 3.0 / 7.0, 0.05) << runs[1].before << " / " << runs[0].before;
    EXPECT_GT(runs[1].after, runs[1].before * 0.8) << "the music stopped without the menu";
    EXPECT_LT(runs[2].before, runs[0].before * 0.01) << "the music is heard at step 0";
}

// With the subtitles option off the intro plays without its line; a subtitle file whose intro uses no time
// codes shows its one block near the top of the screen (y 0.8) from the movie's start to its end, and none in
// the bottom band where timed lines go.
TEST_F(SampleLevelMusic, IntroSubtitlesFollowTheOptionAndABlockWithoutTimeCodesStaysAtTheTop)
{
    const fs::path english = m_Data / "Datas" / "Movies" / "Subtitles" / "English.txt";
    std::ofstream(english, std::ios::binary | std::ios::trunc)
        << "[NB_MOVIE] 1\r\n[MOVIE] INTRO.QSM\r\n[USE_TIMECODE] false\r\n[NB_PHRASES] 1\r\n"
           "[PHRASE] Behind this door lies the vault.\r\n";

    auto play = [&](const fs::path& data, const std::string& registry, const std::vector<std::string>& shots)
    {
        Registry(registry);
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 72);
        command.arguments.insert(command.arguments.end(), shots.begin(), shots.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
        EXPECT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0"), std::string::npos) << trace;
    };

    // The option off, the built data: no white letters anywhere while the line's time runs.
    play(SAMPLE_LEVEL_DATA, "GAME_SHOW_SUBTITLES=sz:0\n", {"-screenshot", "30", (m_Folder / "off.png").string()});
    const png_test::Picture off = png_test::ReadPng(m_Folder / "off.png");
    ASSERT_FALSE(off.Empty());
    EXPECT_EQ(off.CountAll(IsWhite), 0) << "a subtitle with the option off";

    // The block without time codes (the movie's name matched ignoring case), at 00:01 and near the end.
    play(m_Data, "",
         {"-screenshot", "30", (m_Folder / "early.png").string(), "-screenshot", "68",
          (m_Folder / "late.png").string()});
    for (const char* name : {"early.png", "late.png"})
    {
        SCOPED_TRACE(name);
        const png_test::Picture shot = png_test::ReadPng(m_Folder / name);
        ASSERT_FALSE(shot.Empty());
        const int top = shot.height / 4;
        EXPECT_GT(shot.Count(0, 0, shot.width, top, IsWhite), 100) << "no block near the top";
        EXPECT_EQ(shot.Count(0, top, shot.width, shot.height, IsWhite), 0) << "white below the block";
    }
}
