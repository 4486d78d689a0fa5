// STATIC_BUILDER_LIGHT_PREPROCESSING ('SBLP'): faces grouped by the omni lights that reach them, meshes split
// by group, numbering and colours that last across runs, debug mode, 16-bit limits of the split meshes, and the
// scene file it loads the lights from.
#include "lighting/StaticBuilderLightPreprocessing.h"

#include "LightingTestSupport.h"
#include "platform/crtrand.h"
#include "platform/temp_folder.h"
#include "zpx/material.h"

#include <gtest/gtest.h>

namespace
{
using namespace lighting_test;

// Builds a scene of white omni lights named Omni0, Omni1 and so on in list order, from pairs of
// position and range. The caller owns the returned reference. An empty list gives a scene without
// lights, which several tests use.
ZPX_SCENE* Lights_Scene(std::initializer_list<std::pair<ZPX_VECTOR, float>> omnis)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "lights"));
    scene->Add_Ref();
    int n = 0;
    for (const auto& [at, range] : omnis)
        Hang_Light(scene, zpx_id::LOMN, ("Omni" + std::to_string(n++)).c_str(), at, 1, 1, 1, range / 2, range);
    scene->Update();
    return scene;
}

// Runs one preprocessing pass with a processor made for it alone. Whatever carries on from one
// pass to the next, such as the mesh numbers, therefore cannot live in the processor object. The
// function returns nothing because ASSERT_EQ needs a void function, and a failed assertion leaves
// only this helper, not the calling test.
void Preprocess(ZPX_SCENE* scene, ZPX_SCENE* lights, bool debug = false)
{
    auto* processor = Create<STATIC_BUILDER_LIGHT_PREPROCESSING>(zpx_tools_id::SBLP);
    const int32_t flag = debug ? 1 : 0;
    ASSERT_EQ(processor->Set_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'd', 'b', 'g'), &flag), 0);
    processor->Preprocess(scene, lights);
    processor->Release();
}

// The names of split meshes have five characters before the number. std::stoi throws when no
// digits follow, so this is only for meshes the preprocessing made.
int Mesh_Number(ZPX_NODE* mesh)
{
    return std::stoi(std::string(mesh->Get_Name()).substr(5));
}

TEST(LightPreprocessing, AMeshHalfInRangeIsSplitIntoNumberedMeshesWithTheirOwnLights)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MATERIAL* material = geometry_test::Make_Material(0, "Stone");
    // Ten by ten cells of 10 units, two triangles each, make the 200 faces counted at the end.
    ZPX_COMPLEX_GEOM* grid = Make_Grid({0, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1}, 10);
    for (int f = 0; f < grid->Face_Count(); ++f)
    {
        // Each face holds a reference of its own to the material, hence one Add_Ref per face.
        grid->Get_Face(f)->Material = material;
        material->Add_Ref();
    }
    ZPX_MESH* floor = Hang_Mesh(scene, "Floor", grid);
    ASSERT_EQ(floor->Set_Material(material), 0);
    material->Release();
    // A child of the mesh that will be split, to see where children go when their parent is
    // replaced.
    ZPX_NODE* child = tools_test::Make_Node(zpx_id::NODE, "Decal");
    tools_test::Add_Child(floor, child);
    ZPX_MESH* far = Hang_Mesh(scene, "Far", Make_Grid({1000, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    scene->Update();

    ZPX_SCENE* lights = Lights_Scene({{{0, 50, 0, 1}, 35.0f}}); // reaches the faces with a corner at x <= 35
    // The pass takes the floor out of the scene. This reference keeps it alive so that its parent
    // and material can still be read afterwards.
    floor->Add_Ref();
    Preprocess(scene, lights);
    EXPECT_EQ(floor->Get_Parent(), nullptr);
    // The far mesh stays, with an empty light set; the lights moved into the scene.
    EXPECT_EQ(far->Get_Parent(), scene);
    // An unlit mesh gets a light set without lights, not a null pointer.
    ASSERT_NE(far->Get_Light_Set(), nullptr);
    EXPECT_EQ(far->Get_Light_Set()->Light_Count(), 0);
    EXPECT_NE(scene->Find_Child("Omni0"), nullptr);
    EXPECT_EQ(lights->Child_Count(), 0);

    // The replacement node is reached through the moved child, so the test does not depend on the
    // node's name.
    ZPX_NODE* node = child->Get_Parent();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Get_Parent(), scene);
    ASSERT_EQ(node->Child_Count(), 3); // two meshes and the moved child
    int faces = 0;
    std::vector<int> numbers;
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        ZPX_NODE* piece = node->Get_Child(i);
        if (piece == child)
            continue;
        ASSERT_TRUE(piece->Is_Kind_Of(zpx_id::MESH));
        auto* mesh = static_cast<ZPX_MESH*>(piece);
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry());
        faces += geometry->Face_Count();
        numbers.push_back(Mesh_Number(mesh));
        // The pieces share the original's material object and do not get copies of it.
        EXPECT_EQ(mesh->Get_Material(), floor->Get_Material());
        EXPECT_EQ(geometry->Get_Face(0)->Material, floor->Get_Material());
        // Every face of a piece agrees with its light set: reached or not.
        const bool reached = mesh->Get_Light_Set()->Light_Count() == 1;
        const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        for (int f = 0; f < geometry->Face_Count(); ++f)
        {
            float nearest = 1e9f;
            for (int k = 0; k < 3; ++k)
            {
                const ZPX_VECTOR& p = data->Positions[geometry->Get_Face(f)->Corners[k]];
                // Squared distance to the light at (0, 50); z is left out because it is 0 for
                // both. The corner (30, 60) gives 900 + 100 = 1,000, within 35 x 35 = 1,225, while
                // (30, 70) gives 1,300 and is outside.
                nearest = std::min(nearest, (p.x * p.x) + (p.y - 50) * (p.y - 50));
            }
            EXPECT_EQ(nearest <= 35.0f * 35.0f, reached);
        }
    }
    // The pieces together hold the original's faces, with none lost and none put into both groups.
    EXPECT_EQ(faces, 200);
    ASSERT_EQ(numbers.size(), 2u);
    // The two numbers follow each other, but which group comes first is not fixed, hence the
    // absolute difference.
    EXPECT_EQ(std::abs(numbers[0] - numbers[1]), 1);
    lights->Release();

    floor->Release();

    // A second run while the library is loaded numbers on.
    ZPX_MESH* again = Hang_Mesh(scene, "Again", Make_Grid({0, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1}, 2));
    ZPX_NODE* marker = tools_test::Make_Node(zpx_id::NODE, "Marker");
    tools_test::Add_Child(again, marker);
    // A range of 30 from the grid's corner covers only part of one 50-unit cell, so this mesh too
    // has both reached and unreached faces and must split.
    ZPX_SCENE* more = Lights_Scene({{{0, 0, 0, 1}, 30.0f}});
    Preprocess(scene, more);
    ZPX_NODE* second = marker->Get_Parent();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Child_Count(), 3);
    for (int i = 0; i < 3; ++i)
        if (second->Get_Child(i) != marker)
        {
            // Compared with the larger of the first run's numbers, so a counter that started again
            // for each pass would fail here.
            EXPECT_GT(Mesh_Number(second->Get_Child(i)), std::max(numbers[0], numbers[1]));
        }
    more->Release();
    scene->Release();
}

TEST(LightPreprocessing, DebugModeSplitsEveryMeshAndShowsOneColourPerLightSet)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MATERIAL* material = geometry_test::Make_Material(0, "Stone");
    ZPX_COMPLEX_GEOM* a = Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1);
    ZPX_COMPLEX_GEOM* b = Make_Grid({20, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1);
    for (ZPX_COMPLEX_GEOM* g : {a, b})
        for (int f = 0; f < g->Face_Count(); ++f)
        {
            g->Get_Face(f)->Material = material;
            material->Add_Ref();
        }
    material->Release();
    ZPX_MESH* first = Hang_Mesh(scene, "A", a);
    ZPX_MESH* second = Hang_Mesh(scene, "B", b);
    scene->Update();
    // Both meshes lie wholly in range, so neither has a mixed set of faces that would call for a
    // split. Only debug mode makes them come apart.
    ZPX_SCENE* lights = Lights_Scene({{{15, 5, 0, 1}, 100.0f}}); // reaches both
    first->Add_Ref();
    second->Add_Ref();
    Preprocess(scene, lights, /*debug=*/true);
    ASSERT_EQ(first->Get_Parent(), nullptr);
    ASSERT_EQ(second->Get_Parent(), nullptr);
    first->Release();
    second->Release();
    std::vector<ZPX_COMPLEX_GEOM*> pieces;
    // The new nodes are recognised by their single child, since each mesh here ends up as one
    // piece. The collected geometries are borrowed and must be used before the scene is released.
    for (int i = 0; i < scene->Child_Count(); ++i)
        if (ZPX_NODE* node = scene->Get_Child(i); node->Child_Count() == 1)
            pieces.push_back(
                static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(node->Get_Child(0))->Get_Geometry()));
    ASSERT_EQ(pieces.size(), 2u);
    for (ZPX_COMPLEX_GEOM* piece : pieces)
    {
        // Debug pieces lose their material and textures, leaving the wire colour as the only thing
        // that tells the groups apart.
        EXPECT_EQ(piece->Get_Face(0)->Material, nullptr);
        EXPECT_EQ(piece->Get_Face(0)->Textures[0], nullptr);
        EXPECT_EQ(piece->Get_Face(0)->Wire_Color[3], 1.0f);
    }
    // Two different light-set objects with the same lights: one colour.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(pieces[0]->Get_Face(0)->Wire_Color[k], pieces[1]->Get_Face(0)->Wire_Color[k]);
    lights->Release();
    scene->Release();
}

TEST(LightPreprocessing, NoOmniLightsGiveEachMeshAnEmptySetAndAnEmptyMeshAnEmptyNode)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MESH* tile = Hang_Mesh(scene, "Tile", Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 3));
    // A geometry without faces. It cannot produce any pieces, but its child still needs a new
    // parent.
    ZPX_MESH* empty = Hang_Mesh(scene, "Empty", Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM));
    ZPX_NODE* under = tools_test::Make_Node(zpx_id::NODE, "Under");
    tools_test::Add_Child(empty, under);
    scene->Update();
    ZPX_SCENE* lights = Lights_Scene({});
    empty->Add_Ref();
    Preprocess(scene, lights);
    // With no light to divide its faces, the mesh stays where it is and is only given its light
    // set.
    EXPECT_EQ(tile->Get_Parent(), scene);
    ASSERT_NE(tile->Get_Light_Set(), nullptr);
    EXPECT_EQ(tile->Get_Light_Set()->Light_Count(), 0);
    EXPECT_EQ(empty->Get_Parent(), nullptr);
    empty->Release();
    ASSERT_NE(under->Get_Parent(), nullptr);
    EXPECT_EQ(under->Get_Parent()->Get_Parent(), scene);
    // The node holds the moved child and nothing else, because no faces means no mesh is made.
    EXPECT_EQ(under->Get_Parent()->Child_Count(), 1);
    lights->Release();
    scene->Release();
}

TEST(LightPreprocessing, AGroupBeyondSixteenBitVerticesBecomesSeveralMeshes)
{
    // 21,846 faces in one group need 65,538 vertices: two meshes of at most 21,845 faces.
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    // The count of three positions is small; it is the three separate vertices per face in the
    // split meshes that pass the 16-bit limit.
    std::vector<geometry_test::TRIANGLE> faces(21846, geometry_test::TRIANGLE{0, 1, 2});
    ZPX_MESH* big =
        Hang_Mesh(scene, "Big", geometry_test::Make_Complex({{0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}}, faces));
    scene->Update();
    ZPX_SCENE* lights = Lights_Scene({});
    big->Add_Ref();
    // Without lights all the faces are in one group and the mesh would be left alone, so debug
    // mode is what forces it through the splitting.
    Preprocess(scene, lights, /*debug=*/true);
    EXPECT_EQ(big->Get_Parent(), nullptr);
    big->Release();
    // The original mesh is gone and the light scene was empty, so the replacement node is the
    // scene's only child.
    ZPX_NODE* node = scene->Get_Child(0);
    ASSERT_EQ(node->Child_Count(), 2);
    int total = 0;
    for (int i = 0; i < 2; ++i)
    {
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(node->Get_Child(i))->Get_Geometry());
        // 21,845 x 3 is exactly 65,535, so a full mesh just meets this bound.
        EXPECT_LE(geometry->Get_Vertex_Data()->Position_Count, 65535);
        total += geometry->Face_Count();
    }
    EXPECT_EQ(total, 21846);
    lights->Release();
    scene->Release();
}

TEST(LightPreprocessing, TheSceneFileIsLoadedOrTheRunStopsWithItsError)
{
    test::TempFolder folder;
    ZPX_SCENE* lights = Lights_Scene({{{0, 0, 0, 1}, 1000.0f}});
    const std::string path = folder.Path() + "/lights.qs3";
    // The scene is saved and then released, so the lights found later can only have come from the
    // file.
    ASSERT_EQ(tools_test::Kernel()->Save_Object(lights, path.c_str()), 0);
    lights->Release();

    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MESH* tile = Hang_Mesh(scene, "Tile", Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    // Made through the base class, to go in by Process, which takes its light scene from the path
    // field, where the other tests hand the lights to Preprocess.
    auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::SBLP);
    EXPECT_EQ(processor->Process(scene), scene); // no path: nothing
    EXPECT_EQ(tile->Get_Light_Set(), nullptr);
    const char* text = path.c_str();
    // A string field is set through the address of a character pointer, so the pointer needs a
    // variable of its own.
    ASSERT_EQ(processor->Set_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_STRING, 'p', 't', 'h'), &text), 0);
    EXPECT_EQ(processor->Process(scene), scene);
    ASSERT_NE(tile->Get_Light_Set(), nullptr);
    EXPECT_EQ(tile->Get_Light_Set()->Light_Count(), 1);
    EXPECT_NE(scene->Find_Child("Omni0"), nullptr);

    CAPTURE_LOG* log = Make_Capture_Log();
    // The log is attached only now, so it holds nothing from the two runs before.
    processor->Set_Log(log);
    const std::string missing = folder.Path() + "/missing.qs3";
    text = missing.c_str();
    ASSERT_EQ(processor->Set_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_STRING, 'p', 't', 'h'), &text), 0);
    // Null reports the failure. The test still holds its own reference to the scene and releases
    // it below.
    EXPECT_EQ(processor->Process(scene), nullptr);
    // The whole text is compared, so a second line in the log would fail too.
    EXPECT_EQ(log->Text, "Error opening " + missing + "\r\n");
    log->Release();
    processor->Release();
    scene->Release();
}
} // namespace

namespace
{
using lighting_test::Create;

TEST(LightPreprocessing, TheGroupColourTableHoldsItsLightSetsUntilReleased)
{
    // The table of this copy of the code (the library's own copy is released when it is unloaded).
    auto* set = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* same = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    // Earlier tests may have left entries in the table, so the growth is measured from here and
    // not from zero.
    const int before = zpx_lighting::Group_Color_Count();
    const ZPX_COLOR first = zpx_lighting::Group_Color(set);
    // One reference is the test's and one the table's, which keeps the light set alive as long as
    // its entry exists.
    EXPECT_EQ(set->Get_Ref_Count(), 2);
    const ZPX_COLOR again = zpx_lighting::Group_Color(same); // equal lights: the same entry and colour
    // The lookup goes by the lights and not by the object, so the second set matches the first
    // entry and is not kept.
    EXPECT_EQ(same->Get_Ref_Count(), 1);
    EXPECT_EQ(first.r, again.r);
    EXPECT_EQ(first.g, again.g);
    EXPECT_EQ(zpx_lighting::Group_Color_Count(), before + 1);
    zpx_lighting::Release_Group_Colors();
    // Releasing empties the whole table, including entries from before this test, hence 0 and not
    // the earlier count.
    EXPECT_EQ(zpx_lighting::Group_Color_Count(), 0);
    EXPECT_EQ(set->Get_Ref_Count(), 1);

    // A new light set's colour: three draws of the process's rand() sequence (41, 18467, 6334 after seed 1),
    // each taken & 255, the same on every platform.
    platform::CrtSrand(1);
    const ZPX_COLOR drawn = zpx_lighting::Group_Color(set);
    // 18,467 is 72 x 256 + 35, so masking leaves 35. For blue, 6,334 is 24 x 256 + 190, which
    // leaves 190.
    EXPECT_FLOAT_EQ(drawn.r, 41.0f / 255.0f);  // 0.1608
    EXPECT_FLOAT_EQ(drawn.g, 35.0f / 255.0f);  // 0.1373
    EXPECT_FLOAT_EQ(drawn.b, 190.0f / 255.0f); // 0.7451
    EXPECT_EQ(drawn.a, 1.0f);
    // Drops the table's reference first, so that the release below is the last one for the set.
    zpx_lighting::Release_Group_Colors();
    same->Release();
    set->Release();
}
} // namespace
