// Thrown objects replayed through the frame loop with the thrown-objects controller: a stone leaves at its
// frame, flies, bounces off the floor and lands, and its noise is what a guard too far to hear the hero now
// hears; thrown against a wall at close range it starts out from the wall; caltrops leave backwards at their frame,
// land, arm their damage zone, and hurt a perso once each time it walks in. Also the fall rates, and that nothing
// thrown outlives the level.
#include "HeroActionsFixture.h"
#include "interface/KInventaire.h"
#include "level/KDummy.h"

#include <cmath>

using namespace hero_actions_test;

namespace
{
/// Frame 1: the thrown-objects controller the application makes (deleted with the registered controllers).
void MakeController()
{
    auto* controller = new KControllerProjectiles(true);
    controller->m_pFlightStep = ProjectileFlightStep;
}

/// What the on-foot mode does for a throw from standing: the action state under "CINEMATIQUE".
void StartThrow(HeroApplication& a, const char* state)
{
    a.hero->mContextObject = a.purse;
    a.hero->mContextAction = K_HINT_THROW;
    ASSERT_EQ(a.hero->GoOnState(state, 0.0f), 0);
    ASSERT_EQ(KOpenMode(K_MODE_CINEMATIQUE), 0);
    gActionCinematic = true;
}
} // namespace

TEST_F(HeroActionsTest, AThrownStoneLandsAndItsNoiseReachesAGuardWhoCouldNotHearTheHero)
{
    HeroApplication app;
    app.withGuard = true;
    app.quitAfterFrames = 60;
    app.inventory.m_nStones = 3;
    bool heardBefore = true, heardAfter = false, flew = false, hidden = false;
    int launchFrame = 0, landFrame = 0, contacts = 0;
    float landed[3] = {}, noiseAt[3] = {}, start[3] = {};
    std::vector<float> drops;
    float lastZ = 0.0f;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            MakeController();
            // 700 behind the hero: beyond his near hearing range, within the far one.
            a.guard->m_Position[1] = a.guard->m_PrevPosition[1] = a.heroStart[1] + 700.0f;
            a.guard->m_bRebuildMatrix = 1;
            a.hero->mNoise = kNoiseRun; // a run is heard near only
            heardBefore = a.guard->CanHear(a.hero);
            a.hero->mNoise = 0;
        }
        if (frame == 2)
            StartThrow(a, "STA_THROW_TRAP");
        if (a.hero->IsInState("STA_THROW_TRAP"))
            HoldClock(a.hero, frame < 6 ? 20.0f : 23.0f);
        const KProjectileState* state = KFindProjectile(a.purse);
        if (state != nullptr && launchFrame == 0)
        {
            launchFrame = frame;
            for (int k = 0; k < 3; ++k)
                start[k] = a.purse->m_Position[k];
            lastZ = start[2];
        }
        if (state != nullptr && landFrame == 0)
        {
            flew = flew || state->inFlight;
            if (frame > launchFrame && launchFrame != 0)
                drops.push_back(lastZ - a.purse->m_Position[2]);
            lastZ = a.purse->m_Position[2];
            if (!state->inFlight && contacts == 0)
                contacts = 1; // the first contact ended the flight
        }
        if (landFrame == 0 && a.hero->mNoise == kNoiseStone)
        {
            landFrame = frame;
            hidden = a.purse->m_bHidden != 0;
            for (int k = 0; k < 3; ++k)
            {
                landed[k] = a.purse->m_Position[k];
                noiseAt[k] = a.hero->mNoisePosition[k];
            }
            heardAfter = a.guard->CanHear(a.hero);
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_FALSE(heardBefore);
    ASSERT_GT(launchFrame, 6); // not before frame 22 of the throw
    ASSERT_GT(landFrame, launchFrame);
    EXPECT_TRUE(flew);
    EXPECT_EQ(contacts, 1);
    // It left from the lantern node (the hero's hand here) and fell ahead of him, short of the wall.
    EXPECT_NEAR(start[0], 0.0f, 1.0f);
    EXPECT_NEAR(start[1], 0.0f, 1.0f);
    EXPECT_GT(start[2], 30.0f);
    EXPECT_LT(landed[1], -100.0f);
    EXPECT_GT(landed[1], -300.0f);
    EXPECT_NEAR(landed[2], 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(noiseAt[k], landed[k]);
    EXPECT_TRUE(heardAfter);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(app.inventory.m_nStones, 2);
    // The fall grows with the time since the launch.
    ASSERT_GE(drops.size(), 3u);
    EXPECT_LT(drops[0], drops[2]);
    // The stone is put away and the action's end gave the controls back.
    EXPECT_EQ(app.trace.back().Top(), K_MODE_NORMAL);
    EXPECT_EQ(KLandedProjectiles().GetCount(), 0);
}

// Thrown at close range against the wall ahead (its face the plane y = -300), the hand that lets the stone go is
// already past the wall's face: the stone starts 40 out from the face instead of inside the wall, and falls in
// front of it.
TEST_F(HeroActionsTest, AStoneThrownAgainstAWallAtCloseRangeStartsFortyOutFromIt)
{
    WriteHeroScene(60.0f);
    HeroApplication app;
    app.heroStart[1] = -270.0f; // the hand 60 ahead, at y = -330: in the wall
    app.quitAfterFrames = 60;
    app.inventory.m_nStones = 3;
    float hand[3] = {}, start[3] = {}, landed[3] = {};
    bool launched = false, hasLanded = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            MakeController();
        }
        if (frame == 2)
        {
            a.hero->GetNodePosition(hand, "Lanterne");
            StartThrow(a, "STA_THROW_TRAP");
        }
        if (a.hero->IsInState("STA_THROW_TRAP"))
            HoldClock(a.hero, frame < 6 ? 20.0f : 23.0f);
        if (!launched && KFindProjectile(a.purse) != nullptr)
        {
            launched = true;
            for (int k = 0; k < 3; ++k)
                start[k] = a.purse->m_Position[k];
        }
        if (!hasLanded && a.hero->mNoise == kNoiseStone)
        {
            hasLanded = true;
            for (int k = 0; k < 3; ++k)
                landed[k] = a.purse->m_Position[k];
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_LT(hand[1], -300.0f) << "the hand is not in the wall";
    ASSERT_TRUE(launched);
    EXPECT_NEAR(start[0], hand[0], 1.0f);
    EXPECT_NEAR(start[1], -300.0f + 40.0f, 1.0f);
    ASSERT_TRUE(hasLanded);
    EXPECT_GT(landed[1], -300.0f);
    EXPECT_NEAR(landed[2], 0.0f, 1.0f);
}

TEST_F(HeroActionsTest, CaltropsLeaveBackwardsAtTheirFrameArmTheirZoneAndHurtOnEachEntry)
{
    HeroApplication app;
    app.withGuard = true;
    app.quitAfterFrames = 70;
    app.inventory.m_nCaltrops = 2;
    KDummy* zone = nullptr;
    int launchFrame = 0, armedFrame = 0;
    float start[3] = {}, armedAt[3] = {}, objectAt[3] = {};
    std::vector<int> guardLife;
    bool visible = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            MakeController();
            zone = new KDummy(true);
            zone->SetName("Degat_Purse");
            zone->m_fRange = 60.0f;
            zone->m_fDamage = 10.0f;
            zone->m_nDamageType = K_TRAP_DAMAGE;
            a.guard->m_Position[0] = a.guard->m_PrevPosition[0] = 1500.0f;
            a.guard->mLife = 200;
        }
        if (frame == 2)
            StartThrow(a, "STA_THROW_NAILS");
        if (a.hero->IsInState("STA_THROW_NAILS"))
            HoldClock(a.hero, frame < 8 ? 24.0f : 25.0f);
        if (launchFrame == 0 && KFindProjectile(a.purse) != nullptr)
        {
            launchFrame = frame;
            for (int k = 0; k < 3; ++k)
                start[k] = a.purse->m_Position[k];
        }
        if (armedFrame == 0 && zone->m_bActive != 0)
        {
            armedFrame = frame;
            for (int k = 0; k < 3; ++k)
            {
                armedAt[k] = zone->m_Position[k];
                objectAt[k] = a.purse->m_Position[k];
            }
        }
        // The guard walks into the zone, out of it, and in again.
        if (armedFrame != 0)
        {
            const int since = frame - armedFrame;
            const bool inside = (since >= 2 && since < 6) || since >= 9;
            a.guard->m_Position[0] = inside ? armedAt[0] + 20.0f : 1500.0f;
            a.guard->m_Position[1] = armedAt[1];
            a.guard->m_Position[2] = armedAt[2] + 35.0f;
            visible = a.purse->m_bHidden == 0;
        }
        // The application's dummies step.
        ASSERT_EQ(DamageDummyFrame(zone), 0);
        guardLife.push_back(a.guard->mLife);
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_GT(launchFrame, 8) << "they wait for frame 24 of the throw";
    // Backwards: behind the hero (at (0, 0, 35), facing -y), 40 back and 80 up.
    EXPECT_NEAR(start[1], 40.0f, 1.0f);
    EXPECT_NEAR(start[2], 35.0f + 80.0f, 1.0f);
    ASSERT_GT(armedFrame, launchFrame);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(armedAt[k], objectAt[k]);
    EXPECT_GT(armedAt[1], start[1]);
    EXPECT_TRUE(visible);
    EXPECT_EQ(app.inventory.m_nCaltrops, 1);
    // 10 % of the maximum life (256), once per entry.
    EXPECT_EQ(guardLife.back(), 200 - 25 - 25);
    EXPECT_EQ(std::count(guardLife.begin(), guardLife.end(), 200 - 25), 7);
}

TEST_F(HeroActionsTest, NothingThrownOutlivesTheLevel)
{
    HeroApplication app;
    app.quitAfterFrames = 40;
    app.inventory.m_nCaltrops = 1;
    int landedCount = 0;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            MakeController();
        }
        if (frame == 2)
            StartThrow(a, "STA_THROW_NAILS");
        if (a.hero->IsInState("STA_THROW_NAILS"))
            HoldClock(a.hero, 25.0f);
        // Caltrops without their "Degat_" zone stay landed until the level goes.
        landedCount = KLandedProjectiles().GetCount();
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_EQ(landedCount, 1);
    // The level's release forgot them.
    EXPECT_EQ(KLandedProjectiles().GetCount(), 0);
    EXPECT_EQ(gProjectileController, nullptr);
}

TEST(HeroThrow, TheFallRatesOfTheThrowKinds)
{
    EXPECT_EQ(KProjectileFallRate(K_THROW_STONE), 20.0f);
    EXPECT_EQ(KProjectileFallRate(K_THROW_CALTROPS), 100.0f);
    EXPECT_EQ(KProjectileFallRate(0), 10.0f);
}
