// Sectors, their links, portals and partition trees: point tests through the tree, the deepest sector
// holding a point, what a scene file carries back, and the chunk readers refusing what is not a tree or an
// outline.
#include "zpx/sector.h"

#include "engine-core/CoreTestSupport.h"
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"

#include <fstream>
#include <iterator>
#include <string>

using namespace scene_test;

namespace
{
// An axis-aligned box with closed bounds. Box_Tree turns it into a partition tree, and Holds gives
// the same answer by plain comparison, so a test can check the tree against it.
struct BOX
{
    float Min[3], Max[3];
    bool Holds(const ZPX_VECTOR& p) const
    {
        const float v[3] = {p.x, p.y, p.z};
        // The comparison is negated so that a NaN coordinate, which fails both tests, counts as
        // outside.
        for (int i = 0; i < 3; ++i)
            if (!(v[i] >= Min[i] && v[i] <= Max[i]))
                return false;
        return true;
    }
};

// A chain of the box's six face planes (normals outwards): in front of any is outside, behind all inside.
ZPX_BSP_NODE* Box_Tree(const BOX& box)
{
    ZPX_BSP_NODE* root = nullptr;
    // slot is the address of the link to fill next: first root, then the back pointer of the node
    // just added. Each new split therefore hangs behind the previous one without a special case
    // for the first.
    ZPX_BSP_NODE** slot = &root;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {1, -1})
        {
            auto* node = new ZPX_BSP_NODE(ZPX_BSP_SPLIT);
            float n[3] = {0, 0, 0};
            n[axis] = float(sign);
            // The plane's distance is n·p + d and must be positive outside. For a box from 2 to 4
            // on x, the upper face gives x - 4 and the lower face gives 2 - x; at x = 3 both are
            // -1, so the point goes on to the back.
            float d = sign > 0 ? -box.Max[axis] : box.Min[axis];
            node->plane = ZPX_PLANE(n[0], n[1], n[2], d);
            node->front = new ZPX_BSP_NODE(ZPX_BSP_FRONT_LEAF);
            *slot = node;
            slot = &node->back;
        }
    *slot = new ZPX_BSP_NODE(ZPX_BSP_BACK_LEAF);
    // The result has 13 nodes: six splits, six front leaves and the single back leaf that stands
    // for the inside. The nodes are raw allocations, and the caller hands them to a tree with
    // Set_Root.
    return root;
}

// Builds a sector whose volume is the box, or one without a tree when box is null. The local
// reference to the tree is dropped once the sector has taken it; the caller must release the
// returned sector.
ZPX_SECTOR* Make_Sector(const char* name, const BOX* box)
{
    auto* sector = Make<ZPX_SECTOR>(zpx_id::SECT, name);
    if (box != nullptr)
    {
        auto* bsp = Make<ZPX_BSP>(zpx_id::BSP_);
        EXPECT_EQ(bsp->Set_Root(Box_Tree(*box)), 0);
        EXPECT_EQ(sector->Set_Bsp(bsp), 0);
        bsp->Release();
    }
    return sector;
}

using core_test::File_Bytes;

// Builds the bytes of a chunk: a version word of 1, then each word with its lowest byte first.
// 0x3f800000 becomes 00 00 80 3f. An empty list leaves just the version.
std::vector<uint8_t> Sector_Chunk(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes = {1, 0, 0, 0}; // version 1
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    return bytes;
}
} // namespace

TEST(Sector, PointsAreInsideThroughTheTreeAndTheDeepestSectorHoldsThem)
{
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "scene");
    // inner lies wholly within outer, and b is a child of a, so a point in both has to give the
    // deeper sector. far stands apart from them, leaving a gap from x = 10 to 20 that belongs to
    // no sector.
    const BOX outer{{0, 0, 0}, {10, 10, 10}}, inner{{2, 2, 2}, {4, 4, 4}}, far{{20, 0, 0}, {30, 10, 10}};
    ZPX_SECTOR* a = Make_Sector("Sector_a", &outer);
    ZPX_SECTOR* b = Make_Sector("Sector_b", &inner);
    ZPX_SECTOR* container = Make_Sector("Sector_c", nullptr);
    ZPX_SECTOR* d = Make_Sector("Sector_d", &far);
    ASSERT_EQ(a->Set_Parent(scene), 0);
    ASSERT_EQ(b->Set_Parent(a), 0);
    ASSERT_EQ(container->Set_Parent(scene), 0);
    ASSERT_EQ(d->Set_Parent(container), 0);

    // The point at x = 25 is found in d although its parent has no tree and holds nothing itself,
    // so the search must go down through such a sector. Points in no sector fall back to the
    // scene.
    struct CASE
    {
        ZPX_VECTOR Point;
        ZPX_SECTOR* Expected;
    } cases[] = {
        {{3, 3, 3}, b}, {{1, 1, 1}, a}, {{9, 5, 5}, a}, {{25, 5, 5}, d}, {{15, 5, 5}, scene}, {{-1, 5, 5}, scene},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(scene->Find_Sector(&c.Point), c.Expected) << c.Point.x << " " << c.Point.y << " " << c.Point.z;
    EXPECT_EQ(scene->Find_Sector(nullptr), scene);
    ZPX_VECTOR p(3, 3, 3);
    EXPECT_EQ(container->Is_Point_Inside(&p), 0); // no tree: holds nothing itself
    EXPECT_EQ(a->Is_Point_Inside(&p), 1);

    // Only links and trees are taken.
    auto* node = Make<ZPX_NODE>(zpx_id::NODE);
    EXPECT_EQ(a->Add_Link(node), 1);
    EXPECT_EQ(a->Set_Bsp(node), 1);
    EXPECT_EQ(a->Link_Count(), 0);
    node->Release();
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{a, b, container, d, scene})
        object->Release();
}

TEST(Sector, AChainAsDeepAsAHugeConvexVolumeIsClassifiedCopiedAndFreed)
{
    // A convex volume's faces each leave every other face behind them: the tree is a chain.
    constexpr int kDepth = 300000;
    ZPX_BSP_NODE* root = nullptr;
    ZPX_BSP_NODE** slot = &root;
    for (int i = 0; i < kDepth; ++i)
    {
        auto* node = new ZPX_BSP_NODE(ZPX_BSP_SPLIT);
        // The planes run from x = 300000 down to x = 1, so the chain is walked to its end before
        // the nearest plane decides. 0.5 is behind them all. 2 is in front of the last plane, and
        // it is outside whichever side the plane at x = 2, which it touches, sends it to.
        node->plane = ZPX_PLANE(1, 0, 0, -float(kDepth - i)); // x > kDepth - i is outside
        node->front = new ZPX_BSP_NODE(ZPX_BSP_FRONT_LEAF);
        *slot = node;
        slot = &node->back;
    }
    *slot = new ZPX_BSP_NODE(ZPX_BSP_BACK_LEAF);
    auto* bsp = Make<ZPX_BSP>(zpx_id::BSP_);
    ASSERT_EQ(bsp->Set_Root(root), 0);
    // Each level adds a split and a front leaf, and one back leaf ends the chain: 2 * 300000 + 1 =
    // 600001.
    EXPECT_EQ(bsp->Node_Count(), 2 * kDepth + 1);
    ZPX_VECTOR inside(0.5f, 0, 0), outside(2, 0, 0);
    EXPECT_EQ(bsp->Is_Point_Inside(&inside), 1);
    EXPECT_EQ(bsp->Is_Point_Inside(&outside), 0);
    ZPX_REFERENCE* copy = Kernel()->Clone(bsp);
    ASSERT_NE(copy, nullptr);
    // Clone returns an object that nobody holds yet, so the test takes a reference before using it
    // and drops it below.
    copy->Add_Ref();
    EXPECT_EQ(static_cast<ZPX_BSP*>(copy)->Node_Count(), 2 * kDepth + 1);
    EXPECT_EQ(static_cast<ZPX_BSP*>(copy)->Is_Point_Inside(&inside), 1);
    copy->Release();
    bsp->Release();
}

TEST(Sector, ASceneFileCarriesSectorsLinksPortalsAndTrees)
{
    test::TempFolder folder;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "scene");
    // The two boxes share the face x = 10, where the portals between them lie.
    const BOX box_a{{0, 0, 0}, {10, 10, 10}}, box_b{{10, 0, 0}, {20, 10, 10}};
    ZPX_SECTOR* a = Make_Sector("Sector_a", &box_a);
    ZPX_SECTOR* b = Make_Sector("Sector_b", &box_b);
    ASSERT_EQ(a->Set_Parent(scene), 0);
    ASSERT_EQ(b->Set_Parent(scene), 0);
    // The sphere encloses box_a: its centre is the middle of the box and its radius is half the
    // diagonal, 5 * sqrt(3), about 8.66.
    const ZPX_SPHERE sphere(ZPX_VECTOR(5, 5, 5), 8.66f);
    ASSERT_EQ(a->Set_Bounding_Sphere(&sphere), 0);
    const ZPX_VECTOR quad[4] = {{10, 4, 4}, {10, 6, 4}, {10, 6, 6}, {10, 4, 6}};
    // Reversing the points flips the winding, so that the outline seen from b turns about -x as
    // its plane's normal does; quad turns about +x.
    const ZPX_VECTOR reversed[4] = {quad[3], quad[2], quad[1], quad[0]};
    for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}})
    {
        auto* link = Make<ZPX_SECTOR_LINK>(zpx_id::SCLK);
        ASSERT_EQ(link->Set_Target(to), 0);
        auto* portal = Make<ZPX_PORTAL>(zpx_id::PORT);
        auto* anti = Make<ZPX_ANTI_PORTAL>(zpx_id::APOR);
        // The normal points from the source sector to the target. From a the plane is x - 10, from
        // b it is 10 - x; both are zero on the shared face.
        const float sign = from == a ? 1.0f : -1.0f;
        const ZPX_PLANE plane(sign, 0, 0, -10 * sign);
        for (ZPX_PORTAL* each : {portal, static_cast<ZPX_PORTAL*>(anti)})
        {
            ASSERT_EQ(each->Set_Outline(4, from == a ? quad : reversed), 0);
            ASSERT_EQ(each->Set_Plane(&plane), 0);
            ASSERT_EQ(each->Refresh(), 0);
        }
        EXPECT_EQ(link->Add_Portal(anti), 1); // an anti-portal is not a portal
        ASSERT_EQ(link->Add_Portal(portal), 0);
        ASSERT_EQ(link->Add_Anti_Portal(anti), 0);
        ASSERT_EQ(from->Add_Link(link), 0);
        for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{link, portal, anti})
            object->Release();
    }

    std::string first = folder / "sectors.qs3", second = folder / "again.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, first.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::SCEN));
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ASSERT_EQ(loaded->Member_Count(), 2);
    auto* la = static_cast<ZPX_SECTOR*>(loaded->Get_Member(0));
    auto* lb = static_cast<ZPX_SECTOR*>(loaded->Get_Member(1));
    EXPECT_STREQ(la->Get_Name(), "Sector_a");
    EXPECT_FLOAT_EQ(la->Get_Bounding_Sphere()->radius, 8.66f);
    for (auto [from, to] : {std::pair{la, lb}, std::pair{lb, la}})
    {
        ASSERT_EQ(from->Link_Count(), 1);
        auto* link = static_cast<ZPX_SECTOR_LINK*>(from->Get_Link(0));
        ASSERT_TRUE(link->Is_Class(zpx_id::SCLK));
        // Comparing pointers shows that the link leads to the very sector in the loaded scene, not
        // to a second copy of it.
        EXPECT_EQ(link->Get_Target(), to);
        ASSERT_EQ(link->Portal_Count(), 1);
        ASSERT_EQ(link->Antiportal_Count(), 1);
        int count = 0;
        const ZPX_VECTOR* points = link->Get_Portal(0)->Get_Polygon(&count);
        ASSERT_EQ(count, 4);
        const ZPX_VECTOR* expected = from == la ? quad : reversed;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(&points[i], &expected[i], sizeof(ZPX_VECTOR)), 0) << i;
        EXPECT_FLOAT_EQ(link->Get_Portal(0)->Get_Plane()->a, from == la ? 1.0f : -1.0f);
        EXPECT_TRUE(link->Get_Antiportal(0)->Is_Class(zpx_id::APOR));
        // Refreshed on loading: the side planes face away from the outline's centre.
        EXPECT_LT(link->Get_Portal(0)->Get_Side_Plane(0)->Distance(ZPX_VECTOR(10, 5, 5)), 0.0f);
    }
    // Samples sit at half units (x from -2.5 to 22.5, y from -1.5 to 11.5) while the box faces are
    // at whole numbers. No sample touches a face, so the shared face at x = 10 cannot make the
    // expected sector ambiguous.
    for (float x = -2.5f; x < 23; x += 1.0f)
        for (float y = -1.5f; y < 12; y += 1.0f)
        {
            ZPX_VECTOR p(x, y, 5.5f);
            EXPECT_EQ(loaded->Find_Sector(&p), box_a.Holds(p) ? la : (box_b.Holds(p) ? lb : loaded));
        }
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    EXPECT_TRUE(File_Bytes(first) == File_Bytes(second)) << "saving the loaded scene gives other bytes";
    loaded->Release();
    for (ZPX_REFERENCE* each : std::initializer_list<ZPX_REFERENCE*>{a, b, scene})
        each->Release();
}

TEST(Sector, ChunksThatAreNotATreeOrAnOutlineAreRefused)
{
    const uint32_t kOne = 0x3f800000; // 1.0f
    const uint32_t kNone = 0xffffffffu;
    // After the version, a "bspn" chunk holds a node count and seven words per node: four for the
    // plane, the kind (0 split, 1 front leaf, 2 back leaf), then the front and back child indexes.
    // An "outl" chunk holds a point count, three words per point and four for the plane. In "a
    // child pointing back", node 0 names itself as its back child; in "a missing plane", one word
    // follows the single point where four are needed.
    struct CASE
    {
        const char* What;
        ZPX_ID Class;
        ZPX_ID Chunk;
        std::vector<uint8_t> Bytes;
        int Expected;
    } cases[] = {
        {"a split with two leaves", zpx_id::BSP_, ZPX_ID_OF("bspn"),
         Sector_Chunk({3, kOne, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, kNone, kNone, 0, 0, 0, 0, 2, kNone, kNone}), 0},
        {"a child pointing back", zpx_id::BSP_, ZPX_ID_OF("bspn"),
         Sector_Chunk({2, kOne, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, kNone, kNone}), 5},
        {"a child named twice", zpx_id::BSP_, ZPX_ID_OF("bspn"),
         Sector_Chunk({2, kOne, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, kNone, kNone}), 5},
        {"a leaf with a child", zpx_id::BSP_, ZPX_ID_OF("bspn"),
         Sector_Chunk({2, 0, 0, 0, 0, 1, 1, kNone, 0, 0, 0, 0, 2, kNone, kNone}), 5},
        {"an unknown kind", zpx_id::BSP_, ZPX_ID_OF("bspn"), Sector_Chunk({1, 0, 0, 0, 0, 7, kNone, kNone}), 5},
        {"a node nobody reaches", zpx_id::BSP_, ZPX_ID_OF("bspn"),
         Sector_Chunk({2, 0, 0, 0, 0, 1, kNone, kNone, 0, 0, 0, 0, 2, kNone, kNone}), 5},
        {"more nodes than bytes", zpx_id::BSP_, ZPX_ID_OF("bspn"), Sector_Chunk({1000, 0, 0, 0, 0, 1, kNone, kNone}),
         5},
        {"no count", zpx_id::BSP_, ZPX_ID_OF("bspn"), Sector_Chunk({}), 5},
        {"a newer layout", zpx_id::BSP_, ZPX_ID_OF("bspn"), {2, 0, 0, 0, 0, 0, 0, 0}, 5},
        {"an empty outline", zpx_id::PORT, ZPX_ID_OF("outl"), Sector_Chunk({0, kOne, 0, 0, 0}), 0},
        {"31 points", zpx_id::PORT, ZPX_ID_OF("outl"), Sector_Chunk({31}), 5},
        {"a missing plane", zpx_id::APOR, ZPX_ID_OF("outl"), Sector_Chunk({1, 0, 0, 0, kOne}), 5},
        {"a target of 5 bytes", zpx_id::SCLK, ZPX_ID_OF("trgt"), {1, 0, 0, 0, 0}, 5},
        {"no target", zpx_id::SCLK, ZPX_ID_OF("trgt"), Sector_Chunk({0}), 0},
    };
    for (CASE& c : cases)
    {
        // Each case loads into a new object, so a refused chunk cannot affect the next case.
        ZPX_REFERENCE* object = Make<ZPX_REFERENCE>(c.Class);
        One_Chunk storage(c.Bytes);
        EXPECT_EQ(object->Load_Chunk(c.Chunk, &storage), c.Expected) << c.What;
        if (c.Class == zpx_id::BSP_ && c.Expected == 0)
        {
            // The accepted tree splits at x = 0 with its normal along +x. x = 2 reaches the front
            // leaf and is outside, x = -2 reaches the back leaf and is inside; swapped child
            // indexes would turn both answers round.
            ZPX_VECTOR p(2, 0, 0), q(-2, 0, 0);
            EXPECT_EQ(static_cast<ZPX_BSP*>(object)->Is_Point_Inside(&p), 0);
            EXPECT_EQ(static_cast<ZPX_BSP*>(object)->Is_Point_Inside(&q), 1);
        }
        object->Release();
    }
}
