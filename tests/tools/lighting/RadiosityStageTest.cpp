/*
 * Solves small scenes built in code and checks the vertex colours, report, log text and scene
 * changes that result. One group of tests goes through Radiosity_Calculate with a configuration
 * file written to disk, as a whole run does. The other calls RadiosityScene directly: Import fills
 * a RadiosityDatabase and gives the meshes their lit geometry, the test may set each vertex's
 * light by hand, and Apply_Results turns that light into colour words. Geometry therefore has to
 * be fetched again after an import, because a pointer taken earlier belongs to the mesh's former
 * geometry.
 */
#include "lighting/RadiosityStage.h"

#include "RadiosityTestSupport.h"
#include "lighting/RadiosityScene.h"
#include "platform/msgbox.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
using namespace radiosity_test;

// Builds, solves and holds one room, and lets go of it at the end of the block. The constructor
// only stores the outcome in Result, so a test has to assert it before trusting the colours.
struct Lit_Room
{
    // Make_Room returns the scene with a reference for the caller, which the destructor gives
    // back.
    ZPX_SCENE* Scene = nullptr;
    // Room and Light are borrowed from the scene and carry no reference of their own, so they are
    // valid only while the scene holds them.
    ZPX_MESH* Room = nullptr;
    ZPX_MESH* Light = nullptr;
    CAPTURE_LOG* Log = nullptr;
    RadiosityStageReport Report;
    bool Result = false;

    explicit Lit_Room(const RadiosityConfig& config, int threads = 0, int cells = 4)
    {
        Scene = Make_Room(cells, &Room, &Light);
        Log = Make_Capture_Log();
        std::string path = Write_Config(config);
        RadiosityStageOptions options;
        options.Threads = threads;
        Result = Radiosity_Calculate(Scene, path.c_str(), Log, options, &Report);
    }
    ~Lit_Room()
    {
        Log->Release();
        Scene->Release();
    }
    // The first colour of the room's vertex nearest to a point.
    uint32_t Colour_At(float x, float y, float z) const
    {
        // A plain search over squared distances. The strict comparison keeps the lowest index
        // among vertices at the same spot, which matters where walls meet: corners are not shared
        // between faces, so each wall has its own colour there.
        const ZPX_VERTEX_DATA* data = Room->Get_Geometry()->Get_Vertex_Data();
        int best = 0;
        float best_d = 1e30f;
        for (int i = 0; i < data->Position_Count; ++i)
        {
            const ZPX_VECTOR& p = data->Positions[i];
            float d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (p.z - z) * (p.z - z);
            if (d < best_d)
                best_d = d, best = i;
        }
        return data->Colors[best].Color;
    }
};

TEST(RadiosityStage, LightsTheRoomNearTheLampBrighterThanItsFarFloorCorners)
{
    Lit_Room lit(Plain_Config());
    ASSERT_TRUE(lit.Result) << lit.Log->Text;
    EXPECT_GT(lit.Report.Steps, 1);
    // One vertex per corner, colours written.
    const ZPX_VERTEX_DATA* data = lit.Room->Get_Geometry()->Get_Vertex_Data();
    // Six walls of 4 x 4 cells with two triangles each make 192 faces, so 576 vertices.
    ASSERT_EQ(data->Position_Count, 3 * static_cast<ZPX_COMPLEX_GEOM*>(lit.Room->Get_Geometry())->Face_Count());
    ASSERT_EQ(data->Color_Count, data->Position_Count);
    // The lamp's patch faces down, away from the ceiling, so this point depends on light reflected
    // by the other walls. That is why it is only asked to be above zero and is not ranked against
    // the others.
    int near_wall = Luminance(lit.Colour_At(0, 10, 0));     // ceiling centre, beside the lamp
    int upper_wall = Luminance(lit.Colour_At(0, 7.5f, -5)); // wall high up
    int floor_corner = Luminance(lit.Colour_At(-5, 0, -5));
    int floor_centre = Luminance(lit.Colour_At(0, 0, 0));
    // The floor's centre lies 9.9 below the lamp, while a corner is about 12.2 away and seen at a
    // slant, so it must come out darker.
    EXPECT_GT(floor_centre, floor_corner);
    EXPECT_GT(upper_wall, floor_corner);
    EXPECT_GT(near_wall, 0);
    EXPECT_GT(floor_centre, 0);
    // The lamp keeps its own white colours.
    for (uint32_t c : Colours(lit.Light))
        EXPECT_EQ(c, 0xFFFFFFFFu);
    // Progress lines count the steps against the maximum.
    ASSERT_FALSE(lit.Log->Captions.empty());
    // The 40 is Maximum_Steps from Plain_Config, and the count starts at 1, not 0.
    EXPECT_EQ(lit.Log->Captions.front(), "1/40");
    // Everything the solver counted as allocated has been given back by the time it returns, while
    // the peak shows that the counting took place.
    EXPECT_EQ(lit.Report.Bytes_Left, 0u);
    EXPECT_GT(lit.Report.Peak_Bytes, 0u);
}

TEST(RadiosityStage, TwoRunsAndAnyThreadCountGiveTheSameColoursBitForBit)
{
    RadiosityConfig config = Plain_Config();
    config.Maximum_Steps = 12; // three runs: kept short
    std::vector<uint32_t> first, second, threaded;
    {
        // Each room lives in its own block and is freed before the next is built; only the copied
        // colours stay for the comparison.
        Lit_Room lit(config, 1);
        ASSERT_TRUE(lit.Result);
        first = Colours(lit.Room);
    }
    {
        Lit_Room lit(config, 1);
        second = Colours(lit.Room);
    }
    {
        Lit_Room lit(config, 4);
        threaded = Colours(lit.Room);
    }
    // Two empty lists would compare equal, so the checks below mean something only once this
    // holds.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    // Float sums depend on the order of their terms. This fails if the threads add light in
    // whatever order they happen to finish.
    EXPECT_EQ(first, threaded);
}

TEST(RadiosityStage, MaximumStepsZeroWritesTheAmbientColourOnly)
{
    RadiosityConfig c = Plain_Config();
    c.Maximum_Steps = 0;
    // In hexadecimal these are 0x33, 0x66 and 0x00. Gamma 1 leaves them as they are, so with full
    // alpha on top the expected word is 0xFF336600.
    c.Ambient[0] = 51, c.Ambient[1] = 102, c.Ambient[2] = 0;
    Lit_Room lit(c);
    ASSERT_TRUE(lit.Result);
    // A progress line belongs to a step, so a run without steps writes none.
    EXPECT_TRUE(lit.Log->Captions.empty());
    for (uint32_t colour : Colours(lit.Room))
        EXPECT_EQ(colour, 0xFF336600u);
}

TEST(RadiosityStage, RemovesTheEmittersAndLetsThemGo)
{
    RadiosityConfig c = Plain_Config();
    c.Remove_Emitters = 1;
    // A few steps are enough, because this test looks at the scene's nodes and not at the colours.
    c.Maximum_Steps = 3;
    ZPX_MESH* light = nullptr;
    ZPX_SCENE* scene = Make_Room(2, nullptr, &light);
    light->Add_Ref(); // ours, to see what is left of the others
    CAPTURE_LOG* log = Make_Capture_Log();
    std::string path = Write_Config(c);
    ASSERT_TRUE(Radiosity_Calculate(scene, path.c_str(), log));
    // The mesh has left the scene here and can still be read only because of the reference taken
    // above.
    EXPECT_EQ(light->Get_Parent(), nullptr);
    EXPECT_EQ(scene->Find_Child("Light_emit"), nullptr);
    EXPECT_EQ(light->Get_Ref_Count(), 1); // the stage keeps no reference of its own
    light->Release();
    log->Release();
    scene->Release();
}

TEST(RadiosityStage, FailuresReturnFalseWithTheirLine)
{
    ZPX_SCENE* scene = Make_Room(1);
    CAPTURE_LOG* log = Make_Capture_Log();
    // A null path gives false and leaves the log empty, unlike a path to a file that does not
    // exist, which is reported below.
    EXPECT_FALSE(Radiosity_Calculate(scene, nullptr, log));
    EXPECT_EQ(log->Text, "");
    std::string path = Write_Config(Plain_Config());
    EXPECT_FALSE(Radiosity_Calculate(scene, (path + ".none").c_str(), log));
    EXPECT_NE(log->Text.find("No such file"), std::string::npos) << log->Text;
    // The message ends with a carriage return and line feed, as the other log lines checked here
    // do.
    EXPECT_EQ(log->Text.substr(log->Text.size() - 2), "\r\n");
    log->Release();
    scene->Release();
}

TEST(RadiosityStage, ANonComplexMeshStopsTheImportWithALineAndNoBoxInABatchBuild)
{
    ZPX_SCENE* scene = Make_Room(1);
    // This geometry is not a ZPX_COMPLEX_GEOM, the only kind the importer takes, so the whole
    // import has to stop on it.
    auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
    ZPX_MESH* strip = Hang_Mesh(scene, "Strip", primitive);
    // The name holds the exclusion tag "skip", so a successful import would hide this mesh.
    // Finding it still visible afterwards shows that the failed import left no half-done changes.
    ZPX_MESH* skip = Hang_Mesh(scene, "skip_me", Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    ZPX_GEOMETRY* before = scene->Find_Child("Room")->Is_Kind_Of(zpx_id::MESH)
                               ? static_cast<ZPX_MESH*>(scene->Find_Child("Room"))->Get_Geometry()
                               : nullptr;
    CAPTURE_LOG* log = Make_Capture_Log();
    // The box count is a running total, so it is compared with its value before the call and not
    // with zero.
    int boxes = platform::MessageBoxCount();
    std::string path = Write_Config(Plain_Config());
    EXPECT_FALSE(Radiosity_Calculate(scene, path.c_str(), log));
    EXPECT_EQ(platform::MessageBoxCount(), boxes);
    EXPECT_NE(log->Text.find("Impossible de charger un mesh non complexe"), std::string::npos) << log->Text;
    // Two lines are expected: the importer's own reason above and then the stage's general failure
    // line.
    EXPECT_NE(log->Text.find("Error: Can't import scene...\r\n"), std::string::npos) << log->Text;
    // Nothing changed: no mesh hidden, no geometry replaced.
    EXPECT_TRUE(skip->Is_Visible());
    EXPECT_EQ(static_cast<ZPX_MESH*>(scene->Find_Child("Room"))->Get_Geometry(), before);
    (void)strip;
    log->Release();
    scene->Release();
}

TEST(RadiosityStage, AMeshTooLargeForSixteenBitCornersIsRefusedNotWrapped)
{
    ZPX_SCENE* scene = Make_Room(1);
    // 21,846 faces need 65,538 corner vertices.
    std::vector<ZPX_VECTOR> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // All the faces reuse the same three positions. The limit is reached all the same, because the
    // lit geometry gives each face corner a vertex of its own.
    std::vector<TRIANGLE> f(kRadiosity_Max_Mesh_Faces + 1, TRIANGLE{0, 1, 2});
    ZPX_MESH* big = Hang_Mesh(scene, "Big", Make_Complex(p, f));
    ZPX_GEOMETRY* before = big->Get_Geometry();
    RadiosityDatabase db;
    RadiosityScene radiosity;
    CAPTURE_LOG* log = Make_Capture_Log();
    // Import is called directly so that the exact result code can be checked, which
    // Radiosity_Calculate reduces to false.
    EXPECT_EQ(radiosity.Import(scene, &db, Plain_Config(), log), RADIOSITY_IMPORT_TOO_MANY_FACES);
    EXPECT_NE(log->Text.find("\"Big\" has 21846 faces"), std::string::npos) << log->Text;
    EXPECT_EQ(big->Get_Geometry(), before);
    // One face fewer fits.
    ASSERT_EQ(static_cast<ZPX_COMPLEX_GEOM*>(before)->Set_Face_Count(kRadiosity_Max_Mesh_Faces), 0);
    RadiosityConfig c = Plain_Config();
    c.Weld_Distance = 0.0f; // 65,535 corners at three places: no links to build
    EXPECT_EQ(radiosity.Import(scene, &db, c, log), RADIOSITY_IMPORT_OK);
    auto* lit = static_cast<ZPX_COMPLEX_GEOM*>(big->Get_Geometry());
    EXPECT_EQ(lit->Get_Vertex_Data()->Position_Count, 65535);
    // The last face has index 21,844, so its third corner is 21,844 x 3 + 2 = 65,534, the highest
    // index 65,535 vertices can have.
    EXPECT_EQ(lit->Get_Face(kRadiosity_Max_Mesh_Faces - 1)->Corners[2], 65534);
    log->Release();
    scene->Release();
}

TEST(RadiosityStage, AFaceWithoutAreaTakesPartWithoutShootingAndTheStageEnds)
{
    RadiosityConfig c = Plain_Config();
    c.Maximum_Steps = 5;
    ZPX_SCENE* scene = Make_Room(2);
    // An emitting mesh whose only triangle has no area: it could never shoot (no frame for its hemicube).
    ZPX_MATERIAL* lamp = Make_Material(0, "Flat");
    // Ten times the colour of the room's lamp, so this face would stand out as a source if its
    // missing area were not taken into account.
    lamp->Get_Parameters()->Diffuse = ZPX_COLOR(100.0f, 100.0f, 100.0f, 1.0f);
    // The three points lie on one line: the edges (1, 0, 1) and (2, 0, 2) are parallel, so their
    // cross product is zero and the face has no normal.
    Hang_Mesh(scene, "Flat_emit", Make_Complex({{1, 5, 1}, {2, 5, 2}, {3, 5, 3}}, {{0, 1, 2, lamp}}));
    lamp->Release();
    CAPTURE_LOG* log = Make_Capture_Log();
    std::string path = Write_Config(c);
    RadiosityStageReport report;
    EXPECT_TRUE(Radiosity_Calculate(scene, path.c_str(), log, {}, &report));
    EXPECT_EQ(log->Text.find("left out of the radiosity"), std::string::npos) << log->Text;
    EXPECT_EQ(report.Steps, 5); // the real lamp shoots; the flat one never does
    log->Release();
    scene->Release();
}

TEST(RadiosityStage, AMeshWithoutMaterialGetsOneAndAWarningLineInABatchBuild)
{
    ZPX_SCENE* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    for (const char* name : {"a", "b"})
    {
        ZPX_COMPLEX_GEOM* g = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        // Set on the face so that the material made for it can be recognised: the same 0.5 is
        // expected as its red diffuse value below.
        g->Get_Face(0)->Wire_Color[0] = 0.5f;
        Hang_Mesh(scene, name, g);
    }
    RadiosityDatabase db;
    RadiosityScene radiosity;
    CAPTURE_LOG* log = Make_Capture_Log();
    int boxes = platform::MessageBoxCount();
    // The last argument is left at its default, which keeps the question out of a box. The next
    // test passes true and counts the boxes.
    ASSERT_EQ(radiosity.Import(scene, &db, Plain_Config(), log), RADIOSITY_IMPORT_OK);
    EXPECT_EQ(platform::MessageBoxCount(), boxes);
    // The text is in single bytes, where \xE9 is an e with an acute accent in Latin-1. The escape
    // ends by itself because the r after it is not a hexadecimal digit.
    EXPECT_NE(log->Text.find("Warning : L'objet a ne contient pas de mat\xE9riau assign\xE9.\r\n"), std::string::npos);
    EXPECT_NE(log->Text.find("Warning : L'objet b ne contient"), std::string::npos); // default answer: Yes
    auto* mesh = static_cast<ZPX_MESH*>(scene->Find_Child("a"));
    ZPX_MATERIAL* made = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry())->Get_Face(0)->Material;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Get_Flags() & 1u, 1u);
    EXPECT_EQ(made->Get_Parameters()->Diffuse.r, 0.5f);
    log->Release();
    scene->Release();
}

TEST(RadiosityStage, AJobRunsBoxesAnswerEveryMeshWithoutMaterialsQuestionWithYes)
{
    // zpxjob answers its boxes Cancel; the question has only Yes and No, so it takes its first button and the
    // warnings stay on for the second mesh too.
    ZPX_SCENE* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    for (const char* name : {"a", "b"})
        Hang_Mesh(scene, name, Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    RadiosityDatabase db;
    RadiosityScene radiosity;
    CAPTURE_LOG* log = Make_Capture_Log();
    // The answer stays in force for the whole process, so it is set back to 0 once the import is
    // done.
    platform::SetMessageBoxAnswer(platform::kIdCancel);
    const int boxes = platform::MessageBoxCount();
    ASSERT_EQ(radiosity.Import(scene, &db, Plain_Config(), log, true), RADIOSITY_IMPORT_OK);
    // One box for each of the two meshes. A first answer that turned the warnings off would leave
    // the count at 1.
    EXPECT_EQ(platform::MessageBoxCount() - boxes, 2);
    platform::SetMessageBoxAnswer(0);
    log->Release();
    scene->Release();
}

TEST(RadiosityScene, GammaTableAndColourBytes)
{
    RadiosityScene scene;
    scene.Build_Gamma_Table(2.2f);
    // The pointer is fetched once and read again after the second build, so the table has to be
    // rebuilt in place.
    const uint8_t* t = scene.Gamma_Table();
    EXPECT_EQ(t[0], 15);
    // 255 x (64 / 255)^(1 / 2.2) is about 136.0, and 128 gives about 186.4 in the same way. Entry
    // 0 does not follow that curve: it is 15 for gamma 2.2 and 0 for gamma 1.
    EXPECT_EQ(t[64], 136);
    EXPECT_EQ(t[128], 186);
    EXPECT_EQ(t[255], 255);
    scene.Build_Gamma_Table(1.0f);
    EXPECT_EQ(t[0], 0);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(t[i], i);
}

TEST(RadiosityScene, OverflowAboveWhiteGoesToTheSecondColour)
{
    // One lit triangle whose light we set by hand: c = (2, 1, 0.5) with A = 1, intensity 1, B = 1.
    ZPX_SCENE* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MATERIAL* m = Make_Material(0, "m");
    ZPX_MESH* mesh = Hang_Mesh(scene, "t", Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, m}}));
    m->Release();
    RadiosityDatabase db;
    RadiosityScene radiosity;
    RadiosityConfig c = Plain_Config();
    ASSERT_EQ(radiosity.Import(scene, &db, c, nullptr), RADIOSITY_IMPORT_OK);
    for (RadiosityVertex& v : db.Vertices)
    {
        v.Light[0] = 2.0f, v.Light[1] = 1.0f, v.Light[2] = 0.5f;
    }
    radiosity.Apply_Results(1.0f, 1.0f, 1.0f, c);
    // Fetched after the import, which gave the mesh its lit geometry. The second Apply_Results
    // below writes into the same arrays, so the pointer stays good.
    const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    for (int i = 0; i < 3; ++i)
    {
        // The bytes match the light divided by its largest channel: (2, 1, 0.5) / 2 = (1, 0.5,
        // 0.25), times 255 and cut to 255, 127 and 63. The hue is kept, where plain clipping would
        // give 255, 255 and 127.
        EXPECT_EQ(data->Colors[i].Color, 0xFFFF7F3Fu);
        EXPECT_EQ(data->Colors[i].Second, 0xFFFF7F3Fu);
    }
    for (RadiosityVertex& v : db.Vertices)
        v.Light[0] = v.Light[1] = v.Light[2] = 0.5f;
    radiosity.Apply_Results(1.0f, 1.0f, 1.0f, c);
    // Light of 0.5 does not exceed white, so the second colour is opaque black. It also shows that
    // the overflow from the first call is overwritten.
    EXPECT_EQ(data->Colors[0].Second, 0xFF000000u);
    scene->Release();
}

TEST(RadiosityScene, CoplanarNeighboursAreAveragedAndAFoldWithAHardEdgeTagIsNot)
{
    // Each call builds its own scene and returns the six corner colours as a copy, so the scene
    // can be released before the results are compared.
    auto run = [](const char* name, float fold_height, bool uniform)
    {
        ZPX_SCENE* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
        scene->Add_Ref();
        ZPX_MATERIAL* m = Make_Material(0, "m");
        // Two triangles sharing the edge (1,0,0)-(0,1,0); the second folds up by fold_height.
        ZPX_MESH* mesh = Hang_Mesh(
            scene, name,
            Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, fold_height}}, {{0, 1, 2, m}, {1, 3, 2, m}}));
        m->Release();
        RadiosityDatabase db;
        RadiosityScene radiosity;
        RadiosityConfig c = Plain_Config();
        c.Uniform_Smoothing = uniform ? 1 : 0;
        // With object tags on, the mesh's name counts: "wall_hard" contains the hard edge tag
        // "hard" of Plain_Config, while "plain" does not.
        c.Object_Tags_On = 1;
        c.Smoothing_Threshold = 0.5f;
        EXPECT_EQ(radiosity.Import(scene, &db, c, nullptr), RADIOSITY_IMPORT_OK);
        // Face 0's corners get light 0.2, face 1's 0.6.
        const RadiosityBinding& b = radiosity.Bindings()[0];
        for (int v = 0; v < 6; ++v)
        {
            float l = v < 3 ? 0.2f : 0.6f;
            // First_Vertex is where this mesh's vertices begin in the database, so the corner
            // number has to be added to it.
            float* light = db.Vertices[size_t(b.First_Vertex + v)].Light;
            light[0] = light[1] = light[2] = l;
        }
        radiosity.Apply_Results(1.0f, 1.0f, 1.0f, c);
        std::vector<uint32_t> out = Colours(mesh);
        scene->Release();
        return out;
    };
    // Corner 1 of face 0 (vertex 1) and corner 0 of face 1 (vertex 3) lie at (1, 0, 0).
    std::vector<uint32_t> flat = run("plain", 0.0f, false);
    EXPECT_EQ(flat[1], flat[3]);
    // At gamma 1, light 0.2 becomes 51 and 0.6 becomes 153, and both corners get their mean, 102.
    EXPECT_EQ(flat[1] & 255, uint32_t((51 + 153) / 2));
    EXPECT_EQ(flat[0] & 255, 51u); // no neighbour
    std::vector<uint32_t> hard_flat = run("wall_hard", 0.0f, false);
    EXPECT_EQ(hard_flat[1], hard_flat[3]); // coplanar: pi still exceeds pi - 0.01
    // Raising the fourth point by 0.05 turns the second normal to (-0.05, -0.05, 1), about 0.07
    // radians from the first. That is more than the 0.01 a hard edge allows, so each side keeps
    // its own colour.
    std::vector<uint32_t> hard_fold = run("wall_hard", 0.05f, false);
    EXPECT_NE(hard_fold[1], hard_fold[3]);
    std::vector<uint32_t> uniform_fold = run("wall_hard", 0.05f, true);
    EXPECT_EQ(uniform_fold[1], uniform_fold[3]); // uniform smoothing ignores the tag
}

TEST(RadiosityScene, ExcludedMeshesAreHiddenAndKeepTheirGeometry)
{
    ZPX_SCENE* scene = Make_Room(1);
    // The tag in the configuration is "skip" in small letters, so this name also checks that case
    // is ignored.
    ZPX_MESH* skip = Hang_Mesh(scene, "SKIP_this", Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    ZPX_GEOMETRY* before = skip->Get_Geometry();
    RadiosityDatabase db;
    RadiosityScene radiosity;
    ASSERT_EQ(radiosity.Import(scene, &db, Plain_Config(), nullptr), RADIOSITY_IMPORT_OK);
    EXPECT_FALSE(skip->Is_Visible());
    EXPECT_EQ(skip->Get_Geometry(), before);
    // The room and its lamp; the excluded mesh is not counted.
    EXPECT_EQ(radiosity.Mesh_Count(), 2);
    radiosity.Clear();
    db.Clear();
    EXPECT_EQ(radiosity.Memory_Bytes(), 0u);
    EXPECT_EQ(db.Memory_Bytes(), 0u);
    scene->Release();
}
} // namespace
