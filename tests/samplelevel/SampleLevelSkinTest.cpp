// The hero as a skin, as a player meets him: his figure (Datas/Persos/SampleLevel/tivaud.qs3) made one skinned
// mesh by the tool library's skin builder ("Skin Objects", through zpxjob beside this program), and a progressive
// skin by its progressive builder after it, in copies of the sample level's data. KestraneStatic plays the same
// keys on each copy and on the level as built (headless, fixed frame time): the hero walks toward the hall's camera,
// stands, and walks away from it. The pictures of the same frames are compared by his blue clothes: the skinned hero's
// silhouette stands where the rigid hero's does at two frames of his walk and standing; the progressive one's too
// (his whole figure drawn in the one material a progressive skin has, so his head and blade are of his clothes'
// blue), and the trace's detail line of his progressive skin shows more faces near the camera than far from it.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// The frames of the runs: two frames of the walk toward the camera (a few frames apart, his legs swung
/// differently), standing near the camera once the keys are let go, then far from it after walking away. (The
/// level fades in over its first frames: his clothes are too dark to tell before he walks.)
constexpr int kSkinWalkFrames[2] = {78, 84};
constexpr int kSkinNearFrame = 100;
constexpr int kSkinFarFrame = 215;
constexpr int kSkinLastFrame = kSkinFarFrame + 2;

/// The keys: down (toward the hall's camera) from frame 45 to 90, then up (away from it) from 106 to 200.
const char* const kSkinKeys = "45 DOWN down\n90 DOWN up\n106 UP down\n200 UP up\n";

/// The hero's blue clothes in a picture: their pixels, and the box around them.
struct SkinSilhouette
{
    std::vector<bool> mask;
    int count = 0;
    int left = 0, right = -1, top = 0, bottom = -1;
    int width = 0;

    bool At(int x, int y) const { return mask[size_t(y) * size_t(width) + size_t(x)]; }
    int Height() const { return bottom - top + 1; }
};

SkinSilhouette Silhouette(const png_test::Picture& picture)
{
    SkinSilhouette s;
    s.width = picture.width;
    s.mask.assign(size_t(picture.width) * size_t(picture.height), false);
    s.left = picture.width;
    s.top = picture.height;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (game_run_test::IsHeroBlueCloth(picture.At(x, y)))
            {
                s.mask[size_t(y) * size_t(picture.width) + size_t(x)] = true;
                ++s.count;
                s.left = std::min(s.left, x);
                s.right = std::max(s.right, x);
                s.top = std::min(s.top, y);
                s.bottom = std::max(s.bottom, y);
            }
    return s;
}

/// The share of the rigid hero's cloth pixels that are cloth in the other picture too.
double Covered(const SkinSilhouette& rigid, const SkinSilhouette& other)
{
    int both = 0;
    for (size_t i = 0; i < rigid.mask.size() && i < other.mask.size(); ++i)
        both += rigid.mask[i] && other.mask[i] ? 1 : 0;
    return rigid.count > 0 ? double(both) / rigid.count : 0.0;
}

std::string Describe(const SkinSilhouette& s)
{
    return std::to_string(s.count) + " pixels in x " + std::to_string(s.left) + ".." + std::to_string(s.right) +
           ", y " + std::to_string(s.top) + ".." + std::to_string(s.bottom);
}

/// Empty when the skinned hero's silhouette stands where the rigid hero's does, else how it differs. The box's
/// sides may move by a tenth of the rigid hero's height (limbs of a skin shared between two bones bend at their
/// seams); with a head of cloth, its top may rise by a quarter of it. Most of the rigid hero's cloth must be
/// cloth in the skin's picture too.
std::string SameSilhouette(const SkinSilhouette& rigid, const SkinSilhouette& skin, bool clothHead)
{
    if (rigid.count < 400)
        return "the rigid hero shows only " + Describe(rigid);
    if (skin.count < rigid.count / 2)
        return "the skin shows " + Describe(skin) + " where the rigid hero shows " + Describe(rigid);
    const int tolerance = std::max(4, rigid.Height() / 10);
    const int rise = clothHead ? rigid.Height() / 4 : 0;
    if (std::abs(skin.left - rigid.left) > tolerance || std::abs(skin.right - rigid.right) > tolerance ||
        std::abs(skin.bottom - rigid.bottom) > tolerance || skin.top > rigid.top + tolerance ||
        skin.top < rigid.top - tolerance - rise)
        return "the skin's box is " + Describe(skin) + ", the rigid hero's " + Describe(rigid);
    const double covered = Covered(rigid, skin);
    if (covered < 0.8)
        return "only " + std::to_string(int(covered * 100)) + " % of the rigid hero's cloth is cloth in the skin's " +
               "picture (" + Describe(skin) + ", the rigid hero " + Describe(rigid) + ")";
    return "";
}

/// A "detail" line of the trace ("detail NAME distance=D uve=U faces=F of T splits=S").
struct SkinDetail
{
    int frame = 0;
    std::string name;
    float distance = 0, value = 0;
    int faces = 0, full = 0;
};

std::vector<SkinDetail> SkinDetails(const std::string& trace)
{
    std::vector<SkinDetail> lines;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(trace))
    {
        SkinDetail line;
        char name[64] = {};
        int splits = 0;
        if (std::sscanf(event.text.c_str(), "detail %63s distance=%f uve=%f faces=%d of %d splits=%d", name,
                        &line.distance, &line.value, &line.faces, &line.full, &splits) != 6)
            continue;
        line.frame = event.frame;
        line.name = name;
        lines.push_back(line);
    }
    return lines;
}

class SampleLevelSkin : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_Temp.Path().empty()); }

    fs::path Folder(const std::string& name) const { return fs::path(m_Temp.Path()) / name; }

    /// A copy of the data whose hero's figure went through zpxjob with the processors given; "" when made.
    std::string MakeSkinnedCopy(const std::string& name, const std::string& processors)
    {
        const fs::path data = Folder(name) / "data";
        std::error_code error;
        fs::create_directories(Folder(name), error);
        std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data);
        if (!copied.empty())
            return copied;
        const fs::path figure = data / "Datas/Persos/SampleLevel/tivaud.qs3";
        const fs::path made = Folder(name) / "tivaud.qs3";
        const fs::path zpxjob = fs::read_symlink("/proc/self/exe", error).parent_path() / "zpxjob";
        const std::string command = "'" + zpxjob.string() + "' -q " + processors + " -o '" + made.string() + "' -l '" +
                                    (Folder(name) / "job.log").string() + "' '" + figure.string() + "'";
        const int status = std::system(command.c_str());
        if (status != 0)
            return "zpxjob " + processors + " ended " + std::to_string(status) + ":\n" +
                   game_run_test::ReadText(Folder(name) / "job.log");
        fs::rename(made, figure, error);
        return error ? "cannot put the skinned figure in place: " + error.message() : std::string();
    }

    /// Plays the keys on the data (in the folder named), taking the runs' pictures; the run's output when it
    /// failed, "" otherwise.
    std::string Play(const fs::path& data, const std::string& name)
    {
        const fs::path folder = Folder(name);
        std::error_code error;
        fs::create_directories(folder, error);
        std::vector<std::string> switches = {"-game",
                                             "-language",
                                             "English",
                                             "-step",
                                             "33",
                                             "-frames",
                                             std::to_string(kSkinLastFrame),
                                             "-trace",
                                             (folder / "trace.txt").string()};
        auto shot = [&](int frame, const std::string& picture)
        {
            const std::vector<std::string> more = game_run_test::ShotSwitch(folder, frame, picture);
            switches.insert(switches.end(), more.begin(), more.end());
        };
        shot(kSkinWalkFrames[0], "walk-a");
        shot(kSkinWalkFrames[1], "walk-b");
        shot(kSkinNearFrame, "near");
        shot(kSkinFarFrame, "far");
        const game_run_test::GameRun run = game_run_test::PlayScripted(data, folder, kSkinKeys, switches);
        return run.exitCode == 0 ? std::string() : "exit " + std::to_string(run.exitCode) + "\n" + run.output;
    }

    SkinSilhouette Picture(const std::string& run, const std::string& name) const
    {
        return Silhouette(game_run_test::Shot(Folder(run), name));
    }

    /// The hero's places in a run's trace, one line a frame period.
    std::vector<std::string> HeroPlaces(const std::string& run) const
    {
        std::vector<std::string> places;
        for (const game_run_test::TraceHero& hero :
             game_run_test::TraceHeroLines(game_run_test::ReadText(Folder(run) / "trace.txt")))
            places.push_back(std::to_string(hero.frame) + ": " + std::to_string(int(hero.x)) + " " +
                             std::to_string(int(hero.y)));
        return places;
    }

    test::TempFolder m_Temp;
};
} // namespace

TEST_F(SampleLevelSkin, TheHeroMadeASkinAndAProgressiveSkinIsDrawnWhereTheRigidHeroIs)
{
    ASSERT_EQ(MakeSkinnedCopy("skin", "--proc SKIB"), "");
    ASSERT_EQ(MakeSkinnedCopy("progressive", "--proc SKIB --proc PROB"), "");
    ASSERT_EQ(Play(SAMPLE_LEVEL_DATA, "rigid-run"), "");
    ASSERT_EQ(Play(Folder("skin") / "data", "skin-run"), "");
    ASSERT_EQ(Play(Folder("progressive") / "data", "progressive-run"), "");

    // The same keys walked each hero the same way: the figure changes nothing of the play.
    const std::vector<std::string> places = HeroPlaces("rigid-run");
    ASSERT_GT(places.size(), 10u);
    EXPECT_EQ(HeroPlaces("skin-run"), places);
    EXPECT_EQ(HeroPlaces("progressive-run"), places);

    for (const std::string picture : {"walk-a", "walk-b", "near"})
    {
        SCOPED_TRACE(picture);
        const SkinSilhouette rigid = Picture("rigid-run", picture);
        EXPECT_EQ(SameSilhouette(rigid, Picture("skin-run", picture), false), "");
        EXPECT_EQ(SameSilhouette(rigid, Picture("progressive-run", picture), true), "");
    }
    // Two frames of the walk differ: the legs swing (the comparison above holds for a pose that moves).
    const SkinSilhouette a = Picture("skin-run", "walk-a"), b = Picture("skin-run", "walk-b");
    EXPECT_LT(Covered(a, b), 0.97) << "the skinned hero does not move his limbs between the walk's two frames";

    // Far from the camera the progressive hero is still drawn where the rigid one stands, with fewer faces.
    const SkinSilhouette rigidFar = Picture("rigid-run", "far"), far = Picture("progressive-run", "far");
    ASSERT_GT(rigidFar.count, 100) << Describe(rigidFar);
    EXPECT_GT(far.count, rigidFar.count / 3) << Describe(far);
    EXPECT_GT(Covered(rigidFar, far), 0.5) << Describe(far) << " against " << Describe(rigidFar);

    const std::vector<SkinDetail> details =
        SkinDetails(game_run_test::ReadText(Folder("progressive-run") / "trace.txt"));
    const SkinDetail* near = nullptr;
    const SkinDetail* away = nullptr;
    for (const SkinDetail& line : details)
    {
        if (line.name != "#P_Bip")
            continue;
        // The first line after each picture tells the level its frame drew.
        if (near == nullptr && line.frame > kSkinNearFrame)
            near = &line;
        if (away == nullptr && line.frame > kSkinFarFrame - 15)
            away = &line;
    }
    ASSERT_NE(near, nullptr) << "no detail line of the hero's progressive skin";
    ASSERT_NE(away, nullptr) << "no detail line of the hero's progressive skin far from the camera";
    EXPECT_GT(away->distance, near->distance + 200.0f);
    EXPECT_GT(away->value, near->value);
    EXPECT_EQ(near->full, 84);
    EXPECT_GT(near->faces, away->faces) << "near: " << near->faces << " faces at " << near->distance
                                        << ", far: " << away->faces << " at " << away->distance;
}
