// LIGHT_STATIC ('LTSC'): sampling levels, the face normals' scale, the two-byte store, vertex sharing across
// meshes, smoothing passes, manual and automatic modes, releasing lights and normals (also through zpxjob),
// cancellation, geometries it refuses, and the weld object kept through save, load and clone.
#include "lighting/LightStatic.h"

#include "LightingTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/material.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
using namespace lighting_test;

// A level means 4^level samples a face, and the table fits a ceiling of 65536 samples a geometry.
// 4096 faces at level 2 make exactly 65536 and keep it, while 4097 make 65552 and drop to level 1.
// 156 faces stop at level 4 (39936 samples), since level 5 would need 159744. At level 0 a face
// still has its one sample, so 70000 faces answer 0 although they exceed the ceiling, and a
// negative request answers 0 too.
TEST(LightStatic, SampleLevelDropsUntilTheSamplesFitAndNeverBelowOne)
{
    struct CASE
    {
        int Faces, Asked, Used;
    } cases[] = {{5000, 2, 1},
                 {4096, 2, 2},
                 {4097, 2, 1},
                 {16384, 1, 1},
                 {16385, 1, 0},
                 {70000, 2, 0},
                 {10, 0, 0},
                 // Far above any level that fits: lowered all the same, never past the shift's width.
                 {156, 28, 4},
                 {156, 32, 4},
                 {1, 9, 8},
                 {1, 2147483647, 8},
                 {65536, 31, 0},
                 {70000, 2147483647, 0},
                 {16000, 33, 1},
                 {10, -3, 0}};
    for (const CASE& c : cases)
        EXPECT_EQ(zpx_lighting::Sample_Level(c.Faces, c.Asked), c.Used) << c.Faces << " faces at " << c.Asked;
}

// Traced for 1.0: its bits are 0x3f800000, half of that is 0x1fc00000, and the subtraction leaves
// 0x3f7504f3, about 0.957 where the true value is 1. A refinement step would come closer and so
// change the bits expected here.
TEST(LightStatic, TheReciprocalSquareRootIsTheBitEstimateWithoutRefinement)
{
    // 0x5F3504F3 - (bits >> 1), taken as it is: within about 4.5% of the true value, exact for powers of 4 / 2.
    struct CASE
    {
        float X;
        uint32_t Bits;
    } cases[] = {
        {1.0f, 0x3f7504f3u}, {2.0f, 0x3f3504f3u}, {4.0f, 0x3ef504f3u}, {0.01f, 0x4123196eu}, {1234.5f, 0x3ce7dcf3u}};
    for (const CASE& c : cases)
    {
        const float y = zpx_lighting::Reciprocal_Sqrt(c.X);
        uint32_t bits;
        // The float's bits are copied out because reading it through an integer pointer would
        // break the aliasing rules. Comparing bits also catches a change too small for the
        // tolerance below.
        std::memcpy(&bits, &y, sizeof bits);
        EXPECT_EQ(bits, c.Bits) << c.X;
        // Multiplying by the true square root turns the error into a relative one, so one
        // tolerance serves for 0.01 as well as for 1234.5.
        EXPECT_NEAR(y * std::sqrt(c.X), 1.0f, 0.045f) << c.X;
    }
}

TEST(LightStatic, ChannelValuesSplitOverTheTwoBytes)
{
    // The first byte takes the value up to 255 and the second takes the excess, again up to 255:
    // 300 gives 255 and 45, while 600 leaves an excess of 345 that is cut to 255. Fractions are
    // dropped (12.7 gives 12) and negative values store 0.
    struct CASE
    {
        float Value;
        uint32_t First, Second;
    } cases[] = {{300.0f, 255, 45}, {600.0f, 255, 255}, {510.0f, 255, 255},
                 {255.0f, 255, 0},  {12.7f, 12, 0},     {-4.0f, 0, 0}};
    for (const CASE& c : cases)
    {
        // The channel at shift 16 starts as 0x12, not zero, so a store that merely ORed the new
        // value in would fail: 12 would come out as 0x1e.
        uint32_t first = 0xff123456u, second = 0xff000000u;
        zpx_lighting::Store_Channel(c.Value, first, second, 16);
        EXPECT_EQ((first >> 16) & 255, c.First) << c.Value;
        EXPECT_EQ((second >> 16) & 255, c.Second) << c.Value;
        EXPECT_EQ(first & 0xff00ffffu, 0xff003456u); // other channels and alpha untouched
    }
}

// Two floor tiles side by side meeting along x = 0, lit by an omni above the seam's end.
struct SEAM
{
    ZPX_SCENE* Scene;
    ZPX_MESH* Left;
    ZPX_MESH* Right;
};
// Each tile has two cells a side, so the seam has vertices at y = 0, 50 and 100 in both meshes.
// The caller owns the one reference taken on the scene and must release it; the two mesh pointers
// are only borrowed and must not be used after that.
SEAM Make_Seam(const ZPX_VECTOR& right_normal_tilt = {0, 0, 1, 1})
{
    SEAM s;
    s.Scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    s.Scene->Add_Ref();
    s.Left = Hang_Mesh(s.Scene, "Left", Make_Grid({-100, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1}, 2));
    s.Right = Hang_Mesh(s.Scene, "Right", Make_Grid({0, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1}, 2));
    // Only the right tile's normals are replaced, before any light is computed, so the angle
    // between the two sides of the seam is set by the argument alone.
    ZPX_VERTEX_DATA* data = s.Right->Get_Geometry()->Get_Vertex_Data();
    for (int i = 0; i < data->Normal_Count; ++i)
        data->Normals[i] = right_normal_tilt;
    Hang_Light(s.Scene, zpx_id::LOMN, "Lamp", {-60, 0, 30, 1}, 1.0f, 1.0f, 1.0f, 50.0f, 200.0f);
    Light_Everything(s.Scene);
    return s;
}

TEST(LightStatic, VerticesMeetingAcrossMeshesShareTheirColourAndTheFirstNormal)
{
    SEAM s = Make_Seam();
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, s.Scene), s.Scene);
    for (float y : {0.0f, 50.0f, 100.0f})
    {
        // The same point has a different index in each mesh, so it is looked up by position. The
        // result is checked before use, since a negative index means that no vertex was found.
        const int left = Vertex_At(s.Left, 0, y, 0), right = Vertex_At(s.Right, 0, y, 0);
        ASSERT_GE(left, 0);
        ASSERT_GE(right, 0);
        for (int shift : {0, 8, 16})
            EXPECT_EQ(Channel(s.Left, left, shift), Channel(s.Right, right, shift)) << y;
    }
    // Manual mode: every light set given up.
    EXPECT_EQ(s.Left->Get_Light_Set(), nullptr);
    s.Scene->Release();

    // Normals 40 degrees apart: beyond the default 30 degree limit, the seam keeps two colours.
    const float c = std::cos(0.6981317f), sn = std::sin(0.6981317f);
    // The vector has unit length and leans towards +x, away from the lamp. From (0, 50, 0) the
    // lamp lies along (-60, -50, 30): the dot product with the flat normal is 30, with this one
    // about -15.6. The two sides therefore get clearly different light unless the seam is shared.
    SEAM t = Make_Seam({sn, 0, c, 1});
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, t.Scene), t.Scene);
    const int left = Vertex_At(t.Left, 0, 50, 0), right = Vertex_At(t.Right, 0, 50, 0);
    EXPECT_NE(Channel(t.Left, left, 16), Channel(t.Right, right, 16));
    t.Scene->Release();

    // The same with a 45 degree limit: shared, and the left tile's seam vertex takes the normal of the right
    // one, registered first (children are visited from the last).
    SEAM u = Make_Seam({sn, 0, c, 1});
    // The processor can be released before the checks because its results are in the scene's
    // geometry, not in the processor.
    auto* processor = Create<LIGHT_STATIC>(zpx_tools_id::LTSC);
    const float limit = 45.0f;
    ASSERT_EQ(processor->Set_Field_Value(zpx_tools_field::Auto_Smooth_Value, &limit), 0);
    ASSERT_EQ(processor->Process(u.Scene), u.Scene);
    processor->Release();
    const int l2 = Vertex_At(u.Left, 0, 50, 0), r2 = Vertex_At(u.Right, 0, 50, 0);
    EXPECT_EQ(Channel(u.Left, l2, 16), Channel(u.Right, r2, 16));
    const ZPX_VECTOR& n = u.Left->Get_Geometry()->Get_Vertex_Data()->Normals[l2];
    EXPECT_NEAR(n.x, sn, 1e-5f);
    EXPECT_NEAR(n.z, c, 1e-5f);
    // A vertex away from the seam must keep its own upright normal: sharing touches the vertices
    // that meet, not the whole tile.
    EXPECT_NEAR(u.Left->Get_Geometry()->Get_Vertex_Data()->Normals[Vertex_At(u.Left, -100, 50, 0)].z, 1.0f, 1e-5f);
    u.Scene->Release();
}

TEST(LightStatic, SmoothingPassesAreLoggedAndClearTheSecondAlpha)
{
    SEAM s = Make_Seam();
    CAPTURE_LOG* log = Make_Capture_Log();
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, s.Scene, {{zpx_tools_field::Smooth_Shadow, 2}}, log), s.Scene);
    int passes = 0;
    for (const std::string& caption : log->Captions)
        if (caption.rfind("Smoothing pass ", 0) == 0)
        {
            // The counter advances inside the expected text, so the order is checked along with
            // the number: a setting of 2 must log 1/4, then 2/4, and nothing more.
            EXPECT_EQ(caption, "Smoothing pass " + std::to_string(++passes) + "/4");
        }
    EXPECT_EQ(passes, 2);
    const ZPX_VERTEX_DATA* data = s.Left->Get_Geometry()->Get_Vertex_Data();
    for (int i = 0; i < data->Color_Count; ++i)
    {
        EXPECT_EQ(data->Colors[i].Color >> 24, 255u);
        EXPECT_EQ(data->Colors[i].Second >> 24, 0u);
    }
    log->Release();
    s.Scene->Release();

    // The counterpart without smoothing: the second colour's alpha stays at 255, which shows that
    // the zero checked above comes from the passes.
    SEAM t = Make_Seam();
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, t.Scene), t.Scene);
    EXPECT_EQ(t.Left->Get_Geometry()->Get_Vertex_Data()->Colors[0].Second >> 24, 255u);
    t.Scene->Release();
}

TEST(LightStatic, TheBakedLightAddsToTheColoursAlreadyThere)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_COMPLEX_GEOM* grid = Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1);
    // The colour array has to exist before it is filled; a grid of one cell has four vertices,
    // hence the four entries.
    ASSERT_EQ(grid->Set_Vertex_Components(ZPX_VERTEX_COLORS, 4), 0);
    for (int i = 0; i < 4; ++i)
        grid->Get_Vertex_Data()->Colors[i] = {0xff640000u, 0xff000000u}; // red 100 from a radiosity
    ZPX_MESH* mesh = Hang_Mesh(scene, "Tile", grid);
    Hang_Light(scene, zpx_id::LAMB, "Fill", {0, 0, 0, 1}, 0.8f, 0.0f, 0.0f);
    Light_Everything(scene);
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, scene), scene);
    // 0.8 x 255 is 204, so the sum passes what one byte holds and is stored as 255 and 49. Channel
    // adds the two bytes up, which is why it can answer 304.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Channel(mesh, i, 16), 304); // 100 + 0.8 x 255
    scene->Release();
}

TEST(LightStatic, ManualModeReleasesEveryLightAndUnneededNormals)
{
    SEAM s = Make_Seam();
    ZPX_MATERIAL* material = geometry_test::Make_Material(0, "Plain");
    ASSERT_EQ(s.Right->Set_Material(material), 0);
    material->Release();
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, s.Scene,
                            {{zpx_tools_field::Release_Unused_Light, 1}, {zpx_tools_field::Release_Unused_Normal, 1}}),
              s.Scene);
    // The lamp is searched by name because a pointer kept from before the run could be dangling by
    // now. With every light set given up, no mesh uses it any more.
    EXPECT_EQ(s.Scene->Find_Child("Lamp"), nullptr);
    EXPECT_EQ(s.Left->Get_Geometry()->Get_Vertex_Data()->Normals, nullptr);  // no material
    EXPECT_NE(s.Right->Get_Geometry()->Get_Vertex_Data()->Normals, nullptr); // a plain material keeps them
    s.Scene->Release();
}

// Through zpxjob, "release unused normal": a multi-material keeps its meshes' normals when one of its
// sub-materials is a 'REFM' and loses them otherwise; a plain material keeps them, no material loses them.
TEST(LightStatic, ZpxjobReleasesTheNormalsOfMultiMaterialsWithoutAReflectingSubMaterial)
{
    // One table drives both halves of the test: the names build the scene here, then find the same
    // meshes in the file the job writes.
    const struct
    {
        const char* Mesh;
        bool Kept;
    } cases[] = {{"Reflecting", true}, {"Matte", false}, {"Plain", true}, {"Bare", false}};
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    float x = 0.0f;
    for (const auto& c : cases)
    {
        ZPX_MESH* mesh = Hang_Mesh(scene, c.Mesh, Make_Grid({x, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
        // Tiles 10 wide set 20 apart leave gaps, so no vertices meet and each mesh's normals
        // depend on its own material alone.
        x += 20.0f;
        const std::string name = c.Mesh;
        if (name == "Plain")
        {
            ZPX_MATERIAL* plain = geometry_test::Make_Material(0, "plain");
            ASSERT_EQ(mesh->Set_Material(plain), 0);
            plain->Release();
        }
        else if (name != "Bare")
        {
            auto* list = Create<ZPX_MATERIAL_LIST>(zpx_id::MSTL);
            ZPX_MATERIAL* first = geometry_test::Make_Material(0, "first");
            ASSERT_EQ(list->Add_Sub(first), 0);
            first->Release();
            // The first sub-material is plain in both lists, so the kind of the second one alone
            // decides between keeping and losing the normals.
            auto* second = Create<ZPX_MATERIAL>(name == "Reflecting" ? zpx_id::REFM : zpx_id::MATL);
            ASSERT_EQ(list->Add_Sub(second), 0);
            second->Release();
            ASSERT_EQ(mesh->Set_Material(list), 0);
            list->Release();
        }
    }
    Hang_Light(scene, zpx_id::LOMN, "Lamp", {40, 5, 30, 1}, 1.0f, 1.0f, 1.0f, 50.0f, 200.0f);
    Light_Everything(scene);
    test::TempFolder folder;
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    // The command changes to the temporary folder first, so the relative names of the scenes and
    // the log all resolve there. The quotes keep paths with spaces whole.
    const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                            "/zpxjob' -q --proc LTSC --set 'release unused normal=1' -o out.qs3 -l job.log in.qs3 "
                            "2>/dev/null";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* loaded = geometry_test::Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    for (const auto& c : cases)
    {
        ZPX_NODE* node = static_cast<ZPX_NODE*>(loaded)->Find_Child(c.Mesh);
        ASSERT_NE(node, nullptr) << c.Mesh;
        // The kind is checked before the cast to a mesh, which itself checks nothing.
        ASSERT_TRUE(node->Is_Kind_Of(zpx_id::MESH)) << c.Mesh;
        const ZPX_VERTEX_DATA* data = static_cast<ZPX_MESH*>(node)->Get_Geometry()->Get_Vertex_Data();
        EXPECT_EQ(data->Normals != nullptr && data->Normal_Count > 0, c.Kept) << c.Mesh;
    }
    loaded->Release();
}

TEST(LightStatic, AutomaticModeBakesStaticLightsAndSharesWhatIsLeft)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MESH* still_a = Hang_Mesh(scene, "A", Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    ZPX_MESH* still_b = Hang_Mesh(scene, "B", Make_Grid({20, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    ZPX_MESH* only_static = Hang_Mesh(scene, "C", Make_Grid({40, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    ZPX_LIGHT* fixed = Hang_Light(scene, zpx_id::LOMN, "Fixed", {0, 0, 30, 1}, 1, 1, 1, 100, 200);
    // The pulse is purely red and the fixed light white, so baking the pulse by mistake would
    // raise red above green.
    ZPX_LIGHT* moving = Hang_Light(scene, zpx_id::LAMB, "Pulse", {0, 0, 0, 1}, 0.5f, 0.0f, 0.0f);
    // The pulsing ambient light has a controller plugged: it can change at run time.
    auto* controller = Create<ZPX_REFERENCE>(zpx_id::LOOK);
    ASSERT_EQ(moving->Set_Control(ZPX_MAKE_ID(0x11, 'x', 'f', 'r'), controller), 0);
    controller->Release();
    for (ZPX_MESH* mesh : {still_a, still_b})
    {
        // Each mesh gets a set object of its own with the same two lights. If both end up with one
        // set, the run must have merged them.
        auto* set = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
        ASSERT_EQ(set->Add_Light(fixed), 0);
        ASSERT_EQ(set->Add_Light(moving), 0);
        ASSERT_EQ(mesh->Set_Light_Set(set), 0);
        set->Release();
    }
    auto* static_set = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    ASSERT_EQ(static_set->Add_Light(fixed), 0);
    ASSERT_EQ(only_static->Set_Light_Set(static_set), 0);
    static_set->Release();
    scene->Update();

    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, scene,
                            {{zpx_tools_field::Automatic_Mode, 1}, {zpx_tools_field::Release_Unused_Light, 1}}),
              scene);
    // The fixed light is baked (the pulse is not): red equals green.
    EXPECT_EQ(Channel(still_a, 0, 16), Channel(still_a, 0, 8));
    // Red equal to green would hold on a black mesh too; this proves that the fixed light was
    // really baked.
    EXPECT_GT(Channel(still_a, 0, 16), 100);
    ASSERT_NE(still_a->Get_Light_Set(), nullptr);
    EXPECT_EQ(still_a->Get_Light_Set(), still_b->Get_Light_Set()); // one set for the same animated lights
    EXPECT_EQ(still_a->Get_Light_Set()->Light_Count(), 1);
    EXPECT_TRUE(still_a->Get_Light_Set()->Contains(moving));
    EXPECT_EQ(only_static->Get_Light_Set(), nullptr);
    // The pulse is still used; the fixed light is not.
    EXPECT_NE(scene->Find_Child("Pulse"), nullptr);
    EXPECT_EQ(scene->Find_Child("Fixed"), nullptr);
    scene->Release();
}

TEST(LightStatic, AMeshUnderAnAnimatedNodeBakesNothingAndKeepsItsLights)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_NODE* mover = tools_test::Make_Node(zpx_id::NODE, "Door");
    tools_test::Add_Child(scene, mover);
    auto* controller = Create<ZPX_REFERENCE>(zpx_id::LOOK);
    ASSERT_EQ(mover->Set_Control(ZPX_MAKE_ID(0x11, 'x', 'f', 'r'), controller), 0);
    controller->Release();
    // The panel has no controller itself and hangs under the door, so the run has to look at its
    // ancestors to find that it can move.
    ZPX_MESH* panel = Hang_Mesh(mover, "Panel", Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    Hang_Light(scene, zpx_id::LOMN, "Fixed", {0, 0, 30, 1}, 1, 1, 1, 100, 200);
    Light_Everything(scene);
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, scene, {{zpx_tools_field::Automatic_Mode, 1}}), scene);
    EXPECT_EQ(Channel(panel, 0, 16), 0);
    ASSERT_NE(panel->Get_Light_Set(), nullptr);
    EXPECT_EQ(panel->Get_Light_Set()->Light_Count(), 1);
    scene->Release();
}

// Children are visited from the last, so Right comes before Left and the cancel arrives in the
// middle of the walk. The null result does not give up the caller's reference: the scene is still
// released here, and the lamp can still be read.
TEST(LightStatic, ACancelledRunReturnsNullAndClearsTheShadowFlag)
{
    SEAM s = Make_Seam();
    ZPX_NODE* lamp = s.Scene->Find_Child("Lamp");
    CAPTURE_LOG* log = Make_Capture_Log();
    log->Cancel_After = "Lighting object Left";
    auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::LTSC);
    processor->Set_Log(log);
    EXPECT_EQ(processor->Process(s.Scene), nullptr);
    EXPECT_EQ(processor->Get_Stop_Code(), ZPX_ERROR_CANCELLED);
    EXPECT_EQ(lamp->Get_Flags() & ZPX_LIGHT_FLAG_SHADOWS, 0u);
    processor->Release();
    log->Release();
    s.Scene->Release();
}

TEST(LightStatic, AGeometryWithoutNormalsIsRefusedWithALogLine)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MESH* bare =
        Hang_Mesh(scene, "Bare", Make_Grid({0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1, /*normals=*/false));
    Hang_Light(scene, zpx_id::LAMB, "Fill", {0, 0, 0, 1}, 1, 1, 1);
    Light_Everything(scene);
    CAPTURE_LOG* log = Make_Capture_Log();
    // A refused mesh does not fail the run: the scene comes back as usual, and the geometry keeps
    // its four positions without gaining normals.
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, scene, {}, log), scene);
    EXPECT_NE(log->Text.find("Error : the mesh \"Bare\" has no normals"), std::string::npos) << log->Text;
    const ZPX_VERTEX_DATA* data = bare->Get_Geometry()->Get_Vertex_Data();
    EXPECT_EQ(data->Position_Count, 4);
    EXPECT_EQ(data->Normals, nullptr);
    log->Release();
    scene->Release();
}

TEST(LightStatic, MoreFacesThanOneGeometryCanSampleAreLitInParts)
{
    // 70,000 faces over three vertices: one sample each, lit 65,536 at a time.
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    std::vector<geometry_test::TRIANGLE> faces(70000, geometry_test::TRIANGLE{0, 1, 2});
    ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex({{0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}}, faces,
                                                             {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}});
    ZPX_MESH* mesh = Hang_Mesh(scene, "Many", geometry);
    Hang_Light(scene, zpx_id::LAMB, "Fill", {0, 0, 0, 1}, 0.5f, 0.5f, 0.5f);
    Light_Everything(scene);
    // The requested level 2 drops to 0, which still makes 70000 samples: one part of 65536 and one
    // of 4464. All faces use the same three vertices, so both parts reach them, yet the light must
    // not add up: 0.5 x 255 is 127.5, stored as 127.
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, scene, {{zpx_tools_field::Light_Sample, 2}}), scene);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Channel(mesh, i, 0), 127);
    EXPECT_EQ(mesh->Get_Geometry()->Get_Vertex_Data()->Position_Count, 3);
    scene->Release();
}

TEST(LightStatic, TheWeldObjectIsKeptThroughSaveLoadAndClone)
{
    auto* processor = Create<LIGHT_STATIC>(zpx_tools_id::LTSC);
    ASSERT_NE(processor->Get_Object_Weld(), nullptr);
    const float threshold = 0.5f;
    ASSERT_EQ(processor->Get_Object_Weld()->Set_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'o', 'w', '0'), &threshold),
              0);
    const int32_t sample = 2;
    ASSERT_EQ(processor->Set_Field_Value(zpx_tools_field::Light_Sample, &sample), 0);
    auto weld_threshold = [](LIGHT_STATIC* p) {
        return *static_cast<float*>(p->Get_Object_Weld()->Get_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'o', 'w', '0')));
    };

    ZPX_REFERENCE* copy = tools_test::Kernel()->Clone(processor);
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    auto* clone = static_cast<LIGHT_STATIC*>(copy);
    // The clone needs a weld object of its own with the same value; with a shared one, setting a
    // field on either processor would change both.
    EXPECT_NE(clone->Get_Object_Weld(), processor->Get_Object_Weld());
    // 0.5 is exact in binary, so the floats can be compared for equality here and after the load.
    EXPECT_EQ(weld_threshold(clone), 0.5f);
    copy->Release();

    test::TempFolder folder;
    const std::string path = folder.Path() + "/light_static.qs3";
    ASSERT_EQ(tools_test::Kernel()->Save_Object(processor, path.c_str()), 0);
    ZPX_REFERENCE* loaded = tools_test::Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_tools_id::LTSC));
    auto* read = static_cast<LIGHT_STATIC*>(loaded);
    // This field belongs to the processor itself and the threshold to the object inside it, so
    // both levels are checked after the load.
    EXPECT_EQ(*static_cast<int32_t*>(read->Get_Field_Value(zpx_tools_field::Light_Sample)), 2);
    ASSERT_NE(read->Get_Object_Weld(), nullptr);
    EXPECT_EQ(weld_threshold(read), 0.5f);
    loaded->Release();
    processor->Release();
}
} // namespace
