// The walk-through's own pictures (data/SampleLevel/Walkthrough/walk.input, played by samplelevel.walkthrough as
// scripts/run plays it) checked by their pixels for what README.md says each shows, and its sound capture for the
// intro movie's sound track while the movie plays: the first picture still dark as the
// level fades in; the pile of caltrops by the hero in the hall, later gone from its place; the hero in the
// servant's habit and kneeling in it by the stones (and the trace of both piles taken, the habit put on and off);
// the hall lit by its torch, the pillar's shadow on its floor; the hero in every room's picture, the
// guard with him in the guard room; the in-game display while the picking and the fight want it (the life bar at
// the top, the gargoyle lit as the hero is and the chosen tool's icon at the bottom, the padlocks during the
// picking) and gone once it slid out; the cellar's loading screen (its picture, its title and the sword's ten
// pieces of progress); the hero in the room he arrives in, the camera behind him; crouched under the beam; on the
// floor tile; the end page's credits and the main page.
//
// Not a test program of CTest's by itself: Walkthrough.cmake runs it on the folder of its one play, which holds
// the pictures (NAME.png, as the input file's "#@ shot" lines name them), the trace (trace.txt) and the sound
// device's capture (sound.wav).
//
//   samplelevel_walkthrough_pictures FOLDER [gtest switches]
#include "common/PngTestSupport.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::IsHeroBlueCloth;
using png_test::Picture;

fs::path gWalkthroughFolder;

/// A picture of the walk-through (NAME.png of its folder); a failure of the test calling it when it is not there.
Picture WalkthroughShot(const std::string& name)
{
    Picture picture = png_test::ReadPng(gWalkthroughFolder / (name + ".png"));
    EXPECT_FALSE(picture.Empty()) << "no picture " << name << ".png in " << gWalkthroughFolder;
    return picture;
}

std::string WalkthroughTrace()
{
    return game_run_test::ReadText(gWalkthroughFolder / "trace.txt");
}

/// The mean grey level (0-255) of a rectangle of a picture.
double WalkthroughMeanGrey(const Picture& picture, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x)
        {
            const uint8_t* p = picture.At(x, y);
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

/// The guard's red cloth: green and blue alike, each about a quarter of the red, unlike the bricks' orange, whose
/// green is over two fifths of their red and well above their blue.
bool WalkthroughIsGuardRedCloth(const uint8_t* p)
{
    return p[0] >= 60 && p[1] * 100 < p[0] * 34 && p[2] * 100 < p[0] * 34 && int(p[1]) - int(p[2]) < p[0] / 8;
}

/// Where a point of the world shows in a picture of the camera a trace line gives (the picture 4:3, the field
/// of view the width's): its column and row, and whether it is before the camera and inside the picture.
struct WALKTHROUGH_SPOT
{
    int x = 0, y = 0;
    bool seen = false;
};

WALKTHROUGH_SPOT WalkthroughProject(const game_run_test::TraceCamera& camera, const Picture& picture, float wx,
                                    float wy, float wz)
{
    const game_run_test::CameraAxes axes = game_run_test::TraceCameraAxes(camera);
    const float *ahead = axes.ahead, *right = axes.right, *up = axes.up;
    const float to[3] = {wx - camera.eye[0], wy - camera.eye[1], wz - camera.eye[2]};
    auto along = [&to](const float* axis) { return to[0] * axis[0] + to[1] * axis[1] + to[2] * axis[2]; };
    const float depth = along(ahead);
    WALKTHROUGH_SPOT spot;
    if (depth <= 1.0f)
        return spot;
    const float halfWidth = std::tan(camera.fov / 2), halfHeight = halfWidth * 0.75f;
    const float sx = along(right) / depth / halfWidth, sy = along(up) / depth / halfHeight;
    spot.x = int((sx + 1.0f) / 2.0f * float(picture.width));
    spot.y = int((1.0f - sy) / 2.0f * float(picture.height));
    spot.seen = spot.x >= 0 && spot.x < picture.width && spot.y >= 0 && spot.y < picture.height;
    return spot;
}

/// The camera line of the trace nearest a frame (they come every 15 frames).
const game_run_test::TraceCamera* WalkthroughCameraAt(const std::vector<game_run_test::TraceCamera>& cameras, int frame)
{
    const game_run_test::TraceCamera* nearest = nullptr;
    for (const game_run_test::TraceCamera& camera : cameras)
        if (nearest == nullptr || std::abs(camera.frame - frame) < std::abs(nearest->frame - frame))
            nearest = &camera;
    return nearest;
}

/// The caltrops' dark iron: near black and neutral, where the floor's joints and shadows stay brown (their red
/// above their blue).
bool WalkthroughIsCaltropIron(const uint8_t* p)
{
    return std::max({p[0], p[1], p[2]}) <= 28 && int(p[0]) - int(p[2]) <= 4 && p[2] + 1 >= p[1];
}

/// A caltrop lying lit on the guard room's floor: a dark steel grey, its blue a little above its red, where the
/// floor's tiles and joints stay brown (their red well above their blue).
bool WalkthroughIsLitCaltropSteel(const uint8_t* p)
{
    return p[0] >= 30 && p[0] <= 100 && p[2] >= p[0] + 2 && p[2] <= p[0] + 8 && p[1] >= p[0] && p[1] <= p[2];
}

/// The nun's habit of the disguise: a dark grey cloth, its blue a little above its red and green, which are alike.
bool WalkthroughIsHabitCloth(const uint8_t* p)
{
    return p[2] >= p[0] + 3 && p[2] >= p[1] + 3 && std::abs(int(p[0]) - int(p[1])) <= 3 && p[0] >= 30 && p[0] <= 110 &&
           p[2] - p[0] <= 12;
}

/// The pixels of a test within a square of half side half around a spot of a picture.
int WalkthroughCountAround(const Picture& picture, const WALKTHROUGH_SPOT& spot, int half, bool (*test)(const uint8_t*))
{
    return picture.Count(spot.x - half, spot.y - half, spot.x + half, spot.y + half, test);
}

/// A character's place and yaw (degrees; the facing of a yaw a is (sin a, -cos a)) from a "pose" line.
struct WALKTHROUGH_POSE
{
    int frame = 0;
    float x = 0, y = 0, yaw = 0;
};

std::vector<WALKTHROUGH_POSE> WalkthroughPoses(const std::vector<game_run_test::TraceEvent>& events,
                                               const std::string& name)
{
    std::vector<WALKTHROUGH_POSE> poses;
    const std::string prefix = "pose " + name + " ";
    for (const game_run_test::TraceEvent& event : events)
    {
        const size_t yaw = event.text.find(" yaw=");
        WALKTHROUGH_POSE pose{event.frame};
        if (event.text.compare(0, prefix.size(), prefix) == 0 && yaw != std::string::npos &&
            std::sscanf(event.text.c_str() + prefix.size(), "%f %f", &pose.x, &pose.y) == 2 &&
            std::sscanf(event.text.c_str() + yaw, " yaw=%f", &pose.yaw) == 1)
            poses.push_back(pose);
    }
    return poses;
}

/// The angle in degrees between where a pose faces and the way from it to (x, y).
float WalkthroughAngleToward(const WALKTHROUGH_POSE& pose, float x, float y)
{
    constexpr float kDegrees = 3.14159265f / 180.0f;
    const float fx = std::sin(pose.yaw * kDegrees), fy = -std::cos(pose.yaw * kDegrees);
    const float dx = x - pose.x, dy = y - pose.y, length = std::hypot(dx, dy);
    if (length <= 0.0f)
        return 0.0f;
    return std::acos(std::clamp((fx * dx + fy * dy) / length, -1.0f, 1.0f)) / kDegrees;
}

/// The number after "key=" in an event's text; def when absent.
float WalkthroughValue(const std::string& text, const std::string& key, float def = -1e9f)
{
    const size_t at = text.find(" " + key + "=");
    return at == std::string::npos ? def : std::stof(text.substr(at + key.size() + 2));
}

} // namespace

// The hall's two piles: the hero takes the caltrops in his own body before the door; after the fight he goes back
// to the servant, whose talk gives him the habit; he puts it on (the disguise's body), picks up the stones in
// it, the pick-up taking them only at its 33rd frame, then takes it off (his own body back). The cellar's
// "carried" line names the caltrops he brought.
TEST(SampleLevelWalkthrough, TheHeroTakesTheCaltropsThenTheStonesInTheServantsHabit)
{
    const std::string trace = WalkthroughTrace();
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    const std::string kBody = "body Tivaud from TivaudBonneSoeur";
    const game_run_test::TraceEvent* caltrops = game_run_test::FindTraceEvent(events, "take Tivaud Caltrops");
    ASSERT_NE(caltrops, nullptr) << trace;
    const game_run_test::TraceEvent* first = game_run_test::FindTraceEvent(events, kBody);
    ASSERT_NE(first, nullptr) << "the habit was never put on\n" << trace;
    EXPECT_GT(first->frame, caltrops->frame) << "the caltrops were taken in the disguise";
    const game_run_test::TraceEvent* talk = game_run_test::FindTraceEvent(events, "talk Servant");
    ASSERT_NE(talk, nullptr) << trace;
    EXPECT_LT(talk->frame, first->frame) << "the habit was on before the servant gave it";
    const game_run_test::TraceEvent* stones = game_run_test::FindTraceEvent(events, "take Tivaud Stones", first->frame);
    ASSERT_NE(stones, nullptr) << "the disguised hero did not take the stones\n" << trace;
    const game_run_test::TraceEvent* back = game_run_test::FindTraceEvent(events, kBody, first->frame + 1);
    ASSERT_NE(back, nullptr) << "the habit was never taken off\n" << trace;
    EXPECT_GT(back->frame, stones->frame);
    EXPECT_EQ(game_run_test::CountTraceEvents(events, kBody), 2u) << trace;

    // The action key that started the pick-up: the input file's last before the take, 33 frames or more before it.
    std::istringstream keys(game_run_test::ScriptedKeysBefore(SAMPLE_LEVEL_WALK_INPUT, stones->frame));
    int key = -1;
    for (std::string line; std::getline(keys, line);)
        if (line.find(" SPACE click") != std::string::npos)
            key = std::atoi(line.c_str());
    ASSERT_GT(key, first->frame);
    EXPECT_GE(stones->frame, key + 33);
    // Kneeling in the hall in between, in the disguise's pick-up.
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    EXPECT_TRUE(std::any_of(hero.begin(), hero.end(),
                            [&](const game_run_test::TraceHero& line)
                            {
                                return line.frame > key && line.frame <= stones->frame &&
                                       line.sector == "sector=Sector_Hall" && line.state == "state=STA_PICK_UP";
                            }))
        << trace;

    // The cellar: the caltrops came along.
    const game_run_test::TraceEvent* carried = game_run_test::FindTraceEvent(events, "carried ");
    ASSERT_NE(carried, nullptr) << trace;
    const size_t at = carried->text.find(" caltrops=");
    ASSERT_NE(at, std::string::npos) << carried->text;
    EXPECT_GE(std::atoi(carried->text.c_str() + at + 10), 1) << carried->text;
}

// The pictures of the hall's piles and of the habit: by the caltrops, the hero in his blue and the pile's dark
// iron at its place; kneeling in the habit by the stones, the same place without it (seen past him from the
// hall's camera); in the habit, and kneeling in it, none of his blue, the habit's grey instead, which the hall's
// pictures of him in his own clothes hardly show.
TEST(SampleLevelWalkthrough, ThePicturesShowTheCaltropsPileThenTheHeroInTheHabit)
{
    const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(WalkthroughTrace());
    const struct
    {
        const char* name;
        bool pile;
    } piles[] = {{"02-caltrops", true}, {"09-disguised-pick-up", false}};
    for (const auto& shot : piles)
    {
        SCOPED_TRACE(shot.name);
        const Picture picture = WalkthroughShot(shot.name);
        ASSERT_FALSE(picture.Empty());
        const game_run_test::TraceCamera* camera =
            WalkthroughCameraAt(cameras, game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, shot.name));
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(camera->name, "CamHall");
        // The pile's place (tools/samplelevel/LevelLayout.h), a little above the floor, where its spikes cross.
        const WALKTHROUGH_SPOT spot = WalkthroughProject(*camera, picture, 650.0f, 150.0f, 8.0f);
        ASSERT_TRUE(spot.seen) << "the pile's place is out of view";
        const int iron = WalkthroughCountAround(picture, spot, 30, WalkthroughIsCaltropIron);
        if (shot.pile)
            EXPECT_GT(iron, 300) << "no caltrops at " << spot.x << " " << spot.y;
        else
            EXPECT_LT(iron, 60) << "the caltrops are still there, at " << spot.x << " " << spot.y;
    }
    for (const char* name : {"08-disguised", "09-disguised-pick-up"})
    {
        SCOPED_TRACE(name);
        const Picture picture = WalkthroughShot(name);
        ASSERT_FALSE(picture.Empty());
        EXPECT_LT(picture.CountAll(IsHeroBlueCloth), 50) << "the hero's own clothes";
        EXPECT_GT(picture.CountAll(WalkthroughIsHabitCloth), 2000) << "no habit";
    }
    EXPECT_GT(WalkthroughShot("02-caltrops").CountAll(IsHeroBlueCloth), 2000) << "no hero by the caltrops";
    for (const char* name : {"03-at-the-door", "04-picking"})
    {
        SCOPED_TRACE(name);
        EXPECT_LT(WalkthroughShot(name).CountAll(WalkthroughIsHabitCloth), 500);
    }
}

// The level's intro movie plays first and is heard: the capture (one frame of the game 33 ms of it) holds its
// sound track during the frames the trace says it played, loud (its drone and creak reach thousands), and it ends
// before the hero's first keys.
TEST(SampleLevelWalkthrough, TheIntroIsHeardWhileItPlays)
{
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(WalkthroughTrace());
    const auto started = std::find_if(events.begin(), events.end(),
                                      [](const game_run_test::TraceEvent& event)
                                      { return event.text.rfind("movie-start Datas\\Movies\\intro.qsm", 0) == 0; });
    const auto ended = std::find_if(events.begin(), events.end(),
                                    [](const game_run_test::TraceEvent& event)
                                    { return event.text.rfind("movie-end Datas\\Movies\\intro.qsm", 0) == 0; });
    ASSERT_NE(started, events.end()) << "the intro never started";
    ASSERT_NE(ended, events.end()) << "the intro never ended";
    EXPECT_EQ(started->frame, 1);
    EXPECT_GE(ended->frame, started->frame + 60);
    EXPECT_LE(ended->frame, game_run_test::ScriptedIntroFrames(SAMPLE_LEVEL_WALK_INPUT) + 1);

    const std::vector<double> capture = game_run_test::ReadSoundCapture(gWalkthroughFolder / "sound.wav");
    constexpr double kWalkthroughCaptureRate = 44100.0, kWalkthroughFrameSeconds = 0.033;
    const auto sample = [&](int frame)
    { return std::min(capture.size(), size_t(frame * kWalkthroughFrameSeconds * kWalkthroughCaptureRate)); };
    ASSERT_GT(capture.size(), sample(ended->frame)) << "the capture is shorter than the intro";
    double peak = 0.0;
    for (size_t i = sample(started->frame); i < sample(ended->frame); ++i)
        peak = std::max(peak, std::abs(capture[i]));
    EXPECT_GT(peak, 1000.0) << "the intro's frames are silent in the capture";
}

// The level fades in from black: its first picture is dark, the hall at the door (the same camera) is not.
TEST(SampleLevelWalkthrough, TheFirstPictureIsStillDarkAsTheLevelFadesIn)
{
    const Picture first = WalkthroughShot("01-start"), door = WalkthroughShot("03-at-the-door");
    ASSERT_FALSE(first.Empty());
    ASSERT_FALSE(door.Empty());
    // Below the band of the display's frame and the help line at the top.
    const int top = first.height / 8;
    const double dark = WalkthroughMeanGrey(first, 0, top, first.width, first.height);
    const double lit = WalkthroughMeanGrey(door, 0, top, door.width, door.height);
    EXPECT_LT(dark, 20.0);
    EXPECT_GT(lit, 4.0 * dark) << "dark " << dark << ", lit " << lit;
}

// The hall as its camera shows it at the door and during the picking: the torch's warm light on the floor, and
// the shadow the second pillar (at 550, 550) casts from the torch (400, 400, 330) across the floor behind it,
// darker than the floor the torch lights farther away.
TEST(SampleLevelWalkthrough, TheHallShowsItsTorchLightAndThePillarsShadow)
{
    const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(WalkthroughTrace());
    EXPECT_GT(WalkthroughShot("02-caltrops").CountAll(IsHeroBlueCloth), 2000) << "no hero by the caltrops";
    for (const char* name : {"03-at-the-door", "04-picking"})
    {
        SCOPED_TRACE(name);
        const Picture hall = WalkthroughShot(name);
        ASSERT_FALSE(hall.Empty());
        const game_run_test::TraceCamera* camera =
            WalkthroughCameraAt(cameras, game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, name));
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(camera->name, "CamHall");
        // The floor in the pillar's shadow (along the diagonal from the torch through the pillar, beyond it)
        // and lit floor as far or farther from the torch, away from the pillars.
        struct FLOOR_SPOT
        {
            float x, y;
        };
        const FLOOR_SPOT shadowed[] = {{625, 625}, {650, 650}};
        const FLOOR_SPOT lit[] = {{700, 260}, {690, 240}};
        // The mean red, green and blue of the floor around the spots.
        auto mean = [&](const FLOOR_SPOT* spots, size_t count)
        {
            std::vector<double> sum(3, 0.0);
            for (size_t i = 0; i < count; ++i)
            {
                const WALKTHROUGH_SPOT at = WalkthroughProject(*camera, hall, spots[i].x, spots[i].y, 0.0f);
                EXPECT_TRUE(at.seen) << "the floor at " << spots[i].x << " " << spots[i].y << " is out of view";
                const std::vector<const uint8_t*> pixels = game_run_test::Pixels(
                    hall, game_run_test::Area{2.0 * (at.x - 6) / hall.width - 1, 2.0 * (at.x + 6) / hall.width - 1,
                                              1 - 2.0 * (at.y + 6) / hall.height, 1 - 2.0 * (at.y - 6) / hall.height});
                for (const uint8_t* p : pixels)
                    for (size_t k = 0; k < 3; ++k)
                        sum[k] += p[k] / double(pixels.size() * count);
            }
            return sum;
        };
        const std::vector<double> shadow = mean(shadowed, std::size(shadowed)), light = mean(lit, std::size(lit));
        auto grey = [](const std::vector<double>& c) { return (c[0] + c[1] + c[2]) / 3.0; };
        auto text = [](const std::vector<double>& c)
        { return std::to_string(int(c[0])) + " " + std::to_string(int(c[1])) + " " + std::to_string(int(c[2])); };
        // The torch's light: bright and warm (its colour is 1, 0.78, 0.5 on the stone's grey).
        EXPECT_GT(grey(light), 50.0) << text(light);
        EXPECT_GT(light[0] - light[2], 15.0) << text(light);
        EXPECT_LT(grey(shadow) * 1.5, grey(light))
            << "the pillar's shadow " << text(shadow) << ", the lit floor " << text(light);
    }
}

// Each room's camera watches the hero: his blue clothes in every picture of the rooms, the guard's red with him
// in the guard room.
TEST(SampleLevelWalkthrough, TheRoomsCamerasShowTheHeroAndTheGuardInTheGuardRoom)
{
    for (const char* name :
         {"03-at-the-door", "04-picking", "05-guard-room", "06-the-guard", "07-guard-down", "10-vault", "11-chest-open",
          "12-trapdoor", "13-level-end", "14-cellar", "15-crouch-passage", "16-floor-tile"})
    {
        SCOPED_TRACE(name);
        const Picture room = WalkthroughShot(name);
        ASSERT_FALSE(room.Empty());
        EXPECT_GT(room.CountAll(IsHeroBlueCloth), 2000) << "no hero";
    }
    for (const char* name : {"05-guard-room", "06-the-guard"})
    {
        SCOPED_TRACE(name);
        EXPECT_GT(WalkthroughShot(name).CountAll(WalkthroughIsGuardRedCloth), 1500) << "no guard";
    }
    EXPECT_LT(WalkthroughShot("03-at-the-door").CountAll(WalkthroughIsGuardRedCloth), 100) << "red in the hall";
}

// The in-game display over the level while the picking and the fight want it: during the picking the life bar at
// the top, the gargoyle at the bottom left and the lock pick's icon at the bottom, and the padlocks below the
// middle; in the guard room, once it slid out, none of it; in the fight the life bar again. Before the picking
// (at the door) no padlock.
TEST(SampleLevelWalkthrough, TheDisplayShowsWhileThePickingAndTheFightWantIt)
{
    const Picture door = WalkthroughShot("03-at-the-door"), picking = WalkthroughShot("04-picking"),
                  room = WalkthroughShot("05-guard-room"), fight = WalkthroughShot("06-the-guard");
    ASSERT_FALSE(door.Empty() || picking.Empty() || room.Empty() || fight.Empty());
    EXPECT_GE(game_run_test::LifeBarRightEnd(picking), 0) << "no life bar during the picking";
    EXPECT_GE(game_run_test::LifeBarRightEnd(fight), 0) << "no life bar in the fight";
    EXPECT_EQ(game_run_test::LifeBarRightEnd(room), -1) << "the display did not slide out after the picking";

    // The padlocks: one per move of the door's lock, at x -0.5, 0 and 0.5, below the middle.
    const int y = int(double(picking.height) * (1.0 + 0.2) / 2.0);
    for (const double screenX : {-0.5, 0.0, 0.5})
    {
        const int x = int(double(picking.width) * (1.0 + screenX) / 2.0);
        EXPECT_GT(picking.Count(x - 30, y - 30, x + 30, y + 30, game_run_test::IsPadlockBody), 400)
            << "no padlock at screen x " << screenX;
        EXPECT_LT(door.Count(x - 30, y - 30, x + 30, y + 30, game_run_test::IsPadlockBody), 40)
            << "a padlock before the picking at screen x " << screenX;
    }

    // The chosen tool's icon, pale, in the bottom band; not there once the display slid out.
    const int bottom = picking.height * 17 / 20;
    const int icon = picking.Count(0, bottom, picking.width, picking.height, game_run_test::IsToolIconPale);
    const int none = room.Count(0, bottom, room.width, room.height, game_run_test::IsToolIconPale);
    EXPECT_GT(icon, none + 80) << "no tool icon at the bottom: " << icon << " pale pixels, " << none << " without it";

    // The gargoyle's body at the bottom left, lit as the hero is: by the hall's torch, warm; in the guard room,
    // where the fight is, darker. It is there: the same camera's picture without the display (at the door,
    // and once the guard is down) shows the floor there instead.
    const game_run_test::Area body{-0.8125, -0.7125, -0.895, -0.8};
    auto mean = [&body](const Picture& picture)
    {
        std::vector<double> sum(3, 0.0);
        const std::vector<const uint8_t*> pixels = game_run_test::Pixels(picture, body);
        for (const uint8_t* p : pixels)
            for (size_t k = 0; k < 3; ++k)
                sum[k] += p[k] / double(pixels.size());
        return sum;
    };
    auto text = [](const std::vector<double>& c)
    { return std::to_string(int(c[0])) + " " + std::to_string(int(c[1])) + " " + std::to_string(int(c[2])); };
    const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(WalkthroughTrace());
    const Picture down = WalkthroughShot("07-guard-down");
    ASSERT_FALSE(down.Empty());
    for (const auto& [shown, name, without, other] : {std::tuple{&picking, "04-picking", &door, "03-at-the-door"},
                                                      {&fight, "06-the-guard", &down, "07-guard-down"}})
    {
        SCOPED_TRACE(name);
        const game_run_test::TraceCamera* a =
            WalkthroughCameraAt(cameras, game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, name));
        const game_run_test::TraceCamera* b =
            WalkthroughCameraAt(cameras, game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, other));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        ASSERT_TRUE(a->name == b->name && a->pitch == b->pitch && a->heading == b->heading)
            << "the pictures " << name << " and " << other << " are not of the same view";
        const std::vector<const uint8_t*> with = game_run_test::Pixels(*shown, body),
                                          floor = game_run_test::Pixels(*without, body);
        ASSERT_EQ(with.size(), floor.size());
        // The share of its pixels that differ (none where nothing covers the floor; the gargoyle's dark stone is
        // near the floor's colour in the guard room, so not all of them).
        size_t changed = 0;
        for (size_t i = 0; i < with.size(); ++i)
            changed +=
                std::max({std::abs(int(with[i][0]) - int(floor[i][0])), std::abs(int(with[i][1]) - int(floor[i][1])),
                          std::abs(int(with[i][2]) - int(floor[i][2]))}) > 10
                    ? 1
                    : 0;
        EXPECT_GT(changed * 10, with.size() * 4)
            << "no gargoyle: " << text(mean(*shown)) << ", the floor " << text(mean(*without));
    }
    const std::vector<double> warm = mean(picking), dim = mean(fight);
    auto grey = [](const std::vector<double>& c) { return (c[0] + c[1] + c[2]) / 3.0; };
    EXPECT_GT(warm[0] - warm[2], 15.0) << "the gargoyle by the torch is not warm: " << text(warm);
    EXPECT_LT(grey(dim), 0.8 * grey(warm)) << "by the torch " << text(warm) << ", in the guard room " << text(dim);
}

// The loading screen between the levels, as it last showed before the cellar started: the cellar's own picture
// (the brick wall in its cold tint, the lit doorway in the middle light blue, where the first level's is warm),
// the level's title at the upper left in light letters, and the sword's ten pieces lit along the bottom, the
// gold hilt at the left to the point at the right.
TEST(SampleLevelWalkthrough, TheLoadingScreenShowsTheCellarsPictureTitleAndFullProgress)
{
    const std::string trace = WalkthroughTrace();
    EXPECT_NE(trace.find("event loading-screen Datas\\Loadings\\fond_SampleCellar.qst title=The cellar"),
              std::string::npos);
    const Picture loading = WalkthroughShot("13-loading");
    ASSERT_FALSE(loading.Empty());
    const int w = loading.width, h = loading.height;
    // The doorway's light, blue over red.
    auto doorway = [](const uint8_t* p) { return p[2] >= 200 && p[2] > p[0] + 40 && p[1] > p[0]; };
    EXPECT_GT(loading.Count(w * 2 / 5, h / 3, w * 3 / 5, h * 4 / 5, doorway), w * h / 40) << "no cellar doorway";
    // The wall around it: dim bricks, neither black nor bright.
    const double wall = WalkthroughMeanGrey(loading, w / 8, h / 4, w / 3, h * 3 / 4);
    EXPECT_GT(wall, 20.0);
    EXPECT_LT(wall, 120.0);
    // The title, light letters at the upper left (placed at x -0.9, y 0.5).
    auto letter = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 180; };
    EXPECT_GT(game_run_test::CountPixels(loading, game_run_test::Area{-0.95, -0.6, 0.4, 0.6}, letter), 25)
        << "no title";
    // The sword, its pieces pale steel from the hilt to the point: each tenth of its length shows.
    auto steel = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 170; };
    for (int piece = 1; piece < 10; ++piece)
    {
        // The piece's middle: the pieces are 4.5 apart from the hilt's -22.5 on, 100 before the camera, whose
        // view is 30 degrees across (26.8 either side at that distance); the sword lies at y -15 (-0.75).
        const double x = (-22.5 + 4.5 * piece + 2.125) / 26.8;
        EXPECT_GT(game_run_test::CountPixels(loading, game_run_test::Area{x - 0.03, x + 0.03, -0.85, -0.65}, steel), 20)
            << "piece " << piece + 1 << " of the sword is not lit";
    }
}

// In the cellar the hero arrives in the stair room, seen from its camera behind him, which looks the way he then
// goes (+x, to the passage): his clothes in the middle of the picture.
TEST(SampleLevelWalkthrough, TheCellarShowsTheHeroFromBehindInTheRoomHeArrivesIn)
{
    const std::string trace = WalkthroughTrace();
    const int frame = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, "14-cellar");
    ASSERT_GT(frame, 0);
    const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(trace);
    const game_run_test::TraceCamera* camera = WalkthroughCameraAt(cameras, frame);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->name, "CamStair");
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    const auto at = std::find_if(hero.begin(), hero.end(),
                                 [frame](const game_run_test::TraceHero& line)
                                 { return line.frame >= frame - 15 && line.frame <= frame; });
    ASSERT_NE(at, hero.end()) << trace;
    EXPECT_EQ(at->sector, "sector=Sector_Stair");
    // The camera behind him, looking along +x, where his way goes on.
    EXPECT_LT(camera->eye[0], at->x - 100.0f);
    EXPECT_LT(std::abs(camera->heading), 20.0f);
    float farthest = at->x;
    for (const game_run_test::TraceHero& line : hero)
        if (line.frame > frame)
            farthest = std::max(farthest, line.x);
    EXPECT_GT(farthest, at->x + 200.0f) << "his way does not go on along +x";
    const Picture cellar = WalkthroughShot("14-cellar");
    ASSERT_FALSE(cellar.Empty());
    const int w = cellar.width, h = cellar.height;
    EXPECT_GT(cellar.Count(w / 3, 0, w * 2 / 3, h * 2 / 3, IsHeroBlueCloth), 5000);
}

// Crouched under the low passage's beam, then on the floor tile in the middle of the crypt's camera's picture.
TEST(SampleLevelWalkthrough, TheHeroCrouchesUnderTheBeamThenStandsOnTheTile)
{
    EXPECT_EQ(game_run_test::CrouchedUnderTheBeam(WalkthroughShot("15-crouch-passage")), "");
    const Picture tile = WalkthroughShot("16-floor-tile");
    ASSERT_FALSE(tile.Empty());
    const int w = tile.width, h = tile.height;
    EXPECT_GT(tile.Count(w / 3, 0, w * 2 / 3, h * 2 / 3, IsHeroBlueCloth), 5000);
}

// The end page: the credits' light letters over its near black, the level gone; then the main page with the game's
// name in gold.
TEST(SampleLevelWalkthrough, TheEndPageShowsTheCreditsThenTheMainPage)
{
    const Picture page = WalkthroughShot("17-end-page"), menu = WalkthroughShot("18-menus");
    ASSERT_FALSE(page.Empty() || menu.Empty());
    const int w = page.width, h = page.height;
    EXPECT_EQ(page.CountAll(IsHeroBlueCloth), 0) << "the level still shows";
    EXPECT_GT(page.Count(w / 4, h / 2, w * 3 / 4, h, game_run_test::IsCreditsLetter), 300);
    EXPECT_GT(game_run_test::Contrast(page, {-0.5, 0.5, -1.0, 0.0}), 7.0);
    EXPECT_GT(menu.Count(w / 8, h / 5, w * 7 / 8, h / 2, game_run_test::IsGameNameGold), 3000);
}

// In the guard room, before the fight: the hero takes the two stones by the doorway and throws one, which leaves his
// hand after the throw's 22nd frame and lands with the stone's noise; the guard at his post hears it and turns where
// he stands until he faces where it fell (his chapter script's turn), and only then sees the hero, as the hero runs
// on to the gate; the fight follows, then the gate, the hall, the vault, the cellar and the end page.
TEST(SampleLevelWalkthrough, AThrownStoneTurnsTheGuardBeforeTheFight)
{
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(WalkthroughTrace());
    using game_run_test::FindTraceEvent;
    const game_run_test::TraceEvent* taken = FindTraceEvent(events, "take Tivaud GuardStones");
    ASSERT_NE(taken, nullptr) << "the guard room's stones were not taken";
    const game_run_test::TraceEvent* stone = FindTraceEvent(events, "launch Tivaud GuardStones_stack_", taken->frame);
    ASSERT_NE(stone, nullptr) << "no stone thrown";
    EXPECT_NE(stone->text.find(" kind=1 state=STA_THROW_TRAP "), std::string::npos) << stone->text;
    EXPECT_GT(WalkthroughValue(stone->text, "at"), 22.0f) << stone->text;
    const game_run_test::TraceEvent* landed = FindTraceEvent(events, "landed GuardStones_stack_", stone->frame + 1);
    ASSERT_NE(landed, nullptr) << "the stone never landed";
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(landed->text.c_str(), "landed %*s at %f %f", &x, &y), 2) << landed->text;
    EXPECT_EQ(WalkthroughValue(landed->text, "noise"), 32.0f) << landed->text;
    const game_run_test::TraceEvent* turn =
        FindTraceEvent(events, "script ORIENTTONOISEPOSITION Guard1", landed->frame);
    ASSERT_NE(turn, nullptr) << "the guard never turned to the stone";
    EXPECT_LE(turn->frame, landed->frame + 15);
    const std::vector<WALKTHROUGH_POSE> guard = WalkthroughPoses(events, "Guard1");
    const auto before = std::find_if(guard.rbegin(), guard.rend(),
                                     [&](const WALKTHROUGH_POSE& pose) { return pose.frame <= landed->frame; });
    const auto after = std::find_if(guard.begin(), guard.end(),
                                    [&](const WALKTHROUGH_POSE& pose) { return pose.frame >= turn->frame; });
    ASSERT_TRUE(before != guard.rend() && after != guard.end()) << "no pose of the guard about the landing";
    EXPECT_GT(WalkthroughAngleToward(*before, x, y), 30.0f) << "he faced the stone before it fell: " << before->yaw;
    EXPECT_LT(WalkthroughAngleToward(*after, x, y), 3.0f) << "he does not face where it fell: " << after->yaw;
    EXPECT_NEAR(after->x, before->x, 1.0f);
    EXPECT_NEAR(after->y, before->y, 1.0f);
    const game_run_test::TraceEvent* sees = FindTraceEvent(events, "sees Guard1 Tivaud");
    ASSERT_NE(sees, nullptr);
    EXPECT_GT(sees->frame, turn->frame) << "he saw the hero before he had turned to the stone";

    const game_run_test::TraceEvent* step = sees;
    for (const char* next : {"fight Guard1 Tivaud", "down Guard1", "script SETORDER VaultGate", "talk Servant",
                             "lock-picked Chest", "level-start SampleCellar", "menu-page 20"})
    {
        step = FindTraceEvent(events, next, step->frame);
        ASSERT_NE(step, nullptr) << "no \"" << next << "\" after the guard's turn";
    }
}

// A player sees it: in the guard room camera's picture as the stone flies the guard stands sideways to the camera,
// in the picture once it fell he has turned toward where it fell, his front toward the camera, and more of his red
// shows; the hero stands in both.
TEST(SampleLevelWalkthrough, ThePicturesShowTheGuardTurnedToTheStone)
{
    const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(WalkthroughTrace());
    const Picture flies = WalkthroughShot("05-stone-flies"), landed = WalkthroughShot("05-stone-landed");
    ASSERT_FALSE(flies.Empty() || landed.Empty());
    for (const char* name : {"05-stone-flies", "05-stone-landed"})
    {
        const game_run_test::TraceCamera* camera =
            WalkthroughCameraAt(cameras, game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, name));
        ASSERT_NE(camera, nullptr) << name;
        EXPECT_EQ(camera->name, "CamGuard") << name;
    }
    const int side = flies.CountAll(WalkthroughIsGuardRedCloth), front = landed.CountAll(WalkthroughIsGuardRedCloth);
    EXPECT_GT(side, 1000) << "no guard as the stone flies";
    EXPECT_GT(front * 10, side * 13) << "he shows no more of his front once it fell: " << side << " then " << front;
    EXPECT_GT(flies.CountAll(IsHeroBlueCloth), 2000) << "no hero";
    EXPECT_GT(landed.CountAll(IsHeroBlueCloth), 2000) << "no hero";
}

// The guard room, as the hero runs to the gate: Page Up drops one of his caltrops at once behind him (the running
// drop, not the standing throw); it lands and arms its spikes' zone; the guard, coming to fight, steps into it and
// is hurt before he falls, while the hero at the gate's wall stays out of its reach. The hero's first step back
// onto it costs him half his life, never all of it; he crosses it again only in the habit, which it does not hurt,
// and the walk-through goes on to the gate, the vault, the cellar and the end page.
TEST(SampleLevelWalkthrough, ACaltropDroppedRunningHurtsTheGuardComingToFight)
{
    const std::string trace = WalkthroughTrace();
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    using game_run_test::FindTraceEvent;
    const game_run_test::TraceEvent* fight = FindTraceEvent(events, "fight Guard1 Tivaud");
    ASSERT_NE(fight, nullptr) << trace;
    const game_run_test::TraceEvent* launch = FindTraceEvent(events, "launch Tivaud Caltrops_stack_", fight->frame);
    ASSERT_NE(launch, nullptr) << "no caltrop dropped in the guard room\n" << trace;
    EXPECT_NE(launch->text.find(" kind=2 state=other "), std::string::npos) << "not dropped running: " << launch->text;
    char object[64] = {};
    ASSERT_EQ(std::sscanf(launch->text.c_str(), "launch Tivaud %63s", object), 1) << launch->text;
    const std::string zone = std::string("Degat_") + object;
    const game_run_test::TraceEvent* armed = FindTraceEvent(events, "armed " + zone + " at ", launch->frame);
    ASSERT_NE(armed, nullptr) << "the dropped caltrop never armed its zone\n" << trace;
    float ax = 0, ay = 0;
    ASSERT_EQ(std::sscanf(armed->text.c_str(), "armed %*s at %f %f", &ax, &ay), 2) << armed->text;

    const game_run_test::TraceEvent* down = FindTraceEvent(events, "down Guard1", armed->frame);
    ASSERT_NE(down, nullptr) << trace;
    const game_run_test::TraceEvent* hurt = FindTraceEvent(events, "hurt Guard1 by " + zone + " ", armed->frame);
    ASSERT_NE(hurt, nullptr) << "the guard never stepped onto the caltrop\n" << trace;
    EXPECT_LE(hurt->frame, down->frame) << "hurt only once down";
    float gx = 0, gy = 0;
    ASSERT_EQ(std::sscanf(hurt->text.c_str(), "hurt %*s by %*s life=%*d at %f %f", &gx, &gy), 2) << hurt->text;
    EXPECT_LT(std::hypot(gx - ax, gy - ay), 150.0f) << hurt->text;
    // The hero, at the gate's wall through the fight, is out of its reach until he turns back.
    const game_run_test::TraceEvent* heroHurt = FindTraceEvent(events, "hurt Tivaud by ", armed->frame);
    if (heroHurt != nullptr)
    {
        EXPECT_GT(heroHurt->frame, down->frame) << heroHurt->text;
    }

    // Never at life 0: each hurt leaves him some life.
    for (const game_run_test::TraceEvent& event : events)
    {
        if (event.text.compare(0, 12, "hurt Tivaud ") == 0)
        {
            EXPECT_GT(WalkthroughValue(event.text, "life"), 0.0f) << event.text;
        }
    }
    // The second crossing, in the habit, goes through the zone unhurt.
    const std::string kBody = "body Tivaud from TivaudBonneSoeur";
    const game_run_test::TraceEvent* on = FindTraceEvent(events, kBody, armed->frame);
    ASSERT_NE(on, nullptr) << trace;
    const game_run_test::TraceEvent* off = FindTraceEvent(events, kBody, on->frame + 1);
    ASSERT_NE(off, nullptr) << trace;
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    EXPECT_TRUE(std::any_of(hero.begin(), hero.end(),
                            [&](const game_run_test::TraceHero& line) {
                                return line.frame > on->frame && line.frame < off->frame &&
                                       std::hypot(line.x - ax, line.y - ay) < 150.0f;
                            }))
        << "the disguised hero never crossed the zone";
    for (const game_run_test::TraceEvent& event : events)
    {
        if (event.frame > on->frame && event.frame < off->frame)
        {
            EXPECT_NE(event.text.compare(0, 5, "hurt "), 0) << "hurt while the hero is disguised: " << event.text;
        }
    }

    const game_run_test::TraceEvent* step = down;
    for (const char* next :
         {"script SETORDER VaultGate", "talk Servant", "lock-picked Chest", "level-start SampleCellar", "menu-page 20"})
    {
        step = FindTraceEvent(events, next, step->frame);
        ASSERT_NE(step, nullptr) << "no \"" << next << "\" after the guard fell";
    }
}

// A player sees it: the guard room camera's picture of the guard on the caltrop shows the guard in his red, the
// hero in his blue, and the caltrop's steel where its zone was armed, where the picture before the drop (the same
// camera) shows bare floor.
TEST(SampleLevelWalkthrough, ThePictureShowsTheGuardOnTheCaltrop)
{
    const std::string trace = WalkthroughTrace();
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    const game_run_test::TraceEvent* armed = game_run_test::FindTraceEvent(events, "armed Degat_Caltrops_stack_");
    ASSERT_NE(armed, nullptr) << trace;
    float ax = 0, ay = 0, az = 0;
    ASSERT_EQ(std::sscanf(armed->text.c_str(), "armed %*s at %f %f %f", &ax, &ay, &az), 3) << armed->text;
    const char* kName = "06-the-guard-on-caltrops";
    const int frame = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, kName);
    const game_run_test::TraceEvent* hurt =
        game_run_test::FindTraceEvent(events, "hurt Guard1 by Degat_Caltrops_stack_");
    ASSERT_NE(hurt, nullptr) << trace;
    EXPECT_GE(frame, hurt->frame);
    const game_run_test::TraceEvent* down = game_run_test::FindTraceEvent(events, "down Guard1");
    ASSERT_NE(down, nullptr) << trace;
    EXPECT_LT(frame, down->frame) << "the picture comes after the guard is down";

    const Picture picture = WalkthroughShot(kName);
    ASSERT_FALSE(picture.Empty());
    const std::vector<game_run_test::TraceCamera> cameras = game_run_test::TraceCameras(trace);
    const game_run_test::TraceCamera* camera = WalkthroughCameraAt(cameras, frame);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->name, "CamGuard");
    const WALKTHROUGH_SPOT spot = WalkthroughProject(*camera, picture, ax, ay, az + 8.0f);
    ASSERT_TRUE(spot.seen) << "the caltrop's place is out of view";
    const int steel = WalkthroughCountAround(picture, spot, 30, WalkthroughIsLitCaltropSteel);
    EXPECT_GT(steel, 120) << "no caltrop at " << spot.x << " " << spot.y << ": " << steel;
    // The same place before the drop: bare floor.
    const Picture before = WalkthroughShot("05-stone-landed");
    ASSERT_FALSE(before.Empty());
    const int bare = WalkthroughCountAround(before, spot, 30, WalkthroughIsLitCaltropSteel);
    EXPECT_LT(bare, 30) << "steel grey before the drop: " << bare;
    EXPECT_GT(picture.CountAll(WalkthroughIsGuardRedCloth), 1000) << "no guard";
    EXPECT_GT(picture.CountAll(IsHeroBlueCloth), 2000) << "no hero";
}

// The hero's first step back onto the caltrop he dropped costs him half his life: the life bar, whole in the
// fight, shows half its length in the picture just after (the display comes in with the hurt).
TEST(SampleLevelWalkthrough, TheLifeBarShowsHalfItsLengthOnceTheCaltropHurtTheHero)
{
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(WalkthroughTrace());
    const char* kName = "07-hurt-on-the-caltrop";
    const int frame = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, kName);
    const game_run_test::TraceEvent* hurt =
        game_run_test::FindTraceEvent(events, "hurt Tivaud by Degat_Caltrops_stack_");
    ASSERT_NE(hurt, nullptr);
    EXPECT_NE(hurt->text.find(" life=50 "), std::string::npos) << hurt->text;
    EXPECT_GT(frame, hurt->frame);
    EXPECT_EQ(game_run_test::FindTraceEvent(events, "hurt Tivaud", hurt->frame + 1), nullptr) << "hurt again";

    const Picture fight = WalkthroughShot("06-the-guard"), hurtPicture = WalkthroughShot(kName);
    ASSERT_FALSE(fight.Empty() || hurtPicture.Empty());
    const int full = game_run_test::LifeBarVisibleLength(fight),
              half = game_run_test::LifeBarVisibleLength(hurtPicture);
    ASSERT_GT(full, 100) << "no whole life bar in the fight";
    EXPECT_NEAR(double(half) / double(full), 0.5, 0.08) << half << " of " << full;
}

// The guard's own life bar shows over his head in the fight (his file asks for it): green, in the band just
// above his red cloth; before the fight, turned to the stone, nothing green shows there.
TEST(SampleLevelWalkthrough, TheGuardsLifeBarShowsOverHisHeadInTheFight)
{
    auto greenOverTheGuard = [](const Picture& picture)
    {
        int left = picture.width, right = -1, top = picture.height;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (WalkthroughIsGuardRedCloth(picture.At(x, y)))
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
        if (right < 0)
            return -1;
        // The bar's green, half see-through over the bricks: green as strong as the red or nearly, well above
        // the blue (the bricks' and the mortar's green lies far under their red, the skin's too).
        const auto green = [](const uint8_t* p) { return p[1] >= 110 && p[1] + 20 >= p[0] && p[1] > p[2] + 25; };
        return picture.Count(std::max(0, left - 20), std::max(0, top - 60), std::min(picture.width, right + 20), top,
                             green);
    };
    const Picture fight = WalkthroughShot("06-the-guard"), before = WalkthroughShot("05-stone-landed");
    ASSERT_FALSE(fight.Empty() || before.Empty());
    const int bar = greenOverTheGuard(fight), none = greenOverTheGuard(before);
    EXPECT_GT(bar, 40) << "no life bar over the guard in the fight";
    EXPECT_GE(none, 0) << "no guard before the fight";
    EXPECT_LT(none, 5) << "green over the guard before the fight";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr,
                     "usage: samplelevel_walkthrough_pictures FOLDER (the walk-through's pictures and trace)\n");
        return 2;
    }
    gWalkthroughFolder = argv[1];
    return RUN_ALL_TESTS();
}
