// The game program playing the sample level where the hero's two bodies meet a restart: scripted runs of
// KestraneStatic (headless, fixed frame time) checked in the trace and the pictures. The hero in his
// disguise body gets his own body back when the quick restore restarts the level in place, and walks in it.
#include "common/PngTestSupport.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string StandinsReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// One line of the trace: "trace FRAME event TEXT" (an event) or "trace FRAME hero X Y Z ... state=S".
struct StandinsLine
{
    int frame = 0;
    std::string kind;
    std::string text;
};

std::vector<StandinsLine> StandinsLines(const std::string& trace)
{
    std::vector<StandinsLine> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string word;
        StandinsLine entry;
        if (words >> word >> entry.frame >> entry.kind && word == "trace")
        {
            std::getline(words >> std::ws, entry.text);
            lines.push_back(entry);
        }
    }
    return lines;
}

/// The events starting with prefix, in order.
std::vector<StandinsLine> StandinsEvents(const std::vector<StandinsLine>& lines, const std::string& prefix)
{
    std::vector<StandinsLine> found;
    for (const StandinsLine& line : lines)
        if (line.kind == "event" && line.text.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

/// Pixels of the hero's blue cloth in a picture (the decor is brick, stone and wood, the disguise habit dark).
size_t StandinsBlueCloth(const png_test::Picture& picture)
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
    {
        const int r = picture.rgba[i], g = picture.rgba[i + 1], b = picture.rgba[i + 2];
        count += b > r + 40 && b > g + 25 ? 1 : 0;
    }
    return count;
}

class SampleLevelStandins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = fs::temp_directory_path() / ("samplelevel-standins-" + std::to_string(::getpid()));
        fs::create_directories(m_Folder);
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(m_Folder, error);
    }

    /// Plays the level headless with the scripted keys for frames frames (every frame 33 ms, no movie); the
    /// registry is the test's own file. The trace's lines; the program's output and log on failure.
    std::vector<StandinsLine> Play(const std::string& keys, int frames, const std::vector<std::string>& extra)
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path() / "KestraneStatic";
        std::string command = "ZPX_REGISTRY_FILE='" + (m_Folder / "registry.ini").string() +
                              "' SDL_AUDIODRIVER=dummy '" + program.string() +
                              "' -data '" SAMPLE_LEVEL_DATA
                              "' -game -headless -noconfig -nologos -language English -step 33 -frames " +
                              std::to_string(frames) + " -input '" + (m_Folder / "keys.input").string() + "' -trace '" +
                              (m_Folder / "trace.txt").string() + "' -log '" + (m_Folder / "game.log").string() + "'";
        for (const std::string& word : extra)
            command += " '" + word + "'";
        if (game_run_test::DrawsOnlyPictures(game_run_test::GameCommand()))
            command += " -skipdraws";
        command += " > '" + (m_Folder / "game.out").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        m_Trace = StandinsReadText(m_Folder / "trace.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << StandinsReadText(m_Folder / "game.out") << StandinsReadText(m_Folder / "game.log");
        return StandinsLines(m_Trace);
    }

    fs::path m_Folder;
    std::string m_Trace;
};

TEST_F(SampleLevelStandins, TheQuickRestoreGivesTheDisguisedHeroHisOwnBodyBackAndHeWalksInIt)
{
    // A snapshot first (F5, on foot); then to the servant, whose talk gives the habit; the inventory (Tab), five
    // places down and one right, and the action key puts it on. F9 restores the snapshot while he wears it, and
    // he walks off afterwards.
    const fs::path disguised = m_Folder / "disguised.png", restored = m_Folder / "restored.png";
    const std::vector<StandinsLine> lines =
        Play("20 F5 click\n30 RIGHT down\n42 UP down\n60 UP up\n60 RIGHT up\n70 SPACE click\n90 15 click\n"
             "100 DOWN click\n104 DOWN click\n108 DOWN click\n112 DOWN click\n116 DOWN click\n120 RIGHT click\n"
             "126 SPACE click\n160 F9 click\n220 UP down\n250 UP up\n",
             265, {"-screenshot", "150", disguised.string(), "-screenshot", "215", restored.string()});

    const std::vector<StandinsLine> swaps = StandinsEvents(lines, "body Tivaud from TivaudBonneSoeur");
    const std::vector<StandinsLine> restarts = StandinsEvents(lines, "level-restart SampleLevel");
    ASSERT_EQ(restarts.size(), 1u) << m_Trace;
    ASSERT_EQ(swaps.size(), 2u) << "put on, then given back: " << m_Trace;
    EXPECT_GT(swaps[0].frame, 126);
    EXPECT_LT(swaps[0].frame, restarts[0].frame);
    EXPECT_EQ(swaps[1].frame, restarts[0].frame) << "the restart itself gives the body back";

    // The pictures: the habit's dark cloth while disguised, the hero's own blue one after the restore.
    const png_test::Picture before = png_test::ReadPng(disguised), after = png_test::ReadPng(restored);
    ASSERT_FALSE(before.rgba.empty());
    ASSERT_FALSE(after.rgba.empty());
    EXPECT_LT(StandinsBlueCloth(before), 50u);
    EXPECT_GT(StandinsBlueCloth(after), 500u);

    // His own automate moves him: after the restore he stands, then runs off.
    std::vector<const StandinsLine*> afterRestart;
    for (const StandinsLine& line : lines)
        if (line.kind == "hero" && line.frame > restarts[0].frame)
            afterRestart.push_back(&line);
    ASSERT_GE(afterRestart.size(), 3u) << m_Trace;
    auto place = [](const StandinsLine& line)
    {
        float x = 0.0f, y = 0.0f;
        std::istringstream(line.text) >> x >> y;
        return std::pair{x, y};
    };
    EXPECT_NE(afterRestart.front()->text.find("state=STA_WAIT"), std::string::npos) << m_Trace;
    bool ran = false;
    for (const StandinsLine* line : afterRestart)
        ran = ran || (line->frame > 220 && line->text.find("state=STA_RUN") != std::string::npos);
    EXPECT_TRUE(ran) << m_Trace;
    const auto [x0, y0] = place(*afterRestart.front());
    const auto [x1, y1] = place(*afterRestart.back());
    EXPECT_GT(std::hypot(x1 - x0, y1 - y0), 50.0f) << m_Trace;
}
} // namespace
