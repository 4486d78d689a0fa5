// PROGRESSIVE_BUILDER and the user text: "All but Excluded" and "Only Included", the tag lines it removes
// (its own only), and a freezing volume whose vertices survive the simplification; through zpxjob, the same
// on one thread and on eight.
#include "ProgressiveTestMeshes.h"
#include "UserTextSupport.h"
#include "frame/ToolIds.h"
#include "geometry/ProgressiveBuilder.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

using namespace progressive_test;

namespace
{
// A closed box from lo to hi: 8 corners, 12 triangles.
ZPX_COMPLEX_GEOM* Tag_Box(ZPX_VECTOR lo, ZPX_VECTOR hi)
{
    // Bit 0 of the index picks x, bit 1 y and bit 2 z, each from hi when set. Corner 5 (binary
    // 101) is therefore (hi.x, lo.y, hi.z). The face list below depends on this numbering.
    std::vector<ZPX_VECTOR> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 1});
    // Two triangles per side, in the order low z, high z, low y, high y, low x, high x. Each is
    // wound so that its right-hand normal points out of the box: corners 0, 2, 1 give -z. That
    // holds only while lo is below hi on every axis.
    return geometry_test::Make_Complex(corners, {{0, 2, 1},
                                                 {1, 2, 3},
                                                 {4, 5, 6},
                                                 {5, 7, 6},
                                                 {0, 1, 4},
                                                 {1, 5, 4},
                                                 {2, 6, 3},
                                                 {3, 6, 7},
                                                 {0, 4, 2},
                                                 {2, 4, 6},
                                                 {1, 3, 5},
                                                 {3, 7, 5}});
}

// Attaches no text itself; callers add the tag lines afterwards, so a mesh meant to stay untagged
// can be made here too. The returned pointer is borrowed: callers release their own geometry
// reference but never the mesh, which lives under its parent.
ZPX_MESH* Add_Tagged_Mesh(ZPX_NODE* parent, ZPX_GEOMETRY* geometry, const char* name)
{
    auto* mesh = static_cast<ZPX_MESH*>(geometry_test::Kernel()->Create_Object(zpx_id::MESH));
    EXPECT_EQ(mesh->Set_Name(name), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    tools_test::Add_Child(parent, mesh);
    return mesh;
}
} // namespace

// Runs the builder once per mode over three equal spheres that differ only in name and text, then
// looks at the kind of the node found under each name.
TEST(ProgressiveTags, OnlyTaggedMeshesAreConvertedWithOnlyIncludedAndUntaggedOnesWithAllButExcluded)
{
    struct CASE
    {
        // 0 converts everything but the excluded mesh, 1 converts the included mesh alone. The
        // untagged mesh is the one whose result differs between the two.
        int Selective;
        bool Included, Untagged, Excluded; // converted
    };
    for (CASE c : {CASE{0, true, true, false}, CASE{1, true, false, false}})
    {
        SCOPED_TRACE(c.Selective);
        auto* builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Selective_Process, &c.Selective), 0);
        auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Textured_Material();
        const char* names[] = {"included", "untagged", "excluded"};
        for (const char* name : names)
        {
            // 6 rings of 8 segments give 42 vertices and 80 faces.
            ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(6, 8), material);
            Add_Tagged_Mesh(scene, geometry, name);
            geometry->Release();
        }
        // Written in lower case here and in upper case in the zpxjob test, so the tag has to match
        // whatever its case.
        geometry_test::Add_Text(scene->Find_Child("included"), {"progressive_mesh_include"});
        geometry_test::Add_Text(scene->Find_Child("excluded"), {"PROGRESSIVE_MESH_EXCLUDE", "COLLISION_MORPH"});
        // The scene is changed in place: the same pointer comes back, and the test still holds its
        // one reference to it.
        ASSERT_EQ(builder->Process(scene), scene);
        const bool expected[] = {c.Included, c.Untagged, c.Excluded};
        for (int i = 0; i < 3; ++i)
        {
            // Looked up by name again, since a converted mesh is a new node that takes over the
            // old one's name.
            ZPX_NODE* node = scene->Find_Child(names[i]);
            ASSERT_NE(node, nullptr) << names[i];
            EXPECT_EQ(node->Is_Kind_Of(zpx_id::MESP), expected[i]) << names[i];
        }
        // The excluded mesh stays with the other processor's tag; its own tag line is gone.
        EXPECT_EQ(geometry_test::Text_Of(scene->Find_Child("excluded")), "/COLLISION_MORPH");
        material->Release();
        scene->Release();
        builder->Release();
    }
}

// The box is in the scene in both runs and only its tag differs, so the run without the tag shows
// that the simplification really does remove cap vertices. Selective_Process is left unset, and
// the untagged ball is still expected to be converted.
TEST(ProgressiveTags, AFreezingVolumeKeepsTheVerticesInsideItAndLeavesTheScene)
{
    // The box holds the cap of the sphere (radius 10) beyond x = 6. Exported down to 40 faces, the mesh keeps
    // every cap vertex only with the volume.
    const ZPX_VECTOR lo(6, -20, -20, 1), hi(20, 20, 20, 1);
    const MESH sphere = Sphere(10, 16);
    std::vector<ZPX_VECTOR> inside;
    // Testing x alone is enough: the sphere reaches only 10 along y and z, well within the box's
    // 20. With 10 rings of 16 segments, 21 of the 146 vertices pass.
    for (const ZPX_VECTOR& p : sphere.Positions)
        if (p.x > lo.x)
            inside.push_back(p);
    // With an empty list the count in the tagged run would match without proving anything.
    ASSERT_GT(inside.size(), 4u);
    for (bool with_volume : {false, true})
    {
        SCOPED_TRACE(with_volume);
        auto* builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
        const int export_mesh = 1, faces = 40;
        // Makes the result an ordinary mesh, which the cast to ZPX_MESH and the reading of its
        // vertex data below rely on.
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Export_As_Mesh, &export_mesh), 0);
        // The source sphere has 288 faces, so reaching 40 means collapsing most of it.
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Export_Face_Count, &faces), 0);
        auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Textured_Material();
        ZPX_COMPLEX_GEOM* geometry = Make_Geometry(sphere, material);
        ZPX_MESH* mesh = Add_Tagged_Mesh(scene, geometry, "ball");
        geometry->Release();
        ZPX_COMPLEX_GEOM* box = Tag_Box(lo, hi);
        ZPX_MESH* volume = Add_Tagged_Mesh(mesh, box, "volume");
        box->Release();
        if (with_volume)
            geometry_test::Add_Text(volume, {"PROGRESSIVE_MESH_FREEZING_VOLUME"});
        ASSERT_EQ(builder->Process(scene), scene);
        ZPX_NODE* fresh = scene->Find_Child("ball");
        ASSERT_NE(fresh, nullptr);
        // The ball has been replaced, so mesh and volume may no longer be valid after Process;
        // mesh is used here only as an address to compare.
        ASSERT_NE(fresh, mesh);
        // True in both runs: the tagged volume is gone, while the untagged box is carried over as
        // a child of the new node.
        EXPECT_EQ(fresh->Find_Child("volume") == nullptr, with_volume);
        const ZPX_VERTEX_DATA* data = static_cast<ZPX_MESH*>(fresh)->Get_Geometry()->Get_Vertex_Data();
        size_t kept = 0;
        // The simplified mesh may order its vertices differently, so each cap vertex is searched
        // for by position, within 1e-4 per axis. The break counts it once even if several vertices
        // share that position, so kept cannot exceed inside.size().
        for (const ZPX_VECTOR& p : inside)
            for (int v = 0; v < data->Position_Count; ++v)
                if (std::fabs(data->Positions[v].x - p.x) < 1e-4f && std::fabs(data->Positions[v].y - p.y) < 1e-4f &&
                    std::fabs(data->Positions[v].z - p.z) < 1e-4f)
                {
                    ++kept;
                    break;
                }
        if (with_volume)
            EXPECT_EQ(kept, inside.size());
        else
            EXPECT_LT(kept, inside.size());
        material->Release();
        scene->Release();
        builder->Release();
    }
}

// zpxjob on a saved scene of tagged meshes, on one thread and on eight: the same file and the same log, and
// the tags read as on one thread (the threads' look-ahead must not take them before the walk reads them).
TEST(ProgressiveTags, ZpxjobReadsTheTagsAndFreezingVolumesTheSameOnOneAndOnEightThreads)
{
    for (int selective : {0, 1})
    {
        SCOPED_TRACE(selective);
        auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Textured_Material();
        for (const char* name : {"included", "untagged", "excluded", "ball"})
        {
            ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(10, 16), material);
            Add_Tagged_Mesh(scene, geometry, name);
            geometry->Release();
        }
        ZPX_COMPLEX_GEOM* box = Tag_Box({6, -20, -20, 1}, {20, 20, 20, 1});
        // The volume hangs under the ball, not under the scene, so what happens to it depends on
        // whether the ball is converted.
        ZPX_MESH* volume = Add_Tagged_Mesh(scene->Find_Child("ball"), box, "volume");
        box->Release();
        geometry_test::Add_Text(volume, {"PROGRESSIVE_MESH_FREEZING_VOLUME"});
        geometry_test::Add_Text(scene->Find_Child("included"), {"PROGRESSIVE_MESH_INCLUDE"});
        geometry_test::Add_Text(scene->Find_Child("excluded"), {"PROGRESSIVE_MESH_EXCLUDE"});
        test::TempFolder folder;
        ASSERT_EQ(geometry_test::Kernel()->Save_Object(scene, (folder / "tags.qs3").c_str()), 0);
        material->Release();
        scene->Release();

        std::string outputs[2], logs[2];
        const char* threads[2] = {"1", "8"};
        for (int t = 0; t < 2; ++t)
        {
            // Running inside the folder lets both runs use the same relative file names. The
            // quotes keep a path, or the field name with its space, in one argument.
            const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                                    "/zpxjob' -q -j " + threads[t] +
                                    " --proc PROB --set 'selective process=" + std::to_string(selective) +
                                    "' -o out.qs3 -l job.log tags.qs3 2>/dev/null";
            // std::system returns a wait status, so the exit code is read only once WIFEXITED has
            // shown that the shell ended normally.
            const int status = std::system(run.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run;
            // Both runs write to the same two names, so the contents must be read before the next
            // run overwrites them.
            outputs[t] = folder.ReadFile("out.qs3");
            logs[t] = folder.ReadFile("job.log");

            ZPX_REFERENCE* loaded = geometry_test::Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
            ASSERT_NE(loaded, nullptr);
            // Takes the reference that the Release at the end of this pass gives back.
            loaded->Add_Ref();
            ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
            auto* result = static_cast<ZPX_SCENE*>(loaded);
            // "All but Excluded" converts the included, the untagged and the ball (whose volume leaves it);
            // "Only Included" the included one alone.
            const struct
            {
                const char* Name;
                bool Converted;
            } expected[] = {
                {"included", true}, {"untagged", selective == 0}, {"excluded", false}, {"ball", selective == 0}};
            for (const auto& e : expected)
            {
                ZPX_NODE* node = result->Find_Child(e.Name);
                ASSERT_NE(node, nullptr) << e.Name;
                EXPECT_EQ(node->Is_Kind_Of(zpx_id::MESP), e.Converted) << e.Name << " with -j " << threads[t];
            }
            ZPX_NODE* ball = result->Find_Child("ball");
            ZPX_NODE* kept_volume = ball->Find_Child("volume");
            // In "Only Included" mode the ball is not converted, so its volume must still be
            // there.
            EXPECT_EQ(kept_volume == nullptr, selective == 0) << "with -j " << threads[t];
            if (kept_volume != nullptr)
            {
                EXPECT_FALSE(kept_volume->Is_Kind_Of(zpx_id::MESP)) << "a freezing volume is never made progressive";
            }
            loaded->Release();
        }
        // Compared as a plain bool so that a mismatch does not print the contents of both scene
        // files; the logs are text and use EXPECT_EQ, which shows the difference.
        EXPECT_TRUE(outputs[0] == outputs[1]) << "the files of -j 1 and -j 8 differ";
        EXPECT_EQ(logs[0], logs[1]);
    }
}
