// zpxjob runs the static builder on a scene made here: a sector "Room" holding a wall mesh with a lamp node
// under it and a floor mesh. The job works on a fresh copy of the builder (its strip builder cloned with it);
// the saved result is read back: one static mesh named after the pattern, the floor gone, and the wall
// replaced by a plain node without a name that keeps the wall's matrix and the lamp.
#include "GeometryTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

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
