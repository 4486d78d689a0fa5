// A level of our own, made as tools/samplelevel/README.md ("A level of your own") tells a level author, with
// the project's programs only, in a copy of the built sample data (whose hero, interface and menus it uses):
// the modelled level written by a small generator (own_level_source), its text files (tests/samplelevel/
// OwnLevel), the gameplay scene (zpx_make_level places), the level build (zpxjob --proc Kestrane), the scenario
// entry (zpx_make_level add-level) and the loading picture. levelcheck passes it and the game program plays it
// headless from -levelname: the hero runs through its three rooms' sectors. levelcheck refuses each fault of
// the game's start with a line naming the file, key or node, and warns where the level would play wrong (no
// floor under the start; the same level made in metres).
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "zpx/geometry.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

struct OWN_RUN
{
    int Exit = -1;
    std::string Output;
};

/// Runs a program of the build's bin folder in a folder (at most two minutes), its output kept.
OWN_RUN Run_Own(const fs::path& folder, const std::string& program, const std::string& arguments)
{
    const fs::path out = folder / "own-run.out";
    const std::string command = "cd '" + folder.string() +
                                "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                                "ZPX_SOUND_DRIVER=record timeout 120 '" +
                                platform::ExecutableFolder() + "/" + program + "' " + arguments + " >'" + out.string() +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    OWN_RUN run;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = ReadText(out);
    fs::remove(out);
    return run;
}

std::string Replace_All(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The data path of a level's file.
std::string Level_File(const std::string& name)
{
    return "Datas\\Levels\\" + name + "\\" + Lower(name) + ".lvl";
}

/// One built copy of the sample's data holding our level "Crypt" (in centimetres) and the same level made in
/// metres, "CryptMetres"; made once for the tests of this file.
class OwnLevel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sFolder = new test::TempFolder();
        sProblem = game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data());
        if (sProblem.empty())
            sProblem = Make_Level("Crypt", 1.0f);
        if (sProblem.empty())
            sProblem = Make_Level("CryptMetres", 0.01f);
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }
    void SetUp() override { ASSERT_EQ(sProblem, ""); }

    static fs::path Folder() { return sFolder->Path(); }
    static fs::path Data() { return Folder() / "data"; }

    /// The steps of the guide for the level name at the scale: "" when each went as it should, else what did not.
    static std::string Make_Level(const std::string& name, float scale)
    {
        const fs::path data = Data();
        const fs::path levels = data / "Datas/Levels" / name;
        fs::create_directories(levels);
        // 1. The modelled level, its sky and the brazier's file.
        OWN_RUN run =
            Run_Own(Folder(), "own_level_source", "'" + data.string() + "' " + name + " " + std::to_string(scale));
        if (run.Exit != 0)
            return "own_level_source: " + run.Output;
        // 2. The text files: the level file, the decor file, the game-side object file of the brazier.
        const std::pair<const char*, std::string> texts[] = {
            {"crypt.lvl", Lower(name) + ".lvl"}, {"crypt.dcr", Lower(name) + ".dcr"}, {"Brazier.obj", "Brazier.obj"}};
        for (const auto& [from, to] : texts)
            std::ofstream(levels / to, std::ios::binary) << Replace_All(
                Replace_All(ReadText(fs::path(OWN_LEVEL_TEXTS) / from), "Crypt", name), "crypt", Lower(name));
        // 3. The gameplay scene: the hero's start (turned to face +y) and the brazier's place.
        auto at = [scale](float x, float y, float z)
        { return std::to_string(x * scale) + "," + std::to_string(y * scale) + "," + std::to_string(z * scale); };
        run = Run_Own(Folder(), "zpx_make_level",
                      "places '" + (levels / "gameplay.qs3").string() + "' Start_Tivaud=" + at(300, 120, 30) +
                          ",180 Pos_Brazier=" + at(550, 1800, 0));
        if (run.Exit != 0)
            return "zpx_make_level places: " + run.Output;
        // 4. The level build, from the decor folder.
        const std::string built = "../../../Datas/Levels/" + name + "/";
        run = Run_Own(data / "Datas/Decors" / name, "zpxjob",
                      "-q --proc Kestrane --set 'object reference path=../../../' --set 'octree output file=" + built +
                          "decor.oct' --set 'sky to merge scene=sky.qs3' -o " + built + "decor.qs3 " + name + ".qs3");
        if (run.Exit != 0)
            return "zpxjob: " + run.Output;
        // 5. The scenario entry and the loading picture.
        run = Run_Own(Folder(), "zpx_make_level",
                      "add-level '" + data.string() + "' " + name + " '" + Level_File(name) + "'");
        if (run.Exit != 0)
            return "zpx_make_level add-level: " + run.Output;
        std::error_code error;
        fs::copy_file(data / "Datas/Loadings/fond_SampleLevel.qst", data / ("Datas/Loadings/fond_" + name + ".qst"),
                      error);
        return error ? "the loading picture: " + error.message() : "";
    }

    static OWN_RUN Check(const std::string& level)
    {
        return Run_Own(Folder(), "levelcheck", "--data '" + Data().string() + "' '" + level + "'");
    }

    static test::TempFolder* sFolder;
    static std::string sProblem;
};
test::TempFolder* OwnLevel::sFolder = nullptr;
std::string OwnLevel::sProblem;
} // namespace

TEST_F(OwnLevel, MadeByTheGuideItPassesLevelcheckAndTheHeroRunsThroughItsThreeRooms)
{
    const OWN_RUN check = Check(Level_File("Crypt"));
    EXPECT_EQ(check.Exit, 0) << check.Output;
    EXPECT_EQ(check.Output.find("refused"), std::string::npos) << check.Output;
    EXPECT_EQ(check.Output.find("warning"), std::string::npos) << check.Output;
    // The build gave the brazier its lit copy and pointed the game-side object file at it.
    const std::string object = ReadText(Data() / "Datas/Levels/Crypt/Brazier.obj");
    EXPECT_NE(object.find("[GEOM] datas\\levels\\crypt\\generated_brazier0000.qs3"), std::string::npos) << object;

    const fs::path run = Folder() / "play";
    fs::create_directories(run);
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), run, 260);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-levelname", "Crypt", "-input",
                                                       std::string(OWN_LEVEL_TEXTS) + "/walk.input"});
    const game_run_test::GameRun game = game_run_test::RunGame(command);
    const std::string trace = ReadText(run / "trace.txt");
    ASSERT_EQ(game.exitCode, 0) << game.output << "\n" << game_run_test::TextTail(ReadText(run / "game.log"), 3000);
    // The hero's way: the three sectors in order, standing on the floor (his sphere's centre 30 above it).
    const std::vector<std::string> rooms = {"Sector_Cellar", "Sector_Passage", "Sector_Chapel"};
    size_t next = 0;
    float last_y = 0.0f;
    for (const game_run_test::TraceHero& line : game_run_test::TraceHeroLines(trace))
    {
        if (next < rooms.size() && line.sector == "sector=" + rooms[next])
            ++next;
        EXPECT_NEAR(line.z, 30.0f, 1.0f) << "frame " << line.frame;
        last_y = line.y;
    }
    EXPECT_EQ(next, rooms.size()) << trace;
    // Each room's camera took over in its room: the volumes merged with the sky scene work beside its sky mesh.
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    int from = 0;
    for (const char* camera : {"camera CamCellar ", "camera CamPassage ", "camera CamChapel "})
    {
        const game_run_test::TraceEvent* seen = game_run_test::FindTraceEvent(events, camera, from);
        ASSERT_NE(seen, nullptr) << camera << "\n" << trace;
        from = seen->frame;
    }
    // Stopped by the chapel's far wall (y 2000), short of it by his collision radius.
    EXPECT_GT(last_y, 1800.0f) << trace;
    EXPECT_LT(last_y, 2000.0f) << trace;
}

// The brazier is a flat-shaded box (four vertices of its own on each face): its lit copy keeps each face's own
// light. Its side toward the chapel's torch (-x) is lit, its bottom, on the floor, is not: where the two meet,
// the side's vertex is the brighter.
TEST_F(OwnLevel, TheBraziersLitCopyKeepsTheLightOfEachOfItsFaces)
{
    const fs::path file = Data() / "Datas/Levels/Crypt/generated_brazier0000.qs3";
    ZPX_REFERENCE* loaded = tools_test::Kernel()->Load_Object(file.c_str(), 0);
    ASSERT_NE(loaded, nullptr) << file;
    loaded->Add_Ref();
    ZPX_NODE* node = static_cast<ZPX_NODE*>(loaded)->Find_Child("Brazier_Mesh");
    ASSERT_TRUE(node != nullptr && node->Is_Kind_Of(zpx_id::MESH));
    const ZPX_VERTEX_DATA* data = static_cast<ZPX_MESH*>(node)->Get_Geometry()->Get_Vertex_Data();
    ASSERT_EQ(data->Normal_Count, data->Position_Count);
    ASSERT_EQ(data->Color_Count, data->Position_Count);
    auto light = [&](int v)
    {
        int sum = 0;
        for (uint32_t colour : {data->Colors[v].Color, data->Colors[v].Second})
            sum += int(colour & 0xFF) + int((colour >> 8) & 0xFF) + int((colour >> 16) & 0xFF);
        return sum;
    };
    int corners = 0;
    for (int side = 0; side < data->Position_Count; ++side)
    {
        if (data->Normals[side].x > -0.5f)
            continue;
        for (int bottom = 0; bottom < data->Position_Count; ++bottom)
        {
            const ZPX_VECTOR& a = data->Positions[side];
            const ZPX_VECTOR& b = data->Positions[bottom];
            if (data->Normals[bottom].z > -0.5f || a.x != b.x || a.y != b.y || a.z != b.z)
                continue;
            ++corners;
            EXPECT_GT(light(side), light(bottom) + 60) << "vertices " << side << " and " << bottom;
        }
    }
    EXPECT_EQ(corners, 2); // the two lower corners of the side toward the torch
    loaded->Release();
}

TEST_F(OwnLevel, LevelcheckWarnsOfALevelInMetresOrWithoutFloorAndRefusesEachFaultOfTheStart)
{
    // The same level made in metres: it loads, but every room is smaller than the hero.
    const OWN_RUN metres = Check(Level_File("CryptMetres"));
    EXPECT_EQ(metres.Exit, 0) << metres.Output;
    for (const char* room : {"Sector_Cellar", "Sector_Passage", "Sector_Chapel"})
        EXPECT_NE(metres.Output.find(std::string("warning: sector ") + room + " is only"), std::string::npos)
            << metres.Output;
    EXPECT_NE(metres.Output.find("a level made in metres is 100 times too small"), std::string::npos) << metres.Output;

    const fs::path levels = Data() / "Datas/Levels/Crypt";
    const std::string level = Level_File("Crypt");
    auto with_file = [&](const fs::path& file, const std::string& text, const std::string& checked)
    {
        const std::string kept = ReadText(file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        OWN_RUN run = Check(checked);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
        return run;
    };
    auto without = [&](const fs::path& file)
    {
        const fs::path aside = Folder() / "aside";
        fs::rename(file, aside);
        OWN_RUN run = Check(level);
        fs::rename(aside, file);
        return run;
    };
    const std::string gameplay = (levels / "gameplay.qs3").string();
    struct ROW
    {
        const char* Case;
        std::function<OWN_RUN()> Run;
        int Exit;
        std::string Line;
    };
    const ROW rows[] = {
        {"the start over no floor",
         [&]
         {
             // The hero's start moved out of the rooms: nothing under it, and no sector holds it.
             const std::string kept = ReadText(gameplay);
             OWN_RUN run = Run_Own(Folder(), "zpx_make_level",
                                   "places '" + gameplay + "' Start_Tivaud=3000,3000,30,180 Pos_Brazier=550,1800,0");
             if (run.Exit == 0)
                 run = Check(level);
             std::ofstream(gameplay, std::ios::binary | std::ios::trunc) << kept;
             return run;
         },
         0,
         "warning: no collision lies under the start of Tivaud (node Start_Tivaud of the gameplay scene, [DUMMY] "
         "Start_Tivaud of " +
             level + ") at (3000.0 3000.0 30.0): the character falls through the level"},
        {"no scenario entry",
         [&]
         {
             const fs::path copy = levels / "unnamed.lvl";
             std::ofstream(copy, std::ios::binary) << ReadText(levels / "crypt.lvl");
             OWN_RUN run = Check("Datas\\Levels\\Crypt\\unnamed.lvl");
             fs::remove(copy);
             return run;
         },
         1,
         "refused: the scenario Datas\\Scenario\\scenario.scn has no level whose file is "
         "Datas\\Levels\\Crypt\\unnamed.lvl"},
        {"no loading picture", [&] { return without(Data() / "Datas/Loadings/fond_Crypt.qst"); }, 1,
         "refused: the loading picture Datas\\Loadings\\fond_Crypt.qst of level Crypt is not there"},
        {"no gameplay scene", [&] { return without(levels / "gameplay.qs3"); }, 1,
         "refused: Datas\\Levels\\Crypt\\gameplay.qs3 (key [GEOM] of " + level + ") is not there"},
        {"an object file without [NAME]",
         [&]
         {
             const std::string object = ReadText(levels / "Brazier.obj");
             return with_file(levels / "Brazier.obj", Replace_All(object, "[NAME]", "[NOM]"), level);
         },
         1, "loading failed at key [NAME] of the object file Datas\\Levels\\Crypt\\Brazier.obj"},
    };
    for (const ROW& row : rows)
    {
        const OWN_RUN run = row.Run();
        EXPECT_EQ(run.Exit, row.Exit) << row.Case << "\n" << run.Output;
        EXPECT_NE(run.Output.find(row.Line), std::string::npos) << row.Case << "\n" << run.Output;
    }
}

// A hero started outside every room (over no floor, in no sector) is traced in no sector, "sector=-", never
// under the name of the level's scene, which a reader of the trace takes for a room of the level.
TEST_F(OwnLevel, AHeroStartedOutsideEveryRoomIsTracedInNoSector)
{
    const fs::path gameplay = Data() / "Datas/Levels/Crypt/gameplay.qs3";
    const std::string kept = ReadText(gameplay);
    const OWN_RUN placed =
        Run_Own(Folder(), "zpx_make_level",
                "places '" + gameplay.string() + "' Start_Tivaud=3000,3000,30,180 Pos_Brazier=550,1800,0");
    ASSERT_EQ(placed.Exit, 0) << placed.Output;
    const fs::path run = Folder() / "outside";
    fs::create_directories(run);
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), run, 60);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-levelname", "Crypt"});
    const game_run_test::GameRun game = game_run_test::RunGame(command);
    std::ofstream(gameplay, std::ios::binary | std::ios::trunc) << kept;
    const std::string trace = ReadText(run / "trace.txt");
    fs::remove_all(run);
    ASSERT_EQ(game.exitCode, 0) << game.output;
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    ASSERT_FALSE(hero.empty()) << trace;
    for (const game_run_test::TraceHero& line : hero)
        EXPECT_EQ(line.sector, "sector=-") << "frame " << line.frame << "\n" << trace;
}

// places on a gameplay scene that is already there adds what it names and moves what the scene holds, leaving
// every other node as it was: one dummy added to the sample's scene keeps its game camera "GameCam" (which the
// level file names), the guard's start moved without a turn keeps his quarter turn, and the level still passes
// levelcheck and plays.
TEST_F(OwnLevel, PlacesAddsADummyToTheSamplesGameplaySceneKeepingWhatItHolds)
{
    const fs::path gameplay = Data() / "Datas/Levels/SampleLevel/gameplay.qs3";
    const std::string kept = ReadText(gameplay);
    struct NODE_PLACE
    {
        std::string Name;
        bool Camera = false;
        ZPX_MATRIX Matrix;
    };
    auto read_scene = [](const fs::path& file)
    {
        std::vector<NODE_PLACE> nodes;
        ZPX_REFERENCE* loaded = tools_test::Kernel()->Load_Object(file.c_str(), 0);
        if (loaded == nullptr)
            return nodes;
        loaded->Add_Ref();
        const auto* scene = static_cast<ZPX_NODE*>(loaded);
        for (int i = 0; i < scene->Child_Count(); ++i)
        {
            ZPX_NODE* child = scene->Get_Child(i);
            nodes.push_back({child->Get_Name() != nullptr ? child->Get_Name() : "", child->Is_Kind_Of(zpx_id::CAME),
                             *child->Get_Local_Matrix()});
        }
        loaded->Release();
        return nodes;
    };
    auto find = [](const std::vector<NODE_PLACE>& nodes, const std::string& name) -> const NODE_PLACE*
    {
        for (const NODE_PLACE& node : nodes)
            if (node.Name == name)
                return &node;
        return nullptr;
    };
    const std::vector<NODE_PLACE> before = read_scene(gameplay);
    const NODE_PLACE* guard = find(before, "Start_Guard");
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(find(before, "GameCam"), nullptr);
    const ZPX_VECTOR guard_at = guard->Matrix.Get_Translation();
    const std::string guard_to =
        std::to_string(guard_at.x + 10.0f) + "," + std::to_string(guard_at.y) + "," + std::to_string(guard_at.z);
    const OWN_RUN placed =
        Run_Own(Folder(), "zpx_make_level",
                "places '" + gameplay.string() + "' Dummy_Added=400,300,30,90 Start_Guard=" + guard_to);
    ASSERT_EQ(placed.Exit, 0) << placed.Output;
    const std::vector<NODE_PLACE> after = read_scene(gameplay);
    EXPECT_EQ(after.size(), before.size() + 1);
    for (const NODE_PLACE& node : before)
    {
        const NODE_PLACE* now = find(after, node.Name);
        ASSERT_NE(now, nullptr) << node.Name;
        EXPECT_EQ(now->Camera, node.Camera) << node.Name;
        for (int i = 0; i < 16; ++i)
        {
            const float moved = node.Name == "Start_Guard" && i == 12 ? 10.0f : 0.0f;
            EXPECT_NEAR(now->Matrix[i], node.Matrix[i] + moved, 1e-3f) << node.Name << " element " << i;
        }
    }
    const NODE_PLACE* added = find(after, "Dummy_Added");
    ASSERT_NE(added, nullptr);
    EXPECT_NEAR(added->Matrix[12], 400.0f, 1e-3f);
    EXPECT_NEAR(added->Matrix[0], 0.0f, 1e-5f); // turned a quarter turn about z
    EXPECT_TRUE(find(after, "GameCam")->Camera);

    const std::string level = "Datas\\Levels\\SampleLevel\\samplelevel.lvl";
    const OWN_RUN check = Check(level);
    const fs::path run = Folder() / "placed";
    fs::create_directories(run);
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), run, 40);
    command.arguments.insert(command.arguments.end(), {"-nologos", "-levelname", "SampleLevel"});
    const game_run_test::GameRun game = game_run_test::RunGame(command);
    std::ofstream(gameplay, std::ios::binary | std::ios::trunc) << kept;
    const std::string trace = ReadText(run / "trace.txt");
    const std::string log = ReadText(run / "game.log");
    fs::remove_all(run);
    EXPECT_EQ(check.Exit, 0) << check.Output;
    EXPECT_EQ(check.Output.find("refused"), std::string::npos) << check.Output;
    ASSERT_EQ(game.exitCode, 0) << game.output << "\n" << game_run_test::TextTail(log, 3000);
    EXPECT_FALSE(game_run_test::TraceHeroLines(trace).empty()) << trace;
}
