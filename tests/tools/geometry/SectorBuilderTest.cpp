// The sector builder on scenes made here: sectors with their trees and spheres, portals and anti-portals
// linking them both ways, groups, names, nesting, repeated runs, the scene file it leaves, and zpxjob.
#include "geometry/SectorBuilder.h"

#include "SectorTestMeshes.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <cstdlib>
#include <sys/wait.h>

using namespace geometry_test;
using namespace sector_test;

namespace
{
const BOX kBoxA{{0, 0, 0}, {10, 10, 10}};
const BOX kBoxB{{10, 0, 0}, {20, 10, 10}};

ZPX_MESH* Add_Sector_Mesh(ZPX_NODE* parent, const char* name, const SHAPE& shape,
                          const ZPX_VECTOR& at = ZPX_VECTOR(0, 0, 0))
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(shape);
    mesh->Set_Geometry(geometry);
    geometry->Release();
    ZPX_MATRIX place;
    place.Set_Translation(at);
    (void)mesh->Set_Local_Matrix(&place);
    (void)mesh->Set_Parent(parent);
    mesh->Release();
    return mesh;
}

// A unit-thin quad in the x = 0 plane facing +x, placed by at.
SHAPE Door()
{
    return SHAPE{{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{0, 1, 2}, {0, 2, 3}}};
}

ZPX_SCENE* Two_Rooms(const char* portal = "Portal_a_b")
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    scene->Set_Name("scene");
    Add_Sector_Mesh(scene, "Sector_a", Box_Shape(kBoxA));
    Add_Sector_Mesh(scene, "Sector_b", Box_Shape(kBoxB));
    if (portal != nullptr)
        Add_Sector_Mesh(scene, portal, Door(), ZPX_VECTOR(10, 4, 4));
    return scene;
}

SECTOR_BUILDER* Make_Sector_Builder()
{
    auto* builder = Create<SECTOR_BUILDER>(zpx_tools_id::SEBD);
    EXPECT_NE(builder, nullptr);
    return builder;
}

void Build_Sectors(ZPX_SCENE* scene, SECTOR_BUILDER* builder = nullptr)
{
    SECTOR_BUILDER* own = builder != nullptr ? builder : Make_Sector_Builder();
    EXPECT_EQ(own->Process(scene), scene);
    if (builder == nullptr)
        own->Release();
}

ZPX_SECTOR* Sector_Named(ZPX_SECTOR* in, const char* name)
{
    for (int i = 0; i < in->Member_Count(); ++i)
        if (ZPX_NODE* member = in->Get_Member(i);
            member->Get_Name() != nullptr && !std::strcmp(member->Get_Name(), name))
            return static_cast<ZPX_SECTOR*>(member);
    return nullptr;
}

ZPX_SECTOR_LINK* Link_To(ZPX_SECTOR* from, ZPX_SECTOR* to)
{
    for (int i = 0; i < from->Link_Count(); ++i)
        if (auto* link = static_cast<ZPX_SECTOR_LINK*>(from->Get_Link(i)); link->Get_Target() == to)
            return link;
    return nullptr;
}

// The checks of two rooms joined by a door: links both ways, each with one 4-point portal, the second's
// outline the first's reversed and its plane the first's negated; trees that agree with the boxes.
void Expect_Two_Rooms(ZPX_SCENE* scene)
{
    ASSERT_EQ(scene->Child_Count(), 0) << "the meshes left the scene";
    ZPX_SECTOR* a = Sector_Named(scene, "Sector_a");
    ZPX_SECTOR* b = Sector_Named(scene, "Sector_b");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    ZPX_SECTOR_LINK* ab = Link_To(a, b);
    ZPX_SECTOR_LINK* ba = Link_To(b, a);
    ASSERT_TRUE(ab != nullptr && ba != nullptr);
    EXPECT_EQ(a->Link_Count(), 1);
    EXPECT_EQ(b->Link_Count(), 1);
    ASSERT_EQ(ab->Portal_Count(), 1);
    ASSERT_EQ(ba->Portal_Count(), 1);
    int n1 = 0, n2 = 0;
    const ZPX_VECTOR* p1 = ab->Get_Portal(0)->Get_Polygon(&n1);
    const ZPX_VECTOR* p2 = ba->Get_Portal(0)->Get_Polygon(&n2);
    ASSERT_EQ(n1, 4);
    ASSERT_EQ(n2, 4);
    for (int i = 0; i < 4; ++i)
    {
        Expect_Near(p1[i], p2[3 - i]);
        EXPECT_NEAR(p1[i].x, 10.0f, 1e-5f);
    }
    const ZPX_PLANE* first = ab->Get_Portal(0)->Get_Plane();
    const ZPX_PLANE* second = ba->Get_Portal(0)->Get_Plane();
    EXPECT_NEAR(first->a, 1.0f, 1e-6f);
    EXPECT_NEAR(second->a, -first->a, 1e-6f);
    EXPECT_NEAR(second->b, -first->b, 1e-6f);
    EXPECT_NEAR(second->c, -first->c, 1e-6f);
    EXPECT_NEAR(first->Distance(ZPX_VECTOR(10, 5, 5)), 0.0f, 1e-5f);
    // Spheres in world space, trees in agreement with the boxes.
    EXPECT_NEAR(b->Get_Bounding_Sphere()->centre.x, 15.0f, 1e-4f);
    int checked = 0;
    for (const ZPX_VECTOR& p : Sample_Points(5000, ZPX_VECTOR(-3, -3, -3), ZPX_VECTOR(23, 13, 13), 11))
    {
        if (kBoxA.Near_Face(p, 0.02f) || kBoxB.Near_Face(p, 0.02f))
            continue;
        EXPECT_EQ(a->Is_Point_Inside(&p), kBoxA.Holds(p) ? 1 : 0);
        EXPECT_EQ(b->Is_Point_Inside(&p), kBoxB.Holds(p) ? 1 : 0);
        ZPX_SECTOR* expected = kBoxA.Holds(p) ? a : (kBoxB.Holds(p) ? b : scene);
        EXPECT_EQ(scene->Find_Sector(&p), expected);
        ++checked;
    }
    EXPECT_GT(checked, 3000);
}
} // namespace

TEST(SectorBuilder, TwoRoomsAndADoorGiveLinkedSectorsThatSaveAndLoadBack)
{
    ZPX_SCENE* scene = Two_Rooms();
    Build_Sectors(scene);
    Expect_Two_Rooms(scene);

    test::TempFolder folder;
    std::string path = folder / "rooms.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
    Expect_Two_Rooms(static_cast<ZPX_SCENE*>(loaded));
    loaded->Release();
    scene->Release();
}

TEST(SectorBuilder, ZpxjobBuildsTheSectorsOfASceneFile)
{
    test::TempFolder folder;
    ZPX_SCENE* scene = Two_Rooms();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc SEBD -o '" + (folder / "out.qs3") + "' '" +
                      (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
    Expect_Two_Rooms(static_cast<ZPX_SCENE*>(loaded));
    loaded->Release();
}

TEST(SectorBuilder, NamesChooseWhatIsConvertedAndWhatIsLinked)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    Add_Sector_Mesh(scene, "sector_hall", Box_Shape(kBoxA)); // prefix in any case; keeps its name
    Add_Sector_Mesh(scene, "Sector_yard", Box_Shape(kBoxB));
    Add_Sector_Mesh(scene, "Sector_b_c", Box_Shape({{20, 0, 0}, {30, 10, 10}}));
    Add_Sector_Mesh(scene, "Portal_hall_yard", Door(), ZPX_VECTOR(10, 4, 4)); // "Sector_hall" is not there
    Add_Sector_Mesh(scene, "Portal_yard_b_c", Door(), ZPX_VECTOR(20, 4, 4));  // yard and b_c
    Add_Sector_Mesh(scene, "Portal_yard_b_c", Door(), ZPX_VECTOR(20, 1, 1));  // a second door, same link
    ZPX_MESH* parent = Add_Sector_Mesh(scene, "Portal_yard_hall", Door(), ZPX_VECTOR(10, 1, 1));
    Add_Sector_Mesh(parent, "child", Door()); // a portal with children stays
    Add_Sector_Mesh(scene, "Antiportal_yard_b_c", Door(), ZPX_VECTOR(20, 6, 6));
    Add_Sector_Mesh(scene, "Portal_yard", Door(), ZPX_VECTOR(20, 6, 1)); // no second name
    Add_Sector_Mesh(scene, "Sector_empty", SHAPE{});                     // no face: a sector whose tree holds nothing
    auto* group = Create<ZPX_NODE>(zpx_id::NODE);
    group->Set_Name("GroupSector_yard");
    (void)group->Set_Parent(scene);
    group->Release();
    auto* plain = Create<ZPX_MESH>(zpx_id::MESH); // no geometry: not editable, stays
    plain->Set_Name("Sector_bare");
    (void)plain->Set_Parent(scene);
    plain->Release();

    Build_Sectors(scene);
    ZPX_SECTOR* hall = Sector_Named(scene, "sector_hall");
    ZPX_SECTOR* yard = Sector_Named(scene, "Sector_yard");
    ZPX_SECTOR* bc = Sector_Named(scene, "Sector_b_c");
    ASSERT_TRUE(hall && yard && bc);
    EXPECT_NE(Sector_Named(scene, "Sector_empty"), nullptr);
    EXPECT_EQ(hall->Link_Count(), 0);
    std::vector<std::string> left;
    for (int i = 0; i < scene->Child_Count(); ++i)
        left.push_back(scene->Get_Child(i)->Get_Name());
    EXPECT_EQ(left, (std::vector<std::string>{"Portal_hall_yard", "Portal_yard_hall", "Portal_yard", "Sector_bare"}));
    // Two doors and an anti-portal: one link each way, two portals and one anti-portal in each.
    ASSERT_EQ(yard->Link_Count(), 1);
    ASSERT_EQ(bc->Link_Count(), 1);
    for (auto [from, to] : {std::pair{yard, bc}, std::pair{bc, yard}})
    {
        ZPX_SECTOR_LINK* link = Link_To(from, to);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->Portal_Count(), 2);
        EXPECT_EQ(link->Antiportal_Count(), 1);
        EXPECT_TRUE(link->Get_Antiportal(0)->Is_Class(zpx_id::APOR));
    }
    // The group went under its sector, as a child.
    ASSERT_EQ(yard->Child_Count(), 1);
    EXPECT_STREQ(yard->Get_Child(0)->Get_Name(), "GroupSector_yard");
    scene->Release();
}

TEST(SectorBuilder, NestedSectorsAreConvertedInnerFirstAndOtherChildrenKeepTheirPlace)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MESH* outer =
        Add_Sector_Mesh(scene, "Sector_outer", Box_Shape({{0, 0, 0}, {10, 10, 10}}), ZPX_VECTOR(100, 0, 0));
    Add_Sector_Mesh(outer, "Sector_inner", Box_Shape({{2, 2, 2}, {4, 4, 4}}));
    Add_Sector_Mesh(outer, "lamp", Door(), ZPX_VECTOR(1, 2, 3));
    auto* group = Create<ZPX_NODE>(zpx_id::NODE);
    group->Set_Name("GroupSector_inner");
    (void)group->Set_Parent(scene);
    group->Release();
    Build_Sectors(scene);

    ZPX_SECTOR* outer_sector = Sector_Named(scene, "Sector_outer");
    ASSERT_NE(outer_sector, nullptr);
    ZPX_SECTOR* inner = Sector_Named(outer_sector, "Sector_inner");
    ASSERT_NE(inner, nullptr);
    // The other child went under a plain node carrying the outer mesh's world matrix.
    ASSERT_EQ(outer_sector->Child_Count(), 1);
    ZPX_NODE* holder = outer_sector->Get_Child(0);
    EXPECT_TRUE(holder->Is_Class(zpx_id::NODE));
    EXPECT_FLOAT_EQ(holder->Get_Local_Matrix()->m[12], 100.0f);
    ASSERT_EQ(holder->Child_Count(), 1);
    EXPECT_STREQ(holder->Get_Child(0)->Get_Name(), "lamp");
    EXPECT_FLOAT_EQ(holder->Get_Child(0)->Get_World_Matrix()->m[12], 101.0f);
    // The trees are in world space: the inner box sits at x 102 to 104.
    ZPX_VECTOR p(103, 3, 3), q(101, 3, 3);
    EXPECT_EQ(scene->Find_Sector(&p), inner);
    EXPECT_EQ(scene->Find_Sector(&q), outer_sector);
    // A nested sector is found by name for a group too.
    ASSERT_EQ(inner->Child_Count(), 1);
    EXPECT_STREQ(inner->Get_Child(0)->Get_Name(), "GroupSector_inner");
    scene->Release();
}

TEST(SectorBuilder, EachRunLinksItsOwnSceneEvenWhenAnEarlierSceneIsGone)
{
    // One builder, two runs: the second scene's door must join the second scene's rooms, not the rooms of
    // the first run (whose scene is released before the second run).
    SECTOR_BUILDER* builder = Make_Sector_Builder();
    ZPX_SCENE* first = Two_Rooms(nullptr);
    Build_Sectors(first, builder);
    EXPECT_EQ(builder->Sector_Count(), 2);
    first->Release();
    ZPX_SCENE* second = Two_Rooms();
    Build_Sectors(second, builder);
    EXPECT_EQ(builder->Sector_Count(), 2);
    Expect_Two_Rooms(second);
    builder->Release();
    second->Release();
}

TEST(SectorBuilder, AGroupAlreadyUnderItsSectorStaysWhereItIs)
{
    ZPX_SCENE* scene = Two_Rooms(nullptr);
    Build_Sectors(scene);
    ZPX_SECTOR* a = Sector_Named(scene, "Sector_a");
    auto* group = Create<ZPX_NODE>(zpx_id::NODE);
    group->Set_Name("GroupSector_a");
    (void)group->Set_Parent(a);
    group->Release();
    auto* other = Create<ZPX_NODE>(zpx_id::NODE);
    other->Set_Name("other");
    (void)other->Set_Parent(a);
    other->Release();
    Build_Sectors(scene); // would go round for ever if moving a group to its own sector counted as a move
    ASSERT_EQ(a->Child_Count(), 2);
    EXPECT_STREQ(a->Get_Child(0)->Get_Name(), "GroupSector_a");
    scene->Release();
}
