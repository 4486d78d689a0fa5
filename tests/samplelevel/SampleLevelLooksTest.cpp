// What the sample level's pictures show, checked on the game program playing the walk-through headless: the
// trace's world lines (the characters' poses, the objects' hinges, the camera) and the pictures' pixels. The
// hall's camera sees the hero at the door before and after he opens it, the guard room's camera shows the guard coming
// to fight the hero at the gate, the knocked-down guard lies on the floor and stays there, the hero bends at the
// trapdoor with his feet on the floor, the chest's lid stands open, and the vault's floor by its dark back wall keeps
// some light. At the level's start the hero stands on his shadow, and the servant on his once every character is
// given one; no one has a shadow when the tuning turns them off.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
using png_test::Picture;
using png_test::ReadPng;

/// A "pose" line of the trace.
struct LooksPose
{
    int frame = 0;
    std::string name, state;
    float x = 0, y = 0, z = 0, hips = 0, tilt = 0, left = 0, right = 0, root = 0;
};

std::vector<LooksPose> LooksPoses(const std::string& trace, const std::string& name)
{
    static const std::regex line(R"(trace (\d+) event pose (\S+) (\S+) (\S+) (\S+) state=(\S+) hips=(\S+) )"
                                 R"(tilt=(\S+) feet=(\S+) (\S+) root=(\S+))");
    std::vector<LooksPose> poses;
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it)
        if ((*it)[2] == name)
            poses.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[6], std::stof((*it)[3]), std::stof((*it)[4]),
                             std::stof((*it)[5]), std::stof((*it)[7]), std::stof((*it)[8]), std::stof((*it)[9]),
                             std::stof((*it)[10]), std::stof((*it)[11])});
    return poses;
}

/// The frame of the first event line holding text; -1 when none.
int LooksEventFrame(const std::string& trace, const std::string& text)
{
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    const game_run_test::TraceEvent* event = game_run_test::FindTraceEvent(events, text);
    return event != nullptr ? event->frame : -1;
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
            const uint8_t* p = picture.At(x, y);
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
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Plays the level headless, a fixed 33 ms a frame, on the input file for frames frames, with pictures of
    /// the frames given (NAME.png in the test's folder); the exit code, the trace left in m_Trace.
    int Play(const fs::path& input, int frames, const std::vector<std::pair<int, std::string>>& pictures,
             const fs::path& data = SAMPLE_LEVEL_DATA)
    {
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", input.string()});
        for (const auto& [frame, name] : pictures)
            command.arguments.insert(command.arguments.end(),
                                     {"-screenshot", std::to_string(frame), (m_Folder / (name + ".png")).string()});
        const int exitCode = game_run_test::RunGame(command).exitCode;
        m_Trace = ReadText(m_Folder / "trace.txt");
        return exitCode;
    }

    /// The walk-through's input file.
    static fs::path WalkInput() { return fs::path(PROJECT_SOURCE_DIR) / "data/SampleLevel/Walkthrough/walk.input"; }

    /// The walk-through's keys as this run, which plays no intro movie, meets them: an input file in the test's
    /// folder.
    fs::path WalkThroughWithoutIntro() const
    {
        std::ofstream(m_Folder / "walk.input") << game_run_test::ScriptedKeysWithoutIntro(WalkInput());
        return m_Folder / "walk.input";
    }

    Picture Shot(const std::string& name) const { return ReadPng(m_Folder / (name + ".png")); }

    test::TempFolder m_Temp;
    fs::path m_Folder;
    std::string m_Trace;
};
} // namespace

// One play of the walk-through to the trapdoor: the fight in the guard room until the guard is down, the chest's
// lid lifted by the picked lock, the hero opening the trapdoor.
TEST_F(SampleLevelLooks, TheWalkThroughShowsTheFightBodiesOnTheFloorAnOpenChestAndALitVault)
{
    // Until the hero has opened the trapdoor (about four seconds after the walk-through's picture of the open chest).
    const int opening = game_run_test::ScriptedShotFrameWithoutIntro(WalkInput(), "11-chest-open");
    ASSERT_GT(opening, 0) << "walk.input names no picture 11-chest-open";
    const fs::path walk = WalkThroughWithoutIntro();
    ASSERT_EQ(Play(walk, opening + 128, {{opening, "chest-open"}}), 0) << ReadText(m_Folder / "game.out");
    const int fight = LooksEventFrame(m_Trace, "fight Guard1");
    const int down = LooksEventFrame(m_Trace, "down Guard1");
    const int opened = LooksEventFrame(m_Trace, "chest-open Chest");
    ASSERT_GT(fight, 0) << m_Trace;
    ASSERT_GT(down, fight) << m_Trace;
    ASSERT_GT(opened, down) << m_Trace;

    // The guard room's camera watches the fight from its corner by the gate, where the hero stands: looking
    // down no steeper than 35 degrees, and the guard coming at him from his post inside the picture from his
    // feet to his head, with room to spare (within nine tenths of the picture's half width and half height;
    // the field of view is the width's, the picture 4:3). Aimed down from 3.4 m at the hero's feet with the
    // others' field of view, the guard's head was at the picture's top edge or above it.
    const std::vector<LooksPose> guard = LooksPoses(m_Trace, "Guard1");
    const std::vector<LooksPose> hero = LooksPoses(m_Trace, "Tivaud");
    int watched = 0;
    for (const game_run_test::TraceCamera& camera : game_run_test::TraceCameras(m_Trace))
    {
        if (camera.frame <= fight + 30 || camera.frame >= down)
            continue;
        SCOPED_TRACE(camera.frame);
        EXPECT_EQ(camera.name, "CamGuard");
        EXPECT_LE(camera.pitch, 35.0f);
        const game_run_test::CameraAxes axes = game_run_test::TraceCameraAxes(camera);
        const float *ahead = axes.ahead, *right = axes.right, *up = axes.up;
        const float halfWidth = std::tan(camera.fov / 2), halfHeight = halfWidth * 0.75f;
        for (const LooksPose& pose : guard)
        {
            if (pose.frame != camera.frame)
                continue;
            ++watched;
            for (const float above : {-30.0f, 145.0f}) // his feet and the top of his head
            {
                const float to[3] = {pose.x - camera.eye[0], pose.y - camera.eye[1], pose.z + above - camera.eye[2]};
                auto along = [&to](const float* axis) { return to[0] * axis[0] + to[1] * axis[1] + to[2] * axis[2]; };
                const float depth = along(ahead);
                ASSERT_GT(depth, 0.0f);
                EXPECT_LE(std::fabs(along(right) / depth), 0.9f * halfWidth) << above;
                EXPECT_LE(std::fabs(along(up) / depth), 0.9f * halfHeight) << above;
            }
        }
    }
    EXPECT_GE(watched, 5) << m_Trace;

    // The guard, once down, lies flat on the floor: his hips (lying on his back, the trunk's half thickness
    // up) low, his up axis level, and so he stays, where a looping fall showed him tilted in the air.
    int lying = 0;
    for (const LooksPose& pose : guard)
        if (pose.state == "STA_FIGHT_DEAD" && pose.frame >= down + 40)
        {
            SCOPED_TRACE(pose.frame);
            ++lying;
            EXPECT_GE(pose.tilt, 85.0f);
            EXPECT_LE(pose.hips, 50.0f);
        }
    EXPECT_GE(lying, 3) << m_Trace;

    // The hero opening the trapdoor lowers himself with both feet on the floor, his trunk leaning a little: not
    // a body stretched straight along one slope, as when his legs turned with his hips.
    int bending = 0;
    for (const LooksPose& pose : hero)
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
    const std::regex chest(R"(trace (\d+) event object Chest state=(\S+) hinge=(\d+))");
    int open = 0;
    for (std::sregex_iterator it(m_Trace.begin(), m_Trace.end(), chest), end; it != end; ++it)
        if (std::stoi((*it)[1]) >= opened + 30)
        {
            ++open;
            EXPECT_EQ((*it)[2], "OUVERT") << (*it)[0];
            EXPECT_GE(std::stoi((*it)[3]), 90) << (*it)[0];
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

// The hall's camera keeps the hero in view at the walk-through's moments in the hall: at the locked door, picking
// its lock, and pushing it open. The opened door swings into the guard room, away from the hall: when it swung
// into the hall it stood between the camera in the hall's corner and the hero before it, who vanished behind it.
// The pictures are the camera's (the hero in the hall, the trace says), each showing his blue cloth below the
// band of the help line at the top.
TEST_F(SampleLevelLooks, TheHallCameraSeesTheHeroAtTheDoorClosedAndOpen)
{
    // The moments from the walk-through's picture at the door: just before it, the picking, and the door pushed
    // open; each the frame of one of the trace's hero lines (every 15th).
    const int door = game_run_test::ScriptedShotFrameWithoutIntro(WalkInput(), "03-at-the-door");
    ASSERT_GT(door, 5) << "walk.input names no picture 03-at-the-door";
    const int shots[] = {door - 5, door + 130, door + 220, door + 235, door + 250};
    const fs::path walk = WalkThroughWithoutIntro();
    std::vector<std::pair<int, std::string>> pictures;
    for (int frame : shots)
    {
        ASSERT_EQ(frame % 15, 0) << "the walk-through's picture at the door no longer comes 5 frames after a hero line";
        pictures.emplace_back(frame, "hall" + std::to_string(frame));
    }
    ASSERT_EQ(Play(walk, door + 252, pictures), 0) << ReadText(m_Folder / "game.out");
    const int opened = LooksEventFrame(m_Trace, "door-open HallDoor");
    ASSERT_GT(opened, door + 140) << m_Trace;
    ASSERT_LE(opened, door + 220) << m_Trace;
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(m_Trace);
    for (int frame : shots)
    {
        SCOPED_TRACE(frame);
        const auto at = std::find_if(hero.begin(), hero.end(),
                                     [frame](const game_run_test::TraceHero& line) { return line.frame == frame; });
        ASSERT_NE(at, hero.end()) << m_Trace;
        EXPECT_EQ(at->sector, "sector=Sector_Hall");
        const Picture picture = Shot("hall" + std::to_string(frame));
        ASSERT_FALSE(picture.Empty());
        EXPECT_GT(picture.Count(0, picture.height / 8, picture.width, picture.height, game_run_test::IsHeroBlueCloth),
                  2000)
            << "the hero is hidden";
    }
}

/// Whether the hero standing with his middle at x, y is hidden whole from the eye by the hall's floor-to-ceiling
/// pillars (squares of 60 at 250, 250 and 550, 550): every point of his figure, whichever way he faces (within
/// 38.5 of his middle, his arms the widest of him), is behind a pillar or inside one.
bool LooksHiddenWholeBehindThePillars(const float eye[2], float x, float y)
{
    const float pillars[2][2] = {{250, 250}, {550, 550}};
    const float half = 30, reach = 38.5f;
    auto behind = [&](const float point[2], const float pillar[2])
    {
        if (std::fabs(point[0] - pillar[0]) <= half && std::fabs(point[1] - pillar[1]) <= half)
            return true;
        double t0 = 0, t1 = 1;
        for (int k = 0; k < 2; ++k)
        {
            const double d = double(point[k]) - eye[k], lo = pillar[k] - half - eye[k], hi = pillar[k] + half - eye[k];
            if (d == 0)
            {
                if (lo > 0 || hi < 0)
                    return false;
                continue;
            }
            t0 = std::max(t0, std::min(lo / d, hi / d));
            t1 = std::min(t1, std::max(lo / d, hi / d));
        }
        return t0 <= t1;
    };
    for (int k = -1; k < 64; ++k)
    {
        const double angle = k * 6.283185307 / 64;
        const float r = k < 0 ? 0 : reach;
        const float point[2] = {x + r * float(std::cos(angle)), y + r * float(std::sin(angle))};
        if (!behind(point, pillars[0]) && !behind(point, pillars[1]))
            return false;
    }
    return true;
}

// Behind each pillar of the hall, as the hall's camera sees it from its corner (760, 40), there is a nook where
// the hero is hidden whole. Each nook has a camera of its own, which takes over while he is in it: the hero runs
// into the nook behind the near pillar (by the west wall) and into the one behind the far pillar (by the north
// wall) and stands there. The trace names the nook's camera, at its place; the picture shows his blue cloth;
// from the hall camera's place the same picture showed none of him (checked on the level before the nooks had
// cameras: no pixel of his cloth). He walks on out of the nook and the hall's camera has him again.
TEST_F(SampleLevelLooks, TheNookCamerasShowTheHeroWhereThePillarsHideHimFromTheHallCamera)
{
    struct NOOK_CASE
    {
        const char* camera;
        float eye[2];
        const char* keys;
        int stand; // a frame of a hero line (every 15th) at which he stands in the nook
        int leave; // the frame he begins to walk out
        int frames;
    } nooks[] = {
        {"CamNookWest", {400, 350}, "10 LEFT down\n21 LEFT up\n90 RIGHT down\n110 RIGHT up\n", 75, 90, 150},
        {"CamNookNorth",
         {450, 400},
         "5 UP down\n75 UP up\n75 RIGHT down\n137 RIGHT up\n180 RIGHT down\n195 RIGHT up\n",
         165,
         180,
         240},
    };
    const float hallEye[2] = {760, 40};
    for (const NOOK_CASE& nook : nooks)
    {
        SCOPED_TRACE(nook.camera);
        const fs::path input = m_Folder / "nook.input";
        std::ofstream(input, std::ios::trunc) << nook.keys;
        ASSERT_EQ(Play(input, nook.frames, {{nook.stand, "nook"}}), 0) << ReadText(m_Folder / "game.out");
        const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(m_Trace);
        const auto at = [&](int frame)
        {
            return std::find_if(hero.begin(), hero.end(),
                                [frame](const game_run_test::TraceHero& line) { return line.frame == frame; });
        };
        const auto stand = at(nook.stand), before = at(nook.stand - 15);
        ASSERT_NE(stand, hero.end()) << m_Trace;
        ASSERT_NE(before, hero.end()) << m_Trace;
        EXPECT_EQ(stand->state, "state=STA_WAIT");
        EXPECT_FLOAT_EQ(stand->x, before->x) << "he stands still";
        EXPECT_FLOAT_EQ(stand->y, before->y) << "he stands still";
        EXPECT_TRUE(LooksHiddenWholeBehindThePillars(hallEye, stand->x, stand->y))
            << "in the nook: " << stand->x << " " << stand->y;

        // The cameras: the hall's until he comes into the nook, the nook's while he stands there, the hall's once
        // he has walked out.
        const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(m_Trace);
        ASSERT_FALSE(cameras.empty()) << m_Trace;
        EXPECT_EQ(cameras.front().name, "CamHall");
        for (const game_run_test::TraceCamera& camera : cameras)
            if (camera.frame == nook.stand)
            {
                EXPECT_EQ(camera.name, nook.camera) << m_Trace;
                EXPECT_FLOAT_EQ(camera.eye[0], nook.eye[0]);
                EXPECT_FLOAT_EQ(camera.eye[1], nook.eye[1]);
                EXPECT_FLOAT_EQ(camera.eye[2], 340.0f);
            }
        EXPECT_EQ(cameras.back().name, "CamHall") << m_Trace;
        EXPECT_GT(hero.back().frame, nook.leave);
        EXPECT_FALSE(LooksHiddenWholeBehindThePillars(hallEye, hero.back().x, hero.back().y))
            << "out of the nook: " << hero.back().x << " " << hero.back().y;

        const Picture picture = Shot("nook");
        ASSERT_FALSE(picture.Empty());
        EXPECT_GT(picture.Count(0, picture.height / 8, picture.width, picture.height, game_run_test::IsHeroBlueCloth),
                  3000)
            << "the hero is hidden";
    }
}

/// Whether the segment on the floor plan from a to b passes through the box from lo to hi (its edge included).
bool LooksSightMeetsBox(const float a[2], const float b[2], const float lo[2], const float hi[2])
{
    double t0 = 0, t1 = 1;
    for (int k = 0; k < 2; ++k)
    {
        const double d = double(b[k]) - a[k], low = lo[k] - a[k], high = hi[k] - a[k];
        if (d == 0)
        {
            if (low > 0 || high < 0)
                return false;
            continue;
        }
        t0 = std::max(t0, std::min(low / d, high / d));
        t1 = std::min(t1, std::max(low / d, high / d));
    }
    return t0 <= t1;
}

// Two places where the room's camera could not see the hero's middle and showed none of him: along the hall's
// north wall past the far pillar's nook as it was (x 480 to 525: edge on to the hall camera, facing along the wall,
// he is as thin as his trunk), and behind the opened hall door in the guard room, by the hall's wall (830, 506:
// the door stands between him and the guard room's camera in the far corner). He runs there and stands. At both
// his middle is behind the pillar or the door from the room camera's eye; the camera watching him is a nook's,
// and the picture shows his blue cloth.
TEST_F(SampleLevelLooks, TheHeroEdgeOnBehindTheFarPillarOrBehindTheOpenedHallDoorIsSeen)
{
    const int intro = game_run_test::ScriptedIntroFrames(WalkInput());
    ASSERT_GT(intro, 0);
    // The walk-through's keys until the hero stands in the guard room by the opened door (before he picks up the
    // stones there), then around the door's free end into the nook behind it, its camera taking over, and west
    // along the door to the hall's wall.
    std::string door = game_run_test::KeyLinesBefore(game_run_test::ScriptedKeysWithoutIntro(WalkInput()), 521 - intro);
    for (const char* line :
         {"530 UP down", "530 RIGHT down", "545 UP up", "545 DOWN down", "553 DOWN up", "553 UP down", "561 RIGHT up",
          "561 LEFT down", "569 UP up", "569 LEFT up", "590 UP down", "590 LEFT down", "594 LEFT up", "602 UP up"})
    {
        int frame = 0;
        char rest[32] = {};
        ASSERT_EQ(std::sscanf(line, "%d %31[^\n]", &frame, rest), 2);
        door += std::to_string(frame - intro) + " " + rest + "\n";
    }
    struct SPOT_CASE
    {
        const char* place;
        std::string keys;
        int stand; // a frame of a hero line at which he stands there
        const char* camera;
        float lo[2], hi[2];           // where he stands
        float eye[2];                 // the room camera's eye
        float blockLo[2], blockHi[2]; // what stands between it and him: the far pillar, the opened door
    } spots[] = {
        {"north wall past the far pillar",
         "5 UP down\n75 UP up\n75 RIGHT down\n142 RIGHT up\n",
         195,
         "CamNookNorth",
         {495, 765},
         {515, 775},
         {760, 40},
         {520, 520},
         {580, 580}},
        {"behind the opened hall door",
         door,
         570,
         "CamDoorNook",
         {825, 490},
         {845, 515},
         {1560, 40},
         {800, 455},
         {920, 465}},
    };
    for (const SPOT_CASE& spot : spots)
    {
        SCOPED_TRACE(spot.place);
        const fs::path input = m_Folder / "spot.input";
        std::ofstream(input, std::ios::trunc) << spot.keys;
        ASSERT_EQ(Play(input, spot.stand + 20, {{spot.stand, "spot"}}), 0) << ReadText(m_Folder / "game.out");
        const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(m_Trace);
        const auto at = [&](int frame)
        {
            return std::find_if(hero.begin(), hero.end(),
                                [frame](const game_run_test::TraceHero& line) { return line.frame == frame; });
        };
        const auto stand = at(spot.stand), before = at(spot.stand - 15);
        ASSERT_NE(stand, hero.end()) << m_Trace;
        ASSERT_NE(before, hero.end()) << m_Trace;
        EXPECT_EQ(stand->state, "state=STA_WAIT");
        EXPECT_FLOAT_EQ(stand->x, before->x) << "he stands still";
        EXPECT_FLOAT_EQ(stand->y, before->y) << "he stands still";
        ASSERT_TRUE(stand->x >= spot.lo[0] && stand->x <= spot.hi[0] && stand->y >= spot.lo[1] &&
                    stand->y <= spot.hi[1])
            << "he stands at " << stand->x << " " << stand->y << "\n"
            << m_Trace;
        const float middle[2] = {stand->x, stand->y};
        EXPECT_TRUE(LooksSightMeetsBox(spot.eye, middle, spot.blockLo, spot.blockHi))
            << "the room camera sees his middle there";

        std::string watching;
        for (const game_run_test::TraceCamera& camera : game_run_test::TraceCameras(m_Trace))
            if (camera.frame == spot.stand)
                watching = camera.name;
        EXPECT_EQ(watching, spot.camera) << m_Trace;
        const Picture picture = Shot("spot");
        ASSERT_FALSE(picture.Empty());
        EXPECT_GT(picture.Count(0, picture.height / 8, picture.width, picture.height, game_run_test::IsHeroBlueCloth),
                  3000)
            << "the hero is hidden";
    }
}

// The hero runs into the hall's wall with the hide key (left Shift) held and presses his back to it: his root
// bone ("#P_Bip") is drawn 15 to the side by his bone offset, over what his animation gives it, and not
// before. He lets go of the arrow as he reaches the wall (held on, it would side-step him along it at once).
TEST_F(SampleLevelLooks, TheHeroPressedToAWallIsDrawnWithHisBoneOffset)
{
    const fs::path input = m_Folder / "wall.input";
    std::ofstream(input) << "10 LEFT down\n25 42 down\n53 LEFT up\n120 42 up\n";
    ASSERT_EQ(Play(input, 120, {}), 0) << ReadText(m_Folder / "game.out");
    int pressed = 0;
    for (const LooksPose& pose : LooksPoses(m_Trace, "Tivaud"))
    {
        SCOPED_TRACE(pose.frame);
        if (pose.state == "STA_WAIT_PLAQUER")
        {
            ++pressed;
            EXPECT_NEAR(pose.root, -15.0f, 0.5f);
        }
        else if (pressed == 0)
        {
            EXPECT_EQ(pose.root, 0.0f) << pose.state;
        }
    }
    EXPECT_GE(pressed, 2) << m_Trace;
}

// The hide key held from the start, the hero runs through the nook behind the near pillar: the sides of its
// camera volume are no wall, he runs on through them to the hall's wall y = 0 and presses his back there only.
TEST_F(SampleLevelLooks, TheHeroWithTheHideKeyHeldRunsThroughTheSidesOfACameraVolume)
{
    const fs::path input = m_Folder / "wall.input";
    std::ofstream(input) << "5 42 down\n10 LEFT down\n60 LEFT up\n90 42 up\n";
    ASSERT_EQ(Play(input, 100, {}), 0) << ReadText(m_Folder / "game.out");
    bool pressed = false;
    for (const game_run_test::TraceHero& line : game_run_test::TraceHeroLines(m_Trace))
        if (line.state.find("PLAQUER") != std::string::npos)
        {
            pressed = true;
            EXPECT_NEAR(line.y, 30.0f, 1.0f) << "pressed to no wall at frame " << line.frame << "\n" << m_Trace;
        }
    EXPECT_TRUE(pressed) << m_Trace;
}

// Pressed to the hall's wall y = 0 near its corner with the west wall (the hide key held; his way there crosses the
// nook behind the near pillar, whose camera turns the arrows for a moment), the hero side-steps along it on the
// arrow keys: away from the corner, then back toward it, where the wall ends (the west wall stands at right
// angles there). He keeps his distance to the wall as he steps, and toward the corner he is held where the wall
// behind him stops going on, before his body reaches the west wall.
TEST_F(SampleLevelLooks, TheHeroPressedToAWallSideStepsAlongItUntilItEnds)
{
    const fs::path input = m_Folder / "wall.input";
    std::ofstream(input) << "10 LEFT down\n25 42 down\n53 LEFT up\n60 DOWN down\n100 DOWN up\n110 UP down\n230 UP up\n"
                            "240 42 up\n";
    ASSERT_EQ(Play(input, 250, {}), 0) << ReadText(m_Folder / "game.out");
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(m_Trace);
    const auto pressed =
        std::find_if(hero.begin(), hero.end(),
                     [](const game_run_test::TraceHero& line) { return line.state == "state=STA_WAIT_PLAQUER"; });
    ASSERT_NE(pressed, hero.end()) << m_Trace;
    float farthest = pressed->x;
    bool right = false, left = false;
    for (auto line = pressed; line != hero.end() && line->frame <= 230; ++line)
    {
        SCOPED_TRACE(line->frame);
        EXPECT_NEAR(line->y, pressed->y, 1.0f) << "off the wall";
        right = right || line->state == "state=STA_RIGHT_PLAQUER";
        left = left || line->state == "state=STA_LEFT_PLAQUER";
        farthest = std::max(farthest, line->x);
    }
    EXPECT_TRUE(right && left) << m_Trace;
    EXPECT_GT(farthest - pressed->x, 60.0f) << "no side-step away from the corner\n" << m_Trace;
    // Toward the corner: held at one place for the last half second of the key, short of the west wall.
    const auto at = [&](int frame)
    {
        return std::find_if(hero.begin(), hero.end(),
                            [frame](const game_run_test::TraceHero& line) { return line.frame == frame; });
    };
    const auto held = at(210), last = at(225);
    ASSERT_NE(held, hero.end()) << m_Trace;
    ASSERT_NE(last, hero.end()) << m_Trace;
    EXPECT_EQ(held->x, last->x) << m_Trace;
    EXPECT_LT(held->x, farthest - 60.0f) << m_Trace;
    EXPECT_GT(held->x, 31.0f) << "against the west wall rather than held where the wall ends\n" << m_Trace;
}

// Inside a crouch passage the wall test is off: its trigger clears the application's stand-up flag, which the
// wall test reads (every loop start sets it again). In a copy of the data whose hall volumes are crouch passages
// (the hall's camera triggers gone, the game's own camera follows the hero), the hero runs into the hall's west
// wall with the hide key held, as the run above does into its corner, and stays standing there: never pressed to
// it nor drawn with the bone offset; the picture shows him (his blue cloth) at the wall.
TEST_F(SampleLevelLooks, InsideACrouchPassageTheHeroDoesNotPressToAWall)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path level = data / "Datas/Levels/SampleLevel/samplelevel.lvl";
    std::string text = ReadText(level);
    // The hall's camera volumes (the hall, and the nooks behind its pillars, which the hero runs through on his
    // way to the wall) become crouch passages.
    for (const std::string volume : {"sector_CamHall", "sector_CamNookWest", "sector_CamNookNorth"})
    {
        const std::string smooth = volume == "sector_CamHall" ? "oui" : "non";
        const std::string hall = "[TRIGGER] " + volume + "\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n" +
                                 "[ACTIF] oui\n[SMOOTHIN] " + smooth + "\n[SMOOTHIN_DELAY] 0.5\n[SMOOTHOUT] non\n" +
                                 "[SMOOTHOUT_DELAY] 0\n";
        const size_t at = text.find(hall);
        ASSERT_NE(at, std::string::npos) << "the camera trigger " << volume << " as the sample level writes it";
        // The passage's blocking object is a crate of the guard room, far from the hall's wall.
        text.replace(at, hall.size(),
                     "[TRIGGER] " + volume +
                         "\n[TYPE] PASSAGE_BAISSE\n[ACTIF] oui\n[STATE] STA_CROUNCH_WALKING\n[OBJECT] Crate1\n");
    }
    std::ofstream(level, std::ios::binary | std::ios::trunc) << text;

    const fs::path input = m_Folder / "wall.input";
    std::ofstream(input) << "10 UP down\n25 42 down\n100 UP up\n120 42 up\n";
    ASSERT_EQ(Play(input, 120, {{90, "passage"}}, data), 0) << ReadText(m_Folder / "game.out");
    const std::vector<LooksPose> poses = LooksPoses(m_Trace, "Tivaud");
    ASSERT_GE(poses.size(), 6u) << m_Trace;
    for (const LooksPose& pose : poses)
    {
        SCOPED_TRACE(pose.frame);
        EXPECT_NE(pose.state, "STA_WAIT_PLAQUER");
        EXPECT_EQ(pose.root, 0.0f) << pose.state;
    }
    // At the west wall (x 0; the hero's collision radius is 30) from before the picture on.
    for (const LooksPose& pose : poses)
        if (pose.frame >= 90)
        {
            EXPECT_LT(pose.x, 35.0f) << pose.frame << " " << m_Trace;
        }
    const Picture picture = Shot("passage");
    ASSERT_FALSE(picture.Empty());
    EXPECT_GT(picture.CountAll(game_run_test::IsHeroBlueCloth), 200);
}

// Where the hall's world objects are drawn, from the trace's object lines (their top node in the world): each
// stands on its place of the gameplay scene, the file's origin there, none lowered into the floor. (An object whose
// level entry says "[COLLIDE] oui" falls and collides as a character does, its place the centre of its collision
// sphere, and is drawn that radius lower: the crates, which collide, have their places that radius, 30, above the
// floor; an object that stands still keeps "[COLLIDE] non".)
TEST_F(SampleLevelLooks, TheWorldObjectsStandOnTheirPlaces)
{
    const fs::path input = m_Folder / "still.input";
    std::ofstream(input) << "";
    ASSERT_EQ(Play(input, 20, {}), 0) << ReadText(m_Folder / "game.out");
    struct LOOKS_PLACE
    {
        const char* name;
        float x, y, z;
    };
    // The places of the sample's gameplay scene (tools/samplelevel/LevelLayout.h).
    const LOOKS_PLACE places[] = {{"HallDoor", 800, 460, 0}, {"VaultGate", 1600, 460, 0}, {"Chest", 2250, 680, 0},
                                  {"Purse", 2250, 680, 4},   {"Trapdoor", 2150, 250, 0},  {"Stones", 500, 100, 0},
                                  {"Crate1", 1000, 120, 0},  {"Crate2", 1100, 120, 0},    {"Caltrops", 650, 150, 0}};
    for (const LOOKS_PLACE& place : places)
    {
        SCOPED_TRACE(place.name);
        std::smatch drawn;
        ASSERT_TRUE(std::regex_search(m_Trace, drawn,
                                      std::regex(std::string("trace 15 event object ") + place.name +
                                                 R"( state=\S+ hinge=\S+ drawn=(\S+) (\S+) (\S+))")))
            << m_Trace;
        EXPECT_NEAR(std::stof(drawn[1]), place.x, 0.5f);
        EXPECT_NEAR(std::stof(drawn[2]), place.y, 0.5f);
        EXPECT_NEAR(std::stof(drawn[3]), place.z, 0.5f);
    }
}

// The characters' shadows as the shadow settings ask, at the level's start: the hall's camera sees the hero by the
// first pillar and the servant by the far wall. Three short plays without keys, their pictures of one frame
// compared pixel by pixel: shadows off (a copy of the data whose tuning says [SHOW_SHADOW] false), the hero's alone
// (the preferences' defaults: "all NPCs" unchecked, low precision), everyone's at high precision. The plays are
// the same but for the shadows, so every pixel that changes is one a shadow darkened.
TEST_F(SampleLevelLooks, CharactersStandOnTheirShadowsAsTheShadowSettingsAsk)
{
    constexpr int kFrame = 40;
    std::ofstream(m_Folder / "still.input") << "# no keys\n";
    const std::string prefs = "[Software\\Belmora Edition\\Kestrane\\GameEnginePrefs]\n";
    const fs::path off_data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, off_data), "");
    ASSERT_TRUE(game_run_test::ReplaceInFile(off_data / "Datas/Prefs/Reglages.ini", "[SHOW_SHADOW] true",
                                             "[SHOW_SHADOW] false"));
    struct RUN
    {
        const char* Name;
        std::string Registry;
        fs::path Data;
    };
    const RUN runs[] = {
        {"off", prefs + "\\[SHADOW_ALLNPC]=sz:1\n\\[SHADOW_PRECISION]=sz:2\n", off_data},
        {"hero", prefs + "\\[SHADOW_ALLNPC]=sz:0\n\\[SHADOW_PRECISION]=sz:0\n", SAMPLE_LEVEL_DATA},
        {"all", prefs + "\\[SHADOW_ALLNPC]=sz:1\n\\[SHADOW_PRECISION]=sz:2\n", SAMPLE_LEVEL_DATA},
    };
    for (const RUN& run : runs)
    {
        std::ofstream(m_Folder / "registry.ini", std::ios::trunc) << run.Registry;
        ASSERT_EQ(Play(m_Folder / "still.input", kFrame, {{kFrame, run.Name}}, run.Data), 0)
            << run.Name << "\n"
            << ReadText(m_Folder / "game.out");
    }
    const Picture off = Shot("off"), hero = Shot("hero"), all = Shot("all");
    ASSERT_FALSE(off.Empty() || hero.Empty() || all.Empty());
    ASSERT_TRUE(off.width == hero.width && off.width == all.width && off.height == hero.height &&
                off.height == all.height);

    // The hero's figure: his dark blue clothes (about 14, 25, 50 in the hall's light) in the picture without
    // shadows.
    int x0 = off.width, x1 = -1, y0 = off.height, y1 = -1;
    for (int y = 0; y < off.height; ++y)
        for (int x = 0; x < off.width; ++x)
        {
            const uint8_t* p = off.At(x, y);
            if (p[2] >= 2 * p[0] + 10 && p[2] > p[1] + 15)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    ASSERT_GT(x1 - x0, 10) << "no hero in the picture";
    ASSERT_GT(y1 - y0, 40) << "no hero in the picture";
    // Where his shadow may fall: about his feet (the bottom of his figure), a figure's width to either side.
    const int width = x1 - x0, height = y1 - y0;
    auto by_feet = [&](int x, int y)
    { return x >= x0 - width && x <= x1 + width && y >= y1 - height / 3 && y <= y1 + height / 3; };

    struct CHANGE
    {
        int Darker = 0, Brighter = 0, Darker_By_Feet = 0, Darker_Elsewhere = 0;
    };
    auto compare = [&](const Picture& shaded)
    {
        CHANGE change;
        for (int y = 0; y < off.height; ++y)
            for (int x = 0; x < off.width; ++x)
            {
                const uint8_t *a = off.At(x, y), *b = shaded.At(x, y);
                const int d = (b[0] + b[1] + b[2]) - (a[0] + a[1] + a[2]);
                if (d > 6)
                    ++change.Brighter;
                if (d >= -6)
                    continue;
                ++change.Darker;
                ++(by_feet(x, y) ? change.Darker_By_Feet : change.Darker_Elsewhere);
            }
        return change;
    };
    const CHANGE alone = compare(hero), everyone = compare(all);
    // The hero stands on his shadow, and no one else has one: only darker pixels, by his feet. (A few of his
    // shadow's pixels lie just above that window, on the floor behind the edge of the hearth's flames: the
    // flames' colour falls to black toward their edge, and the shadow shows through it there.)
    EXPECT_EQ(alone.Brighter, 0);
    EXPECT_GT(alone.Darker_By_Feet, 150) << "hero at " << x0 << "-" << x1 << ", " << y0 << "-" << y1;
    EXPECT_LE(alone.Darker_Elsewhere, 30);
    // With shadows on every character, the servant's falls too, away from the hero.
    EXPECT_EQ(everyone.Brighter, 0);
    EXPECT_GT(everyone.Darker_By_Feet, 150);
    EXPECT_GT(everyone.Darker_Elsewhere, 150);
    // The precision changes the hero's shadow: its low and high precision pictures differ by his feet.
    int differ = 0;
    for (int y = 0; y < off.height; ++y)
        for (int x = 0; x < off.width; ++x)
        {
            const uint8_t *a = hero.At(x, y), *b = all.At(x, y);
            differ += by_feet(x, y) && std::abs((a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2])) > 3 ? 1 : 0;
        }
    EXPECT_GT(differ, 20);
}

// The hall's hearth smokes: its smoke, each particle shown at no more than a fifth (its visibility byte at most
// 0.2 x 254, drawn as its alpha), leaves the brick wall behind it visible. The level's fire effect made smoke
// alone ("fum_48_32_32", the hearth's count and spread) is pictured beside the same frame without any effect at
// the hearth, the hero a step to the side so that the camera sees the smoke against the wall: where the smoke
// changes the picture, the wall's own light and dark still show through it, more than two fifths of them (the
// slope of the smoked pixels over the bare ones, 0.5 to 0.6 here). Drawn at full strength, the overlapping
// particles covered four fifths of it (a slope of 0.2).
TEST_F(SampleLevelLooks, TheHearthsSmokeLeavesTheWallBehindItVisible)
{
    const fs::path input = m_Folder / "aside.input";
    std::ofstream(input) << "10 LEFT down\n30 LEFT up\n";
    constexpr int kShot = 110; // the level has faded in, the camera turned to the hero
    for (const auto& [effect, name] : {std::pair{"fum_48_32_32", "smoke"}, std::pair{"no_effect", "bare"}})
    {
        const fs::path data = m_Folder / name;
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
        ASSERT_TRUE(game_run_test::ReplaceInLevelFile(data, "[EFFECT_NAME] feu_cheminee",
                                                      std::string("[EFFECT_NAME] ") + effect));
        ASSERT_EQ(Play(input, kShot + 1, {{kShot, name}}, data), 0) << ReadText(m_Folder / "game.out");
        fs::remove_all(data);
    }
    const Picture smoke = Shot("smoke"), bare = Shot("bare");
    ASSERT_FALSE(smoke.Empty());
    ASSERT_EQ(smoke.width, bare.width);
    ASSERT_EQ(smoke.height, bare.height);
    // Per channel, over the pixels the smoke changes: the least-squares slope of smoked over bare.
    std::vector<std::pair<const uint8_t*, const uint8_t*>> smoked;
    for (int y = 0; y < smoke.height; ++y)
        for (int x = 0; x < smoke.width; ++x)
        {
            const uint8_t *s = smoke.At(x, y), *b = bare.At(x, y);
            if (std::abs(s[0] - b[0]) + std::abs(s[1] - b[1]) + std::abs(s[2] - b[2]) > 24)
                smoked.emplace_back(s, b);
        }
    ASSERT_GT(smoked.size(), 1500u) << "the smoke shows beside the pillar";
    double slopes = 0.0;
    for (int c = 0; c < 3; ++c)
    {
        double meanSmoke = 0.0, meanBare = 0.0;
        for (const auto& [s, b] : smoked)
        {
            meanSmoke += s[c];
            meanBare += b[c];
        }
        meanSmoke /= double(smoked.size());
        meanBare /= double(smoked.size());
        double covariance = 0.0, variance = 0.0;
        for (const auto& [s, b] : smoked)
        {
            covariance += (s[c] - meanSmoke) * (b[c] - meanBare);
            variance += (b[c] - meanBare) * (b[c] - meanBare);
        }
        ASSERT_GT(variance, 0.0);
        slopes += covariance / variance;
    }
    EXPECT_GT(slopes / 3.0, 0.4) << "the wall is hidden behind the smoke";
}
