// The game camera at a level's start, as a player meets it: played by the game program on a copy of the built
// sample level whose hall keeps the game camera (its camera trigger off) and whose hero's start turns that
// camera a quarter round ("[ANGLE_CAMERA]" pi/2). From the first traced frame on the camera stands where the
// start puts it, 300 units to the hero's side of +y and 200 above, and stays there while he stands still: it
// does not swing round him from the place of angle 0, turning the player's first keys meanwhile.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

struct CameraLine
{
    int frame = 0;
    float eye[3] = {};
    float orbit = 0.0f;
};

/// The game camera's lines of a trace ("camera Game_camera type=5 eye=X Y Z ... orbit=A ...").
std::vector<CameraLine> GameCameraLines(const std::vector<TraceEvent>& events)
{
    std::vector<CameraLine> lines;
    for (const TraceEvent& event : events)
    {
        if (event.text.compare(0, 19, "camera Game_camera ") != 0)
            continue;
        CameraLine line;
        line.frame = event.frame;
        const size_t eye = event.text.find(" eye=");
        const size_t orbit = event.text.find(" orbit=");
        if (eye == std::string::npos || orbit == std::string::npos ||
            std::sscanf(event.text.c_str() + eye, " eye=%f %f %f", &line.eye[0], &line.eye[1], &line.eye[2]) != 3 ||
            std::sscanf(event.text.c_str() + orbit, " orbit=%f", &line.orbit) != 1)
            continue;
        lines.push_back(line);
    }
    return lines;
}

TEST(SampleLevelStartCamera, TheGameCameraStartsWhereTheHerosStartTurnsItAndStaysThere)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const fs::path data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(data, "[PERSO] Tivaud\n[ANGLE_CAMERA] 0\n",
                                                  "[PERSO] Tivaud\n[ANGLE_CAMERA] 1.5708\n"));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(data,
                                                  "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n"
                                                  "[PERSO] Tivaud\n[ACTIF] oui\n",
                                                  "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n"
                                                  "[PERSO] Tivaud\n[ACTIF] non\n"));

    constexpr int kFrames = 61;
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, kFrames);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << ReadText(folder / "game.log");

    const std::vector<CameraLine> lines = GameCameraLines(game_run_test::TraceEvents(trace));
    ASSERT_GE(lines.size(), 3u) << trace;
    const std::vector<game_run_test::TraceHero> heroes = game_run_test::TraceHeroLines(trace);
    ASSERT_FALSE(heroes.empty()) << trace;
    const game_run_test::TraceHero& hero = heroes.front();
    const float expected[3] = {hero.x, hero.y + 300.0f, hero.z + 200.0f};
    for (const CameraLine& line : lines)
    {
        EXPECT_NEAR(line.orbit, 1.57, 0.01) << line.frame;
        // The hero stands still: every traced eye, the first as well, is where the start put it.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(line.eye[k], expected[k], 2.0f) << "frame " << line.frame << " axis " << k << "\n" << trace;
    }
    for (const game_run_test::TraceHero& line : heroes)
        EXPECT_EQ(line.state, "state=STA_WAIT") << line.frame;
}

/// The hall's camera of a copy whose hall camera is fixed ("[TYPE] Fixe", no "[PERSO]") and whose hall trigger
/// smooths in or not: its traced lines once the run has played a while.
std::vector<game_run_test::TraceCamera> FixedHallCamera(const fs::path& folder, bool smoothIn)
{
    const fs::path data = folder / "data";
    EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    EXPECT_TRUE(game_run_test::ReplaceInLevelFile(data, "[CAMERA] CamHall\n[TYPE] Targeted\n[PERSO] Tivaud\n",
                                                  "[CAMERA] CamHall\n[TYPE] Fixe\n"));
    if (!smoothIn)
    {
        EXPECT_TRUE(game_run_test::ReplaceInLevelFile(data,
                                                      "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] "
                                                      "1\n[PERSO] Tivaud\n[ACTIF] oui\n[SMOOTHIN] oui\n",
                                                      "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] "
                                                      "1\n[PERSO] Tivaud\n[ACTIF] oui\n[SMOOTHIN] non\n"));
    }
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, 61);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(folder / "trace.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output << ReadText(folder / "game.log");
    std::vector<game_run_test::TraceCamera> hall;
    for (const game_run_test::TraceCamera& camera : game_run_test::TraceCameras(trace))
        if (camera.name == "CamHall" && camera.frame >= 40)
            hall.push_back(camera);
    return hall;
}

/// The smallest turn between two headings, in degrees.
float HeadingApart(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

// A fixed room camera keeps the aim its node gives it whether its trigger smooths in or cuts: smoothed in, it
// glides from the game camera's view to that aim (it turned toward the world's origin, away from the hall).
TEST(SampleLevelStartCamera, AFixedRoomCameraKeepsItsAimWhenItsTriggerSmoothsIn)
{
    test::TempFolder cut, smoothed;
    ASSERT_FALSE(cut.Path().empty());
    ASSERT_FALSE(smoothed.Path().empty());
    const std::vector<game_run_test::TraceCamera> aimed = FixedHallCamera(cut.Path(), false);
    const std::vector<game_run_test::TraceCamera> glided = FixedHallCamera(smoothed.Path(), true);
    ASSERT_FALSE(aimed.empty());
    ASSERT_FALSE(glided.empty());
    const game_run_test::TraceCamera& aim = aimed.back();
    for (const game_run_test::TraceCamera& camera : glided)
    {
        EXPECT_LT(HeadingApart(camera.heading, aim.heading), 2.0f) << "frame " << camera.frame;
        EXPECT_NEAR(camera.pitch, aim.pitch, 2.0f) << "frame " << camera.frame;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(camera.eye[k], aim.eye[k], 1.0f) << "frame " << camera.frame;
    }
}
} // namespace
