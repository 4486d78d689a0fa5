// The static collision ('CSTC') is a collision of its own kind, not a source of the static builder: a level built
// for its collision alone and run through the builder again keeps each static collision as it was.
#include "GeometryTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/keys.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
struct KIND_COUNTS
{
    int64_t Source_Faces = 0; // triangles of the 'CLMH' collision objects
    int64_t Static_Faces = 0; // faces of the static collisions
    int Statics = 0;          // static collisions
};

void Kind_Count(ZPX_NODE* node, KIND_COUNTS& counts)
{
    if (ZPX_REFERENCE* collision = node->Get_Collision(); collision != nullptr)
    {
        if (collision->Is_Kind_Of(zpx_id::CLMH))
            counts.Source_Faces += static_cast<ZPX_COLLISION_MESH*>(collision)->Face_Count();
        if (collision->Is_Kind_Of(zpx_id::CSTC))
        {
            counts.Static_Faces += static_cast<ZPX_STATIC_COLLISION*>(collision)->Get_Static().Face_Count;
            ++counts.Statics;
        }
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        Kind_Count(node->Get_Child(i), counts);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Kind_Count(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), counts);
}

KIND_COUNTS Kind_Count_In(const std::string& path)
{
    KIND_COUNTS counts;
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    EXPECT_NE(object, nullptr) << path;
    if (object == nullptr)
        return counts;
    object->Add_Ref();
    if (object->Is_Kind_Of(zpx_id::NODE))
        Kind_Count(static_cast<ZPX_NODE*>(object), counts);
    object->Release();
    return counts;
}
} // namespace

TEST(StaticCollisionKind, ZpxjobKeepsTheStaticCollisionsOfALevelBuiltBefore)
{
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder();
    const std::string make =
        bin + "/zpx_make_sample --generated --lit 3 2 16 8 '" + (folder / "in.qs3") + "' >/dev/null";
    int status = std::system(make.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << make;
    const KIND_COUNTS source = Kind_Count_In(folder / "in.qs3");
    ASSERT_GT(source.Source_Faces, 0);
    ASSERT_EQ(source.Statics, 0);

    auto run = [&](const char* in, const char* out, const char* log)
    {
        const std::string line = "cd '" + folder.Path() + "' && " + bin +
                                 "/zpxjob -q --proc STBD --set CollisionOnly=1 -o " + out + " --log " + log + " " + in +
                                 " 2>/dev/null";
        return std::system(line.c_str());
    };
    status = run("in.qs3", "once.qs3", "once.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("once.log");
    const KIND_COUNTS once = Kind_Count_In(folder / "once.qs3");
    EXPECT_EQ(once.Source_Faces, 0) << "every source left its node";
    EXPECT_EQ(once.Static_Faces, source.Source_Faces);
    EXPECT_GT(once.Statics, 0);

    // The second run finds no source: each node keeps the static collision it carries, none is welded again.
    status = run("once.qs3", "twice.qs3", "twice.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("twice.log");
    const KIND_COUNTS twice = Kind_Count_In(folder / "twice.qs3");
    EXPECT_EQ(twice.Source_Faces, 0);
    EXPECT_EQ(twice.Static_Faces, once.Static_Faces);
    EXPECT_EQ(twice.Statics, once.Statics);
}

namespace
{
// A held quad mesh (two triangles at height z) with a collision mesh of its triangles, under parent.
ZPX_MESH* Kind_Quad(ZPX_NODE* parent, const char* name, float z, ZPX_MATERIAL* material)
{
    ZPX_COMPLEX_GEOM* geometry = Make_Complex({{0, 0, z, 1}, {4, 0, z, 1}, {4, 4, z, 1}, {0, 4, z, 1}},
                                              {{0, 1, 2, material}, {0, 2, 3, material}});
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name(name), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    auto* shape = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    EXPECT_EQ(shape->Set_Geometry(geometry), 0);
    EXPECT_EQ(mesh->Set_Collision(shape), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    shape->Release();
    geometry->Release();
    return mesh;
}

ZPX_SCENE* Kind_Run(ZPX_SCENE* scene, const std::string& settings, std::string& log)
{
    test::TempFolder folder;
    EXPECT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    const std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc STBD " + settings + " -o '" +
                            (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                            "' 2>/dev/null";
    const int status = std::system(run.c_str());
    log = folder.ReadFile("job.log");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return nullptr;
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
        return nullptr;
    object->Add_Ref();
    return static_cast<ZPX_SCENE*>(object);
}

int Kind_Faces(ZPX_REFERENCE* collision)
{
    if (collision == nullptr)
        return -1;
    if (collision->Is_Kind_Of(zpx_id::CSTC))
        return static_cast<ZPX_STATIC_COLLISION*>(collision)->Get_Static().Face_Count;
    return collision->Is_Kind_Of(zpx_id::CLMH) ? static_cast<ZPX_COLLISION_MESH*>(collision)->Face_Count() : -1;
}
} // namespace

// A floor and a door panel under a node driven by a transform controller, built by zpxjob with
// "DontConvertDynamic": the door's subtree keeps its collision mesh, the floor's goes into the static collision.
// With "CollisionOnly" nothing is converted, stripped or removed, and the clearing of the room's collisions
// before it takes the static collision leaves the driven subtree alone (else the door would have no collision
// left); without it the floor becomes static geometry that carries the static collision, and the panel is only
// stripped in place.
TEST(StaticCollisionKind, ZpxjobLeavesTheCollisionOfADrivenSubtreeAndBuildsTheRest)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ASSERT_EQ(scene->Set_Name("Room"), 0);
    auto* stone = Create<ZPX_MATERIAL>(zpx_id::ATMO);
    ASSERT_EQ(scene->Add_Material(stone), 0);
    auto* door = Create<ZPX_NODE>(zpx_id::NODE);
    ASSERT_EQ(door->Set_Name("Door"), 0);
    ASSERT_EQ(door->Set_Parent(scene), 0);
    auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(door->Add_Control(controller, zpx_field::Transform), 0);
    Kind_Quad(scene, "Floor", 0.0f, stone)->Release();
    Kind_Quad(door, "Panel", 2.0f, stone)->Release();

    std::string log;
    ZPX_SCENE* only = Kind_Run(scene, "--set DontConvertDynamic=1 --set CollisionOnly=1", log);
    ASSERT_NE(only, nullptr) << log;
    EXPECT_EQ(Kind_Faces(only->Get_Collision()), 2) << "the floor's two triangles, not the panel's";
    ZPX_NODE* floor = only->Find_Child("Floor");
    ZPX_NODE* panel = only->Find_Child("Door") != nullptr ? only->Find_Child("Door")->Find_Child("Panel") : nullptr;
    ASSERT_NE(floor, nullptr) << "no mesh is removed";
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(floor->Get_Collision(), nullptr);
    EXPECT_EQ(Kind_Faces(panel->Get_Collision()), 2) << "the driven subtree keeps its collision mesh";
    for (ZPX_NODE* mesh : {floor, panel})
        EXPECT_TRUE(static_cast<ZPX_MESH*>(mesh)->Get_Geometry()->Is_Kind_Of(zpx_id::CXGM))
            << mesh->Get_Name() << " is neither converted nor stripped";
    only->Release();

    ZPX_SCENE* built = Kind_Run(scene, "--set DontConvertDynamic=1", log);
    ASSERT_NE(built, nullptr) << log;
    EXPECT_EQ(built->Find_Child("Floor"), nullptr) << "the floor went into the static geometry";
    ZPX_NODE* statics = built->Find_Child("static");
    ASSERT_NE(statics, nullptr);
    EXPECT_TRUE(static_cast<ZPX_MESH*>(statics)->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
    EXPECT_EQ(Kind_Faces(statics->Get_Collision()), 2);
    EXPECT_EQ(built->Get_Collision(), nullptr);
    ZPX_NODE* moved = built->Find_Child("Door");
    ASSERT_NE(moved, nullptr);
    ZPX_PLUG* plug = moved->Find_Plug(zpx_field::Transform);
    EXPECT_TRUE(plug != nullptr && plug->Object != nullptr);
    panel = moved->Find_Child("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(static_cast<ZPX_MESH*>(panel)->Get_Geometry()->Is_Kind_Of(zpx_id::PRIM)) << "stripped in place";
    EXPECT_EQ(Kind_Faces(panel->Get_Collision()), 2);
    built->Release();

    controller->Release();
    door->Release();
    stone->Release();
    scene->Release();
}
