// A movie whose frames are larger than the cinematic player's ring, as the game program meets it: a scripted run of
// KestraneStatic (headless, fixed frame time) on a copy of the sample level whose intro is three of its pictures at
// one a second with plain 192 kHz sound (384 KB of sound a frame, the ring holds 256 KB). The movie plays whole,
// its sound heard, and the level goes on after it.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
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

class SampleLevelBigMovie : public game_run_test::PicturedRunTest
{
};
} // namespace

TEST_F(SampleLevelBigMovie, AMovieWithFramesLargerThanThePlayersRingPlaysWhole)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path pictures = m_Folder / "pictures";
    fs::create_directories(pictures);
    for (const char* name : {"intro00.tga", "intro01.tga", "intro02.tga"})
    {
        std::error_code error;
        fs::copy_file(fs::path(SAMPLE_LEVEL_INTRO_PICTURES) / name, pictures / name, error);
        ASSERT_FALSE(error) << name << ": " << error.message();
    }
    constexpr uint32_t kBigMovieRate = 192000;
    std::vector<double> tone(3 * kBigMovieRate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / kBigMovieRate);
    std::ofstream(m_Folder / "tone.wav", std::ios::binary) << game_run_test::MonoWave16(tone, kBigMovieRate);
    const std::string encode = std::string("\"") + GEQSMENC + "\" --rate 1 --sound pcm --wav \"" +
                               (m_Folder / "tone.wav").string() + "\" \"" + pictures.string() + "\" \"" +
                               (data / "Datas/Movies/intro.qsm").string() + "\" > \"" +
                               (m_Folder / "encode.txt").string() + "\" 2>&1";
    ASSERT_EQ(std::system(encode.c_str()), 0) << game_run_test::ReadText(m_Folder / "encode.txt");

    const game_run_test::GameRun run = game_run_test::RunGame(game_run_test::HeadlessPlay(data, m_Folder, 110));
    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    const std::string log = game_run_test::ReadText(m_Folder / "game.log");
    ASSERT_EQ(run.exitCode, 0) << run.output << game_run_test::TextTail(log, 3000);
    EXPECT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0 sound=0"), std::string::npos) << trace;
    std::smatch match;
    const std::regex end(
        R"(event movie-end Datas\\Movies\\intro\.qsm played=(\d+) dropped=(\d+) frames=(\d+) peak=(\d+))");
    ASSERT_TRUE(std::regex_search(trace, match, end)) << game_run_test::TextTail(trace, 3000);
    // Three pictures at one a second: about 91 frames of 33 ms, all but the last decoded before it ends, and the
    // tone heard. A movie refused at open ends at once, with nothing played.
    EXPECT_GE(std::stoi(match[1]), 2);
    EXPECT_EQ(std::stoi(match[2]), 0);
    EXPECT_GE(std::stoi(match[3]), 85);
    EXPECT_GT(std::stoi(match[4]), 1000);
    EXPECT_NE(log.find("the ring grows from 262144"), std::string::npos) << game_run_test::TextTail(log, 3000);
    EXPECT_NE(trace.find("event end frames=110 code=0"), std::string::npos) << game_run_test::TextTail(trace, 2000);
}
