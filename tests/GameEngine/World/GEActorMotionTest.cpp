// Actor motion in a small level made here: a floor with a pit whose bottom lies 3000 units down, a wall, a
// step of 10 units, a block of 60 and a door (another actor). The hero is pushed out of the wall and blocked
// by it, climbs the step but not the block, is stopped by the door until the door stops being an obstacle,
// falls 1960 units in 2 seconds and lands. Also the matrix update, moves, facing and the vector operations.
#include "Foundation/GEApplication.h"
#include "Foundation/GEVector3.h"
#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/OctreeFixture.h"
#include "World/GEBufferStream.h"
#include "World/GEColliderList.h"
#include "World/GEColor.h"
#include "platform/clock.h"

#include <cmath>

using namespace collision_test;

namespace
{
constexpr float kPi = 3.14159265f;

/// A moving actor that collides with other actors too (a plain actor tests static geometry only).
class Hero : public GEActor
{
public:
    Hero() : GEActor(true) {}
    bool CollideStaticOnly() const override { return false; }
};

class GEActorMotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        platform::SetManualClock(true, 10000);
        savedFrameTime = GEFrameTime;
        GEFrameTime = 0.03f;
        scene = new GEScene(false);
        root = scene->GetEngineScene();
        // Floor z = 0 for x up to 300; the pit's bottom z = -3000 beyond.
        ZPX_NODE* floor = AddNode(root, zpx_id::NODE, "Floor");
        SetMesh(floor, MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(-1000, -1000, 0), ZPX_VECTOR(300, -1000, 0),
                                                ZPX_VECTOR(300, 1000, 0), ZPX_VECTOR(-1000, 1000, 0)},
                                               {ZPX_VECTOR(300, -1000, -3000), ZPX_VECTOR(2000, -1000, -3000),
                                                ZPX_VECTOR(2000, 1000, -3000), ZPX_VECTOR(300, 1000, -3000)}}));
        // A wall y = 200 facing -y.
        ZPX_NODE* wall = AddNode(root, zpx_id::NODE, "Wall");
        SetMesh(wall, MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(-1000, 200, 0), ZPX_VECTOR(-1000, 200, 300),
                                               ZPX_VECTOR(300, 200, 300), ZPX_VECTOR(300, 200, 0)}}));
        // A step 10 high from x = 100 to 200, and a block 60 high from y = -200 to -100.
        ZPX_NODE* step = AddNode(root, zpx_id::NODE, "Step");
        SetMesh(step, MakeBox(zpx_id::CSTC, ZPX_VECTOR(100, -50, 0), ZPX_VECTOR(200, 50, 10)));
        ZPX_NODE* block = AddNode(root, zpx_id::NODE, "Block");
        SetMesh(block, MakeBox(zpx_id::CSTC, ZPX_VECTOR(100, -200, 0), ZPX_VECTOR(200, -100, 60)));
        door = new TestActor(root, "Door", -200, 0, 50, 50);
        hero.m_pOwner = scene;
        ASSERT_EQ(hero.SetName("Hero"), 0);
        hero.SetTopNode(AddNode(root, zpx_id::PRUN, "HeroTop"));
        hero.m_bOptimizedCollision = 0;
        hero.FillDynamicColliders();
        ASSERT_NE(hero.m_pColliders, nullptr);
    }
    void TearDown() override
    {
        hero.ReleaseColliders();
        delete door;
        delete scene;
        GEFrameTime = savedFrameTime;
        platform::SetManualClock(false);
    }
    void Place(float x, float y, float z, float heading)
    {
        hero.m_Position[0] = hero.m_PrevPosition[0] = x;
        hero.m_Position[1] = hero.m_PrevPosition[1] = y;
        hero.m_Position[2] = hero.m_PrevPosition[2] = z;
        hero.m_Angles[2] = heading;
    }
    /// One frame of the actor handler's motion steps; the clock moves on by the frame time.
    void Frame()
    {
        platform::AdvanceManualClock(30);
        hero.UpdateFall();
        hero.UpdateCollision();
        hero.UpdateMatrix();
    }

    float savedFrameTime = 0.0f;
    GEScene* scene = nullptr;
    ZPX_NODE* root = nullptr;
    TestActor* door = nullptr;
    Hero hero;
};
} // namespace

TEST_F(GEActorMotionTest, TheMatrixPutsTheNodeOneRadiusBelowThePositionAndFollowsTheAngles)
{
    Place(10, 20, 100, 0);
    hero.UpdateMatrix();
    const ZPX_MATRIX& m = *hero.GetTopNode()->Get_Local_Matrix();
    EXPECT_FLOAT_EQ(m.m[12], 10.0f);
    EXPECT_FLOAT_EQ(m.m[13], 20.0f);
    EXPECT_FLOAT_EQ(m.m[14], 70.0f);
    // A heading alone turns the rows; the same angles written in full give the same matrix.
    hero.m_Angles[2] = 0.7f;
    hero.UpdateMatrix();
    ZPX_MATRIX turned = m;
    hero.m_bRebuildMatrix = 1;
    hero.UpdateMatrix();
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(turned.m[i], m.m[i], 1e-6) << i;
    EXPECT_NEAR(m.m[0], std::cos(0.7f), 1e-6);
    EXPECT_NEAR(m.m[1], std::sin(0.7f), 1e-6);
    // Tilted: the rows rotate by the heading's difference and still match a full build.
    hero.m_Angles[0] = 0.3f;
    hero.m_Angles[1] = 0.2f;
    hero.UpdateMatrix();
    hero.m_Angles[2] = -1.1f;
    hero.UpdateMatrix();
    turned = m;
    hero.m_bRebuildMatrix = 1;
    hero.UpdateMatrix();
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(turned.m[i], m.m[i], 1e-5) << i;
    // Without collision the node sits at the position.
    hero.m_bCollisionEnabled = 0;
    hero.UpdateMatrix();
    EXPECT_FLOAT_EQ(m.m[14], 100.0f);
}

TEST_F(GEActorMotionTest, MovesFacingAndVectorOperations)
{
    struct Move
    {
        const char* what;
        void (GEActor::*move)(float);
        float heading;
        GEVector3 step;
    } moves[] = {
        {"forward at heading 0", &GEActor::MoveForward, 0, GEVector3(0, -3, 0)},
        {"backward at heading 0", &GEActor::MoveBackward, 0, GEVector3(0, 3, 0)},
        {"forward at heading pi/2", &GEActor::MoveForward, kPi / 2, GEVector3(3, 0, 0)},
        {"strafe right at heading 0", &GEActor::StrafeRight, 0, GEVector3(-3, 0, 0)},
        {"strafe left at heading 0", &GEActor::StrafeLeft, 0, GEVector3(3, 0, 0)},
        {"strafe right at heading pi/2", &GEActor::StrafeRight, kPi / 2, GEVector3(0, -3, 0)},
    };
    for (const Move& m : moves)
    {
        Place(0, 0, 30, m.heading);
        (hero.*m.move)(1.0f);
        EXPECT_NEAR(hero.m_Position[0], m.step.x, 1e-5) << m.what;
        EXPECT_NEAR(hero.m_Position[1], m.step.y, 1e-5) << m.what;
        EXPECT_NEAR(hero.m_Position[2], 30.0f, 1e-5) << m.what;
    }
    Place(0, 0, 30, kPi / 2);
    hero.MoveForward(0.0f);
    hero.MoveAlongDirection(2.0f);
    EXPECT_NEAR(hero.m_Position[0], 6.0f, 1e-5);
    hero.MoveBy(0, 0, 1, 1.0f);
    EXPECT_NEAR(hero.m_Position[2], 33.0f, 1e-5);

    // Facing: the door lies at -x; the hero looks along +x, then along -x.
    Place(0, 0, 50, kPi / 2);
    EXPECT_FALSE(hero.IsFacing(&door->actor, 0.5f));
    hero.m_Angles[2] = -kPi / 2;
    door->actor.m_Position[0] = -200;
    EXPECT_TRUE(hero.IsFacing(&door->actor, 0.01f));
    EXPECT_FLOAT_EQ(hero.GetDistance(&door->actor), std::sqrt(200.0f * 200.0f + 50.0f * 50.0f));
    EXPECT_FLOAT_EQ(hero.GetDistance2D(&door->actor), 200.0f);

    struct Angle
    {
        GEVector3 a, b;
        float angle;
    } angles[] = {
        // A vector without x, y part stays (0, 0): the dot product 0 gives pi / 2.
        {{1, 0, 0}, {0, 1, 0}, kPi / 2}, {{0, 1, 0}, {1, 0, 0}, -kPi / 2}, {{2, 0, 5}, {3, 0, -1}, 0.0f},
        {{1, 0, 0}, {-1, 0, 0}, kPi},    {{0, 0, 0}, {1, 0, 0}, kPi / 2},  {{1, 1, 0}, {-1, 1, 0}, kPi / 2},
    };
    for (const Angle& a : angles)
        EXPECT_NEAR(a.a.SignedAngle2D(a.b), a.angle, 1e-5) << a.a.x << "," << a.a.y << " to " << a.b.x << "," << a.b.y;
    GEVector3 v;
    v.SetDirectionFromYaw(kPi / 2);
    EXPECT_NEAR(v.x, 1.0f, 1e-6);
    EXPECT_NEAR(v.y, 0.0f, 1e-6);
    v.SetBaseDirection(1.0f);
    EXPECT_EQ(v.y, -1.0f);
    GEVector3 r;
    GEVector3(1, 0, 7).GetRotatedZ(&r, kPi / 2);
    EXPECT_NEAR(r.x, 0.0f, 1e-6);
    EXPECT_NEAR(r.y, 1.0f, 1e-6);
    EXPECT_EQ(r.z, 7.0f);
    EXPECT_FLOAT_EQ(GESquareDistance(GEVector3(1, 2, 3), GEVector3(4, 6, 3)), 25.0f);
    EXPECT_FLOAT_EQ(GEDistance2D(GEVector3(1, 2, 3), GEVector3(4, 6, 100)), 5.0f);
    ZPX_VECTOR p = GEPointFromVector(GEVector3(1, 2, 3));
    EXPECT_EQ(p.w, 1.0f);
}

TEST_F(GEActorMotionTest, StandsOnTheFloorWithoutSinking)
{
    Place(0, 0, 30, 0);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_NEAR(hero.m_Position[2], 30.0f, 0.01f);
    EXPECT_EQ(hero.m_bAirborne, 0);
    EXPECT_EQ(hero.m_bFalling, 0);
    EXPECT_EQ(hero.m_bGroundHit, 1);
}

TEST_F(GEActorMotionTest, TheWallPushesOutAndBlocks)
{
    // Started 20 units into the wall, a small move pushes the hero out to one radius before it.
    Place(0, 190, 30, kPi);
    hero.m_Position[0] = 1;
    Frame();
    EXPECT_NEAR(hero.m_Position[1], 170.0f, 0.01f);
    EXPECT_EQ(hero.m_bCollided, 1);
    // Walking on into it: the hero stays there and is blocked.
    int blocked = 0;
    for (int i = 0; i < 10; ++i)
    {
        hero.MoveForward(5.0f);
        Frame();
        blocked += hero.m_bBlocked;
        EXPECT_LE(hero.m_Position[1], 170.01f);
    }
    EXPECT_GT(blocked, 0);
    EXPECT_NEAR(hero.m_Position[1], 170.0f, 0.5f);
}

TEST_F(GEActorMotionTest, ClimbsTheStepButNotTheBlock)
{
    Place(40, 0, 30, kPi / 2);
    for (int i = 0; i < 40; ++i)
    {
        hero.MoveForward(2.0f);
        Frame();
    }
    EXPECT_GT(hero.m_Position[0], 150.0f) << "on top of the step";
    EXPECT_NEAR(hero.m_Position[2], 40.0f, 10.0f);

    Place(40, -150, 30, kPi / 2);
    for (int i = 0; i < 40; ++i)
    {
        hero.MoveForward(2.0f);
        Frame();
    }
    EXPECT_LT(hero.m_Position[0], 100.0f) << "stopped before the block";
    EXPECT_LT(hero.m_Position[2], 60.0f);
}

TEST_F(GEActorMotionTest, TheDoorStopsTheHeroUntilItIsNoLongerAnObstacle)
{
    Place(-100, 0, 30, -kPi / 2);
    for (int i = 0; i < 20; ++i)
    {
        hero.MoveForward(2.0f);
        Frame();
    }
    // The door's box spans x from -250 to -150.
    EXPECT_NEAR(hero.m_Position[0], -120.0f, 0.5f);
    GERemoveDynamicFromAllActors(&door->actor);
    EXPECT_EQ(hero.m_pColliders->GetDynamicCount(), 0);
    for (int i = 0; i < 20; ++i)
    {
        hero.MoveForward(2.0f);
        Frame();
    }
    EXPECT_LT(hero.m_Position[0], -200.0f);
    GEAddDynamicToAllActors(&door->actor);
    EXPECT_EQ(hero.m_pColliders->GetDynamicCount(), 1);
}

TEST_F(GEActorMotionTest, FallsNineteenHundredSixtyUnitsInTwoSecondsAndLands)
{
    Place(400, 0, 30, 0);
    hero.m_bMoved = 1;
    Frame();
    ASSERT_EQ(hero.m_bFalling, 1);
    EXPECT_EQ(hero.m_bAirborne, 1);
    float start = hero.m_fFallStartHeight;
    EXPECT_FLOAT_EQ(start, 29.99f);
    // Two seconds after the start of the fall (the first frame started the timer).
    for (int i = 0; i < 66; ++i)
        Frame();
    platform::AdvanceManualClock(20);
    hero.UpdateFall();
    EXPECT_NEAR(hero.m_Position[2], start - 1960.0f, 0.01f);
    hero.UpdateCollision();
    // Down to the pit's bottom: it lands there and stands.
    for (int i = 0; i < 60 && hero.m_bAirborne != 0; ++i)
        Frame();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(hero.m_bFalling, 0);
    EXPECT_EQ(hero.m_bAirborne, 0);
    EXPECT_NEAR(hero.m_Position[2], -2970.0f, 10.5f);
}

TEST_F(GEActorMotionTest, TheFallStopsGrowingAtTenThousandAndSinkingLowersByTen)
{
    hero.ReleaseColliders(); // nothing under the hero
    Place(0, 0, 0, 0);
    hero.m_bMoved = 1;
    hero.UpdateFall();
    float start = hero.m_fFallStartHeight;
    platform::AdvanceManualClock(6000);
    hero.UpdateFall();
    EXPECT_FLOAT_EQ(hero.m_Position[2], start - 10000.0f);

    Place(0, 0, 30, 0);
    hero.m_nSinkWord = 1;
    for (int i = 1; i <= 3; ++i)
    {
        hero.UpdateFall();
        EXPECT_FLOAT_EQ(hero.m_Position[2], 30.0f - 10.0f * i);
    }
    hero.m_bGravityOff = 1;
    hero.UpdateFall();
    EXPECT_FLOAT_EQ(hero.m_Position[2], 0.0f);
    hero.m_nSinkWord = 0;
}

// The world colour is read at the actor, or with the colour-ray option at the floor below it (the ray goes
// over the actor's main collider list, static geometry only); over the pit the ray reaches the pit's bottom.
TEST_F(GEActorMotionTest, TheColourRaySamplesTheGroundBelow)
{
    using namespace octree_test;
    // A cube from z = -3990 to 4010 (its middle at z = 10): the lower children red, the upper children blue,
    // and the lower child at (+x, +y) grey, so the floor (z = 0), the pit's bottom and the air all differ.
    Bytes bytes;
    const Cell root = {{-4000, -4000, -3990, 4000, 4000, 4010}, {255, 255, 255}, 1, true};
    Put(bytes, root);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= 4)
            Put(bytes, Child(root, i, 0, 0, 255, 1)); // upper half: blue
        else if (i == 3)
            Put(bytes, Child(root, i, 128, 128, 128, 1)); // lower, +x +y: grey
        else
            Put(bytes, Child(root, i, 255, 0, 0, 1)); // lower: red
    }
    GEColor octree;
    GEBufferStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(octree.Load(&stream));

    struct Case
    {
        float x, y, z;
        uint8_t ray;
        float rgb[3];
    } cases[] = {
        {-100, -100, 500, 0, {0, 0, 1}},         // at the actor: the upper half
        {-100, -100, 500, 1, {1, 0, 0}},         // the floor at z = 0: the lower half
        {1000, 500, 500, 0, {0, 0, 1}},          // over the pit, at the actor
        {1000, 500, 500, 1, {0.5f, 0.5f, 0.5f}}, // over the pit: its bottom at z = -3000, grey
        {-100, -100, -10, 1, {1, 0, 0}},         // below the floor: no hit, the actor's own point
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " ray " << int(c.ray));
        Place(c.x, c.y, c.z, 0.0f);
        hero.m_bColorRay = c.ray;
        float out[4] = {9, 9, 9, 9};
        ASSERT_TRUE(hero.SampleWorldColor(octree, out));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.rgb[k], 0.01f);
    }
    hero.m_bColorRay = 0;
}
