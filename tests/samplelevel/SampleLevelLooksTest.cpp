// What the sample level's pictures show, checked on the game program playing the walk-through headless: the
// trace's world lines (the characters' poses, the objects' hinges, the camera) and the pictures' pixels. The
// knocked-down guard lies on the floor and stays there, the hero bends at the trapdoor with his feet on the
// floor, the chest's lid stands open, and the vault's floor by its dark back wall keeps some light.
#include "common/PngTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using png_test::Picture;
using png_test::ReadPng;

std::string ReadLooksText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A "pose" line of the trace.
struct LooksPose
{
    int frame = 0;
    std::string name, state;
    float z = 0, hips = 0, tilt = 0, left = 0, right = 0;
};

std::vector<LooksPose> LooksPoses(const std::string& trace, const std::string& name)
{
    static const std::regex line(R"(trace (\d+) event pose (\S+) \S+ \S+ (\S+) state=(\S+) hips=(\S+) tilt=(\S+) )"
                                 R"(feet=(\S+) (\S+))");
    std::vector<LooksPose> poses;
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it)
        if ((*it)[2] == name)
            poses.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[4], std::stof((*it)[3]), std::stof((*it)[5]),
                             std::stof((*it)[6]), std::stof((*it)[7]), std::stof((*it)[8])});
    return poses;
}

/// The share of the pixels of the rectangle that are black (no channel above 2), and their mean grey level.
struct LooksRegion
{
    double blackShare = 1.0;
    double mean = 0.0;
};

LooksRegion LooksMeasure(const Picture& picture, int x0, int y0, int x1, int y1)
{
    LooksRegion region;
    size_t count = 0, black = 0;
    double sum = 0.0;
    for (int y = y0; y < y1 && y < picture.height; ++y)
        for (int x = x0; x < x1 && x < picture.width; ++x)
        {
            const uint8_t* p = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            ++count;
            sum += (p[0] + p[1] + p[2]) / 3.0;
            if (p[0] <= 2 && p[1] <= 2 && p[2] <= 2)
                ++black;
        }
    if (count > 0)
        region = {double(black) / double(count), sum / double(count)};
    return region;
}

class SampleLevelLooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/samplelevel-looks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(m_Folder, error);
    }

    /// Plays the level headless, a fixed 33 ms a frame, on the input file for frames frames, with pictures of
    /// the frames given (NAME.png in the test's folder); the exit code, the trace left in m_Trace.
    int Play(const fs::path& input, int frames, const std::vector<std::pair<int, std::string>>& pictures)
    {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path() / "KestraneStatic";
        std::string command = "ZPX_REGISTRY_FILE='" + (m_Folder / "registry.ini").string() +
                              "' SDL_AUDIODRIVER=dummy ZPX_SOUND_DRIVER=record '" + program.string() +
                              "' -data '" SAMPLE_LEVEL_DATA "' -noconfig -game -nologos -headless -language English "
                              "-step 33 -frames " +
                              std::to_string(frames) + " -input '" + input.string() + "' -trace '" +
                              (m_Folder / "trace.txt").string() + "' -log '" + (m_Folder / "game.log").string() + "'";
        for (const auto& [frame, name] : pictures)
            command += " -screenshot " + std::to_string(frame) + " '" + (m_Folder / (name + ".png")).string() + "'";
        command += " > '" + (m_Folder / "game.out").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        m_Trace = ReadLooksText(m_Folder / "trace.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Picture Shot(const std::string& name) const { return ReadPng(m_Folder / (name + ".png")); }

    fs::path m_Folder;
    std::string m_Trace;
};
} // namespace

// One play of the walk-through to the trapdoor: the guard goes down in the fight (frame 681), the chest's lid
// is lifted by the picked lock (frame 1024), the hero opens the trapdoor (frame 1167).
TEST_F(SampleLevelLooks, TheWalkThroughShowsBodiesOnTheFloorAnOpenChestAndALitVault)
{
    const fs::path walk = fs::path(PROJECT_SOURCE_DIR) / "data/SampleLevel/Walkthrough/walk.input";
    ASSERT_EQ(Play(walk, 1190, {{1062, "chest-open"}}), 0) << ReadLooksText(m_Folder / "game.out");

    // The guard, once down, lies flat on the floor: his hips (lying on his back, the trunk's half thickness
    // up) low, his up axis level, and so he stays, where a looping fall showed him tilted in the air.
    const std::vector<LooksPose> guard = LooksPoses(m_Trace, "Guard1");
    int lying = 0;
    for (const LooksPose& pose : guard)
        if (pose.state == "STA_FIGHT_DEAD" && pose.frame >= 720 && pose.frame <= 900)
        {
            SCOPED_TRACE(pose.frame);
            ++lying;
            EXPECT_GE(pose.tilt, 85.0f);
            EXPECT_LE(pose.hips, 50.0f);
        }
    EXPECT_GE(lying, 5) << m_Trace;

    // The hero opening the trapdoor lowers himself with both feet on the floor, his trunk leaning a little: not
    // a body stretched straight along one slope, as when his legs turned with his hips.
    int bending = 0;
    for (const LooksPose& pose : LooksPoses(m_Trace, "Tivaud"))
        if (pose.state == "STA_TRAPPE")
        {
            SCOPED_TRACE(pose.frame);
            ++bending;
            EXPECT_LE(pose.left, 8.0f);
            EXPECT_LE(pose.right, 8.0f);
            EXPECT_LE(pose.tilt, 30.0f);
        }
    EXPECT_GE(bending, 1) << m_Trace;

    // The chest's lid stands open once the lock is picked, and stays.
    std::smatch match;
    const std::regex chest(R"(trace (\d+) event object Chest state=OUVERT hinge=(\d+))");
    int open = 0;
    for (std::sregex_iterator it(m_Trace.begin(), m_Trace.end(), chest), end; it != end; ++it)
        if (std::stoi((*it)[1]) >= 1050)
        {
            ++open;
            EXPECT_GE(std::stoi((*it)[2]), 90) << (*it)[0];
        }
    EXPECT_GE(open, 5) << m_Trace;

    // The vault seen from its camera by the back wall: the floor before the camera, where the negative ambient
    // zone darkens toward the wall, is dim but nowhere black.
    const Picture picture = Shot("chest-open");
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    const LooksRegion floor = LooksMeasure(picture, 480, 250, 640, 480);
    EXPECT_LT(floor.blackShare, 0.01);
    EXPECT_GT(floor.mean, 4.0);
}
