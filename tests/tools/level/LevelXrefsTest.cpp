// External objects: the links kept inside the object reference path, the static merge into sectors,
// sprites and lights, the dynamic merge and the lit copies written into the level folder with their object
// texts patched (in place of the old reference, keys appended once, never outside the level folder).
#include "level/LevelXrefs.h"

#include "LevelTestSupport.h"
#include "level/LevelText.h"
#include "zpx/collision.h"

#include <fstream>

using namespace level_test;

namespace
{
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An object file: the anchor "Ecr_<name>" at the origin holding the mesh "<name>Body" (a small box at
// body_at, coloured colour) and the extra nodes the caller adds.
ZPX_SCENE* Object_Scene(const std::string& name, const ZPX_VECTOR& body_at, uint32_t colour = 0xFF102030u)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_NODE* anchor = Add_Node(scene, zpx_id::NODE, ("Ecr_" + name).c_str());
    Add_Mesh(anchor, (name + "Body").c_str(), Small_Box(), body_at, colour);
    return scene;
}

void Save(ZPX_SCENE* scene, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
}

struct LINK_CASE
{
    const char* Link;
    bool Found;
    const char* Reason;
};

TEST(LevelXrefPaths, LinksAreFollowedAsTheFileSystemTakesThem)
{
    test::TempFolder folder;
    folder.WriteFile("objects/crate.qs3", "x");
    folder.WriteFile("objects/Sub/Crate.QS3", "x");
    folder.WriteFile("secret.qs3", "x");
    std::filesystem::create_symlink(folder / "secret.qs3", folder / "objects/link.qs3");
    BUILD build;
    const std::string reference = folder / "objects\\";
    build.Set(zpx_level_field::Reference_Path, reference.c_str());
    std::filesystem::create_directory_symlink(folder / "shared", folder / "objects/Shared");
    folder.WriteFile("shared/barrel.qs3", "x");
    const std::string absolute = folder / "secret.qs3";
    const std::string long_name = "objects/" + std::string(200, 'b') + "/" + std::string(200, 'c') + ".qs3";
    folder.WriteFile(long_name, "x");
    const std::string long_link = long_name.substr(std::string("objects/").size());
    const LINK_CASE cases[] = {
        {"crate.qs3", true, ""},
        {"sub\\crate.qs3", true, ""},
        {"SUB/CRATE.qs3", true, ""},
        // Props shared between levels: beside the reference folder, through a linked folder.
        {"..\\secret.qs3", true, ""},
        {"sub\\..\\..\\secret.qs3", true, ""},
        // The file is the reference path followed by the link: a full name is no exception.
        {absolute.c_str(), false, "missing"},
        {"link.qs3", true, ""},
        {"shared\\BARREL.qs3", true, ""},
        {long_link.c_str(), true, ""}, // past the original's 260-character buffers
        {"c:\\secret.qs3", false, "missing"},
        {"", false, "is empty"},
        {"missing.qs3", false, "missing"},
    };
    for (const LINK_CASE& test : cases)
    {
        SCOPED_TRACE(test.Link);
        std::string reason;
        const std::string path = build->Xref_File_Path(test.Link, true, &reason);
        EXPECT_EQ(!path.empty(), test.Found);
        if (!test.Found)
            EXPECT_NE(reason.find(test.Reason), std::string::npos) << reason;
        else
            EXPECT_TRUE(std::filesystem::is_regular_file(path));
    }
}

TEST(LevelXrefMerge, AStaticObjectIsTakenApartIntoTheLevel)
{
    test::TempFolder folder;
    // The object: its body, a sprite (node flag 0x400) and an omni light.
    ZPX_SCENE* object = Object_Scene("Crate", ZPX_VECTOR(1, 0, 0));
    ZPX_NODE* file_anchor = object->Find_Node("Ecr_Crate");
    ZPX_MESH* sprite = Add_Mesh(file_anchor, "Glow", Small_Box(), ZPX_VECTOR(0, 3, 0));
    ASSERT_EQ(sprite->Set_Flags(0x400), 0);
    Add_Node(file_anchor, zpx_id::LOMN, "CrateLight", ZPX_VECTOR(0, 5, 0));
    Save(object, folder / "objects/crate.qs3");
    object->Release();

    BUILD build;
    const std::string reference = folder / "objects/";
    build.Set(zpx_level_field::Reference_Path, reference.c_str());
    SCENES scenes;
    auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
    Add_Mesh(level, "Sector_Hall", Box_Shape({{0, 0, 0}, {100, 100, 100}}), ZPX_VECTOR(0, 0, 0));
    Build_Sectors(level);
    // Two anchors: one lit by a dynamic light of its own, one whose light says nothing about omni lights.
    // The first anchor's link leaves the reference folder and comes back ("..", as props shared between levels
    // are referenced).
    ZPX_NODE* anchor = Add_Node(scenes.All.Static_Xref, zpx_id::NODE, "Ecr_Crate01", ZPX_VECTOR(10, 0, 5));
    Add_Text(anchor, {"Link = ..\\objects\\Crate.qs3\r"});
    Add_Text(Add_Node(anchor, zpx_id::NODE, "Crate"), {"Type = OBJ_S\r", "Collision = 0\r"});
    Add_Text(Add_Node(anchor, zpx_id::LOMN, "Marker"), {"Type = LIGHT_D"});
    ZPX_NODE* unlit = Add_Node(scenes.All.Static_Xref, zpx_id::NODE, "Ecr_Crate02", ZPX_VECTOR(50, 50, 50));
    Add_Text(unlit, {"Link = crate.qs3"});
    Add_Text(Add_Node(unlit, zpx_id::NODE, "Crate"), {"Type = OBJ_S", "Collision = 0"});
    ZPX_NODE* no_flag = Add_Node(scenes.All.Static_Xref, zpx_id::NODE, "Ecr_Crate03");
    Add_Text(no_flag, {"Link = crate.qs3"});
    Add_Text(Add_Node(no_flag, zpx_id::NODE, "Crate"), {"Type = OBJ_S"});
    ZPX_NODE* wants_collision = Add_Node(scenes.All.Static_Xref, zpx_id::NODE, "Ecr_Crate04");
    Add_Text(wants_collision, {"Link = crate.qs3"});
    Add_Text(Add_Node(wants_collision, zpx_id::NODE, "Crate"), {"Type = OBJ_S", "Collision = 1"});
    Add_Node(scenes.All.Static_Xref, zpx_id::NODE, "Ecr_Crate05");

    build->Merge_Static_Xrefs(level, scenes.All);

    EXPECT_TRUE(build.Logged("Warning : Xref Ecr_Crate05 don't have link info...\r\n"));
    EXPECT_TRUE(build.Logged("Warning : Xref Ecr_Crate03 don't have collision info...\r\n"));
    EXPECT_TRUE(
        build.Logged("Warning : Can't find collision info in file " + reference + "crate.qs3 for Xref Ecr_Crate04"));
    // Ecr_Crate02: its light gives no kind, so its omni light ends the merge after the meshes (handled
    // from the last child) went in.
    EXPECT_TRUE(build.Logged("Warning : Can't merge object in file " + reference + "crate.qs3 for Xref Ecr_Crate02"));
    // Ecr_Crate01: the body in the hall, moved by the anchor's place; the sprite in the sprite scene; the
    // omni light in the Light_Dynamic scene.
    ZPX_SECTOR* hall = static_cast<ZPX_SECTOR*>(level->Find_Node("Sector_Hall"));
    ASSERT_NE(hall, nullptr);
    int bodies = 0;
    for (int i = 0; i < hall->Child_Count(); ++i)
        if (std::string(hall->Get_Child(i)->Get_Name()) == "CrateBody")
        {
            ZPX_VECTOR at = hall->Get_Child(i)->Get_World_Position();
            if (at.x == 11.0f && at.y == 0.0f && at.z == 5.0f)
                ++bodies;
        }
    EXPECT_EQ(bodies, 1);
    ASSERT_GE(scenes.All.Sprite->Child_Count(), 1);
    EXPECT_STREQ(scenes.All.Sprite->Get_Child(0)->Get_Name(), "Glow");
    ASSERT_EQ(scenes.All.Light_Dynamic->Child_Count(), 1);
    ZPX_VECTOR light = scenes.All.Light_Dynamic->Get_Child(0)->Get_World_Position();
    EXPECT_FLOAT_EQ(light.x, 10.0f);
    EXPECT_FLOAT_EQ(light.y, 5.0f);
    EXPECT_FLOAT_EQ(light.z, 5.0f);
    EXPECT_EQ(scenes.All.Light_Static->Child_Count(), 0);
    level->Release();
}

struct PATCH_CASE
{
    const char* Before;
    const char* After; // null: unchanged
    bool Result;
};

TEST(LevelObjectText, TheFirstOldReferenceIsReplacedAndTheKeysAppendedOnce)
{
    const std::string keys = zpx_level::kObject_Text_Keys;
    ASSERT_EQ(keys.size(), 53u);
    const std::string patched = "[GEOM] new.qs3\r\nold.qs3\r\n" + keys;
    const std::string earlier = "[GEOM] new.qs3\r\n" + keys;
    const std::string both_after = "[GEOM] new.qs3\r\n[ALT] new.qs3\r\n" + keys;
    const std::string no_break = "[GEOM] new.qs3" + keys;
    const PATCH_CASE cases[] = {
        {"[GEOM] old.qs3\r\nold.qs3\r\n", patched.c_str(), true},
        {earlier.c_str(), nullptr, true}, // patched by an earlier build
        // The old reference is looked for first: a text holding both gets its old one replaced.
        {"[GEOM] new.qs3\r\n[ALT] old.qs3\r\n", both_after.c_str(), true},
        {"[GEOM] other.qs3\r\n", nullptr, false},   // neither
        {"[GEOM] old.qs3", no_break.c_str(), true}, // no final line break
        {"[GEOM] OLD.qs3\r\n", nullptr, false},     // byte-exact
    };
    for (const PATCH_CASE& test : cases)
    {
        SCOPED_TRACE(test.Before);
        test::TempFolder folder;
        folder.WriteFile("a.obj", test.Before);
        EXPECT_EQ(zpx_level::Patch_Object_Text(folder / "a.obj", "old.qs3", "new.qs3"), test.Result);
        EXPECT_EQ(folder.ReadFile("a.obj"), test.After != nullptr ? test.After : test.Before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
    }
    test::TempFolder folder;
    EXPECT_FALSE(zpx_level::Patch_Object_Text(folder / "missing.obj", "old.qs3", "new.qs3"));
    EXPECT_EQ(zpx_level::Generated_Scene_Name("objects\\barrel.qs3", 3), "generated_barrel0003.qs3");
    EXPECT_EQ(zpx_level::Generated_Scene_Name("crate", 12), "generated_crate0012");
    EXPECT_EQ(zpx_level::Generated_Scene_Name("a/b.c/d.qs3", 12345), "generated_d12345.qs3");
}

// The game folder of the dynamic object tests: <game>/Objects/barrel.qs3 (anchor "Ecr_Barrel", body
// "BarrelBody" with black vertices) and the level folder <game>/DATAS/Levels/TOWN holding the object
// texts of the anchors.
struct DYNAMIC_LEVEL
{
    test::TempFolder Game;
    BUILD Build;
    SCENES Scenes;
    ZPX_SCENE* Level = nullptr;

    DYNAMIC_LEVEL()
    {
        ZPX_SCENE* object = Object_Scene("Barrel", ZPX_VECTOR(0, 1, 0), 0xFF000000u);
        Save(object, Game / "Objects/barrel.qs3");
        object->Release();
        Game.WriteFile("DATAS/Levels/TOWN/Barrel01.obj", "[NAME] Barrel\r\n[GEOM] Objects\\barrel.qs3\r\n");
        Game.WriteFile("DATAS/Levels/TOWN/Barrel02.obj", "[NAME] Barrel\r\n[GEOM] something else\r\n");
        const std::string reference = Game.Path() + "/";
        Build.Set(zpx_level_field::Reference_Path, reference.c_str());
        EXPECT_TRUE(Build->Get_Level_Path_Of(Game / "Datas/Decors/Town"));
        Level = Create<ZPX_SCENE>(zpx_id::SCEN);
    }
    ~DYNAMIC_LEVEL() { Level->Release(); }

    ZPX_NODE* Add_Anchor(const char* name, const char* link, const ZPX_VECTOR& at)
    {
        ZPX_NODE* anchor = Add_Node(Scenes.All.Dynamic_Xref, zpx_id::NODE, name, at);
        Add_Text(anchor, {link});
        Add_Text(Add_Node(anchor, zpx_id::NODE, "Barrel"), {"Type = OBJ_DL\r", "Collision = 0\r"});
        return anchor;
    }
};

TEST(LevelDynamicXrefs, LitCopiesAreWrittenAndObjectTextsPatched)
{
    DYNAMIC_LEVEL level;
    level.Add_Anchor("Ecr_Barrel01", "Link = Objects\\barrel.qs3\r", ZPX_VECTOR(10, 0, 0));
    level.Add_Anchor("Ecr_Barrel02", "Link = Objects\\barrel.qs3\r", ZPX_VECTOR(20, 0, 0));
    level.Add_Anchor("Ecr_../../../evil", "Link = Objects\\barrel.qs3", ZPX_VECTOR(30, 0, 0));

    level.Build->Merge_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);
    ASSERT_EQ(level.Build->Merged_Anchors().size(), 3u);
    ASSERT_EQ(level.Level->Child_Count(), 3);
    // The lighting colours the merged copies: here every vertex of the copies gets one colour.
    for (int i = 0; i < level.Level->Child_Count(); ++i)
    {
        auto* body = static_cast<ZPX_MESH*>(level.Level->Get_Child(i)->Find_Child("BarrelBody"));
        ASSERT_NE(body, nullptr);
        ZPX_VERTEX_DATA* data = body->Get_Geometry()->Get_Vertex_Data();
        for (int v = 0; v < data->Color_Count; ++v)
            data->Colors[v] = {0xFFC08040u, 0x00000010u};
    }

    level.Build->Generate_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);

    const std::string town = level.Game / "DATAS/Levels/TOWN/";
    // Barrel01 (index 0): patched, its copy gone from the level.
    EXPECT_EQ(Read(town + "Barrel01.obj"), "[NAME] Barrel\r\n[GEOM] datas\\levels\\town\\generated_barrel0000.qs3\r\n" +
                                               std::string(zpx_level::kObject_Text_Keys));
    // Barrel02 (index 1): its text names neither reference; the copy stays in the level.
    EXPECT_TRUE(level.Build.Logged("Warning : obj modification failed on " + level.Build->Root_Path() +
                                   "datas\\levels\\town\\Barrel02.obj...\r\n"));
    // The anchor whose name would lead out of the level folder patches nothing.
    EXPECT_TRUE(level.Build.Logged("Warning : obj modification failed on"));
    EXPECT_FALSE(std::filesystem::exists(level.Game / "evil.obj"));
    EXPECT_EQ(level.Level->Child_Count(), 2);
    // The generated scenes hold the object with the lit colours.
    for (const char* name : {"generated_barrel0000.qs3", "generated_barrel0001.qs3", "generated_barrel0002.qs3"})
    {
        SCOPED_TRACE(name);
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((town + name).c_str(), 0);
        ASSERT_NE(loaded, nullptr);
        loaded->Add_Ref();
        auto* body = static_cast<ZPX_MESH*>(static_cast<ZPX_NODE*>(loaded)->Find_Child("BarrelBody"));
        ASSERT_NE(body, nullptr);
        ZPX_VERTEX_DATA* data = body->Get_Geometry()->Get_Vertex_Data();
        ASSERT_EQ(data->Color_Count, 8);
        EXPECT_EQ(data->Colors[0].Color, 0xFFC08040u);
        EXPECT_EQ(data->Colors[0].Second, 0x10u);
        loaded->Release();
    }
    // A second build finds the new reference and leaves the text alone.
    const std::string once = Read(town + "Barrel01.obj");
    EXPECT_TRUE(zpx_level::Patch_Object_Text(town + "Barrel01.obj", "Objects\\barrel.qs3",
                                             "datas\\levels\\town\\generated_barrel0000.qs3"));
    EXPECT_EQ(Read(town + "Barrel01.obj"), once);
}

// An anchor that holds a collision object itself leaves its file with its collision nodes and is placed all
// the same, whole, at the level's anchor.
TEST(LevelDynamicXrefs, AnAnchorHoldingACollisionIsPlacedAllTheSame)
{
    DYNAMIC_LEVEL level;
    ZPX_SCENE* object = Object_Scene("Crate", ZPX_VECTOR(0, 1, 0));
    ZPX_NODE* file_anchor = object->Find_Child("Ecr_Crate");
    ASSERT_NE(file_anchor, nullptr);
    auto* shape = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    ASSERT_EQ(shape->Add_Triangle({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}), 0);
    ASSERT_EQ(file_anchor->Set_Collision(shape), 0);
    shape->Release();
    Save(object, level.Game / "Objects/crate.qs3");
    object->Release();
    ZPX_NODE* level_anchor = level.Add_Anchor("Ecr_Crate01", "Link = Objects\\crate.qs3\r", ZPX_VECTOR(10, 0, 0));

    level.Build->Merge_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);
    EXPECT_FALSE(level.Build.Logged("Can't find [Ecr] node"));
    ASSERT_EQ(level.Build->Merged_Anchors().size(), 1u);
    EXPECT_EQ(level.Build->Merged_Anchors()[0].Level_Anchor, level_anchor);
    ASSERT_EQ(level.Level->Child_Count(), 1);
    ZPX_NODE* placed = level.Level->Get_Child(0);
    EXPECT_EQ(placed, level.Build->Merged_Anchors()[0].File_Anchor);
    EXPECT_STREQ(placed->Get_Name(), "Ecr_Crate");
    EXPECT_NE(placed->Find_Child("CrateBody"), nullptr);
    const ZPX_MATRIX* world = placed->Get_World_Matrix();
    EXPECT_FLOAT_EQ(world->m[12], 10.0f);
    EXPECT_FLOAT_EQ(world->m[13], 0.0f);
}

TEST(LevelDynamicXrefs, FailuresOfOneObjectSkipOnlyThatObject)
{
    DYNAMIC_LEVEL level;
    level.Add_Anchor("Ecr_Barrel01", "Link = nothere.qs3", ZPX_VECTOR(0, 0, 0));
    level.Add_Anchor("Ecr_Barrel02", "No link", ZPX_VECTOR(0, 0, 0));
    level.Build->Merge_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);
    EXPECT_TRUE(level.Build.Logged("Warning : Xref Ecr_Barrel02 don't have link info...\r\n"));
    EXPECT_TRUE(level.Build.Logged("Warning : Can't load " + level.Game.Path() + "/" +
                                   "nothere.qs3 for Xref Ecr_Barrel01...\r\n"));
    EXPECT_TRUE(level.Build->Merged_Anchors().empty());
    level.Build->Generate_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);
    EXPECT_FALSE(std::filesystem::exists(level.Game / "DATAS/Levels/TOWN/generated_nothere0000.qs3"));
    EXPECT_EQ(Read(level.Game / "DATAS/Levels/TOWN/Barrel01.obj"), "[NAME] Barrel\r\n[GEOM] Objects\\barrel.qs3\r\n");
}

// An anchor whose name is shorter than its "Ecr_" prefix names no object text: the build warns and goes on.
TEST(LevelDynamicXrefs, AnAnchorNamedShorterThanItsPrefixPatchesNoText)
{
    DYNAMIC_LEVEL level;
    level.Add_Anchor("Ecr", "Link = Objects\\barrel.qs3\r", ZPX_VECTOR(10, 0, 0));
    level.Build->Merge_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);
    ASSERT_EQ(level.Build->Merged_Anchors().size(), 1u);
    level.Build->Generate_Dynamic_Xrefs(level.Level, level.Scenes.All.Dynamic_Xref);
    EXPECT_TRUE(level.Build.Logged("Warning : obj modification failed on " + level.Build->Root_Path() +
                                   "datas\\levels\\town\\.obj...\r\n"));
    EXPECT_TRUE(std::filesystem::exists(level.Game / "DATAS/Levels/TOWN/generated_barrel0000.qs3"));
    EXPECT_EQ(level.Level->Child_Count(), 1); // the lit copy stays in the level
}
} // namespace
