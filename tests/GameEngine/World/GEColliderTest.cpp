// The collider: nearest contact through the collision node and its filters, the collider lists (building,
// order, the actor of a contact), the sampled sweep's test count, the collision scene following moving
// sources and letting the collider go when released, and the geometry cache.
#include "World/GECollider.h"

#include "GameEngine/World/CollisionFixture.h"
#include "World/GEColliderList.h"
#include "World/GECollisionScene.h"
#include "World/GEGeometryCache.h"
#include "World/GEMeshPieceList.h"
#include "zpx/geometry.h"

#include <cmath>

using namespace collision_test;

namespace
{
class GEColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The core is loaded before the scene, which creates its nodes through it.
        ASSERT_EQ(ZpxLoadCore(), 0);
        scene = new GEScene(false);
        root = scene->GetEngineScene();
    }
    void TearDown() override
    {
        // The collider is global and outlives each test, so it lets go of the node before the
        // scene that holds it is deleted.
        gCollider.SetCollisionNode(nullptr);
        delete scene;
    }
    /// A wall node (plane x = at) with a mesh of the kind.
    ZPX_NODE* AddWall(const char* name, float at, ZPX_ID kind = zpx_id::CSTC)
    {
        ZPX_NODE* node = AddNode(root, zpx_id::NODE, name, at, 0, 0);
        SetMesh(node, Wall(kind, 50, 50));
        return node;
    }
    // A straight path along x at y 0 and height 10, which crosses the walls made above and the
    // actors placed at the same height. The contact's x is therefore the place of the surface that
    // was hit.
    GECollisionQuery Along(float fromX, float toX)
    {
        GECollisionQuery query;
        query.start = ZPX_VECTOR(fromX, 0, 10);
        query.end = ZPX_VECTOR(toX, 0, 10);
        return query;
    }

    GEScene* scene = nullptr;
    // Belongs to the scene and is not valid after the scene is deleted.
    ZPX_NODE* root = nullptr;
};
} // namespace

TEST_F(GEColliderTest, CollideKeepsTheContactNearestTheStart)
{
    // The far wall is added first, so neither the order of creation nor the first contact found
    // can pass for the nearest one.
    AddWall("far", 6);
    AddWall("near", 3);
    gCollider.SetCollisionNode(root);
    GECollisionQuery query = Along(0, 10);
    query.updateEnd = 1;
    ASSERT_TRUE(gCollider.Collide(&query, nullptr));
    EXPECT_FLOAT_EQ(query.result.x, 3.0f);
    EXPECT_FLOAT_EQ(query.end.x, 3.0f);
    // The normal points back towards the start: the path runs to +x, so it is -1.
    EXPECT_FLOAT_EQ(query.normal.x, -1.0f);
    EXPECT_EQ(query.hitEntity, nullptr);

    // Contact response: the core's pulled-back end is the result.
    GECollisionQuery respond = Along(10, 0);
    // The path runs from 10 down to 0, so the wall at 6 is now the nearer one.
    respond.type = 1;
    ASSERT_TRUE(gCollider.Collide(&respond, nullptr));
    EXPECT_FLOAT_EQ(respond.result.x, 6.0f);
    EXPECT_FLOAT_EQ(respond.end.x, 0.0f) << "without the update-end flag the end stays";

    // Another type fails without asking the core; a miss leaves the out fields alone.
    int before = gCollider.m_nQueries;
    GECollisionQuery bad = Along(0, 10);
    bad.type = 2;
    bad.result = ZPX_VECTOR(7, 7, 7);
    EXPECT_FALSE(gCollider.Collide(&bad, nullptr));
    // The query is counted although its type is refused, so the counter tells how many were asked,
    // not how many reached the core.
    EXPECT_EQ(gCollider.m_nQueries, before + 1);
    // The path stays between -10 and -5, where there is no wall. The result is preset to 7 so that
    // any write to it would show.
    GECollisionQuery miss = Along(-10, -5);
    miss.result = ZPX_VECTOR(7, 7, 7);
    EXPECT_FALSE(gCollider.Collide(&miss, nullptr));
    EXPECT_FLOAT_EQ(miss.result.x, 7.0f);
}

TEST_F(GEColliderTest, FiltersChooseTheNodesTheCoreTests)
{
    AddWall("wall", 2);
    AddWall("static_wall", 4);
    // At 0.5 this wall is the nearest of all, so it would be the contact in every case if nameless
    // nodes were tested.
    ZPX_NODE* nameless = AddNode(root, zpx_id::NODE, nullptr, 0.5f, 0, 0);
    SetMesh(nameless, Wall(zpx_id::CSTC, 50, 50));
    TestActor guard(root, "Guard", 1.5f, 0, 10, 0.5f); // its box spans x from 1 to 2
    gCollider.SetCollisionNode(root);

    // Along the path stand the nameless wall at 0.5, the guard's face at 1, the plain wall at 2
    // and the static one at 4. Each filter removes some of them, and the expected x is the first
    // that remains: the pattern "static" leaves only the wall at 4, and leaving out actors gives
    // the wall at 2.
    struct Case
    {
        const char* what;
        int32_t filter;
        const char* pattern;
        bool ignoreGuard;
        bool collidable;
        float hitX; // NAN: no contact
    } cases[] = {
        {"every named node (the guard first); the nameless one is never tested", 0, nullptr, false, true, 1.0f},
        {"only names holding the pattern", 1, "static", false, true, 4.0f},
        {"no actor node", 2, nullptr, false, true, 2.0f},
        {"the ignored actor is skipped", 0, nullptr, true, true, 2.0f},
        {"an actor that is not collidable is transparent", 0, nullptr, false, false, 2.0f},
        {"a pattern nothing holds", 1, "door", false, true, NAN},
    };
    for (const Case& c : cases)
    {
        // The guard is shared by all the cases, so its flag is set again for each one. The last
        // case leaves it collidable, which the contact after the loop needs.
        guard.actor.m_bCollidable = c.collidable ? 1 : 0;
        GECollisionQuery query = Along(0, 10);
        query.filter = c.filter;
        query.pattern = c.pattern;
        bool hit = gCollider.Collide(&query, c.ignoreGuard ? &guard.actor : nullptr);
        // NAN stands for a miss and is unequal even to itself, so it is tested with isnan and the
        // position is compared only after a hit.
        EXPECT_EQ(hit, !std::isnan(c.hitX)) << c.what;
        if (hit)
        {
            EXPECT_FLOAT_EQ(query.result.x, c.hitX) << c.what;
        }
    }
    // The guard's contact names its entity; a query that ignores that entity goes through it.
    GECollisionQuery query = Along(0, 10);
    ASSERT_TRUE(gCollider.Collide(&query, nullptr));
    EXPECT_EQ(query.hitEntity, &guard.actor);
    query = Along(0, 10);
    // Ignoring through the query's own field works like the second argument, which is null in this
    // call.
    query.ignoredEntity = &guard.actor;
    ASSERT_TRUE(gCollider.Collide(&query, nullptr));
    EXPECT_FLOAT_EQ(query.result.x, 2.0f);
}

TEST_F(GEColliderTest, ListsKeepOneEntryPerActorInOrderAndNameTheActorOfAContact)
{
    AddWall("static", 20);
    // With a half size of 1, the boxes span 4 to 6, 9 to 11 and 29 to 31, and the wall at 20 lies
    // between the last two.
    TestActor a(root, "ActorA", 5, 0, 10, 1), b(root, "ActorB", 10, 0, 10, 1), c(root, "ActorC", 30, 0, 10, 1);
    GEColliderList list;
    // The one static entry is the root, whose tree also holds the three actors. A static-only ray
    // still passes through them and reaches the wall at 20.
    list.AddStatic(root);
    EXPECT_EQ(list.GetStaticCount(), 1);
    EXPECT_EQ(list.AddDynamic(&a.actor, nullptr), 0);
    EXPECT_EQ(list.AddDynamic(&b.actor, nullptr), 1);
    EXPECT_EQ(list.AddDynamic(&c.actor, nullptr), 2);
    // The returned number is the actor's index in the list, whether it was just added or was there
    // already.
    EXPECT_EQ(list.AddDynamic(&b.actor, nullptr), 1) << "an actor already listed keeps its one entry";
    EXPECT_EQ(list.GetDynamicCount(), 3);
    EXPECT_EQ(list.GetCollisionNode(1), b.body);

    GEVector3 out, normal;
    // Preset to an actor that neither ray should report, so the answers below prove that the call
    // writes the actor, including null for a wall.
    GEActor* who = &c.actor;
    ASSERT_TRUE(
        GECollider::RayCastNormal(&list, GEVector3(0, 0, 10), GEVector3(40, 0, 10), &out, &normal, &who, false));
    EXPECT_EQ(who, &a.actor) << "mode 2 pulls the end back to the nearest actor";
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_FLOAT_EQ(normal.x, -1.0f);
    // From 15 to 25 the ray starts behind the second actor and ends before the third, so only the
    // wall can be met.
    ASSERT_TRUE(
        GECollider::RayCastNormal(&list, GEVector3(15, 0, 10), GEVector3(25, 0, 10), &out, &normal, &who, false));
    EXPECT_EQ(who, nullptr) << "through the wall only";
    EXPECT_FLOAT_EQ(out.x, 20.0f);
    // With the first actor left out, the next surface is the second actor's face at 9.
    ASSERT_TRUE(GECollider::RayCastFiltered(&list, GEVector3(0, 0, 10), GEVector3(40, 0, 10), &out, &a.actor));
    EXPECT_FLOAT_EQ(out.x, 9.0f);
    ASSERT_TRUE(GECollider::RayCast(&list, GEVector3(0, 0, 10), GEVector3(40, 0, 10), &out, true));
    EXPECT_FLOAT_EQ(out.x, 20.0f) << "static only";
    out = GEVector3(-1, -1, -1);
    // At y 5 the ray passes beside the first two actors, which reach only 1 to the side, and it
    // ends at 15 before the wall. The preset -1 must stay.
    EXPECT_FALSE(GECollider::RayCast(&list, GEVector3(0, 5, 10), GEVector3(15, 5, 10), &out, false));
    EXPECT_FLOAT_EQ(out.x, -1.0f);

    EXPECT_TRUE(list.RemoveDynamic(&b.actor));
    EXPECT_FALSE(list.RemoveDynamic(&b.actor));
    ASSERT_EQ(list.GetDynamicCount(), 2);
    EXPECT_EQ(list.GetActor(0), &a.actor);
    // Removing the middle entry moves the last actor from index 2 to 1, and its collision node
    // moves with it. An index kept from before a removal may therefore name another actor.
    EXPECT_EQ(list.GetActor(1), &c.actor);
    EXPECT_EQ(list.GetCollisionNode(1), c.body);

    // A top node that is not a prune adds nothing.
    GEActor plain(true);
    ASSERT_EQ(plain.SetName("Plain"), 0);
    plain.SetTopNode(AddNode(root, zpx_id::NODE, "PlainTop"));
    // The 0 returned here is also the index of the first actor, so the return value alone does not
    // tell a refusal; the unchanged count does.
    EXPECT_EQ(list.AddDynamic(&plain, nullptr), 0);
    EXPECT_EQ(list.GetDynamicCount(), 2);
}

TEST_F(GEColliderTest, TheSweepSamplesItsPathAndPushesOut)
{
    GEColliderList list;
    list.AddStatic(AddWall("wall", 200));
    // Samples begin half a radius from the start and the end is tested last. A length of 4 is
    // below the first offset of 5, so only the end is tested; a length of 10 has the sample at 5
    // and the end. For 100, the next offset after 81 would be 100, which is the end itself.
    struct Case
    {
        const char* what;
        float length, radius;
        int tests;
    } cases[] = {
        {"no movement: the end only", 0, 10, 1},
        {"shorter than half the radius: the end only", 4, 10, 1},
        {"length 100, radius 10: offsets 5, 24, 43, 62, 81, then the end", 100, 10, 6},
        {"a step below half the radius is raised to it", 10, 10, 1 + 1},
    };
    for (const Case& c : cases)
    {
        // The call counter is global and has to restart for each sweep.
        GEColliderListCalls = 0;
        GEVector3 out(-1, -1, -1);
        EXPECT_FALSE(
            GECollider::SweepSphere(&list, GEVector3(0, 0, 10), GEVector3(c.length, 0, 10), c.radius, &out, false))
            << c.what;
        EXPECT_EQ(GEColliderListCalls, c.tests) << c.what;
        EXPECT_FLOAT_EQ(out.x, -1.0f) << c.what;
    }
    // Into the wall: samples at 155, 174 and 193, which touches; pushed out to one radius before the wall,
    // where the next push-out finds it free.
    GEVector3 out;
    GEColliderListCalls = 0;
    // The end at 250 is 50 behind the wall and touches nothing, so only the samples on the way can
    // find it. At 174 the wall is still 26 away; at 193 it is 7 away, less than the radius of 10.
    ASSERT_TRUE(GECollider::SweepSphere(&list, GEVector3(150, 0, 10), GEVector3(250, 0, 10), 10, &out, false));
    EXPECT_NEAR(out.x, 190.0f, 1e-3);
    // Three samples, plus one push-out test that finds the sphere free at 190.
    EXPECT_EQ(GEColliderListCalls, 3 + 1);
}

TEST_F(GEColliderTest, TheCollisionSceneFollowsMovingSourcesAndLetsTheColliderGo)
{
    ZPX_NODE* room = AddNode(root, zpx_id::NODE, "Room");
    AddWall("wall", 20);
    // The door is a child of the room, so the build has to go down the tree to find it.
    ZPX_NODE* door = AddNode(room, zpx_id::NODE, "Door", 10, 0, 0);
    SetMesh(door, Wall(zpx_id::CSTC, 5, 50));
    AddNode(room, zpx_id::NODE, "NoCollision");

    GECollisionScene collision;
    EXPECT_EQ(collision.Build(root), 0);
    // The wall and the door count; the room and the last node have no mesh and fill nothing. Both
    // filled nodes become direct children of the collision scene, whatever their depth in the
    // source.
    ASSERT_EQ(collision.GetFilledCount(), 2);
    ASSERT_NE(collision.GetNode(), nullptr);
    EXPECT_STREQ(collision.GetNode()->Get_Name(), "CollisionScene");
    EXPECT_EQ(collision.GetNode()->Child_Count(), 2);
    gCollider.SetCollisionNode(collision.GetNode());

    GECollisionQuery query = Along(0, 30);
    ASSERT_TRUE(gCollider.Collide(&query, nullptr));
    EXPECT_FLOAT_EQ(query.result.x, 10.0f);
    // The door opens (slides 20 to the side): the next query sees the way free up to the wall.
    ZPX_MATRIX open;
    open.Set_Translation(ZPX_VECTOR(10, 20, 0));
    // Only the source node is moved and the collision scene is not built again, so the next
    // contact shows that it takes up the new place by itself.
    ASSERT_EQ(door->Set_Local_Matrix(&open), 0);
    query = Along(0, 30);
    ASSERT_TRUE(gCollider.Collide(&query, nullptr));
    EXPECT_FLOAT_EQ(query.result.x, 20.0f);

    // Building again replaces the old scene; releasing it leaves the collider without node.
    EXPECT_EQ(collision.Build(root), 0);
    // The second build replaces the node, so the collider is given the new one.
    gCollider.SetCollisionNode(collision.GetNode());
    collision.Release();
    EXPECT_EQ(gCollider.GetCollisionNode(), nullptr);
    query = Along(0, 30);
    // Without a collision node a query is simply a miss.
    EXPECT_FALSE(gCollider.Collide(&query, nullptr));
}

TEST_F(GEColliderTest, TheGeometryCacheFindsByNameAndForgetsAnActor)
{
    GEActor first(false), second(false);
    ZPX_NODE* copy = AddNode(root, zpx_id::NODE, "KeptCopy");
    first.m_pTopNodeCopy = second.m_pTopNodeCopy = copy; // each actor holds one reference
    // One reference is added for each actor that keeps the node, beside the one that holds it in
    // the scene.
    copy->Add_Ref();
    copy->Add_Ref();
    GEGeometryCache::Add("Datas\\Persos\\Guard.qs3", &first);
    GEGeometryCache::Add("Datas\\Persos\\Door.qs3", &second);
    // The path matches although its letters differ in case.
    EXPECT_EQ(GEGeometryCache::Find("datas\\persos\\GUARD.qs3"), &first);
    EXPECT_EQ(GEGeometryCache::Find("Datas\\Persos\\Chest.qs3"), nullptr);
    // Once the kept copy is let go, the entry no longer answers.
    second.m_pTopNodeCopy = nullptr;
    EXPECT_EQ(GEGeometryCache::Find("Datas\\Persos\\Door.qs3"), nullptr);
    // Giving the copy back makes the entry answer again, as the later search shows: it had stayed
    // in the cache while it did not answer.
    second.m_pTopNodeCopy = copy;
    GEGeometryCache::Remove(&first);
    EXPECT_EQ(GEGeometryCache::Find("Datas\\Persos\\Guard.qs3"), nullptr);
    EXPECT_EQ(GEGeometryCache::Find("Datas\\Persos\\Door.qs3"), &second);
    GEGeometryCache::Clear();
    EXPECT_EQ(GEGeometryCache::GetCount(), 0);
}

TEST(GEMeshPieceList, TheQuickSquareRootIsCloseToTheTrueOne)
{
    // The tolerance is 7 % of the true root, so it grows with the value: 0.7 for 100, 0.035 for
    // 0.25.
    for (float value : {1.0f, 2.0f, 100.0f, 12345.0f, 0.25f})
        EXPECT_NEAR(GEFastSqrt(value), std::sqrt(value), 0.07f * std::sqrt(value)) << value;
}

TEST_F(GEColliderTest, LevelOfDetailScalesSmallPiecesAndNeverDividesByZero)
{
    auto* camera = static_cast<ZPX_CAMERA*>(AddNode(root, zpx_id::CAME, "Camera"));
    const float fov = 1.5707964f; // tan(fov / 2) = 1
    ASSERT_EQ(camera->Set_Field_Value(ZPX_ID_OF("Afov"), &fov), 0);
    ASSERT_EQ(scene->GetEngineScene()->Set_Camera(camera), 0);
    // With d about 100 and a tangent of 1, a radius of 10 gives a ratio of 0.1, which is large
    // enough. A radius of 1 gives 0.01, below 0.05, so the distance is multiplied by 0.05 x 100 /
    // 1 = 5. A radius of 0 would divide by zero in that formula, so such a piece keeps its
    // distance.
    struct Case
    {
        const char* what;
        float radius, frameTime, expected; // a multiple of the (quick) distance d; 0: scaled to 5 % of the view
    } cases[] = {
        {"large enough: the distance as it is", 10.0f, 0.02f, 1.0f},
        {"ratio below 0.05: taken where it covers 5 %", 1.0f, 0.02f, 0.0f},
        {"a piece without size keeps its distance", 0.0f, 0.02f, 1.0f},
        {"a long frame multiplies by 6", 10.0f, 0.05f, 6.0f},
    };
    ZPX_NODE* holder = AddNode(root, zpx_id::NODE, "Pieces");
    GEMeshPieceList pieces;
    for (const Case& c : cases)
    {
        // Each piece stands 100 away along y and is named after its case, which lets the second
        // loop check that it has the right one.
        ZPX_NODE* piece = AddNode(holder, ZPX_ID_OF("MESP"), c.what, 0, 100, 0);
        auto* geometry = static_cast<ZPX_GEOMETRY*>(GEKernel->Create_Object(zpx_id::VRTX));
        geometry->Get_Bounding_Sphere()->radius = c.radius;
        ASSERT_EQ(static_cast<ZPX_MESH*>(piece)->Set_Geometry(geometry), 0);
        // A factor of 2 stored in the piece; the distance written later is multiplied by it.
        const float scale = 2.0f;
        ASSERT_EQ(piece->Set_Field_Value(ZPX_ID_OF("Avsq"), &scale), 0);
    }
    AddNode(holder, zpx_id::NODE, "NotAPiece");
    pieces.Collect(holder);
    // The plain node added last is not collected.
    ASSERT_EQ(pieces.GetCount(), 4);
    // The expected distance uses the same quick root as the code, so its error of up to 7 %
    // cancels out and the comparison can be much tighter.
    const float d = GEFastSqrt(100.0f * 100.0f);
    for (int i = 0; i < 4; ++i)
    {
        const Case& c = cases[3 - i]; // children are collected from the last to the first
        ZPX_NODE* piece = pieces.Get(i);
        ASSERT_STREQ(piece->Get_Name(), c.what);
        EXPECT_EQ(*static_cast<int32_t*>(piece->Get_Field_Value(GE_MESH_PIECE_COLLECTED_FIELD)), 1);
        GEMeshPieceList one;
        // Collecting from a piece takes the piece itself. A list of one lets each case have its
        // own frame time.
        one.Collect(piece);
        one.UpdateLevelOfDetail(scene, c.frameTime);
        float value = *static_cast<float*>(piece->Get_Field_Value(ZPX_ID_OF("Auve")));
        // ratio = radius / d (tan 1): the distance becomes d x 0.05 / ratio.
        float multiple = c.expected != 0.0f ? c.expected : 0.05f * d / c.radius;
        EXPECT_TRUE(std::isfinite(value)) << c.what;
        // The 2 is the factor stored in the piece. The multiple for a piece without size comes
        // straight from the table, so the test does not divide by its radius either.
        EXPECT_NEAR(value, 2.0f * d * multiple, 1e-3f * d * multiple) << c.what;
    }
}
