// The play's trace: the line formats, events numbered by the frame running, nothing written without a file,
// and the game program writing the hero's lines every 15 frames with "-trace".
#include "app/KGameTrace.h"

#include "GameDataFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace game_app_test;

namespace
{
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class KGameTraceFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kgametrace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
    }
    void TearDown() override
    {
        KGameTrace::Close();
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }
    std::filesystem::path m_Folder;
};

class KGameTraceProgram : public GameDataTest
{
};
} // namespace

TEST(KGameTraceLine, HeroLinesHoldThePositionSectorAndState)
{
    struct Case
    {
        int frame;
        float position[3];
        const char* sector;
        const char* state;
        const char* line;
    };
    const Case cases[] = {
        {15,
         {1.0f, -2.25f, 300.04f},
         "Sector_Hall",
         "STA_MARCHE",
         "trace 15 hero 1.0 -2.2 300.0 sector=Sector_Hall state=STA_MARCHE"},
        {30, {0, 0, 0}, nullptr, nullptr, "trace 30 hero 0.0 0.0 0.0 sector=- state=-"},
        {45, {0, 0, 0}, "", "", "trace 45 hero 0.0 0.0 0.0 sector=- state=-"},
        // A name stays one word, so the line splits into the same fields.
        {60,
         {-5.5f, 10, 2},
         "Sector Guard Room",
         "STA\tIDLE\n",
         "trace 60 hero -5.5 10.0 2.0 sector=Sector_Guard_Room state=STA_IDLE_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KGameTrace::HeroLine(c.frame, c.position, c.sector, c.state), c.line) << c.frame;
}

TEST_F(KGameTraceFile, WithoutAFileNothingIsWrittenAndABadPathOpensNothing)
{
    EXPECT_FALSE(KGameTrace::IsOpen());
    KGameTrace::Frame(15, nullptr);
    KGameTrace::Event("nobody listens %d", 1);
    EXPECT_FALSE(KGameTrace::Open((m_Folder / "no-such-folder" / "trace.txt").c_str()));
    EXPECT_FALSE(KGameTrace::Open(m_Folder.c_str())); // a folder
    EXPECT_FALSE(KGameTrace::Open(""));
    EXPECT_FALSE(KGameTrace::Open(nullptr));
    EXPECT_FALSE(KGameTrace::IsOpen());
    EXPECT_TRUE(std::filesystem::is_empty(m_Folder));
}

TEST_F(KGameTraceFile, EventsCarryTheFrameRunningAndAreOnTheDiskAsSoonAsWritten)
{
    const std::string path = m_Folder / "trace.txt";
    ASSERT_TRUE(KGameTrace::Open(path.c_str()));
    KGameTrace::Event("level start %s", "SampleLevel");
    for (int frame = 1; frame <= 31; ++frame)
        KGameTrace::Frame(frame, nullptr); // no hero: no hero line
    KGameTrace::Event("door %s opened\nby %d", "Door1", 2);
    // Read while the trace is still open: every line is flushed.
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"trace 0 event level start SampleLevel",
                                                     "trace 31 event door Door1 opened by 2"}));
    // A long text is cut, never written past its buffer.
    KGameTrace::Event("%s", std::string(2000, 'x').c_str());
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("trace 31 event xxx", 0), 0u);
    EXPECT_LT(lines[2].size(), 600u);

    // Opening again starts a new trace.
    ASSERT_TRUE(KGameTrace::Open(path.c_str()));
    EXPECT_EQ(KGameTrace::CurrentFrame(), 0);
    KGameTrace::Event("again");
    KGameTrace::Close();
    KGameTrace::Event("after the close");
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"trace 0 event again"}));
}

TEST_F(KGameTraceProgram, TheProgramTracesTheHeroEveryFifteenFramesAndItsEnd)
{
    // Beside the data folder: the game writes no trace into it.
    const std::string trace = m_RunFolder / "trace.txt";
    const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "31", "-trace", trace});
    ASSERT_EQ(run.exitCode, 0) << run.Tail();
    // First the start-up's report (every hook the program needs holds its function) and the level's start;
    // then the hero's lines and the end; beside them, on the hero's frames, the world's lines (characters,
    // objects, camera), and the changes of the view's camera, each followed by that camera's line on the frames
    // between (the level starts on the game's camera); last, the release of the game at the program's end.
    std::vector<std::string> lines, world;
    std::vector<std::string> all = Lines(trace);
    ASSERT_FALSE(all.empty()) << run.Tail();
    EXPECT_EQ(all.back().rfind("trace 31 event released device-textures=", 0), 0u) << all.back();
    all.pop_back();
    for (const std::string& line : all)
    {
        const bool worldLine =
            line.find(" event pose ") != std::string::npos || line.find(" event object ") != std::string::npos ||
            line.find(" event camera ") != std::string::npos ||
            line.find(" event camera-switch ") != std::string::npos || line.find(" event view ") != std::string::npos;
        (worldLine ? world : lines).push_back(line);
    }
    ASSERT_EQ(lines.size(), 6u) << run.Tail();
    EXPECT_EQ(lines[0].rfind("trace 0 event wired hooks=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" unset=0"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("trace 0 event loading-screen Datas\\Loadings\\fond_", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("trace 0 event level-start ", 0), 0u) << lines[2];
    lines.erase(lines.begin(), lines.begin() + 3);
    for (const char* expected : {"trace 15 event pose Tivaud ", "trace 30 event camera ",
                                 "trace 1 event camera-switch - to Game_camera", "trace 2 event view "})
        EXPECT_TRUE(std::any_of(world.begin(), world.end(),
                                [&](const std::string& line) { return line.rfind(expected, 0) == 0; }))
            << expected;
    for (int i = 0; i < 2; ++i)
    {
        std::istringstream words(lines[i]);
        std::string trace_, hero, sector, state;
        int frame = 0;
        float x = 0, y = 0, z = 0;
        words >> trace_ >> frame >> hero >> x >> y >> z >> sector >> state;
        EXPECT_FALSE(words.fail()) << lines[i];
        EXPECT_EQ(trace_, "trace");
        EXPECT_EQ(frame, 15 * (i + 1));
        EXPECT_EQ(hero, "hero");
        EXPECT_EQ(sector.rfind("sector=", 0), 0u) << lines[i];
        // The hero stands in a state of his automate.
        EXPECT_EQ(state.rfind("state=", 0), 0u) << lines[i];
        EXPECT_NE(state, "state=-") << lines[i];
    }
    EXPECT_EQ(lines[2], "trace 31 event end frames=31 code=0");
}

TEST_F(KGameTraceProgram, ATraceFileThatCannotBeWrittenStopsTheProgramBeforeItStarts)
{
    EXPECT_NE(Run({"-help"}).output.find("-trace FILE"), std::string::npos);
    const RunResult missing = Run({"-game", "-trace"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("-trace needs a file"), std::string::npos) << missing.output;
    const RunResult bad = Run({"-game", "-frames", "1", "-trace", m_RunFolder / "no-such-folder/t.txt"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("cannot write the trace file"), std::string::npos) << bad.output;
    EXPECT_FALSE(bad.Logged("Start Kestrane"));
}
