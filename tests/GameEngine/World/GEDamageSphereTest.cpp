// Damage spheres: a table of moves of a dealing sphere (radius 10) against a taking sphere (radius 30) that
// hit or miss over the frame's movement, the combat pass (same actor, filters, hit delay, two hits in one
// frame, a callback error), node binding codes, and a deleted dealing sphere no taking sphere still waits on.
#include "World/GEDamageSphere.h"

#include "GameEngine/World/CollisionFixture.h"
#include "platform/clock.h"

#include <string>
#include <vector>

using namespace collision_test;

namespace
{
std::vector<std::string> g_Calls;

int Record(GEDamageSphere* sphere)
{
    g_Calls.push_back(std::string(sphere->GetType() == 0 ? "deal:" : "take:") + sphere->GetNode()->Get_Name());
    return 0;
}

int Fail(GEDamageSphere*)
{
    return 42;
}

uint8_t Refuse(GEActor*)
{
    return 0;
}

class GEDamageSphereTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        platform::SetManualClock(true, 1000);
        g_Calls.clear();
        scene = new GEScene(false);
        root = scene->GetEngineScene();
        attacker = new TestActor(root, "Attacker", 0, 0, 0, 1);
        victim = new TestActor(root, "Victim", 0, 0, 0, 1);
        AddNode(attacker->top, zpx_id::NODE, "Fist");
        AddNode(attacker->top, zpx_id::NODE, "Foot");
        AddNode(victim->top, zpx_id::NODE, "Chest");
    }
    void TearDown() override
    {
        delete victim;
        delete attacker;
        delete scene;
        platform::SetManualClock(false);
    }
    /// Places a node of a sphere (its actor's top stays at the origin).
    static void Put(GEDamageSphere& sphere, float x, float y, float z)
    {
        ZPX_MATRIX m;
        m.Set_Translation(ZPX_VECTOR(x, y, z));
        ASSERT_EQ(sphere.GetNode()->Set_Local_Matrix(&m), 0);
    }
    /// A frame: the spheres at their previous places, recorded, then moved to their current places.
    static void Move(GEDamageSphere& sphere, GEVector3 from, GEVector3 to)
    {
        Put(sphere, from.x, from.y, from.z);
        GEStoreDamageSpherePositions();
        Put(sphere, to.x, to.y, to.z);
    }
    /// A frame in which both spheres move: both at their previous places, recorded, then both moved.
    static void MoveBoth(GEDamageSphere& a, GEVector3 aFrom, GEVector3 aTo, GEDamageSphere& b, GEVector3 bFrom,
                         GEVector3 bTo)
    {
        Put(a, aFrom.x, aFrom.y, aFrom.z);
        Put(b, bFrom.x, bFrom.y, bFrom.z);
        GEStoreDamageSpherePositions();
        Put(a, aTo.x, aTo.y, aTo.z);
        Put(b, bTo.x, bTo.y, bTo.z);
    }
    void Bind(GEDamageSphere& sphere, TestActor* owner, const char* node)
    {
        sphere.m_pActor = &owner->actor;
        ASSERT_EQ(sphere.SetNode(node), 0);
        sphere.m_pHitCallback = Record;
    }

    GEScene* scene = nullptr;
    ZPX_NODE* root = nullptr;
    TestActor* attacker = nullptr;
    TestActor* victim = nullptr;
};
} // namespace

TEST_F(GEDamageSphereTest, SweptTestsHitAndMissByTheirMovement)
{
    GEDamageTakingSphere chest;
    GEDamageDealingSphere fist;
    Bind(chest, victim, "Chest");
    Bind(fist, attacker, "Fist");
    EXPECT_EQ(chest.m_fRadius, 30.0f);
    EXPECT_EQ(fist.m_fRadius, 10.0f);
    struct Case
    {
        const char* what;
        GEVector3 chestFrom, chestTo, fistFrom, fistTo;
        bool hit;
    } cases[] = {
        {"both still, centres 39 apart", {0, 0, 0}, {0, 0, 0}, {39, 0, 0}, {39, 0, 0}, true},
        {"both still, centres 41 apart", {0, 0, 0}, {0, 0, 0}, {41, 0, 0}, {41, 0, 0}, false},
        {"small moves ending close", {0, 0, 0}, {5, 0, 0}, {50, 0, 0}, {44, 0, 0}, true},
        {"small moves ending apart (the earlier nearness is not counted)",
         {0, 0, 0},
         {-5, 0, 0},
         {44, 0, 0},
         {50, 0, 0},
         false},
        // Faster moves are stepped by each sphere's radius, as many steps as the larger ratio of squared move to
        // squared radius, from the previous places and on past the current ones.
        {"three radii towards it, stopping short: stepped 9 times, past its end",
         {0, 0, 0},
         {0, 0, 0},
         {100, 0, 0},
         {70, 0, 0},
         true},
        {"three radii away from it: its starting place is not tested",
         {0, 0, 0},
         {0, 0, 0},
         {35, 0, 0},
         {65, 0, 0},
         false},
        {"3.2 radii straight through the chest (ratio 10.24)", {0, 0, 0}, {0, 0, 0}, {-16, 0, 0}, {16, 0, 0}, true},
        {"3.4 radii straight through the chest (ratio 11.56) never hits",
         {0, 0, 0},
         {0, 0, 0},
         {-17, 0, 0},
         {17, 0, 0},
         false},
        {"a fast blow across the chest in one long frame is too fast",
         {0, 0, 0},
         {0, 0, 0},
         {-500, 20, 0},
         {500, 20, 0},
         false},
        {"both moving through each other, the chest by two radii",
         {-30, 0, 0},
         {30, 0, 0},
         {30, 0, 0},
         {20, 0, 0},
         true},
        {"both moving side by side", {-30, 0, 0}, {30, 0, 0}, {-30, 50, 0}, {-20, 50, 0}, false},
    };
    for (const Case& c : cases)
    {
        MoveBoth(chest, c.chestFrom, c.chestTo, fist, c.fistFrom, c.fistTo);
        EXPECT_EQ(chest.Collides(&fist), c.hit ? 1 : 0) << c.what;
        EXPECT_EQ(chest.m_CurrentPosition.x, c.chestTo.x) << c.what;
    }
}

TEST_F(GEDamageSphereTest, ASphereOfRadiusZeroStillTakesPartInTheSteps)
{
    // The still fist of radius 0 has no ratio of its own (0 / 0); the chest's two radii give the two steps.
    GEDamageTakingSphere chest;
    GEDamageDealingSphere fist;
    Bind(chest, victim, "Chest");
    Bind(fist, attacker, "Fist");
    fist.m_fRadius = 0.0f;
    MoveBoth(chest, {0, 0, 0}, {60, 0, 0}, fist, {60, 0, 0}, {60, 0, 0});
    EXPECT_EQ(chest.Collides(&fist), 1);
    // Moving, it is too fast whatever its way.
    MoveBoth(chest, {0, 0, 0}, {0, 0, 0}, fist, {0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(chest.Collides(&fist), 0);
}

TEST_F(GEDamageSphereTest, TheCombatPassRunsBothCallbacksOfEveryHit)
{
    GEDamageTakingSphere chest;
    GEDamageDealingSphere fist, foot;
    Bind(chest, victim, "Chest");
    Bind(fist, attacker, "Fist");
    Bind(foot, attacker, "Foot");
    Move(chest, {0, 0, 0}, {0, 0, 0});
    Move(fist, {20, 0, 0}, {20, 0, 0});
    Move(foot, {0, 20, 0}, {0, 20, 0});
    // New dealing spheres start switched off.
    EXPECT_EQ(GEHandleCombat(), 0);
    EXPECT_TRUE(g_Calls.empty());
    fist.m_bActive = foot.m_bActive = 1;
    EXPECT_EQ(GEHandleCombat(), 0);
    // Two hits in one frame without delay: both run, newest sphere first (lists take new spheres in front).
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"take:Chest", "deal:Foot", "take:Chest", "deal:Fist"}));
    EXPECT_EQ(chest.m_pPendingSphere, nullptr);

    // The same actor's spheres never hit each other; a filter that does not answer 1 keeps a sphere out.
    g_Calls.clear();
    chest.m_pActor = &attacker->actor;
    EXPECT_EQ(GEHandleCombat(), 0);
    EXPECT_TRUE(g_Calls.empty());
    chest.m_pActor = &victim->actor;
    fist.m_pFilterCallback = foot.m_pFilterCallback = Refuse;
    EXPECT_EQ(GEHandleCombat(), 0);
    EXPECT_TRUE(g_Calls.empty());
    fist.m_pFilterCallback = foot.m_pFilterCallback = nullptr;

    // A callback error ends the pass with its code; the failed hit keeps its partner.
    foot.m_pHitCallback = Fail;
    EXPECT_EQ(GEHandleCombat(), 42);
    EXPECT_EQ(chest.m_pPendingSphere, &foot);
}

TEST_F(GEDamageSphereTest, AHitDelayLandsOnlyIfTheSpheresStillTouch)
{
    GEDamageTakingSphere chest;
    GEDamageDealingSphere fist;
    Bind(chest, victim, "Chest");
    Bind(fist, attacker, "Fist");
    chest.m_fHitDelay = 0.25f; // exact in binary, so "not more than" is tested exactly
    fist.m_bActive = 1;
    Move(chest, {0, 0, 0}, {0, 0, 0});
    Move(fist, {20, 0, 0}, {20, 0, 0});
    EXPECT_EQ(GEHandleCombat(), 0);
    EXPECT_EQ(chest.m_pPendingSphere, &fist);
    EXPECT_TRUE(g_Calls.empty());
    for (int ms : {125, 125})
    {
        platform::AdvanceManualClock(ms);
        GEStoreDamageSpherePositions();
        EXPECT_EQ(GEHandleCombat(), 0);
        EXPECT_TRUE(g_Calls.empty()) << "0.25 s is not more than the delay";
    }
    platform::AdvanceManualClock(50);
    GEStoreDamageSpherePositions();
    EXPECT_EQ(GEHandleCombat(), 0);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"take:Chest", "deal:Fist"}));
    EXPECT_EQ(chest.m_pPendingSphere, nullptr);

    // Switched off before the delay ran out: the hit is dropped without callbacks.
    g_Calls.clear();
    EXPECT_EQ(GEHandleCombat(), 0);
    ASSERT_EQ(chest.m_pPendingSphere, &fist);
    fist.m_bActive = 0;
    platform::AdvanceManualClock(500);
    EXPECT_EQ(GEHandleCombat(), 0);
    EXPECT_EQ(chest.m_pPendingSphere, nullptr);
    EXPECT_TRUE(g_Calls.empty());

    // Deleted while pending: the taking sphere forgets it.
    auto* kick = new GEDamageDealingSphere();
    Bind(*kick, attacker, "Foot");
    kick->m_bActive = 1;
    Move(*kick, {0, 25, 0}, {0, 25, 0});
    EXPECT_EQ(GEHandleCombat(), 0);
    ASSERT_EQ(chest.m_pPendingSphere, kick);
    delete kick;
    EXPECT_EQ(chest.m_pPendingSphere, nullptr);
    EXPECT_EQ(GEHandleCombat(), 0);

    // The delay is read on the scaled clock: at twice the speed, 0.15 s of the clock passes 0.25 s.
    g_Calls.clear();
    fist.m_bActive = 1;
    EXPECT_EQ(GEHandleCombat(), 0);
    ASSERT_EQ(chest.m_pPendingSphere, &fist);
    GETimerMultiplier = 2.0f;
    platform::AdvanceManualClock(150);
    GEStoreDamageSpherePositions();
    const int scaled = GEHandleCombat();
    GETimerMultiplier = 1.0f;
    EXPECT_EQ(scaled, 0);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"take:Chest", "deal:Fist"}));
}

TEST_F(GEDamageSphereTest, SetNodeNeedsAnActorAndANode)
{
    GEDamageParrySphere parry;
    EXPECT_EQ(parry.GetType(), 2);
    EXPECT_EQ(parry.m_bActive, 1);
    EXPECT_EQ(parry.SetNode("Chest"), 93);
    parry.m_pActor = &victim->actor;
    EXPECT_EQ(parry.SetNode("Nowhere"), 33);
    EXPECT_EQ(parry.SetNode("chest"), 0) << "names compared ignoring case";
    GEVector3 at;
    Put(parry, 1, 2, 3);
    parry.GetPosition(&at);
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.z, 3.0f);
}
