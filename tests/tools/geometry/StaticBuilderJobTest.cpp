// zpxjob runs the static builder on a scene made here: a sector "Room" holding a wall mesh with a lamp node
// under it and a floor mesh. The job works on a fresh copy of the builder (its strip builder cloned with it);
// the saved result is read back: one static mesh named after the pattern, the floor gone, and the wall
// replaced by a plain node without a name that keeps the wall's matrix and the lamp. A mesh whose multi geometry
// lists one part twice is built where it stands.
#include "GeometryTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/geometry.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
ZPX_MESH* Add_Static_Mesh(ZPX_NODE* parent, const char* name, float x, ZPX_MATERIAL* material)
{
    ZPX_COMPLEX_GEOM* geometry =
        Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2, material}, {1, 3, 2, material}});
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name(name), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    EXPECT_EQ(mesh->Set_Material(material), 0);
    ZPX_MATRIX place = ZPX_MATRIX_IDENTITY;
    place.m[12] = x;
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    geometry->Release();
    mesh->Release(); // the parent holds it
    return mesh;
}

int Run_Job(const test::TempFolder& folder, const std::string& settings)
{
    const std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc STBD " + settings + " -o '" +
                            (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                            "' 2>/dev/null";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ZPX_SCENE* Load_Scene(const test::TempFolder& folder)
{
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
        return nullptr;
    object->Add_Ref();
    return static_cast<ZPX_SCENE*>(object);
}

ZPX_NODE* Sector_Named(ZPX_SCENE* scene, const char* name)
{
    for (int i = 0; i < scene->Sector_Count(); ++i)
    {
        const char* own = scene->Get_Sector(i)->Get_Name();
        if (own != nullptr && std::string(own) == name)
            return scene->Get_Sector(i);
    }
    return nullptr;
}

ZPX_NODE* Child_Named(ZPX_NODE* node, const char* name)
{
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        const char* own = node->Get_Child(i)->Get_Name();
        if (own != nullptr && std::string(own) == name)
            return node->Get_Child(i);
    }
    return nullptr;
}
} // namespace

TEST(StaticBuilderJob, ZpxjobReplacesAConvertedMeshWithChildrenByAnUnnamedPlainNode)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN); // held
    EXPECT_EQ(scene->Set_Name("static job"), 0);
    ZPX_MATERIAL* plain = Make_Material(0, "plain");
    scene->Add_Material(plain);
    auto* room = Create<ZPX_SECTOR>(zpx_id::SECT);
    EXPECT_EQ(room->Set_Name("Room"), 0);
    EXPECT_EQ(room->Set_Parent(scene), 0);
    ZPX_MESH* wall = Add_Static_Mesh(room, "Wall", 20.0f, plain);
    auto* lamp = Create<ZPX_NODE>(zpx_id::NODE);
    EXPECT_EQ(lamp->Set_Name("Lamp"), 0);
    EXPECT_EQ(lamp->Set_Parent(wall), 0);
    lamp->Release(); // the wall holds it
    Add_Static_Mesh(room, "Floor", 0.0f, plain);
    room->Release(); // the scene holds it
    plain->Release();

    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();

    // The whole build: the meshes go into one static mesh per built node.
    ASSERT_EQ(Run_Job(folder, "--set 'NodesName=static_%s'"), 0) << folder.ReadFile("job.log");
    ZPX_SCENE* loaded = Load_Scene(folder);
    ASSERT_NE(loaded, nullptr);
    ZPX_NODE* built_room = Sector_Named(loaded, "Room");
    ASSERT_NE(built_room, nullptr);
    EXPECT_EQ(Child_Named(built_room, "Wall"), nullptr);
    EXPECT_EQ(Child_Named(built_room, "Floor"), nullptr);
    ZPX_NODE* statics = Child_Named(built_room, "static_Room");
    ASSERT_NE(statics, nullptr);
    ASSERT_TRUE(statics->Is_Kind_Of(zpx_id::MESH));
    ASSERT_NE(static_cast<ZPX_MESH*>(statics)->Get_Geometry(), nullptr);
    EXPECT_TRUE(static_cast<ZPX_MESH*>(statics)->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
    ZPX_NODE* stand_in = nullptr;
    for (int i = 0; i < built_room->Child_Count(); ++i)
        if (built_room->Get_Child(i)->Is_Class(zpx_id::NODE))
            stand_in = built_room->Get_Child(i);
    ASSERT_NE(stand_in, nullptr);
    EXPECT_EQ(stand_in->Get_Name(), nullptr);
    EXPECT_FLOAT_EQ(stand_in->Get_Local_Matrix()->m[12], 20.0f);
    ASSERT_EQ(stand_in->Child_Count(), 1);
    EXPECT_STREQ(stand_in->Get_Child(0)->Get_Name(), "Lamp");
    loaded->Release();

    // Collision only: every mesh stays where it was.
    ASSERT_EQ(Run_Job(folder, "--set 'CollisionOnly=1'"), 0) << folder.ReadFile("job.log");
    loaded = Load_Scene(folder);
    ASSERT_NE(loaded, nullptr);
    built_room = Sector_Named(loaded, "Room");
    ASSERT_NE(built_room, nullptr);
    EXPECT_NE(Child_Named(built_room, "Wall"), nullptr);
    EXPECT_NE(Child_Named(built_room, "Floor"), nullptr);
    EXPECT_EQ(Child_Named(built_room, "static"), nullptr);
    loaded->Release();
}

// A multi geometry that lists one part twice ({pa, pb, pa}) of a mesh at (300, 6, 7): the part is moved into
// world space once. Every vertex of the saved static geometry lies where the mesh's parts lie, x 300 to 311
// (moved twice, pa's faces landed at x 600).
TEST(StaticBuilderJob, ZpxjobMovesAPartListedTwiceIntoWorldSpaceOnce)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN); // held
    ZPX_MATERIAL* plain = Make_Material(0, "plain");
    scene->Add_Material(plain);
    ZPX_COMPLEX_GEOM* pa =
        Make_Complex({{0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {10, 1, 0}}, {{0, 1, 2, plain}, {1, 3, 2, plain}});
    ZPX_COMPLEX_GEOM* pb =
        Make_Complex({{0, 0, 1}, {11, 0, 1}, {0, 1, 1}, {11, 1, 1}}, {{0, 1, 2, plain}, {1, 3, 2, plain}});
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    for (ZPX_COMPLEX_GEOM* part : {pa, pb, pa})
        ASSERT_EQ(multi->Add_Part(part), 0);
    ASSERT_EQ(multi->Finish(), 0);
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name("Mu"), 0);
    EXPECT_EQ(mesh->Set_Geometry(multi), 0);
    EXPECT_EQ(mesh->Set_Material(plain), 0);
    ZPX_MATRIX place = ZPX_MATRIX_IDENTITY;
    place.Set_Translation(ZPX_VECTOR(300, 6, 7));
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(scene), 0);
    for (ZPXC_REFERENCE* object : std::initializer_list<ZPXC_REFERENCE*>{mesh, multi, pa, pb, plain})
        object->Release();

    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    ASSERT_EQ(Run_Job(folder, ""), 0) << folder.ReadFile("job.log");
    ZPX_SCENE* loaded = Load_Scene(folder);
    ASSERT_NE(loaded, nullptr);
    int vertices = 0;
    float low = 1e30f, high = -1e30f;
    for (int i = 0; i < loaded->Child_Count(); ++i)
    {
        ZPX_NODE* node = loaded->Get_Child(i);
        if (!node->Is_Kind_Of(zpx_id::MESH) || static_cast<ZPX_MESH*>(node)->Get_Geometry() == nullptr ||
            !static_cast<ZPX_MESH*>(node)->Get_Geometry()->Is_Kind_Of(zpx_id::STGM))
            continue;
        const ZPX_STATIC_TABLES* tables =
            static_cast<ZPX_STATIC_GEOM*>(static_cast<ZPX_MESH*>(node)->Get_Geometry())->Get_Tables();
        for (int32_t k = 0; k < tables->Items.Count; ++k)
        {
            const ZPX_VERTEX_DATA* data = tables->Items.Items[k]->Geometry->Get_Vertex_Data();
            for (int v = 0; v < data->Position_Count; ++v, ++vertices)
            {
                low = std::min(low, data->Positions[v].x);
                high = std::max(high, data->Positions[v].x);
            }
        }
    }
    EXPECT_GT(vertices, 0) << "the mesh was built into static geometry";
    EXPECT_GE(low, 299.99f);
    EXPECT_LE(high, 311.01f);
    loaded->Release();
}
