// The hero's death through the frame loop, with his controller wired as the game's (unregistered, run by the
// application): killed in the air he dies as he lands, his modes closed down to the first and CINEMATIQUE
// opened, so the jump key no longer lifts him; killed in the fight mode his weapons are hidden; a dead hero
// walking into a trap's reach is neither hurt nor taken out of his death.
#include "HeroActionsFixture.h"
#include "level/KDummy.h"
#include "zpx/node.h"

using namespace hero_actions_test;

namespace
{

/// A trap zone of the level (10 % of the maximum life) far from the hero until the test moves it onto him.
KDummy* DeathTrapZone()
{
    auto* zone = new KDummy(true);
    zone->m_pCallback = DamageDummyFrame; // as the level loader binds it: the application's dummies step runs it
    zone->m_pUserData = zone;
    zone->m_fRange = 100.0f;
    zone->m_fDamage = 10.0f;
    zone->m_nDamageType = K_TRAP_DAMAGE;
    zone->SetActive(true);
    zone->m_Position[0] = zone->m_Position[1] = 5000.0f;
    return zone;
}

/// The hero's node of that name is shown.
bool DeathNodeVisible(KPerso* hero, const char* name)
{
    ZPX_NODE* node = hero->FindChild(name);
    return node != nullptr && node->Is_Visible();
}
} // namespace

TEST_F(HeroActionsTest, KilledInTheAirTheHeroDiesAsHeLandsAndNeitherJumpsNorIsHurtAgain)
{
    HeroApplication app;
    app.quitAfterFrames = 90;
    KDummy* zone = nullptr;
    int killedAt = 0, deadAt = 0, trapAt = 0;
    std::vector<int> lives;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            zone = DeathTrapZone();
        }
        if (frame == 5)
            Key(kJump, true);
        if (killedAt == 0 && a.hero->mJumpPhase != 0)
        {
            killedAt = frame;
            a.hero->mLife = 0; // what a blow or a trap does to his last life point
        }
        // The frame's gauges step (the application's actor handler) ran after the last frame's start.
        if (deadAt == 0 && a.hero->mDead)
            deadAt = frame;
        // Dead: the jump key let go and pressed again, then the trap's zone moved onto him.
        if (deadAt != 0 && frame == deadAt + 5)
            Key(kJump, false);
        if (deadAt != 0 && frame == deadAt + 7)
            Key(kJump, true);
        if (deadAt != 0 && frame == deadAt + 20)
        {
            trapAt = frame;
            for (int k = 0; k < 3; ++k)
                zone->m_Position[k] = a.hero->m_Position[k];
        }
        lives.push_back(a.hero->mLife);
    };
    EXPECT_EQ(RunHero(app), 3);
    Key(kJump, false);
    ASSERT_GT(killedAt, 5);
    ASSERT_GT(deadAt, killedAt) << "he died in the air";
    ASSERT_GT(trapAt, deadAt);
    ASSERT_GT(app.trace.size(), size_t(trapAt + 10));
    // He landed first: his jump was over when he died.
    EXPECT_EQ(app.trace[size_t(deadAt - 2)].jumpPhase, 0) << app.trace[size_t(deadAt - 2)].Line();
    for (size_t i = size_t(deadAt); i < app.trace.size(); ++i)
    {
        const HeroFrame& frame = app.trace[i];
        EXPECT_EQ(frame.modes, (std::vector<std::string>{"CINEMATIQUE", "NORMAL"})) << frame.Line();
        EXPECT_EQ(frame.jumpPhase, 0) << frame.Line();
        EXPECT_EQ(frame.target, "STA_DEAD") << frame.Line();
        EXPECT_EQ(lives[i], 0) << i;
    }
}

TEST_F(HeroActionsTest, KilledInTheFightModeTheHeroPutsHisWeaponsAwayAndLiesDead)
{
    HeroApplication app;
    app.quitAfterFrames = 20;
    bool weaponsShown = false, weaponsHidden = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        if (frame == 2)
        {
            ASSERT_EQ(KOpenMode(K_MODE_COMBAT), 0);
        }
        if (frame == 6)
        {
            for (const char* node : {"Dague01", "Dague02", "Epee", "Hache"})
                a.hero->ShowChild(node);
            weaponsShown = DeathNodeVisible(a.hero, "Epee");
            a.hero->mLife = -5;
        }
        if (frame == 7) // the frame's gauges step has seen his life
        {
            weaponsHidden = true;
            for (const char* node : {"Dague01", "Dague02", "Epee", "Hache"})
                weaponsHidden = weaponsHidden && !DeathNodeVisible(a.hero, node);
            EXPECT_EQ(a.hero->mLife, 0);
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_TRUE(weaponsShown);
    EXPECT_TRUE(weaponsHidden);
    EXPECT_EQ(app.trace[4].Top(), "COMBAT");
    EXPECT_EQ(app.trace.back().modes, (std::vector<std::string>{"CINEMATIQUE", "NORMAL"}));
    EXPECT_EQ(app.trace.back().target, "STA_DEAD");
}
