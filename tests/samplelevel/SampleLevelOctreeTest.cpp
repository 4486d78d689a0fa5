// The game program on a copy of the sample level whose colour octree file is damaged: a file cut short after
// its root record loads the level without world colours and plays on; a file without the octree tag at its
// start stops the level's load with the decor's code.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

constexpr int kOctreeFrames = 40;

// The level's colour octree of the data copy rewritten by change; the run's exit code, trace and log.
struct OCTREE_RUN
{
    int Exit = -1;
    std::string Trace;
    std::string Log;
};

OCTREE_RUN Octree_Run(const test::TempFolder& folder, const std::string& name,
                      std::string (*change)(const std::string&))
{
    const fs::path run = folder / name;
    fs::create_directories(run);
    const fs::path data = run / "data";
    EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path octree = data / "Datas/Levels/SampleLevel/decor.oct";
    const std::string bytes = ReadText(octree);
    EXPECT_GT(bytes.size(), 45u * 9);
    std::ofstream(octree, std::ios::binary | std::ios::trunc) << change(bytes);
    OCTREE_RUN result;
    result.Exit = game_run_test::RunGame(game_run_test::HeadlessPlay(data, run, kOctreeFrames)).exitCode;
    result.Trace = ReadText(run / "trace.txt");
    result.Log = ReadText(run / "game.log");
    return result;
}

TEST(SampleLevelOctree, ACutColourOctreeLeavesTheLevelWithoutWorldColoursAndABadTagStopsIt)
{
    test::TempFolder folder;
    // Cut inside the fourth record (45 bytes each): the root and two cells below it are whole.
    const OCTREE_RUN cut =
        Octree_Run(folder, "cut", [](const std::string& bytes) { return bytes.substr(0, 45 * 3 + 20); });
    EXPECT_EQ(cut.Exit, 0) << cut.Log;
    EXPECT_NE(cut.Log.find("colour octree Datas\\Levels\\SampleLevel\\decor.oct damaged"), std::string::npos)
        << cut.Log;
    EXPECT_NE(cut.Trace.find("event level-start SampleLevel"), std::string::npos) << cut.Trace;
    EXPECT_NE(cut.Trace.find("event end frames=" + std::to_string(kOctreeFrames) + " code=0"), std::string::npos)
        << cut.Trace;

    // The root without its tag: not an octree file; the level's load stops with the decor's code 88.
    const OCTREE_RUN untagged =
        Octree_Run(folder, "untagged", [](const std::string& bytes) { return "OCTX" + bytes.substr(4); });
    EXPECT_EQ(untagged.Exit, 88) << untagged.Log;
    EXPECT_NE(untagged.Log.find("colour octree Datas\\Levels\\SampleLevel\\decor.oct unreadable"), std::string::npos)
        << untagged.Log;
    EXPECT_NE(untagged.Trace.find("code=88"), std::string::npos) << untagged.Trace;
}
} // namespace
