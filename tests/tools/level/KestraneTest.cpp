// The level build processor as a whole: the level path, the pipeline on a level made here (in process and
// through zpxjob) going on past what its stages cannot do, its debug copies, and two builds in two folders
// giving the same bytes.
#include "LevelTestSupport.h"
#include "frame/SceneJob.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "zpx/collision.h"
#include "zpx/gfx.h"
#include "zpx/material.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/wait.h>

using namespace level_test;

namespace
{
struct PATH_CASE
{
    const char* Folder;
    bool Found;
    const char* Root;
    const char* Level;
};

TEST(KestraneLevelPath, TheFirstDecorFolderKeyInTheWorkingFolderSplitsIt)
{
    const PATH_CASE cases[] = {
        {"/game/Datas/Decors/Town", true, "/game/", "datas\\levels\\town\\"},
        {"/Game/DATAS/Decors/Town/East", true, "/Game/", "datas\\levels\\town\\east\\"},
        {"/a/datas/decors/b/datas/decors/c", true, "/a/", "datas\\levels\\b\\datas\\decors\\c\\"},
        {"D:\\Game\\DATAS\\Decors\\Town", true, "D:\\Game\\", "datas\\levels\\town\\"},
        {"/game/datas\\decors/town", true, "/game/", "datas\\levels\\town\\"},
        // The key is searched anywhere, not as whole folders.
        {"c:\\olddatas\\decors\\town", true, "c:\\old", "datas\\levels\\town\\"},
        {"/game/olddatas/decors/town", true, "/game/old", "datas\\levels\\town\\"},
        // The decor folder itself holds no "datas\decors\" with its closing separator.
        {"/game/datas/decors", false, "", ""},
        {"/game/datas/decors/", false, "", ""},
        {"/game/datas/decorsx/town", false, "", ""},
        {"/game/levels/town", false, "", ""},
    };
    for (const PATH_CASE& test : cases)
    {
        SCOPED_TRACE(test.Folder);
        BUILD build;
        EXPECT_EQ(build->Get_Level_Path_Of(test.Folder), test.Found);
        EXPECT_EQ(build->Root_Path(), test.Root);
        EXPECT_EQ(build->Level_Path(), test.Level);
    }
}

TEST(KestraneLevelPath, TheLevelFolderIsFoundIgnoringCaseInsideTheGameFolder)
{
    test::TempFolder game;
    game.WriteFile("DATAS/Levels/TOWN/x", "");
    BUILD build;
    ASSERT_TRUE(build->Get_Level_Path_Of(game / "Datas/Decors/Town"));
    EXPECT_EQ(build->Level_Folder(), game / "DATAS/Levels/TOWN");
    ASSERT_TRUE(build->Get_Level_Path_Of(game / "Datas/Decors/Castle"));
    EXPECT_EQ(build->Level_Folder(), game / "DATAS/Levels/castle"); // the missing part as the level path has it
    // Root path and level path join as text.
    game.WriteFile("OldDatas/Levels/Town/x", "");
    ASSERT_TRUE(build->Get_Level_Path_Of(game / "olddatas/decors/town"));
    EXPECT_EQ(build->Level_Folder(), game / "OldDatas/Levels/Town");
}

// The game folder of a small level: the source scene <game>/Datas/Decors/Town/town.qs3, the external
// object <game>/Objects/barrel.qs3 and the level folder with the object's text.
struct GAME
{
    test::TempFolder Folder;
    std::string Decor;

    explicit GAME(const char* floor_type = "Type = OBJ_S\r", const char* link = "Link = Objects\\barrel.qs3\r")
    {
        Decor = Folder / "Datas/Decors/Town";
        auto* object = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_NODE* file_anchor = Add_Node(object, zpx_id::NODE, "Ecr_Barrel");
        Add_Mesh(file_anchor, "BarrelBody", Small_Box(), ZPX_VECTOR(0, 1, 0), 0xFF202020u);
        std::filesystem::create_directories(Folder / "Objects");
        EXPECT_EQ(Kernel()->Save_Object(object, (Folder / "Objects/barrel.qs3").c_str()), 0);
        object->Release();
        Folder.WriteFile("Datas/Levels/Town/Barrel01.obj", "[NAME] Barrel\r\n[GEOM] Objects\\barrel.qs3\r\n");

        auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Mesh(level, "Sector_Hall", Box_Shape({{0, 0, 0}, {100, 100, 100}}), ZPX_VECTOR(0, 0, 0));
        Add_Text(Add_Mesh(level, "Floor", Small_Box(), ZPX_VECTOR(50, 10, 50), 0xFF406080u), {floor_type});
        Add_Text(Add_Mesh(level, "Crate", Small_Box(), ZPX_VECTOR(20, 20, 20), 0xFF808080u), {"Type = OBJ_R\r"});
        Add_Text(Add_Mesh(level, "Wall_Col", Small_Box(), ZPX_VECTOR(30, 30, 30)), {"Type = OBJ_C\r"});
        Add_Text(Add_Node(level, zpx_id::LOMN, "Lamp", ZPX_VECTOR(50, 80, 50)), {"Type = LIGHT_S\r"});
        Add_Text(Add_Node(level, zpx_id::LOMN, "Sun", ZPX_VECTOR(10, 20, 30)), {"Type = LIGHT_O\r"});
        Add_Node(level, zpx_id::NODE, "Junk");
        ZPX_NODE* anchor = Add_Node(level, zpx_id::NODE, "Ecr_Barrel01", ZPX_VECTOR(60, 10, 60));
        Add_Text(anchor, {link});
        Add_Text(Add_Node(anchor, zpx_id::NODE, "Barrel"), {"Type = OBJ_DL\r", "Collision = 0\r"});
        std::filesystem::create_directories(Decor);
        EXPECT_EQ(Kernel()->Save_Object(level, (Decor + "/town.qs3").c_str()), 0);
        level->Release();
    }

    ZPX_SCENE* Load_Source() const
    {
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((Decor + "/town.qs3").c_str(), 0);
        EXPECT_NE(loaded, nullptr);
        loaded->Add_Ref();
        return static_cast<ZPX_SCENE*>(loaded);
    }

    void Set_Fields(BUILD& build, bool debug) const
    {
        const std::string reference = Folder.Path() + "/";
        build.Set(zpx_level_field::Reference_Path, reference.c_str());
        build.Set(zpx_level_field::Octree_File, "level.oct");
        build.Set(zpx_level_field::Debug_Mode, int32_t(debug ? 1 : 0));
    }
};

// True when the library makes an object of the class under its own record.
bool Is_Made(ZPX_ID id)
{
    auto* processor = Create<SCENE_PROCESSOR>(id);
    if (processor == nullptr)
        return false;
    const bool made = processor->Get_Class_Info()->Id == id;
    processor->Release();
    return made;
}

bool Whole_Pipeline_Made()
{
    return Is_Made(zpx_tools_id::STBD) && Is_Made(zpx_tools_id::LTSC) && Is_Made(zpx_tools_id::SBLP);
}

TEST(Kestrane, OutsideADecorFolderNothingIsDone)
{
    test::TempFolder folder;
    WORKING_FOLDER here(folder.Path());
    BUILD build;
    build.Set(zpx_level_field::Debug_Mode, int32_t(1));
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    Add_Node(scene, zpx_id::NODE, "Junk");
    EXPECT_EQ(build->Process(scene), nullptr);
    EXPECT_EQ(build.Log->Text, "Error : Can't get level path !\r\n");
    EXPECT_EQ(scene->Child_Count(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "debug"));
    scene->Release();
}

TEST(Kestrane, ALevelIsBuiltIntoItsFolderWithItsDebugCopies)
{
    GAME game;
    WORKING_FOLDER here(game.Decor);
    BUILD build;
    game.Set_Fields(build, true);
    ZPX_SCENE* scene = game.Load_Source();
    EXPECT_EQ(build->Process(scene), scene);
    // Debug mode builds the collision meshes as visible geometry hung into the level, which gets no
    // collision object.
    EXPECT_EQ(scene->Get_Collision(), nullptr);
    EXPECT_EQ(scene->Find_Node("Wall_Col"), nullptr); // the static builder made it static geometry
    EXPECT_TRUE(build.Logged("Warning : Node Junk has No Type (Undefined) type\r\n"));
    // The debug copies, the nine of them.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(game.Decor + "/debug"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {
        "After_LightDynamic.qs3",    "Before_Ecr_Dynamic.qs3",  "Before_GammaCorrection.qs3",
        "Before_ImportTextures.qs3", "Before_Light_Static.qs3", "Before_Radiosity.qs3",
        "Light_Dynamic.qs3",         "Light_Shadow.qs3",        "Light_Static.qs3"};
    EXPECT_EQ(names, expected);
    // The level scene: the floor in its sector, the shadow caster under "$$SHADOW$$", the lit copy of the
    // barrel gone again, no user text left.
    ZPX_NODE* hall = scene->Find_Node("Sector_Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_TRUE(hall->Is_Kind_Of(zpx_id::SECT));
    // The static builder turns the floor into the sector's static geometry.
    ZPX_NODE* floor = scene->Find_Node("Floor");
    ZPX_NODE* shadow = scene->Find_Node("$$SHADOW$$");
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->Child_Count(), 1);
    EXPECT_STREQ(shadow->Get_Child(0)->Get_Name(), "shadow caster");
    EXPECT_FLOAT_EQ(shadow->Get_Child(0)->Get_Local_Matrix()->m[13], 20.0f);
    EXPECT_EQ(scene->Find_Node("BarrelBody"), nullptr);
    EXPECT_EQ(scene->Find_Node("Junk"), nullptr);
    EXPECT_EQ(scene->Find_Node("Ecr_Barrel01"), nullptr);
    if (floor != nullptr)
    {
        EXPECT_EQ(floor->Find_Plug(zpx_plug::UserText), nullptr);
    }
    // The files of the level.
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/level.oct"));
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3"));
    EXPECT_EQ(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj"),
              "[NAME] Barrel\r\n[GEOM] datas\\levels\\town\\generated_barrel0000.qs3\r\n[RECEIVE_OCTREE]\r\nfalse\r\n"
              "\r\n[RECEIVE_SHADOW]\r\ntrue\r\n\r\n");
    scene->Release();
}

// A capture log whose Cancel is pressed as the build shows the status At (at once when At is empty).
class CANCEL_AT_STATUS_LOG : public CAPTURE_LOG
{
public:
    explicit CANCEL_AT_STATUS_LOG(const char* at) : m_At(at)
    {
        if (m_At.empty())
            Cancel();
    }
    int Set_Status(const char* text) override
    {
        if (text != nullptr && m_At == text)
            Cancel();
        return CAPTURE_LOG::Set_Status(text);
    }

private:
    void Cancel()
    {
        const int32_t cancelled = 9;
        EXPECT_EQ(Set_Field_Value(zpx_tools_field::Broken, &cancelled), 0);
    }
    std::string m_At;
};

// The last build's files as they were: its octree, its object's text, no generated scene, and no temporary file
// beside them.
void Expect_Last_Build_Kept(GAME& game, const std::string& object_text)
{
    EXPECT_EQ(game.Folder.ReadFile("Datas/Decors/Town/level.oct"), "the octree of the last build");
    EXPECT_FALSE(std::filesystem::exists(game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3"));
    EXPECT_EQ(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj"), object_text);
    for (const auto& [folder, expected] :
         {std::pair{game.Decor, std::vector<std::string>{"level.oct", "town.qs3"}},
          std::pair{game.Folder / "Datas/Levels/Town", std::vector<std::string>{"Barrel01.obj"}}})
    {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, expected) << "no temporary file stays";
    }
}

// A cancelled build writes none of its files, whenever the cancel comes: the old octree stays byte for byte, no
// generated object scene is written and the object's text keeps its reference; the build stops with the cancel
// code and leaves no temporary file. Cancelled once the generated objects were made (in their stage or in a
// later one), their scene and their text were left written.
TEST(Kestrane, ACancelledBuildWritesNoneOfItsFiles)
{
    for (const char* at : {"", "Generating Dynamics Xref", "Merging Sky", "Importing Textures"})
    {
        SCOPED_TRACE(std::string("cancelled at \"") + at + "\"");
        GAME game;
        game.Folder.WriteFile("Datas/Decors/Town/level.oct", "the octree of the last build");
        WORKING_FOLDER here(game.Decor);
        BUILD build;
        game.Set_Fields(build, false);
        auto* log = new CANCEL_AT_STATUS_LOG(at);
        log->Add_Ref();
        build->Set_Log(log);
        ZPX_SCENE* scene = game.Load_Source();
        EXPECT_EQ(build->Process(scene), nullptr);
        EXPECT_EQ(build->Get_Stop_Code(), 9);
        EXPECT_NE(log->Text.find("the level build was cancelled; no file was written"), std::string::npos) << log->Text;
        Expect_Last_Build_Kept(game, "[NAME] Barrel\r\n[GEOM] Objects\\barrel.qs3\r\n");
        scene->Release();
        log->Release();
    }
}

// In debug mode the copies of the stages before the cancel stay, and the line says so; the level's files are
// still left as they were.
TEST(Kestrane, ACancelledDebugBuildSaysItsDebugCopiesStay)
{
    GAME game;
    game.Folder.WriteFile("Datas/Decors/Town/level.oct", "the octree of the last build");
    WORKING_FOLDER here(game.Decor);
    BUILD build;
    game.Set_Fields(build, true);
    auto* log = new CANCEL_AT_STATUS_LOG("Merging Sky");
    log->Add_Ref();
    build->Set_Log(log);
    ZPX_SCENE* scene = game.Load_Source();
    EXPECT_EQ(build->Process(scene), nullptr);
    EXPECT_EQ(build->Get_Stop_Code(), 9);
    EXPECT_NE(log->Text.find("the level build was cancelled; no level file was written (the debug copies made "
                             "before the cancel stay in \"debug\")"),
              std::string::npos)
        << log->Text;
    EXPECT_EQ(log->Text.find("no file was written"), std::string::npos) << log->Text;
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/debug/After_LightDynamic.qs3"));
    EXPECT_EQ(game.Folder.ReadFile("Datas/Decors/Town/level.oct"), "the octree of the last build");
    scene->Release();
    log->Release();
}

// A log that keeps the order of the status lines and the bar's values.
class STAGE_LOG final : public CAPTURE_LOG
{
public:
    int Set_Status(const char* text) override
    {
        Stages.push_back({text != nullptr ? text : "", {}});
        return CAPTURE_LOG::Set_Status(text);
    }
    int Set_Progress(float fraction) override
    {
        if (!Stages.empty())
            Stages.back().second.push_back(fraction);
        return CAPTURE_LOG::Set_Progress(fraction);
    }
    std::vector<std::pair<std::string, std::vector<float>>> Stages;
};

// The static lighting runs the collision builder twice (with the level's kinds, then to take the per-mesh
// collisions away): the bar of each pass runs from the start to the end of that pass.
TEST(Kestrane, EachCollisionPassMovesTheBarFromItsStart)
{
    GAME game;
    WORKING_FOLDER here(game.Decor);
    BUILD build;
    game.Set_Fields(build, false);
    auto* log = new STAGE_LOG();
    log->Add_Ref();
    build->Set_Log(log);
    ZPX_SCENE* scene = game.Load_Source();
    EXPECT_EQ(build->Process(scene), scene);
    scene->Release();
    int passes = 0;
    for (const auto& [status, fractions] : log->Stages)
        if (status == "Collision Builder")
        {
            ++passes;
            ASSERT_FALSE(fractions.empty()) << "pass " << passes;
            EXPECT_FLOAT_EQ(fractions.front(), 0.0f) << "pass " << passes << " starts its bar at the start";
            EXPECT_LE(fractions.back(), 1.0f);
            EXPECT_GE(fractions.back(), 0.5f) << "pass " << passes;
        }
    EXPECT_GE(passes, 2);
    build->Set_Log(nullptr);
    log->Release();
}

TEST(Kestrane, StagesThatFailAreReportedAndTheBuildGoesOn)
{
    GAME game;
    {
        WORKING_FOLDER here(game.Decor);
        BUILD build;
        game.Set_Fields(build, false);
        build.Set(zpx_level_field::Radiosity_Path, "radiosity.cfg");
        build.Set(zpx_level_field::Gamma_File, "gamma.cfg");
        build.Set(zpx_level_field::Sky_Scene, "sky\\missing.qs3");
        ZPX_SCENE* scene = game.Load_Source();
        EXPECT_EQ(build->Process(scene), scene);
        // No radiosity configuration file: the system's reason; no gamma file: its warning; no sky: its line.
        EXPECT_TRUE(build.Logged("No such file or directory\r\n")) << build.Log->Text;
        EXPECT_TRUE(build.Logged("Warning : Can't open GammaCorrector configuration file gamma.cfg...\r\n"));
        EXPECT_TRUE(build.Logged("Error: Can't merge sky sky\\missing.qs3...\r\n")) << build.Log->Text;
        // The stages after them ran: the octree file, the shadow casters.
        EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/level.oct"));
        EXPECT_NE(scene->Find_Node("$$SHADOW$$"), nullptr);
        scene->Release();
    }
    // A gamma file cut short (its green curve is missing) is refused with its line; the level is built.
    game.Folder.WriteFile("Datas/Decors/Town/gamma.cfg", std::string("\0\0\0\0\1\0\0\0", 8) + std::string(4, '\0') +
                                                             std::string("\x10\0\0\0", 4) + std::string(4, '\0'));
    // A sky file that is not a scene.
    game.Folder.WriteFile("Datas/Decors/Town/sky/broken.qs3", "not a scene");
    WORKING_FOLDER here(game.Decor);
    BUILD build;
    game.Set_Fields(build, false);
    build.Set(zpx_level_field::Gamma_File, "gamma.cfg");
    build.Set(zpx_level_field::Sky_Scene, "sky\\broken.qs3");
    ZPX_SCENE* scene = game.Load_Source();
    EXPECT_EQ(build->Process(scene), scene);
    EXPECT_TRUE(build.Logged("Error : the GammaCorrector configuration file gamma.cfg is refused")) << build.Log->Text;
    EXPECT_TRUE(build.Logged("Error: Can't merge sky sky\\broken.qs3...\r\n"));
    EXPECT_NE(build->Failure_Code(), 0);
    scene->Release();
    // The sky's line is the second status line too.
    auto* empty = Create<ZPX_SCENE>(zpx_id::SCEN);
    build->Merge_Sky(empty);
    EXPECT_EQ(build.Log->Captions.back(), "Error: Can't merge sky sky\\broken.qs3...");
    empty->Release();
}

// A stage processor that logs a failure of its own work and hands the level on (here the sector builder, which
// cannot convert a sector mesh whose face names a vertex it does not have) makes the build's failure: the level is
// built, and its job ends with 2 where the stage's line alone once left it "done".
TEST(Kestrane, AStagesLoggedFailureIsTheBuildsFailure)
{
    if (!Whole_Pipeline_Made())
        GTEST_SKIP() << "the stages are not built";
    GAME game;
    WORKING_FOLDER here(game.Decor);
    BUILD build;
    game.Set_Fields(build, false);
    ZPX_SCENE* scene = game.Load_Source();
    ZPX_NODE* hall = scene->Find_Node("Sector_Hall");
    ASSERT_TRUE(hall != nullptr && hall->Is_Kind_Of(zpx_id::MESH));
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(hall)->Get_Geometry());
    ASSERT_TRUE(geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM));
    geometry->Get_Face(0)->Corners[2] = 60000;
    EXPECT_EQ(build->Process(scene), scene);
    EXPECT_TRUE(build.Logged("Error : the sector mesh \"Sector_Hall\" is not converted")) << build.Log->Text;
    EXPECT_NE(build->Failure_Code(), 0);
    EXPECT_NE(build->Get_Stop_Code(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/level.oct"));
    scene->Release();
}

TEST(Kestrane, TexturesAreLoadedAgainFromTheTexturesPathAndFailuresKeepTheirImage)
{
    test::TempFolder folder;
    // The stored images of the textures path (as the texture export writes them).
    auto* stored = Create<ZPX_IMAGE>(zpx_id::IMAG);
    std::filesystem::create_directories(folder / "textures");
    ASSERT_EQ(Kernel()->Save_Object(stored, (folder / "textures/Wall01.qst").c_str()), 0);
    stored->Release();
    WORKING_FOLDER here(folder.Path());
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    for (const char* name : {"d:\\maps\\Wall01.tga", "d:\\maps\\Gone.tga"})
    {
        auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        (void)texture->Set_Name(name);
        ASSERT_EQ(texture->Set_Image(image), 0);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
        texture->Release();
    }
    BUILD build;
    build.Set(zpx_level_field::Textures_Path, "textures/");
    // The job knows the pictures the stage will read (so that no output of the job is written over one): the
    // stored image of each texture's title, when there is one.
    std::vector<ZPX_JOB_FILE> files;
    build->List_Files(scene, files);
    std::vector<std::string> pictures;
    for (const ZPX_JOB_FILE& file : files)
        if (file.What == "textures path picture")
        {
            EXPECT_FALSE(file.Written);
            pictures.push_back(std::filesystem::path(file.Path).lexically_relative(folder.Path()).string());
        }
    EXPECT_EQ(pictures, std::vector<std::string>{"textures/Wall01.qst"});
    build->Import_Textures(scene);
    ZPX_GFX* gfx = scene->Get_Gfx();
    ASSERT_EQ(gfx->Texture_Count(), 2);
    EXPECT_STREQ(gfx->Get_Texture(0)->Get_Name(), "d:\\maps\\Wall01.tga"); // the name stays
    EXPECT_NE(gfx->Get_Texture(0)->Get_Image(), image);                    // loaded again
    EXPECT_EQ(gfx->Get_Texture(1)->Get_Image(), image);                    // kept
    EXPECT_TRUE(build.Logged("Error: Can't load texture d:\\maps\\Gone.tga...\r\n")) << build.Log->Text;
    EXPECT_EQ(build->Failure_Code(), ZPX_ERROR_FILE);
    image->Release();
    scene->Release();
}

// zpxjob builds the level of the game folder (with the gamma file gamma when given, after the processors before
// when given: "--proc STPB "); its exit code.
int Run_Zpxjob(const GAME& game, bool debug, const char* gamma = nullptr, const std::string& before = "")
{
    const std::string run =
        "cd '" + game.Decor + "' && " + platform::ExecutableFolder() + "/zpxjob -q " + before +
        "--proc KSTU --set 'object reference path=" + game.Folder.Path() + "/" +
        "' --set 'octree output file=level.oct' --set 'debug_mode=" + (debug ? "1" : "0") +
        (gamma != nullptr ? "' --set 'gammacorrector configuration file=" + std::string(gamma) : std::string()) +
        "' -o out.qs3 --log job.log town.qs3 >/dev/null 2>&1";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A level built from meshes that are no longer editable has no sector, and the game refuses its decor: the
// build says so and ends with 2, where the same level built from its editable source is done.
TEST(Kestrane, ALevelWithoutSectorIsAFailureOfTheBuild)
{
    const std::string no_sector = "Error : the level has no sector: the game cannot load it";
    const struct
    {
        const char* Before;
        int Exit;
        bool Said;
    } cases[] = {{"", 0, false}, {"--proc STPB ", 2, true}, {"--proc PROB ", 2, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Before);
        GAME game;
        EXPECT_EQ(Run_Zpxjob(game, false, nullptr, c.Before), c.Exit);
        const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
        EXPECT_EQ(log.find(no_sector) != std::string::npos, c.Said) << log;
        EXPECT_EQ(log.find("SECTOR_BUILDER Warning : Sector_Hall : not an editable geometry; it is left as it is") !=
                      std::string::npos,
                  c.Said)
            << log;
    }
}

TEST(Kestrane, ZpxjobBuildsTheSameBytesInTwoFolders)
{
    GAME first, second;
    for (GAME* game : {&first, &second})
    {
        EXPECT_EQ(Run_Zpxjob(*game, true), 0) << game->Folder.ReadFile("Datas/Decors/Town/job.log");
        EXPECT_NE(game->Folder.ReadFile("Datas/Decors/Town/job.log").find("Warning : Node Junk has No Type"),
                  std::string::npos);
    }
    auto outputs = [](const GAME& game)
    {
        auto files = Files_Below(game.Folder.Path());
        std::erase_if(files, [](const auto& file) { return file.first.find("job.log") != std::string::npos; });
        return files;
    };
    const auto a = outputs(first), b = outputs(second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_TRUE(a[i].second == b[i].second) << a[i].first << " differs";
    }
    EXPECT_NE(first.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj").find("generated_barrel0000.qs3"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(first.Decor + "/out.qs3"));
}

// A name of 5,000 characters in any field that names a file (an anchor's link, each path field, the job's output
// and log): the build says so with a line and ends with one of zpxjob's codes, never aborted by an exception (a
// link that long ended the program with 134), and the last build's files stay as they were.
TEST(Kestrane, ZpxjobTakesNamesTooLongForTheSystemWithALine)
{
    const std::string long_name(5000, 'n');
    struct ROW
    {
        const char* What;
        std::string Link;  // the anchor's link
        std::string Extra; // zpxjob's arguments besides the build's own
    };
    const std::vector<ROW> rows = {
        {"an anchor's link", "Link = " + long_name + "\r", ""},
        {"object reference path", "Link = Objects\\barrel.qs3\r", "--set 'object reference path=" + long_name + "/'"},
        {"radiosity configuration path", "Link = Objects\\barrel.qs3\r",
         "--set 'radiosity configuration path=" + long_name + "'"},
        {"octree output file", "Link = Objects\\barrel.qs3\r", "--set 'octree output file=" + long_name + "'"},
        {"gammacorrector configuration file", "Link = Objects\\barrel.qs3\r",
         "--set 'gammacorrector configuration file=" + long_name + "'"},
        {"textures path", "Link = Objects\\barrel.qs3\r", "--set 'textures path=" + long_name + "/'"},
        {"sky to merge scene", "Link = Objects\\barrel.qs3\r", "--set 'sky to merge scene=" + long_name + "'"},
        {"the output", "Link = Objects\\barrel.qs3\r", "-o " + long_name},
        {"the log", "Link = Objects\\barrel.qs3\r", "--log " + long_name},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.What);
        GAME game("Type = OBJ_S\r", row.Link.c_str());
        game.Folder.WriteFile("Datas/Decors/Town/level.oct", "the octree of the last build");
        const std::string scene = game.Folder.ReadFile("Datas/Decors/Town/town.qs3");
        const std::string object = game.Folder.ReadFile("Objects/barrel.qs3");
        // The build's own fields, then the row's (a later --set of a field takes its place); the output and the
        // log once each, the row's long one where it names them.
        const bool names_output = row.Extra.rfind("-o ", 0) == 0, names_log = row.Extra.rfind("--log ", 0) == 0;
        const std::string command = "cd '" + game.Decor + "' && " + platform::ExecutableFolder() +
                                    "/zpxjob -q --proc KSTU --set 'object reference path=" + game.Folder.Path() +
                                    "/' --set 'octree output file=level.oct' " + row.Extra +
                                    (names_output ? "" : " -o out.qs3") + (names_log ? "" : " --log job.log") +
                                    " town.qs3 >out.txt 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
        const int code = WEXITSTATUS(status);
        const std::string said =
            game.Folder.ReadFile("Datas/Decors/Town/out.txt") + game.Folder.ReadFile("Datas/Decors/Town/job.log");
        EXPECT_TRUE(code <= 7 || code == 9) << code << said;
        EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;
        // Something is said: a warning or an error naming what could not be used.
        EXPECT_TRUE(said.find("Warning") != std::string::npos || said.find("Error") != std::string::npos ||
                    said.find("zpxjob:") != std::string::npos)
            << code << said;
        // The files the build reads are as they were; the old octree too, unless the build was done.
        EXPECT_EQ(game.Folder.ReadFile("Datas/Decors/Town/town.qs3"), scene);
        EXPECT_EQ(game.Folder.ReadFile("Objects/barrel.qs3"), object);
        if (code != 0 && code != 2 && code != 7) // a failed save or log puts the built files in place still
        {
            EXPECT_EQ(game.Folder.ReadFile("Datas/Decors/Town/level.oct"), "the octree of the last build");
        }
    }
}

// A rough collision floor of eight overlapping layers of 96 x 96 quads (147,456 faces, each layer a mesh of
// 16-bit vertex numbers, the octree listing millions of face numbers): the level keeps the whole floor in its
// static collision.
TEST(Kestrane, ZpxjobKeepsTheCollisionOfALargeFloor)
{
    ASSERT_TRUE(Whole_Pipeline_Made());
    GAME game;
    ZPX_SCENE* source = game.Load_Source();
    const int cells = 96, layers = 8;
    for (int layer = 0; layer < layers; ++layer)
    {
        SHAPE grid;
        for (int z = 0; z <= cells; ++z)
            for (int x = 0; x <= cells; ++x)
                grid.Positions.push_back(
                    {float(x), float((x * 7919 + z * 104729 + layer * 31) % 1000) / 400.0f, float(z), 1.0f});
        for (int z = 0; z < cells; ++z)
            for (int x = 0; x < cells; ++x)
            {
                const auto at = [&](int dx, int dz) { return uint16_t((z + dz) * (cells + 1) + x + dx); };
                grid.Faces.push_back({at(0, 0), at(0, 1), at(1, 0)});
                grid.Faces.push_back({at(1, 0), at(0, 1), at(1, 1)});
            }
        const std::string name = "Big_Floor_" + std::to_string(layer);
        Add_Text(Add_Mesh(source, name.c_str(), grid, ZPX_VECTOR(5.0f, 2.0f, 5.0f), 0xFF406080u), {"Type = OBJ_C\r"});
    }
    ASSERT_EQ(Kernel()->Save_Object(source, (game.Decor + "/town.qs3").c_str()), 0);
    source->Release();

    ASSERT_EQ(Run_Zpxjob(game, false), 0) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_EQ(log.find("could not be filled"), std::string::npos) << log;
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((game.Decor + "/out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    auto* level = static_cast<ZPX_SCENE*>(loaded);
    // Every floor face is in the level's static collisions.
    int64_t faces = 0, octree_entries = 0;
    std::function<void(ZPX_NODE*)> count = [&](ZPX_NODE* node)
    {
        if (ZPX_REFERENCE* collision = node->Get_Collision();
            collision != nullptr && collision->Is_Kind_Of(zpx_id::CSTC))
        {
            faces += static_cast<ZPX_STATIC_COLLISION*>(collision)->Get_Static().Face_Count;
            octree_entries += static_cast<ZPX_STATIC_COLLISION*>(collision)->Get_Static().Node_Face_Count;
        }
        for (int i = 0; i < node->Child_Count(); ++i)
            count(node->Get_Child(i));
        if (node->Is_Kind_Of(zpx_id::SECT))
            for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
                count(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
    };
    count(level);
    EXPECT_GE(faces, int64_t(layers) * 2 * cells * cells);
    EXPECT_GT(octree_entries, faces) << "the octree lists faces in more than one leaf";
    loaded->Release();
}

// A gamma file whose red curve only reaches x 100 (and maps it all to 0) grades the colours it reaches: the
// octree sampled from the graded colours differs from the ungraded build's, and the log names the entries
// the curve leaves out.
TEST(Kestrane, ZpxjobGradesTheColoursAPartialGammaCurveReaches)
{
    GAME plain, graded;
    ASSERT_EQ(Run_Zpxjob(plain, false), 0) << plain.Folder.ReadFile("Datas/Decors/Town/job.log");
    std::string words(4, '\0'); // the leading word
    auto word = [&](uint32_t w)
    {
        for (int b = 0; b < 4; ++b)
            words += char((w >> (8 * b)) & 255);
    };
    word(2);
    for (uint32_t w : {0u, 0u, 0u, 0u, 100u, 0u})
        word(w);
    word(0); // green and blue: empty curves
    word(0);
    graded.Folder.WriteFile("Datas/Decors/Town/gamma.cfg", words);
    ASSERT_EQ(Run_Zpxjob(graded, false, "gamma.cfg"), 0) << graded.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = graded.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_NE(log.find("Warning : the red curve of the GammaCorrector configuration file gamma.cfg sets no entry 101 "
                       "to 255: those colours are left as they are"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("the green curve"), std::string::npos) << "an empty curve asks for no change\n" << log;
    const std::string before = plain.Folder.ReadFile("Datas/Decors/Town/level.oct");
    const std::string after = graded.Folder.ReadFile("Datas/Decors/Town/level.oct");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.size(), after.size());
    EXPECT_NE(before, after) << "the graded colours reach the octree";
}

TEST(Kestrane, ZpxjobBuildsAWholeLevel)
{
    ASSERT_TRUE(Whole_Pipeline_Made());
    GAME game;
    ASSERT_EQ(Run_Zpxjob(game, false), 0) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((game.Decor + "/out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    auto* level = static_cast<ZPX_SCENE*>(loaded);
    EXPECT_NE(level->Find_Node("$$SHADOW$$"), nullptr);
    EXPECT_NE(level->Get_Collision(), nullptr);
    loaded->Release();
}
} // namespace

// A level build that met a failure on the way (here a gamma file cut short, refused) still saves the level,
// and zpxjob says so by its exit code 2 and its last line, where 0 and "done" reported the failure as success.
TEST(Kestrane, ZpxjobSavesALevelWhoseBuildMetAFailureAndSaysSo)
{
    GAME game;
    game.Folder.WriteFile("Datas/Decors/Town/gamma.cfg", std::string("\0\0\0\0\1\0\0\0", 8) + std::string(4, '\0') +
                                                             std::string("\x10\0\0\0", 4) + std::string(4, '\0'));
    EXPECT_EQ(Run_Zpxjob(game, false, "gamma.cfg"), 2) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_NE(log.find("Error : the GammaCorrector configuration file gamma.cfg is refused"), std::string::npos) << log;
    EXPECT_NE(log.find("zpxjob: a processor met a failure (code "), std::string::npos) << log;
    EXPECT_NE(log.find("zpxjob: done with failures, saved \""), std::string::npos) << log;
    EXPECT_EQ(log.find("zpxjob: done,"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/out.qs3"));
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/level.oct"));
}

// A dynamic object whose text cannot be patched (it names another file) stays baked into the level while the
// game would load it from its text too: zpxjob says so by its exit code and "done with failures", with the
// warning in the log; the build goes on to its end and keeps the generated scene. The typed nodes of the level
// come out with their offset matrices reset, the one at the top of the scene as the one below a group (two
// dynamic lights, which the build hangs into the level).
TEST(Kestrane, ZpxjobReportsAnObjectTextItCannotPatchAndResetsOffsetsAtEveryDepth)
{
    GAME game;
    game.Folder.WriteFile("Datas/Levels/Town/Barrel01.obj", "[NAME] Barrel\r\n[GEOM] Objects\\other.qs3\r\n");
    ZPX_SCENE* source = game.Load_Source();
    ZPX_MATRIX offset;
    offset.Set_Translation(ZPX_VECTOR(0, 0, 4));
    ZPX_NODE* top = Add_Node(source, zpx_id::LOMN, "Top_Torch", ZPX_VECTOR(40, 40, 40));
    Add_Text(top, {"Type = LIGHT_D\r"});
    ZPX_NODE* group = Add_Node(source, zpx_id::NODE, "Group", ZPX_VECTOR(5, 0, 0));
    Add_Text(group, {"Type = OBJ_DL\r"});
    ZPX_NODE* nested = Add_Node(group, zpx_id::LOMN, "Nested_Torch", ZPX_VECTOR(20, 40, 20));
    Add_Text(nested, {"Type = LIGHT_D\r"});
    for (ZPX_NODE* node : {top, nested})
        ASSERT_EQ(node->Set_Offset_Matrix(&offset), 0);
    ASSERT_EQ(Kernel()->Save_Object(source, (game.Decor + "/town.qs3").c_str()), 0);
    source->Release();

    EXPECT_EQ(Run_Zpxjob(game, false), 2);
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_NE(log.find("Warning : obj modification failed on " + game.Folder.Path() +
                       "/datas\\levels\\town\\Barrel01.obj...\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("zpxjob: done with failures"), std::string::npos) << log;
    EXPECT_EQ(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj"), "[NAME] Barrel\r\n[GEOM] Objects\\other.qs3\r\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3"));
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((game.Decor + "/out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    auto* level = static_cast<ZPX_SCENE*>(loaded);
    for (const char* name : {"Top_Torch", "Nested_Torch"})
    {
        SCOPED_TRACE(name);
        ZPX_NODE* light = level->Find_Node(name);
        ASSERT_NE(light, nullptr);
        ASSERT_TRUE(light->Has_Offset_Matrix());
        EXPECT_FLOAT_EQ(light->Get_Offset_Matrix()->m[14], 0.0f);
    }
    loaded->Release();
}

namespace
{
// zpxjob run in the game folder's decor folder on its level with the arguments; its exit code, its errors in
// errors.
int Run_Level_Job(const GAME& game, const std::string& arguments, std::string& errors)
{
    const std::string errors_file = game.Folder / "errors.txt";
    const std::string run = "cd '" + game.Decor + "' && '" + platform::ExecutableFolder() +
                            "/zpxjob' -q --proc KSTU --set 'object reference path=" + game.Folder.Path() +
                            "/' --set 'octree output file=level.oct' " + arguments + " town.qs3 >/dev/null 2>'" +
                            errors_file + "'";
    const int status = std::system(run.c_str());
    errors = game.Folder.ReadFile("errors.txt");
    std::filesystem::remove(errors_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// The files the build writes besides the octree (the generated scene of a dynamic object, the object text it
// patches, the debug copies) are outputs of the job as much as the saved level: an output, the log or an output
// field naming one of them, in any spelling of its folders, is refused before anything is written, the message
// naming both. (A name of another letter case is a file of its own.)
TEST(Kestrane, ZpxjobRefusesAnOutputOverTheFilesTheBuildWrites)
{
    GAME game;
    const std::string text = game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj");
    const std::string source = game.Folder.ReadFile("Datas/Decors/Town/town.qs3");
    struct ROW
    {
        const char* Arguments;
        const char* Says;
    };
    const ROW rows[] = {
        {"-o ../../Levels/Town/generated_barrel0000.qs3", "is the generated object scene"},
        {"-o '..\\..\\LEVELS\\town\\generated_barrel0000.qs3'", "is the generated object scene"},
        {"-o out.qs3 -l ../../LEVELS/Town/Barrel01.obj", "is the object text"},
        {"--set 'octree output file=..\\..\\Levels\\TOWN\\Barrel01.obj' -o out.qs3", "is the octree output file"},
        {"--set debug_mode=1 -o 'DEBUG\\Light_Static.qs3'", "is the debug copy"},
        {"--set debug_mode=1 -o out.qs3 -l 'debug\\Before_Radiosity.qs3'", "is the debug copy"},
    };
    std::filesystem::create_directories(game.Decor + "/debug");
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Arguments);
        std::string errors;
        EXPECT_EQ(Run_Level_Job(game, row.Arguments, errors), 1) << errors;
        EXPECT_NE(errors.find(row.Says), std::string::npos) << errors;
        EXPECT_EQ(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj"), text);
        EXPECT_EQ(game.Folder.ReadFile("Datas/Decors/Town/town.qs3"), source);
        for (const char* made :
             {"Datas/Levels/Town/generated_barrel0000.qs3", "Datas/Decors/Town/level.oct", "Datas/Decors/Town/out.qs3"})
            EXPECT_FALSE(std::filesystem::exists(game.Folder / made)) << made;
        EXPECT_TRUE(std::filesystem::is_empty(game.Decor + "/debug"));
    }
    // The same job with outputs of its own builds the level and patches the text.
    std::string errors;
    EXPECT_EQ(Run_Level_Job(game, "--set debug_mode=1 -o out.qs3 -l job.log", errors), 0) << errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3"));
    EXPECT_NE(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj").find("generated_barrel0000.qs3"),
              std::string::npos);
    // The octree and a log whose names differ by letter case only are two files: each written at its own name.
    std::filesystem::create_directories(game.Decor + "/New");
    EXPECT_EQ(Run_Level_Job(game, "--set 'octree output file=New/decor.oct' -o out.qs3 -l New/DECOR.OCT", errors), 0)
        << errors;
    EXPECT_NE(game.Folder.ReadFile("Datas/Decors/Town/New/DECOR.OCT").find("zpxjob: done"), std::string::npos);
    const std::string octree = game.Folder.ReadFile("Datas/Decors/Town/New/decor.oct");
    EXPECT_FALSE(octree.empty());
    EXPECT_EQ(octree.find("zpxjob"), std::string::npos);
}

// A debug copy, a generated scene or the octree that is a link is written through to the file it names: the link
// stays a link, the file it names holds the new content.
TEST(Kestrane, ZpxjobWritesItsFilesThroughLinks)
{
    GAME game;
    const std::string elsewhere = game.Folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(game.Decor + "/debug");
    struct LINK
    {
        std::string Link;
        std::string Target;
    };
    const LINK links[] = {
        {game.Decor + "/debug/Light_Static.qs3", elsewhere + "/light_static.qs3"},
        {game.Decor + "/debug/After_LightDynamic.qs3", elsewhere + "/after.qs3"},
        {game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3", elsewhere + "/barrel.qs3"},
        {game.Decor + "/level.oct", elsewhere + "/level.oct"},
    };
    for (const LINK& link : links)
    {
        std::ofstream(link.Target) << "the last build's";
        std::filesystem::create_symlink(link.Target, link.Link);
    }
    std::string errors;
    EXPECT_EQ(Run_Level_Job(game, "--set debug_mode=1 -o out.qs3", errors), 0) << errors;
    for (const LINK& link : links)
    {
        SCOPED_TRACE(link.Link);
        EXPECT_TRUE(std::filesystem::is_symlink(link.Link));
        const std::string content = game.Folder.ReadFile(link.Target.substr(game.Folder.Path().size() + 1));
        EXPECT_NE(content, "the last build's");
        EXPECT_GT(content.size(), 16u);
    }
}

// In a job whose host holds the outputs until it has saved the level (zpxjob), the build's files wait for the
// job's end: a cancel in a later processor (or in the save) leaves the old octree byte for byte, no generated
// scene and the object's text as it was, and no temporary file; a job that ended uncancelled puts them in place.
TEST(Kestrane, AJobCancelledAfterTheBuildWritesNoneOfItsFiles)
{
    GAME game;
    game.Folder.WriteFile("Datas/Decors/Town/level.oct", "the octree of the last build");
    WORKING_FOLDER here(game.Decor);
    const std::string text = game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj");
    for (const bool cancelled : {true, false})
    {
        SCOPED_TRACE(cancelled ? "cancelled after the build" : "ended uncancelled");
        auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
        job->Set_Hold_Outputs(true);
        // Made by the library, as a job's processors are.
        auto* build = Create<SCENE_PROCESSOR>(zpx_tools_id::KSTU);
        const std::string reference = game.Folder.Path() + "/";
        for (const auto& [field, value] : {std::pair{zpx_level_field::Reference_Path, reference.c_str()},
                                           std::pair{zpx_level_field::Octree_File, "level.oct"}})
            EXPECT_EQ(build->Set_Field_Value(field, &value), 0);
        EXPECT_EQ(job->Add(build), 0);
        build->Release();
        // The processor after the build: pressing Cancel as it starts stops the job there.
        auto* after = Create<SCENE_PROCESSOR>(tools_test::kRecorder);
        EXPECT_EQ(job->Add(after), 0);
        after->Release();
        // Its walk meets the cancel as a window's would, through the bar.
        class CANCEL_LOG final : public CANCEL_AT_STATUS_LOG
        {
        public:
            using CANCEL_AT_STATUS_LOG::CANCEL_AT_STATUS_LOG;
            int Set_Progress(float fraction) override
            {
                (void)CANCEL_AT_STATUS_LOG::Set_Progress(fraction);
                return Get_Broken();
            }
        };
        auto* log = new CANCEL_LOG(cancelled ? "Test Recorder" : "(no such status)");
        log->Add_Ref();
        job->Set_Log(log);
        ZPX_SCENE* scene = game.Load_Source();
        ZPX_SCENE* result = job->Run(scene);
        EXPECT_EQ(result == nullptr, cancelled);
        EXPECT_EQ(job->Get_Stop_Code(), cancelled ? 9 : 0);
        // Until the job's end, the old files stay.
        EXPECT_EQ(game.Folder.ReadFile("Datas/Decors/Town/level.oct"), "the octree of the last build");
        EXPECT_FALSE(std::filesystem::exists(game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3"));
        EXPECT_EQ(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj"), text);
        EXPECT_EQ(job->Finish_Outputs(!cancelled), 0);
        if (cancelled)
        {
            Expect_Last_Build_Kept(game, text);
        }
        else
        {
            EXPECT_NE(game.Folder.ReadFile("Datas/Decors/Town/level.oct"), "the octree of the last build");
            EXPECT_TRUE(std::filesystem::is_regular_file(game.Folder / "Datas/Levels/Town/generated_barrel0000.qs3"));
            EXPECT_NE(game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj").find("generated_barrel0000.qs3"),
                      std::string::npos);
        }
        scene->Release();
        job->Release();
        log->Release();
    }
}
