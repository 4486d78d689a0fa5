// TivaudReset, which the chapter scripts use to bring the hero back to standing, and the disease zone of a
// damage dummy, replayed through the frame loop.
#include "HeroActionsFixture.h"
#include "interface/KInventaire.h"
#include "level/KDummy.h"

using namespace hero_actions_test;

// The mode name is read just before the reset, and the default state just after it in the same
// callback, so both sides of the call are checked; the trace's last frame then shows the lantern
// mode gone.
TEST_F(HeroActionsTest, TheResetClosesTheLanternModeAndOnlyThenMakesStandingTheDefault)
{
    HeroApplication app;
    app.quitAfterFrames = 12;
    std::string topBefore, defaultState;
    // Starts at -1 so that a run that never reaches frame 6 fails the check for 0.
    int result = -1;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        if (frame == 2)
        {
            // A failed ASSERT here returns from the lambda only; the frame loop goes on and the
            // later checks still run.
            ASSERT_EQ(KOpenMode(K_MODE_LANTERNE), 0);
        }
        if (frame == 6)
        {
            topBefore = KCurrentModeName();
            result = TivaudReset(a.hero);
            defaultState = a.hero->m_pDefaultState != nullptr ? a.hero->m_pDefaultState->m_pName : "";
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(topBefore, K_MODE_LANTERNE);
    EXPECT_EQ(app.trace.back().Top(), K_MODE_NORMAL);
    EXPECT_EQ(defaultState, "STA_WAIT");
}

TEST_F(HeroActionsTest, TheResetTakesTheMaskOffAndHidesThePoisonBar)
{
    HeroApplication app;
    app.quitAfterFrames = 8;
    // Each flag starts at the opposite of the value expected at the end, so the checks pass only
    // if frame 2 wrote them.
    bool maskOn = true, barBefore = false, barAfter = true;
    std::string defaultState;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        if (frame == 2)
        {
            // The mask on, its bar shown on the HUD (the game's link reaches the application's HUD).
            a.hero->mMaskOn = true;
            a.hud.ShowPoisonBar(true);
            barBefore = a.hud.m_bPoisonBarShown != 0;
            ASSERT_EQ(TivaudReset(a.hero), 0);
            barAfter = a.hud.m_bPoisonBarShown != 0;
            maskOn = a.hero->mMaskOn;
            defaultState = a.hero->m_pDefaultState != nullptr ? a.hero->m_pDefaultState->m_pName : "";
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_FALSE(maskOn);
    EXPECT_TRUE(barBefore);
    EXPECT_FALSE(barAfter);
    EXPECT_EQ(defaultState, "STA_WAIT");
    // The default state and the current one differ here: standing is already the default while the
    // hero is still in the mask's state on the last frame.
    EXPECT_EQ(app.trace.back().state, "STA_GET_MASK_IN");
}

struct DiseaseCase
{
    bool mask;
    int herbs;
    // Hurts two seconds apart fit three times in 4.5 s only if the first falls within the first
    // half second, e.g. at 0, 2 and 4 s.
    int hurts; // times hurt in 4.5 s
};

class HeroDiseaseTest : public HeroActionsTest, public ::testing::WithParamInterface<DiseaseCase>
{
};

TEST_P(HeroDiseaseTest, TheDiseaseHurtsEveryTwoSecondsUnlessTheMaskHasHerbs)
{
    const DiseaseCase c = GetParam();
    HeroApplication app;
    app.quitAfterFrames = 150; // 4.5 s of 30 ms frames
    app.inventory.m_nHerbs = c.herbs;
    KDummy* zone = nullptr;
    int life = 0;
    bool helpShown = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            zone = new KDummy(true);
            zone->m_fRange = 100.0f;
            zone->m_fDamage = 10.0f;
            zone->m_nDamageType = K_DISEASE_DAMAGE;
            zone->SetActive(true);
            // Only x and y are copied; the zone keeps the height it was constructed with.
            for (int k = 0; k < 2; ++k)
                zone->m_Position[k] = a.hero->m_Position[k];
            a.hero->mMaskOn = c.mask;
        }
        ASSERT_EQ(DamageDummyFrame(zone), 0);
        // Latched, so help shown on any single frame counts.
        helpShown = helpShown || gContextHelpLines[10];
        life = a.hero->mLife;
    };
    // Each hurt takes a whole 25 (10 % of 256 is 25.6), so three leave 255 - 75 = 180.
    EXPECT_EQ(RunHero(app), 3);
    // 10 % of the maximum life (256) each time.
    EXPECT_EQ(life, 255 - 25 * c.hurts);
    // The help depends on the mask alone: masked without herbs, he is hurt but gets no help line.
    EXPECT_EQ(helpShown, !c.mask);
}

// Herbs without the mask, or the mask without herbs, still give three hurts. In 4.5 s the mask
// uses about 36 herbs.
INSTANTIATE_TEST_SUITE_P(HeroActions, HeroDiseaseTest,
                         // The mask uses 8 herbs a second (the gauges' step of each frame): 80 last the run.
                         ::testing::Values(DiseaseCase{false, 0, 3}, DiseaseCase{false, 5, 3}, DiseaseCase{true, 0, 3},
                                           DiseaseCase{true, 80, 0}),
                         [](const auto& info) {
                             // Gives names such as NoMaskHerbs5; each mask and herbs pair must
                             // stay unique, since test names may not repeat.
                             return std::string(info.param.mask ? "Mask" : "NoMask") + "Herbs" +
                                    std::to_string(info.param.herbs);
                         });
