// What the level guide (tools/samplelevel/README.md) tells an author, played by the game program on changed copies
// of the built sample level, each changed only as the guide says, with the level kit (zpx_make_level) and edits of
// the text files:
// - a guard walks his round between two markers of the level (nodes of the gameplay scene written by
//   zpx_make_level places, named by "[DUMMY_POSITION]"), along the level's waypoint graph, when his chapter script
//   gives him a move order (SETORDER WALK) before the path (FOLLOWPATH); with the path alone he stands where he is;
// - a guard walks to one such marker when his chapter script gives him the move order before GOTOWAYPOINT naming
//   it, and stands where he is with GOTOWAYPOINT alone;
// - an object whose file says "[RECEIVE_SHADOW] true", its meshes marked by zpx_make_level receive-shadow, shows
//   the hero's shadow on it;
// - a camera written by zpx_make_level camera and named "[TYPE] Targeted" follows the hero from where it stands;
//   named "[TYPE] Fixe", it keeps the aim the kit gave it though its room trigger smooths in;
// - leaving a room's camera volume whose trigger says "[SMOOTHOUT] oui", the view glides from that camera's place
//   to the game's own camera behind the hero;
// - a guard whose named script waits on the noise event (0x2000E) walks to where he heard the hero's steps on a
//   K_TRIGGER_SOUND_ALERT floor of water, with its sound group, when a move order (SETORDER WALK) comes before
//   GOTONOISEPOSITION; without the order, or on a floor of glass (which that event does not hear), he stays;
// - a FOOT_STEPS_SOUND trigger of wood changes the hero's landing sound after a jump inside it;
// - a PORTAL takes the hero to the actor its "[DESTINATION_PORTAL]" names only when the PORTAL "sector_" and that
//   name is there to receive him;
// - a scene program of one's own compiled with the guide's compile line writes the same scene as the one the
//   project builds.
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace scenario_test;

/// The hall door's trigger as the sample's level file has it: the tests that give its volume another trigger replace
/// this block.
const std::string kGuideHallDoorTrigger = "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n"
                                          "[OBJECT] HallDoor\n[STAYING_OPEN] oui\n[SEQUENCE] 3\n"
                                          "[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] UP_AND_CENTER\n"
                                          "[COMBINAISON] RIGHT_AND_CENTER\n";
/// The keys that run the hero from his start across the hall into the hall door's trigger, where he stays.
constexpr const char* kGuideToTheDoor = "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n";

/// The scenario of the copy: the sample level alone, whose chapter starts the guard's "Round": the move given (its
/// item numbered 50), after the move order WALK when order is set.
std::string GuardMoveScenario(bool order, const Script& move)
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    const Script round = Named(30, "Round", 0x20000, {order ? 40 : 50});
    const Script start = Action(20, 0x1000E, Block(257).Text(1, "Round").Text(129, "Guard1"), {});
    if (order)
        Item(w, "Guard1", {Init(10, 20), start, round, Action(40, 0x10005, Block(129).Text(1, "WALK"), {50}), move});
    else
        Item(w, "Guard1", {Init(10, 20), start, round, move});
    return EndSampleLevelChapter(w);
}

/// The same with the path between the two markers, looping (FOLLOWPATH).
std::string PatrolScenario(bool order)
{
    return GuardMoveScenario(
        order, Action(50, 0x10009, Block(4108).Text(1, "Patrol_A").Text(65, "Patrol_B").Flag(4104, 1), {}));
}

/// The second marker's place in the ground plane (zpx_make_level places below).
constexpr float kPatrolB[2] = {1450.0f, 650.0f};

/// Where the shadow test puts the hero and the hall's first crate: the hero in the middle of the hall, the crate a
/// metre west of him, in the way of his shadow, where the hall's camera sees its top and its east side beside him.
/// A character's start, and a colliding object's place, is the centre of its collision sphere, 30 above the floor.
constexpr const char* GUIDE_HERO_PLACE = "Start_Tivaud=400,400,30";
constexpr const char* GUIDE_CRATE_PLACE = "Pos_Crate1=300,400,30";

/// Runs the level kit with the arguments (each quoted) in the folder: "" when it succeeded, else what it said.
std::string Guide_Kit(const fs::path& folder, const std::vector<std::string>& arguments)
{
    std::string command = "cd '" + folder.string() + "' && '" + platform::ExecutableFolder() + "/zpx_make_level'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " >kit.out 2>&1";
    if (std::system(command.c_str()) == 0)
        return "";
    return "zpx_make_level failed: " + game_run_test::ReadText(folder / "kit.out");
}

/// A copy of the built level in the folder (its data folder "data"); "" when made, else why not.
std::string Guide_Copy(const fs::path& folder)
{
    return game_run_test::CopyData(SAMPLE_LEVEL_DATA, folder / "data");
}

/// A headless play of the copy in the folder, without the intro, with the keys given (lines "FRAME KEY down|up")
/// and the pictures asked; its trace.
std::string Guide_Play(const fs::path& folder, int frames, const std::string& keys,
                       const std::vector<std::pair<int, std::string>>& pictures = {})
{
    std::ofstream(folder / "play.input", std::ios::trunc) << keys;
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(folder / "data", folder, frames);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "play.input").string()});
    for (const auto& [frame, name] : pictures)
        command.arguments.insert(command.arguments.end(),
                                 {"-screenshot", std::to_string(frame), (folder / (name + ".png")).string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    EXPECT_EQ(run.exitCode, 0) << run.output
                               << game_run_test::TextTail(game_run_test::ReadText(folder / "game.log"), 3000);
    return game_run_test::ReadText(folder / "trace.txt");
}

/// Where the guard went over a run of the copy, from his traced place (lines "pose Guard1 X Y Z ..."), in the
/// ground plane: how far from his first place he went at his farthest, and where he was last.
struct GUARD_WALK
{
    float farthest = -1.0f;
    float last[2] = {};
};

GUARD_WALK GuardWalk(const fs::path& folder, const std::string& scenario)
{
    const fs::path data = folder / "data";
    EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << scenario;
    // The two markers, by the guard room's first and third waypoints: nodes of the gameplay scene, named in the
    // level file.
    const std::string places = "cd '" + folder.string() + "' && '" + platform::ExecutableFolder() +
                               "/zpx_make_level' places '" + (data / "Datas/Levels/SampleLevel/gameplay.qs3").string() +
                               "' Patrol_A=1000,250,30 Patrol_B=1450,650,30 >places.out 2>&1";
    EXPECT_EQ(std::system(places.c_str()), 0) << game_run_test::ReadText(folder / "places.out");
    EXPECT_TRUE(game_run_test::ReplaceInLevelFile(
        data, "[DUMMY_POSITION] Arrow_End\n",
        "[DUMMY_POSITION] Arrow_End\n[DUMMY_POSITION] Patrol_A\n[DUMMY_POSITION] Patrol_B\n"));
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, 200);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = game_run_test::ReadText(folder / "trace.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output << game_run_test::ReadText(folder / "game.log");
    bool first = true;
    float x0 = 0, y0 = 0;
    GUARD_WALK walk;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(trace))
    {
        float x = 0, y = 0;
        if (std::sscanf(event.text.c_str(), "pose Guard1 %f %f", &x, &y) != 2)
            continue;
        if (first)
            x0 = x, y0 = y, first = false;
        walk.farthest = std::max(walk.farthest, std::hypot(x - x0, y - y0));
        walk.last[0] = x, walk.last[1] = y;
    }
    EXPECT_FALSE(first) << "no pose of the guard\n" << trace;
    return walk;
}

/// How far the guard went from his first place at his farthest, walking his round (or not).
float GuardRoam(const fs::path& folder, bool order)
{
    return GuardWalk(folder, PatrolScenario(order)).farthest;
}

TEST(SampleLevelGuide, AGuardWalksHisRoundOnlyAfterAMoveOrder)
{
    test::TempFolder walking, standing;
    ASSERT_FALSE(walking.Path().empty());
    ASSERT_FALSE(standing.Path().empty());
    EXPECT_GT(GuardRoam(walking.Path(), true), 200.0f) << "the guard did not walk his round";
    EXPECT_LT(GuardRoam(standing.Path(), false), 20.0f) << "the guard walked without a move order";
}

// GOTOWAYPOINT (0x10008, the marker's name at 1 of its 129 bytes) walks the guard to the marker at the pace of the
// order he stands in: after SETORDER WALK he ends at Patrol_B, with GOTOWAYPOINT alone he stays where he stands.
TEST(SampleLevelGuide, AGuardGoesToAMarkerOnlyAfterAMoveOrder)
{
    const Script go = Action(50, 0x10008, Block(129).Text(1, "Patrol_B"), {});
    test::TempFolder walking, standing;
    ASSERT_FALSE(walking.Path().empty());
    ASSERT_FALSE(standing.Path().empty());
    const GUARD_WALK walked = GuardWalk(walking.Path(), GuardMoveScenario(true, go));
    EXPECT_GT(walked.farthest, 100.0f) << "the guard did not walk to the marker"; // he starts 145 from it
    EXPECT_LT(std::hypot(walked.last[0] - kPatrolB[0], walked.last[1] - kPatrolB[1]), 60.0f)
        << "the guard ended at " << walked.last[0] << " " << walked.last[1] << ", not at the marker";
    EXPECT_LT(GuardWalk(standing.Path(), GuardMoveScenario(false, go)).farthest, 20.0f)
        << "the guard walked without a move order";
}

/// A camera line of the trace, periodic ("camera") or one of those written on every frame after a change of camera
/// ("view"): its frame, the camera's name, eye and look (pitch and heading, degrees).
struct GUIDE_VIEW
{
    int frame = 0;
    std::string name;
    float eye[3] = {};
    float pitch = 0;
    float heading = 0;
};

std::vector<GUIDE_VIEW> Guide_Views(const std::string& trace)
{
    std::vector<GUIDE_VIEW> views;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        GUIDE_VIEW view;
        char kind[16] = {}, name[64] = {};
        if (std::sscanf(line.c_str(), "trace %d event %15s %63s type=%*d eye=%f %f %f pitch=%f heading=%f", &view.frame,
                        kind, name, &view.eye[0], &view.eye[1], &view.eye[2], &view.pitch, &view.heading) == 8 &&
            (std::string(kind) == "camera" || std::string(kind) == "view"))
        {
            view.name = name;
            views.push_back(view);
        }
    }
    std::stable_sort(views.begin(), views.end(),
                     [](const GUIDE_VIEW& a, const GUIDE_VIEW& b) { return a.frame < b.frame; });
    return views;
}

float Guide_Distance(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The hero starting in the middle of the hall and its first crate put a metre west of him (zpx_make_level places):
// the level's shadow light stands far to the east (in the guard room, high up), so his shadow falls westward across
// the crate. Two copies pictured at the same frame as the level has faded in: one with only these places moved,
// one where the crate was also made to receive shadows by the guide's recipe (its object file says
// "[RECEIVE_SHADOW] true", and zpx_make_level receive-shadow marked the meshes of its geometry file). The plays are
// the same but for the recipe: the pixels it changes are the crate's (its brown wood in the picture without it),
// darkened where the hero's shadow falls on it, and none is brighter.
TEST(SampleLevelGuide, AnObjectMadeToReceiveShadowsShowsTheHerosShadowOnIt)
{
    constexpr int kShot = 40;
    test::TempFolder plain, receiving;
    ASSERT_FALSE(plain.Path().empty());
    ASSERT_FALSE(receiving.Path().empty());
    for (const fs::path& folder : {fs::path(plain.Path()), fs::path(receiving.Path())})
    {
        const bool recipe = folder == fs::path(receiving.Path());
        SCOPED_TRACE(recipe ? "receiving" : "plain");
        const fs::path data = folder / "data";
        ASSERT_EQ(Guide_Copy(folder), "");
        ASSERT_EQ(Guide_Kit(folder, {"places", (data / "Datas/Levels/SampleLevel/gameplay.qs3").string(),
                                     GUIDE_HERO_PLACE, GUIDE_CRATE_PLACE}),
                  "");
        if (recipe)
        {
            ASSERT_TRUE(game_run_test::ReplaceInFile(data / "Datas/Objects/SampleLevel/crate1.obj",
                                                     "[RECEIVE_OCTREE] oui",
                                                     "[RECEIVE_OCTREE] oui\n[RECEIVE_SHADOW] true"));
            ASSERT_EQ(Guide_Kit(folder, {"receive-shadow", (data / "Datas/Objects/SampleLevel/crate.qs3").string()}),
                      "");
        }
        Guide_Play(folder, kShot + 1, "# no keys\n", {{kShot, "shot"}});
    }
    const png_test::Picture without = game_run_test::Shot(plain.Path(), "shot");
    const png_test::Picture with = game_run_test::Shot(receiving.Path(), "shot");
    ASSERT_FALSE(without.Empty() || with.Empty());
    ASSERT_TRUE(without.width == with.width && without.height == with.height);
    int darker = 0, brighter = 0, wood = 0;
    double lost = 0.0;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x)
        {
            const uint8_t *a = without.At(x, y), *b = with.At(x, y);
            const int d = (b[0] + b[1] + b[2]) - (a[0] + a[1] + a[2]);
            if (d > 6)
                ++brighter;
            if (d >= -6)
                continue;
            ++darker;
            lost += -d;
            wood += a[0] >= a[1] + 15 && a[1] >= a[2] + 10 ? 1 : 0;
        }
    EXPECT_EQ(brighter, 0);
    EXPECT_GT(darker, 1000) << "no shadow on the crate";
    EXPECT_GT(wood, darker * 4 / 5) << "the pixels darkened are not the crate's";
    EXPECT_GT(lost / std::max(darker, 1), 25.0) << "the shadow on the crate is too faint";
}

// The hall's camera trigger made to smooth out ("[SMOOTHOUT] oui" with a delay), and the camera of the nook behind
// the near pillar switched off ("[ACTIF] non"), so that the hero, stepping into that nook, leaves the hall's
// volume into none: the view goes back to the game's own camera, which follows him. Frame by frame after the
// switch (the trace's "view" lines), its eye starts where the hall's camera stands (760, 40, 340) and glides
// toward its place behind the hero in steps that shrink as it nears it, without a jump anywhere.
TEST(SampleLevelGuide, LeavingASmoothedOutRoomCameraGlidesBackToTheGameCamera)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    ASSERT_EQ(Guide_Copy(folder), "");
    const fs::path data = folder / "data";
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
        data,
        "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n[SMOOTHIN] oui\n"
        "[SMOOTHIN_DELAY] 0.5\n[SMOOTHOUT] non\n[SMOOTHOUT_DELAY] 0\n",
        "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n[SMOOTHIN] oui\n"
        "[SMOOTHIN_DELAY] 0.5\n[SMOOTHOUT] oui\n[SMOOTHOUT_DELAY] 1\n"));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
        data, "[TRIGGER] sector_CamNookWest\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n",
        "[TRIGGER] sector_CamNookWest\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] non\n"));
    const std::string trace = Guide_Play(folder, 80, "10 LEFT down\n21 LEFT up\n");
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    const game_run_test::TraceEvent* back =
        game_run_test::FindTraceEvent(events, "camera-switch CamHall to Game_camera");
    ASSERT_NE(back, nullptr) << "the hero did not leave the hall's volume into none\n" << trace;
    std::vector<GUIDE_VIEW> after;
    for (const GUIDE_VIEW& view : Guide_Views(trace))
        if (view.frame >= back->frame && (after.empty() || view.frame == after.back().frame + 1))
            after.push_back(view);
    ASSERT_GE(after.size(), 20u) << trace;
    const float hall[3] = {760, 40, 340};
    EXPECT_EQ(after.front().name, "Game_camera");
    EXPECT_LT(Guide_Distance(after.front().eye, hall), 40.0f)
        << "the first view after the leave is not at the hall camera's place: " << after.front().eye[0] << " "
        << after.front().eye[1] << " " << after.front().eye[2] << "\n"
        << trace;
    const float whole = Guide_Distance(after.front().eye, after.back().eye);
    EXPECT_GT(whole, 200.0f) << "the view stayed at the hall camera's place\n" << trace;
    float longest = 0;
    for (size_t i = 1; i < after.size(); ++i)
        longest = std::max(longest, Guide_Distance(after[i].eye, after[i - 1].eye));
    EXPECT_LT(longest, whole * 0.25f) << "a cut in the glide\n" << trace;
}

// The guide's recipe for a fixed view: zpx_make_level camera writes the camera CamHall into the gameplay scene in
// the hall's far corner (40, 760), 3.4 m high, aimed at the middle of the floor (400, 400, 0), and the level file
// names it "[TYPE] Fixe" with no "[PERSO]"; the hall's trigger smooths in, as the sample's does. Once the glide in
// is over, the view is CamHall's from that corner with the aim its node gives: heading -45 degrees, pitch 33.7
// degrees down (smoothed in, a fixed camera once turned toward the world's origin instead, heading about -93).
TEST(SampleLevelGuide, AFixedCameraAimedByDataKeepsItsAimWhenItsTriggerSmoothsIn)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    ASSERT_EQ(Guide_Copy(folder), "");
    const fs::path data = folder / "data";
    ASSERT_NE(game_run_test::ReadText(data / "Datas/Levels/SampleLevel/samplelevel.lvl")
                  .find("[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n"
                        "[SMOOTHIN] oui\n"),
              std::string::npos);
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(data, "[CAMERA] CamHall\n[TYPE] Targeted\n[PERSO] Tivaud\n",
                                                  "[CAMERA] CamHall\n[TYPE] Fixe\n"));
    ASSERT_EQ(Guide_Kit(folder, {"camera", (data / "Datas/Levels/SampleLevel/gameplay.qs3").string(),
                                 "CamHall=40,760,340", "400,400,0"}),
              "");
    const std::string trace = Guide_Play(folder, 61, "");
    const float corner[3] = {40, 760, 340};
    const float heading = std::atan2(400.0f - 760.0f, 400.0f - 40.0f) * 57.2957795f;
    const float pitch = std::atan2(340.0f, std::hypot(400.0f - 40.0f, 400.0f - 760.0f)) * 57.2957795f;
    // The view's lines (each frame it changes) and the camera's (every half second).
    int seen = 0;
    for (const GUIDE_VIEW& view : Guide_Views(trace))
    {
        if (view.name != "CamHall" || view.frame < 40)
            continue; // the glide in from the game camera's start as the level begins
        SCOPED_TRACE("frame " + std::to_string(view.frame));
        ++seen;
        EXPECT_LT(Guide_Distance(view.eye, corner), 1.0f);
        EXPECT_LT(std::fabs(std::remainder(view.heading - heading, 360.0f)), 2.0f);
        EXPECT_NEAR(view.pitch, pitch, 2.0f);
    }
    EXPECT_GE(seen, 3) << "no view of CamHall after its glide in\n" << trace;
}

// The guide's recipe for a camera aimed by data: zpx_make_level camera writes the camera CamHall into the gameplay
// scene, in the hall's far corner (40, 760), 3.4 m high, aimed at the middle of the floor; the level file names
// CamHall "[TYPE] Targeted" with "[PERSO] Tivaud", and the hall's camera trigger switches to it. In play it takes
// the place of the decor's hall camera: from the hall's start on, the view is CamHall's from that corner, and as
// the hero runs across the hall its heading turns with him, toward wherever he stands.
TEST(SampleLevelGuide, ACameraAimedByDataFollowsTheHeroAsALookAtCamera)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    ASSERT_EQ(Guide_Copy(folder), "");
    const fs::path data = folder / "data";
    ASSERT_NE(game_run_test::ReadText(data / "Datas/Levels/SampleLevel/samplelevel.lvl")
                  .find("[CAMERA] CamHall\n[TYPE] Targeted\n[PERSO] Tivaud\n"),
              std::string::npos);
    ASSERT_EQ(Guide_Kit(folder, {"camera", (data / "Datas/Levels/SampleLevel/gameplay.qs3").string(),
                                 "CamHall=40,760,340", "400,400,0"}),
              "");
    // The left arrow leads him across the camera's view, eastward from his start (150, 400) between the pillars.
    const std::string trace = Guide_Play(folder, 75, "10 LEFT down\n50 LEFT up\n");
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    const float corner[3] = {40, 760, 340};
    std::vector<float> headings;
    float first[2] = {}, last[2] = {};
    for (const GUIDE_VIEW& view : Guide_Views(trace))
    {
        if (view.frame < 15)
            continue; // the view glides in from the game camera's start as the level begins
        SCOPED_TRACE(view.frame);
        EXPECT_EQ(view.name, "CamHall");
        EXPECT_LT(Guide_Distance(view.eye, corner), 1.0f) << view.eye[0] << " " << view.eye[1] << " " << view.eye[2];
        const auto at = std::find_if(hero.begin(), hero.end(),
                                     [&](const game_run_test::TraceHero& line) { return line.frame == view.frame; });
        if (at == hero.end())
            continue; // a view line of a frame without a hero line
        float toHero = std::atan2(at->y - view.eye[1], at->x - view.eye[0]) * 57.2957795f - view.heading;
        toHero = std::remainder(toHero, 360.0f);
        EXPECT_LT(std::fabs(toHero), 10.0f) << "heading " << view.heading << ", the hero at " << at->x << " " << at->y;
        if (headings.empty())
            first[0] = at->x, first[1] = at->y;
        last[0] = at->x, last[1] = at->y;
        headings.push_back(view.heading);
    }
    ASSERT_GE(headings.size(), 4u) << trace;
    EXPECT_GT(std::hypot(last[0] - first[0], last[1] - first[1]), 200.0f) << "the hero ran\n" << trace;
    EXPECT_GT(std::fabs(std::remainder(headings.back() - headings.front(), 360.0f)), 20.0f)
        << "the camera did not turn with him\n"
        << trace;
}
} // namespace

namespace
{
/// The scenario of the copy: the sample level alone, whose chapter arms the guard's "Heard" on the noise event
/// 0x2000E (EVENTSTATE); it runs the move order WALK when order is set, then GOTONOISEPOSITION.
std::string NoiseScenario(bool order)
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    const Script arm = Action(20, 0x10011, Block(130).Text(1, "Heard").Flag(129, 1), {});
    const Script heard = Named(30, "Heard", 0x2000E, {order ? 40 : 50});
    const Script go = Action(50, 0x10017, Block(1), {});
    if (order)
        Item(w, "Guard1", {Init(10, 20), arm, heard, Action(40, 0x10005, Block(129).Text(1, "WALK"), {50}), go});
    else
        Item(w, "Guard1", {Init(10, 20), arm, heard, go});
    return EndSampleLevelChapter(w);
}

/// The guard's traced places (lines "pose Guard1 X Y ..."), in order.
std::vector<std::pair<float, float>> GuardPlaces(const std::string& trace)
{
    std::vector<std::pair<float, float>> places;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(trace))
    {
        float x = 0, y = 0;
        if (std::sscanf(event.text.c_str(), "pose Guard1 %f %f", &x, &y) == 2)
            places.emplace_back(x, y);
    }
    return places;
}
} // namespace

// The hall door's volume made a noisy floor (K_TRIGGER_SOUND_ALERT with its sound group, "[PACK_TO_PLAY]"), and the
// guard's chapter given the guide's noise recipe: the hero runs across the hall into it and stays. On water, with
// the move order before GOTONOISEPOSITION, the guard leaves his post toward the door, ending nearer the place the
// hero's steps were heard; without the order he stays; on glass, which the noise event 0x2000E does not hear, he
// stays though ordered.
TEST(SampleLevelGuide, AGuardWalksToTheNoiseHeHearsOnlyAfterAMoveOrderAndOnlyOnWater)
{
    struct ROW
    {
        const char* Case;
        const char* Noise;
        bool Order;
        bool Walks;
    };
    const ROW rows[] = {{"water, ordered", "K_NOISE_WATER", true, true},
                        {"water, no order", "K_NOISE_WATER", false, false},
                        {"glass, ordered", "K_NOISE_GLASS", true, false}};
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Case);
        test::TempFolder temp;
        ASSERT_FALSE(temp.Path().empty());
        const fs::path folder = temp.Path();
        ASSERT_EQ(Guide_Copy(folder), "");
        const fs::path data = folder / "data";
        std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc)
            << NoiseScenario(row.Order);
        ASSERT_TRUE(game_run_test::ReplaceInLevelFile(data, kGuideHallDoorTrigger,
                                                      std::string("[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_SOUND_ALERT\n"
                                                                  "[TYPE_SOUND_ALERT] ") +
                                                          row.Noise + "\n[PACK_TO_PLAY] Rnd_Vault\n"));
        // Running, he is heard near only (400 units); the last stretch into the trigger he walks (right Shift).
        const std::string trace =
            Guide_Play(folder, 330, "10 DOWN down\n10 RIGHT down\n50 54 down\n62 DOWN up\n150 RIGHT up\n150 54 up\n");
        const std::vector<std::pair<float, float>> guard = GuardPlaces(trace);
        const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
        ASSERT_GE(guard.size(), 2u) << trace;
        ASSERT_FALSE(hero.empty()) << trace;
        const float door[2] = {hero.back().x, hero.back().y};
        auto toDoor = [&](const std::pair<float, float>& at)
        { return std::hypot(at.first - door[0], at.second - door[1]); };
        float roam = 0;
        for (const auto& at : guard)
            roam = std::max(roam, std::hypot(at.first - guard.front().first, at.second - guard.front().second));
        if (row.Walks)
        {
            EXPECT_GT(roam, 100.0f) << "the guard did not walk to the noise\n" << trace;
            EXPECT_LT(toDoor(guard.back()), toDoor(guard.front()) - 100.0f) << trace;
        }
        else
            EXPECT_LT(roam, 20.0f) << "the guard walked\n" << trace;
    }
}

// The hall door's volume made a floor of wood (FOOT_STEPS_SOUND "[SOUND_BANK] Bois"); every wave of the copy is
// silent but the hero's landing sounds on wood and on earth (the ground before any such trigger), each a tone of its
// own. The hero runs into the volume and jumps there: his landing sounds the wood's tone once, never the earth's; in
// the level as it is, the same jump lands on earth.
TEST(SampleLevelGuide, AFootStepsTriggerChangesTheLandingSoundOfAJumpInsideIt)
{
    constexpr double kWood = 1000, kEarth = 1600;
    for (const bool wood : {true, false})
    {
        SCOPED_TRACE(wood ? "wood" : "as it is");
        test::TempFolder temp;
        ASSERT_FALSE(temp.Path().empty());
        const fs::path folder = temp.Path();
        ASSERT_EQ(Guide_Copy(folder), "");
        const fs::path data = folder / "data";
        game_run_test::SilenceWaves(data);
        std::ofstream(data / "Datas/Sounds/Tivaud/TV_RECPT_WD.wav", std::ios::binary | std::ios::trunc)
            << game_run_test::ToneWave(kWood, 0.3);
        std::ofstream(data / "Datas/Sounds/Tivaud/TV_RECPT_ER.wav", std::ios::binary | std::ios::trunc)
            << game_run_test::ToneWave(kEarth, 0.3);
        if (wood)
        {
            ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
                data, kGuideHallDoorTrigger, "[TRIGGER] T_HallDoor\n[TYPE] FOOT_STEPS_SOUND\n[SOUND_BANK] Bois\n"));
        }
        const game_run_test::GameRun run = game_run_test::PlayScripted(
            data, folder, std::string(kGuideToTheDoor) + "110 56 click\n",
            {"-game", "-language", "English", "-step", "33", "-frames", "170", "-trace",
             (folder / "trace.txt").string(), "-soundcapture", (folder / "sound.wav").string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<double> capture = game_run_test::ReadSoundCapture(folder / "sound.wav");
        ASSERT_FALSE(capture.empty());
        EXPECT_EQ(game_run_test::Onsets(capture, wood ? kWood : kEarth).size(), 1u)
            << game_run_test::ReadText(folder / "trace.txt");
        EXPECT_TRUE(game_run_test::Onsets(capture, wood ? kEarth : kWood).empty());
    }
}

// The guide's compile line for a scene program of one's own, run as written from the project's folder (the output
// put in a folder of the test's), on the project's own LookCameraGameplay.cpp: the program it makes writes the same
// scene, byte for byte, as the one the project's build makes from the same source.
TEST(SampleLevelGuide, TheGuidesCompileLineBuildsASceneProgramOfOnesOwn)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const std::string bin = platform::ExecutableFolder();
    const std::string compile = "cd '" + std::string(GUIDE_PROJECT_FOLDER) +
                                "' && c++ -std=c++20 -Itools/samplelevel -Iengine-core/include -Iplatform/include "
                                "tests/samplelevel/LookCameraGameplay.cpp tools/samplelevel/SceneKit.cpp -o '" +
                                (folder / "mylevel").string() + "' '" + bin + "/zpx_core.so' '" + bin +
                                "/libzpx_platform.so' -Wl,-rpath,'" + bin + "' >'" + (folder / "compile.out").string() +
                                "' 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0) << game_run_test::ReadText(folder / "compile.out");
    for (const auto& [program, scene] : {std::pair<std::string, std::string>{(folder / "mylevel").string(), "mine.qs3"},
                                         {std::string(GUIDE_LOOK_CAMERA_GAMEPLAY), "built.qs3"}})
    {
        const std::string run = "'" + program + "' '" + (folder / scene).string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << program;
    }
    const std::string mine = game_run_test::ReadText(folder / "mine.qs3");
    EXPECT_FALSE(mine.empty());
    EXPECT_TRUE(mine == game_run_test::ReadText(folder / "built.qs3")) << "the scenes differ";
}

// Two portals as the guide makes them: the volume of the hall's west nook (behind the first pillar) a PORTAL whose
// "[DESTINATION_PORTAL]" names the north nook's camera, and the north nook's volume, "sector_" and that name, the
// arrival PORTAL, giving the controls back. The hero runs into the west nook: he is taken far away and, after the
// fade, moves again on the arrow keys. With the arrival left a camera trigger (no PORTAL of that name), the first
// portal does not start: the log names the arrival it lacks and he stays by the nook.
TEST(SampleLevelGuide, APortalTakesTheHeroToItsMarkerOnlyWithItsArrivalPortal)
{
    for (const bool arrival : {true, false})
    {
        SCOPED_TRACE(arrival ? "with the arrival" : "without the arrival");
        test::TempFolder temp;
        ASSERT_FALSE(temp.Path().empty());
        const fs::path folder = temp.Path();
        ASSERT_EQ(Guide_Copy(folder), "");
        const fs::path data = folder / "data";
        std::vector<std::pair<std::string, std::string>> portals = {{"sector_CamNookWest", "CamNookNorth"}};
        if (arrival)
            portals.emplace_back("sector_CamNookNorth", "CamNookWest");
        for (const auto& [volume, destination] : portals)
        {
            ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
                data, "[TRIGGER] " + volume + "\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n",
                "[TRIGGER] " + volume + "\n[TYPE] PORTAL\n[ACTIF] oui\n[DESTINATION_PORTAL] " + destination +
                    "\n[GIVE_CONTROL_BACK] oui\n"))
                << volume;
        }
        const std::string trace = Guide_Play(folder, 130, "10 LEFT down\n30 LEFT up\n95 RIGHT down\n110 RIGHT up\n");
        const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
        auto at = [&hero](int frame) -> const game_run_test::TraceHero*
        {
            const game_run_test::TraceHero* last = nullptr;
            for (const game_run_test::TraceHero& line : hero)
                last = line.frame <= frame ? &line : last;
            return last;
        };
        // On his way into the nook (the portal takes him within a few frames of his coming in), by the nook.
        const game_run_test::TraceHero *entering = at(15), *entered = at(30), *taken = at(90), *moved = at(125);
        ASSERT_TRUE(entering != nullptr && entered != nullptr && taken != nullptr && moved != nullptr) << trace;
        const float away =
            std::hypot(taken->x - (arrival ? entering : entered)->x, taken->y - (arrival ? entering : entered)->y);
        const std::string log = game_run_test::ReadText(folder / "game.log");
        if (arrival)
        {
            EXPECT_GT(away, 250.0f) << "the portal did not take him\n" << trace;
            EXPECT_GT(std::hypot(moved->x - taken->x, moved->y - taken->y), 50.0f) << "no control after the portal\n"
                                                                                   << trace;
        }
        else
        {
            EXPECT_LT(away, 100.0f) << trace;
            EXPECT_NE(log.find("no destination portal sector_CamNookNorth"), std::string::npos)
                << game_run_test::TextTail(log, 2000);
        }
    }
}
