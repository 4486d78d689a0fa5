// A look-at camera of the gameplay scene, played by the game program on a copy of the built data: the gameplay
// scene made by look_camera_gameplay holds the camera GameCam in the hall's corner, its transform a look-at
// control aiming at the node GameCam_Aim of the gameplay scene (under which hangs its volume sector_GameCam), and
// the level's hall trigger switches to it. The level loads (levelcheck and the game), the control's target (not a
// node named "GameCam.target") is taken into the main scene with its volume, and the camera, current in the hall,
// keeps the hero in its sight as he runs (trace).
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

class SampleLevelLookCamera : public game_run_test::PicturedRunTest
{
};

/// The heading (degrees, as the trace gives a camera's) from a point toward another.
float LookCamera_Heading(float fromX, float fromY, float toX, float toY)
{
    return std::atan2(toY - fromY, toX - fromX) * 57.2957795f;
}

/// The difference of two headings in degrees, -180 to 180.
float LookCamera_Turn(float a, float b)
{
    float d = std::fmod(a - b, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    if (d < -180.0f)
        d += 360.0f;
    return d;
}
} // namespace

TEST_F(SampleLevelLookCamera, AGameplayLookAtCameraLoadsAndFollowsTheHero)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const std::string made = "'" + std::string(LOOK_CAMERA_GAMEPLAY) + "' '" +
                             (data / "Datas/Levels/SampleLevel/gameplay.qs3").string() + "'";
    ASSERT_EQ(std::system(made.c_str()), 0);
    const fs::path levelFile = data / "Datas/Levels/SampleLevel/samplelevel.lvl";
    std::string level = ReadText(levelFile);
    const std::string hallTrigger = "[TRIGGER] sector_CamHall";
    ASSERT_NE(level.find(hallTrigger), std::string::npos);
    level.replace(level.find(hallTrigger), hallTrigger.size(), "[TRIGGER] sector_GameCam");
    std::ofstream(levelFile, std::ios::binary | std::ios::trunc) << level;

    // levelcheck loads the level as the game does.
    const fs::path out = m_Folder / "levelcheck.out";
    const std::string check = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZPX_SOUND_DRIVER=record '" +
                              std::string(LEVELCHECK) + "' --data '" + data.string() +
                              "' 'Datas\\Levels\\SampleLevel\\samplelevel.lvl' >'" + out.string() + "' 2>&1";
    const int status = std::system(check.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(out);

    // Once the level's fade from black has ended, the hero runs away from the camera (up the screen) for two
    // seconds and stops.
    const fs::path run = m_Folder / "run";
    fs::create_directories(run);
    std::ofstream(run / "play.input") << "130 UP down\n200 UP up\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, run, 240);
    command.arguments.insert(command.arguments.end(), {"-input", (run / "play.input").string()});
    const game_run_test::GameRun game = game_run_test::RunGame(command);
    const std::string trace = ReadText(run / "trace.txt");
    const std::string log = ReadText(run / "game.log");
    ASSERT_EQ(game.exitCode, 0) << game.output << log;
    EXPECT_EQ(log.find("LoadGameplay failed"), std::string::npos) << log;

    // The camera in the hall is GameCam, from the corner where it was modelled; wherever the hero stands it
    // looks his way, and it turned with him as he ran.
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    std::vector<float> headings;
    float firstHero[2] = {}, lastHero[2] = {};
    for (const game_run_test::TraceCamera& camera : game_run_test::TraceCameras(trace))
    {
        if (camera.frame < 120)
            continue;
        EXPECT_EQ(camera.name, "GameCam") << "frame " << camera.frame;
        const game_run_test::TraceHero* at = nullptr;
        for (const game_run_test::TraceHero& line : hero)
            if (line.frame == camera.frame)
                at = &line;
        ASSERT_NE(at, nullptr) << camera.frame;
        EXPECT_NEAR(camera.eye[0], 760.0f, 1.0f);
        EXPECT_NEAR(camera.eye[1], 40.0f, 1.0f);
        const float toHero = LookCamera_Heading(camera.eye[0], camera.eye[1], at->x, at->y);
        EXPECT_LT(std::fabs(LookCamera_Turn(camera.heading, toHero)), 10.0f)
            << "frame " << camera.frame << ": heading " << camera.heading << ", the hero at " << toHero;
        if (headings.empty())
            firstHero[0] = at->x, firstHero[1] = at->y;
        lastHero[0] = at->x, lastHero[1] = at->y;
        headings.push_back(camera.heading);
    }
    ASSERT_GE(headings.size(), 6u) << trace;
    EXPECT_GT(std::hypot(lastHero[0] - firstHero[0], lastHero[1] - firstHero[1]), 200.0f) << "the hero ran";
    EXPECT_GT(std::fabs(LookCamera_Turn(headings.back(), headings.front())), 5.0f) << "the camera turned with him";
}
