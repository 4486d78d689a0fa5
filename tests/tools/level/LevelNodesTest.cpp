// The level build's node marks and its two node passes, on scenes made here: the type codes, the cleaning
// pass (untyped nodes removed, typed nodes lifted, sector and portal meshes kept in any letter case, "Ecr_"
// anchors left whole) and the distribution pass (each kind into its working scene, static objects into
// their sector).
#include "LevelTestSupport.h"
#include "level/LevelText.h"

using namespace level_test;

namespace
{
struct TYPE_CASE
{
    std::vector<const char*> Lines;
    int Code;
    const char* Warning; // part of the log, or null for none
};

TEST(LevelNodeTypes, TheFirstTypeLineAndTheFirstWordInItDecide)
{
    const TYPE_CASE cases[] = {
        {{"Type = OBJ_S"}, LEVEL_OBJ_S, nullptr},
        {{"Type = OBJ_S\r"}, LEVEL_OBJ_S, nullptr},
        {{"Type = OBJ_SECTOR"}, LEVEL_OBJ_S, nullptr},
        {{"Type = OBJ_S OBJ_C"}, LEVEL_OBJ_C, nullptr},
        {{"Type = OBJ_DL\r\n"}, LEVEL_OBJ_DL, nullptr},
        {{"Type = LIGHT_S"}, LEVEL_LIGHT_S, nullptr},
        {{"Type = LIGHT_D"}, LEVEL_LIGHT_D, nullptr},
        {{"Type = LIGHT_O"}, LEVEL_LIGHT_O, nullptr},
        {{"Type = OBJ_R"}, LEVEL_OBJ_R, nullptr},
        {{"Name = x", "Type = OBJ_R", "Type = OBJ_C"}, LEVEL_OBJ_R, nullptr},
        {{"Type = undefined OBJ_S"}, LEVEL_UNTYPED, "Warning : Node Thing has Undefined type\r\n"},
        {{"Type = obj_s"}, LEVEL_UNTYPED, nullptr},
        {{"nothing here"}, LEVEL_UNTYPED, "Warning : Node Thing has No Type (Undefined) type\r\n"},
    };
    for (const TYPE_CASE& test : cases)
    {
        SCOPED_TRACE(test.Lines.back());
        BUILD build;
        auto* node = Create<ZPX_NODE>(zpx_id::NODE);
        (void)node->Set_Name("Thing");
        Add_Text(node, test.Lines);
        EXPECT_EQ(build->Get_Node_Type(node, false), test.Code);
        if (test.Warning != nullptr)
            EXPECT_EQ(build.Log->Text, test.Warning);
        else
            EXPECT_EQ(build.Log->Text, "");
        node->Release();
    }
    // An unnamed node without type is warned about only when asked to.
    BUILD build;
    auto* node = Create<ZPX_NODE>(zpx_id::NODE);
    EXPECT_EQ(build->Get_Node_Type(node, false), 0);
    EXPECT_EQ(build.Log->Text, "");
    EXPECT_EQ(build->Get_Node_Type(node, true), 0);
    EXPECT_EQ(build.Log->Text, "Warning : Node <NONAME> has No Type (Undefined) type\r\n");
    node->Release();
}

TEST(LevelNodeTypes, LinksAndCollisionFlagsReadTheSameWithOrWithoutCarriageReturns)
{
    auto* anchor = Create<ZPX_NODE>(zpx_id::NODE);
    (void)anchor->Set_Name("Ecr_Crate");
    Add_Text(anchor, {"Link = objects\\crate.qs3\r"});
    std::string link;
    ASSERT_TRUE(zpx_level::Get_Xref_Link(anchor, &link));
    EXPECT_EQ(link, "objects\\crate.qs3");
    EXPECT_EQ(zpx_level::Get_Xref_Collision(anchor), -1); // no child
    ZPX_NODE* child = Add_Node(anchor, zpx_id::NODE, "Crate");
    EXPECT_EQ(zpx_level::Get_Xref_Collision(anchor), -1);
    Add_Text(child, {"Type = OBJ_S\r", "Collision =  1\r"});
    EXPECT_EQ(zpx_level::Get_Xref_Collision(anchor), 1);
    EXPECT_TRUE(zpx_level::Is_Ecr_Node(anchor));
    EXPECT_FALSE(zpx_level::Is_Ecr_Node(child));
    anchor->Release();
}

TEST(LevelCleaning, UntypedNodesGoTypedNodesRiseAndMarkedMeshesStay)
{
    BUILD build;
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_NODE* group = Add_Node(scene, zpx_id::NODE, "Group", ZPX_VECTOR(5, 0, 0));
    Add_Text(group, {"Type = OBJ_DL"});
    ZPX_MESH* wall = Add_Mesh(group, "Wall", Small_Box(), ZPX_VECTOR(1, 2, 3));
    Add_Text(wall, {"Type = OBJ_S\r"});
    Add_Node(group, zpx_id::NODE, "Junk");
    Add_Node(scene, zpx_id::NODE, nullptr);
    // Meshes the sector builder takes, whatever their letter case; an antiportal must survive too. Kept on
    // purpose beyond the exact "Sector_"/"Portal_" test: removed here, the level would lose those sectors and
    // anti-portals, which the sector builder right after the cleaning pass would have made.
    const char* kept[] = {"Sector_Hall",      "sector_yard",          "OldSector_3",
                          "Portal_Hall_Yard", "antiPORTAL_Hall_Yard", "Antiportal_Yard_Hall"};
    for (const char* name : kept)
        Add_Mesh(scene, name, Small_Box(), ZPX_VECTOR(0, 0, 0));
    // An anchor and its subtree are not cleaned.
    ZPX_NODE* anchor = Add_Node(scene, zpx_id::NODE, "Ecr_Barrel");
    Add_Node(anchor, zpx_id::NODE, "Untyped under anchor");
    auto* ambient = Add_Node(scene, zpx_id::LAMB, "Ambient");

    build->Clean_Tree(scene);

    EXPECT_EQ(scene->Find_Node("Junk"), nullptr);
    EXPECT_TRUE(build.Logged("Warning : Node Junk has No Type (Undefined) type\r\n"));
    EXPECT_TRUE(build.Logged("Warning : Node <NONAME> has No Type (Undefined) type\r\n"));
    // The OBJ_S mesh is lifted to the scene with its world placement; the OBJ_DL group stays.
    EXPECT_EQ(wall->Get_Parent(), scene);
    EXPECT_EQ(group->Get_Parent(), scene);
    EXPECT_FLOAT_EQ(wall->Get_Local_Matrix()->m[12], 6.0f);
    EXPECT_FLOAT_EQ(wall->Get_Local_Matrix()->m[13], 2.0f);
    for (const char* name : kept)
        EXPECT_NE(scene->Find_Node(name), nullptr) << name;
    EXPECT_NE(scene->Find_Node("Untyped under anchor"), nullptr);
    // An ambient light without type of its own is a static light.
    EXPECT_EQ(ambient->Get_Parent(), scene);
    EXPECT_EQ(build->Get_Node_Type(ambient, false), LEVEL_LIGHT_S);
    // Both passes show their progress up to their last node.
    EXPECT_EQ(build->Get_Nodes_Done(), 13);
    scene->Release();
}

// Every typed node lifted by the cleaning pass loses its offset matrix, at the top of the scene as one level
// down, and keeps its world placement; a node at the top keeps its place among the scene's children.
TEST(LevelCleaning, LiftedNodesLoseTheirOffsetAtEveryDepth)
{
    BUILD build;
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATRIX offset;
    offset.Set_Translation(ZPX_VECTOR(0, 0, 4));
    ZPX_MESH* top = Add_Mesh(scene, "Top", Small_Box(), ZPX_VECTOR(1, 2, 3));
    Add_Text(top, {"Type = OBJ_R\r"});
    ZPX_NODE* group = Add_Node(scene, zpx_id::NODE, "Group", ZPX_VECTOR(5, 0, 0));
    Add_Text(group, {"Type = OBJ_DL"});
    ZPX_MESH* nested = Add_Mesh(group, "Nested", Small_Box(), ZPX_VECTOR(1, 2, 3));
    Add_Text(nested, {"Type = OBJ_R\r"});
    ZPX_MESH* last = Add_Mesh(scene, "Last", Small_Box(), ZPX_VECTOR(7, 0, 0));
    Add_Text(last, {"Type = OBJ_S\r"});
    for (ZPX_MESH* mesh : {top, nested, last})
        ASSERT_EQ(mesh->Set_Offset_Matrix(&offset), 0);

    build->Clean_Tree(scene);

    struct
    {
        ZPX_MESH* Mesh;
        float X;
    } lifted[] = {{top, 1.0f}, {nested, 6.0f}, {last, 7.0f}};
    for (const auto& node : lifted)
    {
        SCOPED_TRACE(node.Mesh->Get_Name());
        EXPECT_EQ(node.Mesh->Get_Parent(), scene);
        ASSERT_TRUE(node.Mesh->Has_Offset_Matrix());
        EXPECT_FLOAT_EQ(node.Mesh->Get_Offset_Matrix()->m[14], 0.0f);
        EXPECT_FLOAT_EQ(node.Mesh->Get_Local_Matrix()->m[12], node.X);
    }
    // The top nodes stay in their order, the lifted one after them.
    ASSERT_EQ(scene->Child_Count(), 4);
    EXPECT_EQ(scene->Get_Child(0), top);
    EXPECT_EQ(scene->Get_Child(1), group);
    EXPECT_EQ(scene->Get_Child(2), last);
    EXPECT_EQ(scene->Get_Child(3), nested);
    scene->Release();
}

// A level with the sector "Sector_Hall" (0..100 on each axis) built by the sector builder.
ZPX_SCENE* Level_With_Hall()
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    Add_Mesh(scene, "Sector_Hall", Box_Shape({{0, 0, 0}, {100, 100, 100}}), ZPX_VECTOR(0, 0, 0));
    Build_Sectors(scene);
    return scene;
}

TEST(LevelDistribution, EachKindGoesToItsScene)
{
    BUILD build;
    SCENES scenes;
    ZPX_SCENE* level = Level_With_Hall();
    ZPX_MESH* inside = Add_Mesh(level, "Inside", Small_Box(), ZPX_VECTOR(50, 50, 50));
    Add_Text(inside, {"Type = OBJ_S"});
    ZPX_MESH* outside = Add_Mesh(level, "Outside", Small_Box(), ZPX_VECTOR(500, 50, 50));
    Add_Text(outside, {"Type = OBJ_S"});
    ZPX_NODE* not_mesh = Add_Node(level, zpx_id::NODE, nullptr);
    Add_Text(not_mesh, {"Type = OBJ_S"});
    ZPX_MESH* wall = Add_Mesh(level, "Wall_Col", Small_Box(), ZPX_VECTOR(10, 10, 10));
    Add_Text(wall, {"Type = OBJ_C"});
    ZPX_MESH* crate = Add_Mesh(level, "Crate", Small_Box(), ZPX_VECTOR(10, 10, 10));
    Add_Text(crate, {"Type = OBJ_R"});
    ZPX_NODE* lamp = Add_Node(level, zpx_id::LOMN, "Lamp", ZPX_VECTOR(20, 20, 20));
    Add_Text(lamp, {"Type = LIGHT_D"});
    Add_Node(lamp, zpx_id::NODE, "Lamp child");
    ZPX_NODE* still = Add_Node(level, zpx_id::LOMN, "Still");
    Add_Text(still, {"Type = LIGHT_S"});
    ZPX_NODE* caster = Add_Node(level, zpx_id::LOMN, "Caster");
    Add_Text(caster, {"Type = LIGHT_O"});
    // The lamp is in the crate's light set; it leaves it on the way to its working scene.
    auto* set = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    ASSERT_EQ(set->Add_Light(lamp), 0);
    ASSERT_EQ(crate->Set_Light_Set(set), 0);
    set->Release();
    // Anchors: static, dynamic (its first child's type warned twice when untyped), empty.
    ZPX_NODE* still_anchor = Add_Node(level, zpx_id::NODE, "Ecr_Statue");
    Add_Text(Add_Node(still_anchor, zpx_id::NODE, "Statue"), {"Type = OBJ_S"});
    ZPX_NODE* moving_anchor = Add_Node(level, zpx_id::NODE, "Ecr_Door");
    Add_Text(Add_Node(moving_anchor, zpx_id::NODE, "Door"), {"Type = OBJ_DL"});
    ZPX_NODE* odd_anchor = Add_Node(level, zpx_id::NODE, "Ecr_Odd");
    Add_Node(odd_anchor, zpx_id::NODE, "Odd");
    Add_Node(level, zpx_id::NODE, "Ecr_Empty");

    build->Distribute_Tree(level, scenes.All);

    ZPX_NODE* hall = level->Find_Node("Sector_Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(inside->Get_Parent(), hall);
    EXPECT_EQ(level->Find_Node("Outside"), nullptr);
    // The core answers the scene itself for a point outside every sector: that is no sector.
    EXPECT_TRUE(build.Logged("Warning : Can't sectorize node Outside\r\n"));
    EXPECT_TRUE(build.Logged("Warning : Can't sectorize node NONAME\r\n"));
    EXPECT_EQ(wall->Get_Parent(), scenes.All.Collision);
    EXPECT_EQ(crate->Get_Parent(), level);
    EXPECT_EQ(lamp->Get_Parent(), scenes.All.Light_Dynamic);
    EXPECT_EQ(lamp->Child_Count(), 0);
    EXPECT_FALSE(crate->Get_Light_Set()->Contains(lamp));
    EXPECT_EQ(still->Get_Parent(), scenes.All.Light_Static);
    EXPECT_EQ(caster->Get_Parent(), scenes.All.Light_Shadow);
    EXPECT_EQ(still_anchor->Get_Parent(), scenes.All.Static_Xref);
    EXPECT_EQ(moving_anchor->Get_Parent(), scenes.All.Dynamic_Xref);
    EXPECT_EQ(level->Find_Node("Ecr_Odd"), nullptr);
    EXPECT_EQ(level->Find_Node("Ecr_Empty"), nullptr);
    const std::string twice = "Warning : Node Odd has No Type (Undefined) type\r\n";
    const size_t first = build.Log->Text.find(twice);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(build.Log->Text.find(twice, first + 1), std::string::npos);
    level->Release();
}
} // namespace
