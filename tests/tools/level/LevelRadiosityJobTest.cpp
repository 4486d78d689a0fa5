// zpxjob builds a level lit by radiosity: a closed room lit by an emitting quad below its ceiling, a crate the
// exclusion tag keeps out, a pedestal without material and a static external object merged into the room. The
// debug copies the build writes around its stages show what the merge and the radiosity did to the level.
#include "LevelTestSupport.h"
#include "lighting/RadiosityConfig.h"
#include "platform/paths.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/geometry.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using namespace level_test;

namespace
{
using geometry_test::TRIANGLE;

/// A quad grid of n x n cells spanning origin + s u + t v (s, t in 0 .. 1), its triangles wound so that their
/// normal is u x v, appended to positions and faces.
void RadiosityJob_Grid(std::vector<ZPX_VECTOR>& positions, std::vector<TRIANGLE>& faces, const ZPX_VECTOR& origin,
                       const ZPX_VECTOR& u, const ZPX_VECTOR& v, int n, ZPX_MATERIAL* material)
{
    const auto base = uint16_t(positions.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            const float s = float(i) / float(n), t = float(j) / float(n);
            positions.emplace_back(origin.x + s * u.x + t * v.x, origin.y + s * u.y + t * v.y,
                                   origin.z + s * u.z + t * v.z);
        }
    auto at = [&](int i, int j) { return uint16_t(base + j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), material});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), material});
        }
}

/// A static decor mesh of the level (typed OBJ_S) holding the faces, under parent.
ZPX_MESH* RadiosityJob_Mesh(ZPX_NODE* parent, const char* name, const std::vector<ZPX_VECTOR>& positions,
                            const std::vector<TRIANGLE>& faces)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    (void)mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex(positions, faces);
    (void)geometry->Refresh();
    (void)mesh->Set_Geometry(geometry);
    geometry->Release();
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    mesh->Release();
    Add_Text(mesh, {"Type = OBJ_S\r"});
    return mesh;
}

/// A closed box from lo to hi, its faces turned outwards, one cell per side.
void RadiosityJob_Box(std::vector<ZPX_VECTOR>& p, std::vector<TRIANGLE>& f, const ZPX_VECTOR& lo, const ZPX_VECTOR& hi,
                      ZPX_MATERIAL* material)
{
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    RadiosityJob_Grid(p, f, lo, {dx, 0, 0}, {0, 0, dz}, 1, material);                 // bottom, -y
    RadiosityJob_Grid(p, f, {lo.x, hi.y, lo.z}, {0, 0, dz}, {dx, 0, 0}, 1, material); // top, +y
    RadiosityJob_Grid(p, f, lo, {0, dy, 0}, {dx, 0, 0}, 1, material);                 // z = lo, -z
    RadiosityJob_Grid(p, f, {lo.x, lo.y, hi.z}, {dx, 0, 0}, {0, dy, 0}, 1, material); // z = hi, +z
    RadiosityJob_Grid(p, f, lo, {0, 0, dz}, {0, dy, 0}, 1, material);                 // x = lo, -x
    RadiosityJob_Grid(p, f, {hi.x, lo.y, lo.z}, {0, dy, 0}, {0, 0, dz}, 1, material); // x = hi, +x
}

/// The game folder: <game>/Datas/Decors/Town/town.qs3 with its radiosity configuration, and the external
/// object <game>/Objects/urn.qs3.
struct RADIOSITY_GAME
{
    test::TempFolder Folder;
    std::string Decor;

    RADIOSITY_GAME()
    {
        Decor = Folder / "Datas/Decors/Town";
        std::filesystem::create_directories(Decor);
        std::filesystem::create_directories(Folder / "Objects");

        // The external object: an urn whose anchor stands at the file's origin.
        auto* object = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_NODE* file_anchor = Add_Node(object, zpx_id::NODE, "Ecr_Urn");
        ZPX_MATERIAL* clay = geometry_test::Make_Material(0, "Clay");
        std::vector<ZPX_VECTOR> up;
        std::vector<TRIANGLE> uf;
        RadiosityJob_Box(up, uf, {-2, 0, -2}, {2, 6, 2}, clay);
        RadiosityJob_Mesh(file_anchor, "UrnBody", up, uf);
        clay->Release();
        EXPECT_EQ(Kernel()->Save_Object(object, (Folder / "Objects/urn.qs3").c_str()), 0);
        object->Release();

        auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Mesh(level, "Sector_Hall", Box_Shape({{0, 0, 0}, {100, 100, 100}}), ZPX_VECTOR(0, 0, 0));
        // The room from (10, 0, 10) to (90, 80, 90), every side facing inwards, 4 x 4 cells each.
        ZPX_MATERIAL* wall = geometry_test::Make_Material(0, "Wall");
        std::vector<ZPX_VECTOR> p;
        std::vector<TRIANGLE> f;
        const float L = 80.0f;
        RadiosityJob_Grid(p, f, {10, 0, 10}, {0, 0, L}, {L, 0, 0}, 4, wall); // floor, +y
        RadiosityJob_Grid(p, f, {10, L, 10}, {L, 0, 0}, {0, 0, L}, 4, wall); // ceiling, -y
        RadiosityJob_Grid(p, f, {10, 0, 10}, {L, 0, 0}, {0, L, 0}, 4, wall); // z = 10, +z
        RadiosityJob_Grid(p, f, {10, 0, 90}, {0, L, 0}, {L, 0, 0}, 4, wall); // z = 90, -z
        RadiosityJob_Grid(p, f, {10, 0, 10}, {0, L, 0}, {0, 0, L}, 4, wall); // x = 10, +x
        RadiosityJob_Grid(p, f, {90, 0, 10}, {0, 0, L}, {0, L, 0}, 4, wall); // x = 90, -x
        RadiosityJob_Mesh(level, "Room", p, f);
        wall->Release();
        // The lamp: a 10 x 10 quad at height 75 facing down, emitting (100, 100, 100) per unit area.
        ZPX_MATERIAL* lamp = geometry_test::Make_Material(0, "Lamp");
        lamp->Get_Parameters()->Diffuse = ZPX_COLOR(100.0f, 100.0f, 100.0f, 1.0f);
        std::vector<ZPX_VECTOR> lp;
        std::vector<TRIANGLE> lf;
        RadiosityJob_Grid(lp, lf, {45, 75, 45}, {10, 0, 0}, {0, 0, 10}, 1, lamp);
        RadiosityJob_Mesh(level, "Lamp_Emit", lp, lf);
        lamp->Release();
        // A crate the exclusion tag keeps out, and a pedestal without any material.
        ZPX_MATERIAL* wood = geometry_test::Make_Material(0, "Wood");
        std::vector<ZPX_VECTOR> cp, pp;
        std::vector<TRIANGLE> cf, pf;
        RadiosityJob_Box(cp, cf, {25, 0, 25}, {35, 10, 35}, wood);
        RadiosityJob_Mesh(level, "Crate_Skip", cp, cf);
        wood->Release();
        RadiosityJob_Box(pp, pf, {65, 0, 25}, {75, 10, 35}, nullptr);
        RadiosityJob_Mesh(level, "Pedestal", pp, pf);
        // The urn's anchor in the room.
        ZPX_NODE* anchor = Add_Node(level, zpx_id::NODE, "Ecr_Urn01", ZPX_VECTOR(60, 0, 70));
        Add_Text(anchor, {"Link = Objects\\urn.qs3\r"});
        Add_Text(Add_Node(anchor, zpx_id::NODE, "Urn"), {"Type = OBJ_S\r", "Collision = 0\r"});
        EXPECT_EQ(Kernel()->Save_Object(level, (Decor + "/town.qs3").c_str()), 0);
        level->Release();

        // Plain light: factor 1 on the solution (brightness 20, intensity 0.1), gamma 1, no ambient; coplanar
        // corners smoothed; emitters tagged "emit" and removed afterwards, meshes tagged "skip" left out.
        RadiosityConfig c;
        c.Maximum_Steps = 30;
        c.Energy_Percentage = 99.0f;
        c.Uniform_Smoothing = 1;
        c.Smoothing_Threshold = 0.5f;
        c.Hard_Edge_Tag = "hard";
        c.Angle_Tag = "angle";
        c.Exclusion_Tag = "SKIP"; // tags and names are compared without regard to case
        c.Exclusion_On = 1;
        c.Emitter_Tag = "emit";
        c.Remove_Emitters = 1;
        c.Overflow_Scale = 200;
        c.Brightness = 20;
        c.Gamma = 1.0f;
        c.Back_Face_Culling = 1;
        c.Weld_Distance = 0.01f;
        c.Position_Scale = 1.0f;
        c.Intensity = 0.1f;
        EXPECT_TRUE(Radiosity_Write_Config((Decor + "/radiosity.cfg").c_str(), c));
    }

    /// zpxjob's exit code for the level build in debug mode with the configuration; its error stream goes to
    /// errors.txt in the decor folder.
    int Run(const char* configuration) const
    {
        const std::string run = "cd '" + Decor + "' && " + platform::ExecutableFolder() +
                                "/zpxjob -q --proc KSTU --set 'object reference path=" + Folder.Path() + "/" +
                                "' --set 'radiosity configuration path=" + configuration +
                                "' --set 'debug_mode=1' -o out.qs3 --log job.log town.qs3 >/dev/null 2>errors.txt";
        const int status = std::system(run.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// A held scene read from a file of the decor folder; null when it cannot be read.
    ZPX_SCENE* Load(const std::string& name) const
    {
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((Decor + "/" + name).c_str(), 0);
        if (loaded == nullptr)
            return nullptr;
        loaded->Add_Ref();
        return static_cast<ZPX_SCENE*>(loaded);
    }
};

ZPX_MESH* RadiosityJob_Find_Mesh(ZPX_SCENE* scene, const char* name)
{
    ZPX_NODE* node = scene->Find_Node(name);
    return node != nullptr && node->Is_Kind_Of(zpx_id::MESH) ? static_cast<ZPX_MESH*>(node) : nullptr;
}

int RadiosityJob_Luminance(uint32_t colour)
{
    return int((colour >> 16) & 255) + int((colour >> 8) & 255) + int(colour & 255);
}

/// The first colour of the mesh's vertex nearest to the world point.
uint32_t RadiosityJob_Colour_At(ZPX_MESH* mesh, const ZPX_VECTOR& point)
{
    const ZPX_MATRIX world = *mesh->Get_World_Matrix();
    const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    int nearest = -1;
    float best = 0.0f;
    for (int i = 0; i < data->Position_Count && i < data->Color_Count; ++i)
    {
        ZPX_VECTOR p = data->Positions[i];
        p.w = 1.0f;
        p = p * world;
        const float d =
            (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y) + (p.z - point.z) * (p.z - point.z);
        if (nearest < 0 || d < best)
        {
            best = d;
            nearest = i;
        }
    }
    return nearest < 0 ? 0u : data->Colors[nearest].Color;
}

TEST(LevelRadiosityJob, ZpxjobLightsTheLevelByRadiosityAndTakesTheEmittersOut)
{
    RADIOSITY_GAME game;
    ASSERT_EQ(game.Run("radiosity.cfg"), 0) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_EQ(log.find("Error: Can't import scene..."), std::string::npos) << log;
    EXPECT_EQ(log.find("Error: Can't open radiosity..."), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/out.qs3"));

    // The static external object: the urn's body stands where the level's anchor stands.
    ZPX_SCENE* merged = game.Load("debug/Before_Ecr_Dynamic.qs3");
    ASSERT_NE(merged, nullptr);
    ZPX_MESH* urn = RadiosityJob_Find_Mesh(merged, "UrnBody");
    ASSERT_NE(urn, nullptr);
    merged->Update();
    const ZPX_VECTOR urn_at = urn->Get_World_Position();
    EXPECT_FLOAT_EQ(urn_at.x, 60.0f);
    EXPECT_FLOAT_EQ(urn_at.y, 0.0f);
    EXPECT_FLOAT_EQ(urn_at.z, 70.0f);
    merged->Release();

    ZPX_SCENE* before = game.Load("debug/Before_Radiosity.qs3");
    ZPX_SCENE* lit = game.Load("debug/Before_Light_Static.qs3");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(lit, nullptr);
    before->Update();
    lit->Update();
    EXPECT_NE(RadiosityJob_Find_Mesh(before, "Lamp_Emit"), nullptr);
    EXPECT_EQ(lit->Find_Node("Lamp_Emit"), nullptr); // the emitter is gone once the solution is written

    // The room: one vertex per face corner, lit brighter under the lamp than in its far floor corner, opaque,
    // nothing above full white; its material flagged as lit.
    ZPX_MESH* room = RadiosityJob_Find_Mesh(lit, "Room");
    ASSERT_NE(room, nullptr);
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(room->Get_Geometry());
    ASSERT_TRUE(geometry->Is_Kind_Of(zpx_id::CXGM));
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    EXPECT_EQ(data->Position_Count, 3 * geometry->Face_Count());
    ASSERT_EQ(data->Color_Count, data->Position_Count);
    for (int i = 0; i < data->Color_Count; ++i)
    {
        ASSERT_EQ(data->Colors[i].Color >> 24, 0xFFu) << i;
        ASSERT_EQ(data->Colors[i].Second, 0xFF000000u) << i;
    }
    const int centre = RadiosityJob_Luminance(RadiosityJob_Colour_At(room, {50, 0, 50}));
    const int corner = RadiosityJob_Luminance(RadiosityJob_Colour_At(room, {10, 0, 10}));
    EXPECT_GT(centre, 3 * 40) << "the floor under the lamp";
    EXPECT_GT(centre, corner + 30);
    EXPECT_GT(corner, 0) << "the far corner gets the light the walls pass on";
    ASSERT_NE(geometry->Get_Face(0)->Material, nullptr);
    EXPECT_EQ(geometry->Get_Face(0)->Material->Get_Flags() & 1u, 1u);

    // The merged urn is lit with the room.
    ZPX_MESH* lit_urn = RadiosityJob_Find_Mesh(lit, "UrnBody");
    ASSERT_NE(lit_urn, nullptr);
    EXPECT_GT(RadiosityJob_Luminance(RadiosityJob_Colour_At(lit_urn, {60, 6, 70})), 0);

    // The pedestal, modelled without material, is lit with a material of its own.
    ZPX_MESH* pedestal = RadiosityJob_Find_Mesh(lit, "Pedestal");
    ASSERT_NE(pedestal, nullptr);
    EXPECT_GT(RadiosityJob_Luminance(RadiosityJob_Colour_At(pedestal, {70, 10, 30})), 0);
    ZPX_MATERIAL* made = static_cast<ZPX_COMPLEX_GEOM*>(pedestal->Get_Geometry())->Get_Face(0)->Material;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Get_Flags() & 1u, 1u);

    // The excluded crate: hidden, its own geometry kept.
    ZPX_MESH* crate_before = RadiosityJob_Find_Mesh(before, "Crate_Skip");
    ZPX_MESH* crate = RadiosityJob_Find_Mesh(lit, "Crate_Skip");
    ASSERT_NE(crate_before, nullptr);
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate_before->Is_Visible());
    EXPECT_FALSE(crate->Is_Visible());
    EXPECT_EQ(crate->Get_Geometry()->Get_Vertex_Data()->Position_Count,
              crate_before->Get_Geometry()->Get_Vertex_Data()->Position_Count);
    before->Release();
    lit->Release();
}

// A configuration file that cannot be read: the system's reason in the log, the level built all the same and
// zpxjob saying the build met a failure.
TEST(LevelRadiosityJob, AMissingConfigurationIsReportedAndTheLevelIsBuiltUnlit)
{
    RADIOSITY_GAME game;
    EXPECT_EQ(game.Run("missing.cfg"), 2) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_NE(log.find("missing.cfg: No such file or directory\r\n"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/out.qs3"));
    ZPX_SCENE* unlit = game.Load("debug/Before_Light_Static.qs3");
    ASSERT_NE(unlit, nullptr);
    EXPECT_NE(unlit->Find_Node("Lamp_Emit"), nullptr); // nothing was taken out
    unlit->Release();
}

// The configuration is found as every file of the job is ('\\' a separator, letter case ignored); an empty
// path means none, as the settings page stores it: no radiosity, no failure.
TEST(LevelRadiosityJob, TheConfigurationIsFoundAsTheJobsOtherFilesAndAnEmptyPathMeansNone)
{
    RADIOSITY_GAME game;
    std::filesystem::create_directories(game.Decor + "/Sub");
    std::filesystem::rename(game.Decor + "/radiosity.cfg", game.Decor + "/Sub/Rad.cfg");
    EXPECT_EQ(game.Run("sub\\rad.cfg"), 0) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    ZPX_SCENE* lit = game.Load("debug/Before_Light_Static.qs3");
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->Find_Node("Lamp_Emit"), nullptr); // the emitter was taken out: the stage ran
    lit->Release();

    EXPECT_EQ(game.Run(""), 0) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_EQ(log.find("No such file"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't open radiosity"), std::string::npos) << log;
    EXPECT_EQ(log.find("met a failure"), std::string::npos) << log;
    ZPX_SCENE* unlit = game.Load("debug/Before_Light_Static.qs3");
    ASSERT_NE(unlit, nullptr);
    EXPECT_NE(unlit->Find_Node("Lamp_Emit"), nullptr);
    unlit->Release();
}

// A mesh whose geometry is not editable (a strip primitive) stops the import with the system's box, shown before
// anything is changed: zpxjob's error stream holds it, the log the stage's line, and the build goes on unlit.
TEST(LevelRadiosityJob, AMeshThatIsNotEditableStopsTheImportWithItsBox)
{
    RADIOSITY_GAME game;
    {
        ZPX_SCENE* level = game.Load("town.qs3");
        ASSERT_NE(level, nullptr);
        auto* strip = Create<ZPX_MESH>(zpx_id::MESH);
        (void)strip->Set_Name("Strip");
        auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
        (void)strip->Set_Geometry(primitive);
        primitive->Release();
        ZPX_MATRIX place;
        place.m[12] = place.m[13] = place.m[14] = 50.0f;
        (void)strip->Set_Local_Matrix(&place);
        EXPECT_EQ(strip->Set_Parent(level), 0);
        strip->Release();
        Add_Text(strip, {"Type = OBJ_S\r"});
        EXPECT_EQ(Kernel()->Save_Object(level, (game.Decor + "/town.qs3").c_str()), 0);
        level->Release();
    }
    EXPECT_EQ(game.Run("radiosity.cfg"), 2) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string errors = game.Folder.ReadFile("Datas/Decors/Town/errors.txt");
    EXPECT_NE(errors.find("Erreur d'import: Impossible de charger un mesh non complexe,\nvous devez exporter vos "
                          "scene\nsans aucun postprocess\n"),
              std::string::npos)
        << errors;
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_NE(log.find("Error: Can't import scene...\r\n"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Decor + "/out.qs3"));
    // Nothing was changed: the excluded crate is not hidden, the emitter stays, the room keeps its geometry.
    ZPX_SCENE* unlit = game.Load("debug/Before_Light_Static.qs3");
    ASSERT_NE(unlit, nullptr);
    EXPECT_NE(unlit->Find_Node("Lamp_Emit"), nullptr);
    ZPX_MESH* crate = RadiosityJob_Find_Mesh(unlit, "Crate_Skip");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->Is_Visible());
    ZPX_MESH* room = RadiosityJob_Find_Mesh(unlit, "Room");
    ASSERT_NE(room, nullptr);
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(room->Get_Geometry());
    EXPECT_LT(geometry->Get_Vertex_Data()->Position_Count, 3 * geometry->Face_Count());
    unlit->Release();
}

// A capture log that counts the process's threads at each move of the bar (the radiosity's workers live while
// it solves).
class RadiosityJob_Thread_Log : public CAPTURE_LOG
{
public:
    int Most_Threads = 0;
    int Set_Progress(float fraction) override
    {
        int threads = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ++threads;
        Most_Threads = std::max(Most_Threads, threads);
        return CAPTURE_LOG::Set_Progress(fraction);
    }
};

// The level build's radiosity stage takes the job's thread count as every other stage does: -j 1 solves on the
// calling thread alone (the solver started one thread per processor whatever -j said), -j 4 on four.
TEST(LevelRadiosityJob, TheRadiosityStageTakesTheJobsThreadCount)
{
    RADIOSITY_GAME game;
    const std::string configuration = game.Decor + "/radiosity.cfg";
    int extra[2] = {-1, -1};
    const int counts[2] = {1, 4};
    for (int c = 0; c < 2; ++c)
    {
        ZPX_SCENE* level = game.Load("town.qs3");
        ASSERT_NE(level, nullptr);
        auto* log = new RadiosityJob_Thread_Log();
        log->Add_Ref();
        BUILD build;
        build->Set_Log(log);
        build.Set(zpx_level_field::Radiosity_Path, configuration.c_str());
        build->Set_Thread_Count(counts[c]);
        int before = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ++before;
        build->Calculate_Radiosity(level);
        EXPECT_EQ(log->Text.find("Error"), std::string::npos) << log->Text;
        ASSERT_FALSE(log->Progress.empty()) << "the solver reported no shot";
        extra[c] = log->Most_Threads - before;
        build->Set_Log(nullptr);
        log->Release();
        level->Release();
    }
    EXPECT_EQ(extra[0], 0) << "threads started besides the calling one at -j 1";
    EXPECT_EQ(extra[1], 3) << "threads started besides the calling one at -j 4";
}
} // namespace
