// The hero's blows and the hits he takes, replayed through the frame loop with the whole callback table
// registered: a sword blow hurts the guard only while its animation is inside the hitting frames, and only
// once per blow; a guard's blow on the parrying hero is stopped when he faces it and hurts him from behind.
#include "HeroActionsFixture.h"
#include "characters/KReglages.h"

#include <algorithm>
#include <cmath>

using namespace hero_actions_test;

namespace
{
constexpr int kFightHeavyBlow = 56, kFightParry = 42;

bool Traced(const std::string& line)
{
    return std::find(gHeroSoundTrace.begin(), gHeroSoundTrace.end(), line) != gHeroSoundTrace.end();
}

/// Frame 2 opens the fight stance with the weapon; frame 4 ends the draw in the stance.
void DrawWeapon(HeroApplication& a, int frame, KObject* weapon)
{
    if (frame == 2)
    {
        a.hero->mCurrentWeapon = weapon;
        ASSERT_EQ(KOpenMode(K_MODE_COMBAT), 0);
    }
    if (frame == 3)
        HoldClock(a.hero, 20.0f, true); // the draw's last frame: the sword shown, drawing over
    if (frame == 4)
    {
        ASSERT_EQ(a.hero->GoOnState("STA_WAIT_FIGHT_SWORD", 0.0f), 0);
    }
}

struct BlowCase
{
    float frame; // where the blow's animation is held while the sword reaches the guard
    bool hurts;
};
} // namespace

class HeroBlowTest : public HeroActionsTest, public ::testing::WithParamInterface<BlowCase>
{
};

TEST_P(HeroBlowTest, AStrongSwordBlowHurtsOnlyInsideItsHittingFramesAndOnlyOnce)
{
    const BlowCase c = GetParam();
    KObject sword(false);
    sword.m_nIdentifier = 38;
    gReglages.m_nDamageStrongSword = 40;
    HeroApplication app;
    app.withGuard = true;
    app.quitAfterFrames = 30;
    int blowFrames = 0, hits = 0, lastLife = 200;
    bool blowActiveSeen = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            a.guard->mLife = 200;
        }
        DrawWeapon(a, frame, &sword);
        if (frame == 6)
            Key(kFightHeavyBlow, true);
        if (a.hero->IsInState("STA_SWORD_STRONG_FIGHT"))
        {
            ++blowFrames;
            HoldClock(a.hero, blowFrames < 3 ? 0.0f : c.frame);
            blowActiveSeen = blowActiveSeen || a.hero->mBlowActive;
        }
        if (a.guard->mLife != lastLife)
        {
            ++hits;
            lastLife = a.guard->mLife;
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_GT(blowFrames, 10);
    EXPECT_EQ(blowActiveSeen, c.hurts);
    EXPECT_EQ(hits, c.hurts ? 1 : 0) << "held at frame " << c.frame;
    EXPECT_EQ(lastLife, c.hurts ? 160 : 200);
    EXPECT_EQ(Traced("+Gd_hit_body.wav"), c.hurts);
    if (c.hurts)
    {
        // The blow's sphere is the sword's, switched off by its first hit.
        GEDamageSphere* hand = app.hero != nullptr ? app.hero->GetDamageSphere("Epee") : nullptr;
        if (hand != nullptr)
        {
            EXPECT_EQ(hand->m_bActive, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HeroFight, HeroBlowTest,
                         ::testing::Values(BlowCase{8.5f, false}, BlowCase{9.0f, true}, BlowCase{11.0f, true},
                                           BlowCase{13.0f, true}, BlowCase{14.0f, false}),
                         [](const auto& info)
                         { return "Frame" + std::to_string(static_cast<int>(info.param.frame * 10)); });

class HeroParryTest : public HeroActionsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HeroParryTest, AParryFacingTheGuardTakesNoDamageAndFromBehindItHurts)
{
    const bool facing = GetParam();
    KObject sword(false);
    sword.m_nIdentifier = 38;
    HeroApplication app;
    app.withGuard = true;
    app.quitAfterFrames = 24;
    std::vector<std::string> states;
    int heroLife = 0;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        heroLife = a.hero->mLife;
        if (frame == 1)
        {
            RegisterTable(a);
            // The guard stands 50 ahead, within reach of the hero's body.
            a.guard->m_Position[1] = a.guard->m_PrevPosition[1] = a.heroStart[1] - 50.0f;
            a.guard->m_bRebuildMatrix = 1;
            if (!facing)
            {
                a.hero->m_Angles[2] = kPi;
                a.hero->mYaw.Reset(kPi);
            }
        }
        DrawWeapon(a, frame, &sword);
        if (frame == 6)
            Key(kFightParry, true);
        if (frame == 9)
        {
            // The guard's blow: his dealing sphere on, his blow active.
            a.guard->SetBlowActive(true);
            if (auto* arm = static_cast<GEDamageSphere*>(a.guard->mDamageSpheres.GetHead()->data))
                arm->m_bActive = 1;
        }
        states.push_back(a.hero->m_pCurrentState != nullptr ? a.hero->m_pCurrentState->m_pName : "");
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(std::find(states.begin(), states.end(), "STA_GO_IN_PARRY_SWORD") != states.end());
    if (facing)
    {
        EXPECT_EQ(app.trace.back().state, "STA_PARRY_PAF_SWORD");
        EXPECT_TRUE(Traced("+TV_Sword_proof.wav"));
        EXPECT_FALSE(Traced("+TV_Flesh_Shot.wav"));
    }
    else
    {
        EXPECT_EQ(app.trace.back().state.rfind("STA_PAF_", 0), 0u) << app.trace.back().state;
        EXPECT_NE(app.trace.back().state.find("_FIGHT_SWORD"), std::string::npos) << app.trace.back().state;
        EXPECT_TRUE(Traced("+TV_Flesh_Shot.wav"));
        EXPECT_TRUE(app.hud.m_bForceVisible);
    }
    // Only the first touch counts: the guard's sphere is switched off by it.
    EXPECT_EQ(heroLife, facing ? 255 : 255 - 30);
}

INSTANTIATE_TEST_SUITE_P(HeroFight, HeroParryTest, ::testing::Values(true, false),
                         [](const auto& info)
                         { return info.param ? std::string("Facing") : std::string("FromBehind"); });

TEST(HeroFightSpheres, AMotionlessSphereGivesNoDirectionAndNoNaN)
{
    GEDamageDealingSphere sphere;
    sphere.m_CurrentPosition = GEVector3(5, 5, 5);
    sphere.m_PreviousPosition = GEVector3(5, 5, 5);
    float out[3] = {1, 1, 1};
    KSphereMotion(&sphere, out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    sphere.m_PreviousPosition = GEVector3(5, 8, 9);
    KSphereMotion(&sphere, out);
    EXPECT_FLOAT_EQ(out[1], 0.6f);
    EXPECT_FLOAT_EQ(out[2], 0.8f);
}
