// The hero's fight stance driven through the frame loop by scripted keys: the combo window of the light
// blow, one kind of blow at a time, the parry and its release, fists that never parry, the sheathe; and the
// choice of the nearest enemy.
#include "characters/KHeroCombat.h"

#include "Foundation/GEVector3.h"
#include "HeroModesFixture.h"
#include "Media/GERegistries.h"
#include "World/GEClock.h"

#include <algorithm>
#include <cmath>

using namespace hero_modes_test;

namespace
{
constexpr int kLightBlow = 29, kHeavyBlow = 56, kKick = 57, kParry = 42, kSheathe = 199;

bool Entered(const std::vector<HeroFrame>& trace, const std::string& state)
{
    return std::any_of(trace.begin(), trace.end(), [&](const HeroFrame& f) { return f.state == state; });
}

/// Per frame in a fight move: the hero's order queue holds the move's own order, so the stance's idle
/// order does not break it (the game's blows leave only when the fight code moves them on).
int HoldFightMove(void* user)
{
    auto* hero = static_cast<KPerso*>(user);
    for (const auto& [state, order] : HeroStates())
        if (hero->m_pCurrentState != nullptr && state == hero->m_pCurrentState->m_pName)
        {
            hero->ClearOrders();
            hero->AddOrder(order.c_str());
        }
    return 0;
}

/// Opens the fight stance at frame 2 with the weapon given (null: fists); from frame 4 the draw is over.
void OpenWithWeapon(HeroApplication& a, int frame, KObject* weapon)
{
    if (frame == 1)
        for (const auto& [state, order] : HeroStates())
            if (IsFightMove(state))
            {
                ASSERT_EQ(a.hero->SetCallback(state.c_str(), HoldFightMove, a.hero), 0);
            }
    if (frame == 2)
    {
        a.hero->mCurrentWeapon = weapon;
        ASSERT_EQ(KOpenMode(K_MODE_COMBAT), 0);
    }
    if (frame == 4 && a.hero->mDrawingWeapon)
    {
        ASSERT_EQ(a.hero->DrawWeapon(), 0); // what the draw state's end does
    }
}

struct ComboCase
{
    int weapon;
    float frameFoundDown; // the first blow's animation time while the light-blow key is held
    bool chains;
};
} // namespace

class HeroComboTest : public HeroModesTest, public ::testing::WithParamInterface<ComboCase>
{
};

TEST_P(HeroComboTest, TheSecondBlowFollowsOnlyWhenTheKeyIsFoundDownInsideTheWindow)
{
    const ComboCase c = GetParam();
    const bool dagger = c.weapon == 37;
    const std::string first = dagger ? "STA_DAGGER_ONE_START_FIGHT" : "STA_SWORD_ONE_START_FIGHT";
    const std::string recovery = dagger ? "STA_DAGGER_ONE_END_FIGHT" : "STA_SWORD_ONE_END_FIGHT";
    const std::string second = dagger ? "STA_DAGGER_TWO_START_FIGHT" : "STA_SWORD_TWO_START_FIGHT";
    KObject weapon(false);
    weapon.m_nIdentifier = c.weapon;
    HeroApplication app;
    app.quitAfterFrames = 40;
    int firstFrames = 0;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        OpenWithWeapon(a, frame, &weapon);
        if (frame == 6)
            Key(kLightBlow, true);
        if (frame == 30)
            Key(kLightBlow, false);
        if (a.hero->IsInState(first.c_str()))
        {
            // The first blow's clock, as its animation would run it: held at the test's frame, then finished.
            GEClock* clock = a.hero->ClockOf(a.hero->m_pCurrentState);
            ASSERT_NE(clock, nullptr);
            ++firstFrames;
            clock->m_fTime = c.frameFoundDown;
            clock->m_bFinished = firstFrames >= 8 ? 1 : 0;
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_TRUE(Entered(app.trace, first));
    EXPECT_EQ(Entered(app.trace, second), c.chains) << "found down at frame " << c.frameFoundDown;
    EXPECT_EQ(Entered(app.trace, recovery), !c.chains);
}

INSTANTIATE_TEST_SUITE_P(HeroCombat, HeroComboTest,
                         ::testing::Values(ComboCase{37, 2.0f, false},   // before frame 3 the key is not looked at
                                           ComboCase{37, 3.5f, false},   // too early: no combo
                                           ComboCase{37, 4.0f, true},    // the window opens
                                           ComboCase{37, 16.0f, true},   // and closes after 16
                                           ComboCase{37, 16.5f, false},  //
                                           ComboCase{38, 12.0f, true},   // the sword's window closes after 12
                                           ComboCase{38, 12.5f, false}), //
                         [](const auto& info)
                         {
                             std::string name = (info.param.weapon == 37 ? "Dagger" : "Sword") +
                                                std::to_string(static_cast<int>(info.param.frameFoundDown * 10));
                             return name;
                         });

TEST_F(HeroModesTest, TheParryHoldsOffTheOtherBlowsAndItsReleaseGivesTheStanceBack)
{
    KObject dagger(false);
    dagger.m_nIdentifier = 37;
    HeroApplication app;
    app.quitAfterFrames = 30;
    bool heavyDuringParry = false;
    int parryPhaseHeld = -1, parryPhase = -1, heavyPhase = -1;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        OpenWithWeapon(a, frame, &dagger);
        if (frame == 6)
            Key(kParry, true);
        if (frame == 9)
            Key(kHeavyBlow, true);
        if (frame >= 10 && frame < 15 && a.hero->IsInState("STA_DAGUE_STRONG_FIGHT"))
            heavyDuringParry = true;
        if (frame == 14)
            parryPhaseHeld = a.hero->mParryPhase;
        if (frame == 15)
        {
            Key(kHeavyBlow, false);
            Key(kParry, false);
        }
        parryPhase = a.hero->mParryPhase;
        heavyPhase = a.hero->mHeavyBlowPhase;
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_GE(app.trace.size(), 25u);
    EXPECT_EQ(app.trace[12].state, "STA_GO_IN_PARRY");
    EXPECT_FALSE(heavyDuringParry);
    EXPECT_EQ(parryPhaseHeld, 1);
    EXPECT_EQ(app.trace.back().state, "STA_WAIT_FIGHT");
    EXPECT_EQ(parryPhase, 0);
    EXPECT_EQ(heavyPhase, 0);
    EXPECT_EQ(app.trace.back().Top(), K_MODE_COMBAT);
}

TEST_F(HeroModesTest, FistsStrikeAndKickButNeverParryAndTheSheatheLeavesTheStance)
{
    HeroApplication app;
    app.quitAfterFrames = 45;
    bool parrying = false, inCombat = true;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        OpenWithWeapon(a, frame, nullptr);
        if (frame == 4)
        {
            ASSERT_EQ(a.hero->GoOnState("STA_WAIT_FIGHT_FIST", 0.0f), 0); // the draw's end
        }
        if (frame == 6)
            Key(kParry, true);
        if (frame == 10)
        {
            Key(kParry, false);
            Key(kKick, true);
        }
        if (a.hero->IsInState("STA_FIGHT_KICK_FIST"))
            if (GEClock* clock = a.hero->ClockOf(a.hero->m_pCurrentState))
                clock->m_bFinished = 1;
        if (frame == 20)
            Key(kKick, false);
        if (frame == 24)
        {
            ASSERT_EQ(a.hero->GoOnState("STA_WAIT_FIGHT_FIST", 0.0f), 0); // the kick's end
        }
        Click(kSheathe, frame, 30);
        parrying = parrying || a.hero->mParrying;
        inCombat = a.hero->mInCombatMode;
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_GE(app.trace.size(), 40u);
    EXPECT_EQ(app.trace[3].Top(), K_MODE_COMBAT);
    EXPECT_FALSE(Entered(app.trace, "STA_GO_IN_PARRY"));
    EXPECT_FALSE(parrying);
    EXPECT_TRUE(Entered(app.trace, "STA_FIGHT_KICK_FIST"));
    EXPECT_EQ(app.trace.back().Top(), K_MODE_NORMAL);
    EXPECT_EQ(app.trace.back().state, "STA_SHEATHE_FIST");
    EXPECT_FALSE(inCombat);
}

TEST(HeroCombat, TheNearestLiveLockablePersoWithin250UnitsIsTheEnemy)
{
    KPerso hero(true), near(true), far(true), beyond(true);
    auto place = [](KPerso& p, float x, float y, float z)
    {
        p.m_Position[0] = x;
        p.m_Position[1] = y;
        p.m_Position[2] = z;
    };
    // The level's load lists the persos; these are listed by hand, in this order.
    for (KPerso* p : {&hero, &near, &far, &beyond})
        GEPersoRegistry.list.AddEnd(static_cast<GENamedObject*>(p));
    place(hero, 0, 0, 0);
    place(near, 100, 0, 500); // height does not count
    place(far, 0, 200, 0);
    place(beyond, 250, 0, 0); // exactly 250: out of reach
    EXPECT_EQ(FindNearestEnemy(&hero), &near);
    near.mDead = true;
    EXPECT_EQ(FindNearestEnemy(&hero), &far);
    far.mCombatLockable = false;
    EXPECT_EQ(FindNearestEnemy(&hero), nullptr);

    // Facing an enemy standing on the hero gives no direction and no NaN.
    far.mCombatLockable = true;
    place(far, 0, 0, 30);
    FaceActor(&hero, &far);
    EXPECT_FALSE(std::isnan(hero.mYaw.m_fTarget));
    for (KPerso* p : {&hero, &near, &far, &beyond})
        GEPersoRegistry.list.Remove(static_cast<GENamedObject*>(p));
}

TEST(HeroCombat, FacingAnActorAimsTheYawAtItAndPlacingAtADistanceKeepsTheLineIn3D)
{
    KPerso perso(false), other(false);
    auto place = [](GEActor& a, float x, float y, float z)
    {
        a.m_Position[0] = x;
        a.m_Position[1] = y;
        a.m_Position[2] = z;
    };
    // Ahead, to each side, behind and off a diagonal, from a perso already turned: the target's heading points
    // at the other actor, whatever its height; the heading itself is first snapped to the interpolator.
    const float others[][3] = {{0, 100, 0}, {100, 0, 0}, {-100, 0, 50}, {0, -100, 0}, {-70, -30, -200}};
    for (const auto& at : others)
    {
        perso.mYaw.Reset(0.6f);
        perso.m_Angles[2] = 2.0f;
        place(perso, 10, 20, 0);
        place(other, 10 + at[0], 20 + at[1], at[2]);
        FaceActor(&perso, &other);
        EXPECT_FLOAT_EQ(perso.m_Angles[2], 0.6f);
        GEVector3 aim;
        aim.SetDirectionFromYaw(perso.mYaw.m_fTarget);
        const float length = std::hypot(at[0], at[1]);
        EXPECT_NEAR(aim.x, at[0] / length, 1e-4f) << at[0] << " " << at[1];
        EXPECT_NEAR(aim.y, at[1] / length, 1e-4f) << at[0] << " " << at[1];
    }

    // Closer, farther and already there, along the line in 3D (height counts); actors at the same place stay.
    struct Case
    {
        float distance;
        float expected[3];
    };
    const Case cases[] = {{250.0f, {150, 0, 200}}, {1000.0f, {-300, 0, -400}}, {500.0f, {0, 0, 0}}};
    for (const Case& c : cases)
    {
        place(perso, 0, 0, 0);
        place(other, 300, 0, 400);
        perso.m_bRebuildMatrix = 0;
        PlaceAtDistance(&perso, &other, c.distance);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(perso.m_Position[k], c.expected[k], 1e-3f) << c.distance;
        EXPECT_EQ(perso.m_bRebuildMatrix, 1);
    }
    place(perso, 5, 5, 5);
    place(other, 5, 5, 5);
    PlaceAtDistance(&perso, &other, 100.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(perso.m_Position[k], 5.0f);
}
