// zpxjob runs the skin builder, the keyframe optimizer, reset xform, the bounding sphere builder and the
// scene helper on scene files made here; the saved results are read back and checked.
#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/keys.h"
#include "zpx/light.h"
#include "zpx/scene.h"
#include "zpx/skin.h"
#include "zpx/value_keys.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

using namespace geometry_test;

namespace
{
// Builds small scenes in memory, has the zpxjob program process them in a separate process, and
// checks the scene it writes. Run_Job carries a scene through that path: saved to a temporary
// folder, run through the shell, log read, result loaded and handed back with a reference. The
// result consists of new objects, so the tests find nodes again by name instead of comparing
// pointers. Source scene and result are released separately.
ZPX_COMPLEX_GEOM* Animation_Quad(float x, ZPX_MATERIAL* material = nullptr)
{
    // A unit square cut along the diagonal from corner 0 to corner 2. Squares made at x = 0 and x
    // = 1 have the edge x = 1 in common, so their 4 + 4 vertices can weld to 6.
    ZPX_COMPLEX_GEOM* g =
        Make_Complex({{x, 0, 0, 1}, {x + 1, 0, 0, 1}, {x + 1, 1, 0, 1}, {x, 1, 0, 1}},
                     {{0, 1, 2, material}, {0, 2, 3, material}}, std::vector<ZPX_VECTOR>(4, {0, 0, 1, 0}));
    EXPECT_EQ(g->Refresh(), 0);
    return g;
}

// Uses up the caller's reference to the geometry and returns a mesh that only its parent keeps
// alive. The pointer is good as long as the parent is, and the caller must not release it.
ZPX_MESH* Add_Placed_Mesh(ZPX_NODE* parent, const char* name, ZPX_GEOMETRY* geometry, const ZPX_MATRIX& place)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    geometry->Release();
    mesh->Release();
    return mesh;
}

// Saves the scene, runs zpxjob with the arguments on it and returns the result read back (held), or null.
ZPX_SCENE* Run_Job(ZPX_SCENE* scene, const std::string& arguments, std::string& log)
{
    test::TempFolder folder;
    EXPECT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    // The paths are in single quotes so the shell keeps each as one word; the arguments go in bare
    // so they split into separate options. Error output is dropped because the messages are taken
    // from the log file.
    const std::string run = platform::ExecutableFolder() + "/zpxjob -q " + arguments + " -o '" + (folder / "out.qs3") +
                            "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    const int status = std::system(run.c_str());
    // Read before the status is judged, so a caller that gets null still has the log text to
    // print.
    log = folder.ReadFile("job.log");
    // std::system returns a wait status, and the exit code in it has meaning only after a normal
    // exit. A run ended by a signal therefore gives null as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return nullptr;
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
        return nullptr;
    // This reference belongs to the caller, who releases the result.
    object->Add_Ref();
    return static_cast<ZPX_SCENE*>(object);
}

// A uniform scale on the diagonal and the translation in elements 12 and 13, so a point is scaled
// first and then moved: At(5, 0, 2) takes (1, 1) to (7, 2).
ZPX_MATRIX At(float x, float y, float scale = 1.0f)
{
    ZPX_MATRIX m = ZPX_MATRIX_IDENTITY;
    m.m[0] = m.m[5] = m.m[10] = scale;
    m.m[12] = x;
    m.m[13] = y;
    return m;
}
} // namespace

TEST(AnimationJob, ZpxjobOptimizesAndPacksKeyTracksOfASceneFile)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* light = Create<ZPX_NODE>(zpx_id::LOMN);
    light->Set_Name("lamp");
    ASSERT_EQ(light->Set_Parent(scene), 0);
    auto* track = Create<ZPX_KEY_TRACK>(zpx_id::LIN4);
    // The five keys lie on one straight line, x = time and y = time / 2, so the keys at 0 and 4
    // alone reproduce the three between them.
    for (int k = 0; k < 5; ++k)
    {
        const ZPX_POSITION_KEY key = {float(k), {float(k), 0.5f * float(k), 0}};
        ASSERT_EQ(track->Add_Key(&key), 0);
    }
    auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(controller->Set_Keys(track), 0);
    ASSERT_EQ(light->Add_Control(controller, zpx_field::Light_Color), 0);

    std::string log;
    ZPX_SCENE* result = Run_Job(scene, "--proc KOPT --set Compress=1", log);
    ASSERT_NE(result, nullptr) << log;
    ZPX_NODE* lamp = result->Find_Child("lamp");
    ASSERT_NE(lamp, nullptr);
    ZPX_PLUG* plug = lamp->Find_Plug(zpx_field::Light_Color);
    ASSERT_NE(plug, nullptr);
    ZPX_KEY_TRACK* packed = static_cast<ZPX_INTERPOLATOR*>(plug->Object)->Get_Keys();
    ASSERT_NE(packed, nullptr);
    // The track went in as LIN4; with Compress=1 it comes back in another key class as well as
    // with fewer keys.
    EXPECT_TRUE(packed->Is_Class(zpx_id::P3KY));
    EXPECT_EQ(packed->Key_Count(), 2);
    float value[3] = {};
    int cursor = 0;
    // Time 2 had a key of its own, (2, 1), in the source. Now the value must come from
    // interpolating halfway between the two kept keys; the 0.05 leaves room for the loss of
    // packing.
    ASSERT_EQ(packed->Evaluate(2.0f, value, &cursor), 0);
    EXPECT_NEAR(value[0], 2.0f, 0.05f);
    EXPECT_NEAR(value[1], 1.0f, 0.05f);

    result->Release();
    controller->Release();
    track->Release();
    light->Release();
    scene->Release();
}

// The keys zpxjob's keyframe optimizer keeps of tracks (time, x) at the default tolerance 0.075, keys at one
// time among them.
TEST(AnimationJob, ZpxjobReducesKeysAtOneTimeAsTheLineGivesThem)
{
    const struct
    {
        const char* Name;
        std::vector<std::pair<float, float>> Keys;
        // Only the number is checked, not which keys remain. In the first case the second key is
        // 0.05 away from the anchor at the same time, within 0.075, so three of four stay. At the
        // step the jump of 5 is far beyond the tolerance and all four stay.
        int Kept;
    } cases[] = {
        {"a key at the anchor's time near the line", {{0, 0}, {0, 0.05f}, {1, 0.05f}, {2, 1}}, 3},
        {"three keys at one time", {{0, 0}, {1, 5}, {1, 7}, {1, 9}, {3, 0}}, 4},
        {"a step keeps both its keys", {{0, 0}, {1, 0}, {1, 5}, {2, 5}}, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        auto* light = Create<ZPX_NODE>(zpx_id::LOMN);
        light->Set_Name("lamp");
        ASSERT_EQ(light->Set_Parent(scene), 0);
        auto* track = Create<ZPX_KEY_TRACK>(zpx_id::LIN4);
        for (const auto& [time, x] : c.Keys)
        {
            const ZPX_POSITION_KEY key = {time, {x, 0, 0}};
            ASSERT_EQ(track->Add_Key(&key), 0);
        }
        auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
        ASSERT_EQ(controller->Set_Keys(track), 0);
        ASSERT_EQ(light->Add_Control(controller, zpx_field::Light_Color), 0);
        std::string log;
        // Compress is not set here, so the count shows the reduction alone.
        ZPX_SCENE* result = Run_Job(scene, "--proc KOPT", log);
        ASSERT_NE(result, nullptr) << log;
        ZPX_PLUG* plug = result->Find_Child("lamp")->Find_Plug(zpx_field::Light_Color);
        ASSERT_NE(plug, nullptr);
        EXPECT_EQ(static_cast<ZPX_INTERPOLATOR*>(plug->Object)->Get_Keys()->Key_Count(), c.Kept);
        result->Release();
        controller->Release();
        track->Release();
        light->Release();
        scene->Release();
    }
}

TEST(AnimationJob, ZpxjobSkinsResetsAndAddsHelpersToSceneFiles)
{
    {
        // Skin: two quads in a hierarchy become one skinned mesh with two segments.
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Make_Material(0, "skin");
        ASSERT_EQ(scene->Add_Material(material), 0);
        // The returned mesh serves as the parent of the next one, which works because the scene
        // already holds it. Both squares use one material and stand at the origin, so they touch
        // at x = 1.
        ZPX_MESH* arm = Add_Placed_Mesh(scene, "arm", Animation_Quad(0, material), At(0, 0));
        Add_Placed_Mesh(arm, "hand", Animation_Quad(1, material), At(0, 0));
        material->Release();
        std::string log;
        ZPX_SCENE* result = Run_Job(scene, "--proc SKIB", log);
        ASSERT_NE(result, nullptr) << log;
        // The skinned mesh is found under the name of the top mesh of the hierarchy.
        ZPX_NODE* skin = result->Find_Child("arm");
        ASSERT_NE(skin, nullptr);
        ASSERT_TRUE(skin->Is_Kind_Of(zpx_id::MESK));
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(skin)->Get_Geometry();
        ASSERT_NE(geometry, nullptr) << log;
        ASSERT_TRUE(geometry->Is_Kind_Of(zpx_id::SKIM));
        EXPECT_EQ(static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry)->Segment_Count(), 2);
        EXPECT_EQ(geometry->Get_Vertex_Data()->Position_Count, 6); // the shared edge welded
        // One bone for each source node, arm and hand.
        EXPECT_EQ(static_cast<ZPX_SKIN_MESH*>(skin)->Bone_Count(), 2);
        result->Release();
        scene->Release();
    }
    {
        // Reset xform: a mesh scaled by 2 keeps its world vertices with a translation-only transform.
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Placed_Mesh(scene, "big", Animation_Quad(0), At(5, 0, 2));
        std::string log;
        ZPX_SCENE* result = Run_Job(scene, "--proc RXFR", log);
        ASSERT_NE(result, nullptr) << log;
        ZPX_NODE* big = result->Find_Child("big");
        ASSERT_NE(big, nullptr);
        // The scale of 2 has left the matrix while the translation of 5 stays.
        EXPECT_EQ(big->Get_Local_Matrix()->m[0], 1.0f);
        EXPECT_EQ(big->Get_Local_Matrix()->m[12], 5.0f);
        // Corner 2 was (1, 1, 0) and now has the scale in its own coordinates. With the
        // translation it lands at (7, 2, 0) in the world, where it was before.
        Expect_Near(static_cast<ZPX_MESH*>(big)->Get_Geometry()->Get_Vertex_Data()->Positions[2], {2, 2, 0, 1});
        result->Release();
        scene->Release();
    }
    {
        // Bounding spheres, then the scene helper's rings.
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MESH* box = Add_Placed_Mesh(scene, "box", Animation_Quad(0), At(0, 0));
        (void)box;
        std::string log;
        // The --set belongs to SHLP, the processor named just before it; BSPB runs with its
        // defaults.
        ZPX_SCENE* result = Run_Job(scene, "--proc BSPB --proc SHLP --set bounding_sphere_flag=1", log);
        ASSERT_NE(result, nullptr) << log;
        ZPX_NODE* node = result->Find_Child("box");
        ASSERT_NE(node, nullptr);
        // The rings arrive as a new child mesh of the node, so its own geometry is not where to
        // look for them.
        ASSERT_EQ(node->Child_Count(), 1);
        ZPX_NODE* rings = node->Get_Child(0);
        ASSERT_TRUE(rings->Is_Kind_Of(zpx_id::MESH));
        EXPECT_EQ(static_cast<ZPX_MESH*>(rings)->Get_Geometry()->Get_Vertex_Data()->Position_Count, 120);
        result->Release();
        scene->Release();
    }
}
