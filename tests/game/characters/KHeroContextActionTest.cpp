// The hero's contextual actions through the frame loop: the knock-out only from where the guard cannot see
// him and only with the club, the last stone of a stack thrown and the next tool chosen, no stone while a
// fight is on, and the mask put on and taken off first when another tool is chosen.
#include "HeroModesFixture.h"

using namespace hero_modes_test;

namespace
{
/// The first frame whose hint is hint (the frame the action started; the forced state is its target there).
const HeroFrame& FirstWithHint(const std::vector<HeroFrame>& trace, int hint)
{
    for (const HeroFrame& frame : trace)
        if (frame.hint == hint)
            return frame;
    static const HeroFrame none;
    ADD_FAILURE() << "no frame with hint " << hint;
    return none;
}

struct KnockOutCase
{
    const char* name;
    int tool;
    float guardYaw; // 0: his back to the hero; pi: facing him
    bool guardSees;
    int hint; // the hint after the skill click
    bool helpLine5;
};

class KnockOutTest : public HeroModesTest, public ::testing::WithParamInterface<KnockOutCase>
{
};

const KnockOutCase kKnockOutCases[] = {
    {"FromBehindWithTheClub", 44, 0.0f, true, 4, true},
    {"FacingTheGuard", 44, kPi, true, 0, false},
    {"GuardWithoutSightFromAnySide", 44, kPi, false, 4, true},
    {"WithTheWhistleOnlyTheHint", 41, 0.0f, true, 10, true},
};
} // namespace

TEST_P(KnockOutTest, TheClubKnocksOutOnlyAnUnseeingGuard)
{
    const KnockOutCase& c = GetParam();
    HeroApplication app;
    app.withGuard = true;
    app.quitAfterFrames = 12;
    KPerso* victim = nullptr;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            GiveStealTool(a.hero, c.tool);
            a.guard->mCanBeKnockedOut = true;
            a.guard->mCanSee = c.guardSees;
            a.guard->m_Angles[2] = c.guardYaw;
            a.guard->mYaw.Reset(c.guardYaw);
            a.guard->m_bRebuildMatrix = 1;
        }
        Click(kSkill, frame, 4);
        if (frame == 10)
            victim = a.hero->mContextPerso;
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_EQ(app.trace[8].hint, c.hint) << app.trace[8].Line();
    EXPECT_EQ(victim != nullptr, c.hint == 4);
    if (c.hint == 4)
    {
        EXPECT_EQ(FirstWithHint(app.trace, 4).target, "STA_ASSOMER");
    }
    EXPECT_EQ((app.trace[3].help >> 5) & 1u, c.helpLine5 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(HeroModes, KnockOutTest, ::testing::ValuesIn(kKnockOutCases),
                         [](const ::testing::TestParamInfo<KnockOutCase>& info) { return info.param.name; });

TEST_F(HeroModesTest, TheLastStoneOfAStackIsThrownAndTheNextToolIsChosen)
{
    HeroApplication app;
    app.quitAfterFrames = 12;
    KObject* stone = nullptr;
    KObject* whistle = nullptr;
    KObject* thrown = nullptr;
    KObject* next = nullptr;
    int tools = -1;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            stone = GiveStealTool(a.hero, 46);
            whistle = GiveStealTool(a.hero, 41);
            stone->m_pStack = new GEMultiList();
            thrown = new KObject(true);
            stone->m_pStack->AddEnd(thrown);
        }
        Click(kSkill, frame, 4);
        if (frame == 10)
        {
            next = a.hero->mCurrentStealTool;
            tools = a.hero->mStealTools.GetCount();
            EXPECT_EQ(a.hero->mContextObject, thrown);
        }
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_EQ(app.trace[8].hint, 7);
    EXPECT_EQ(FirstWithHint(app.trace, 7).target, "STA_THROW_TRAP");
    EXPECT_EQ(app.trace[8].Top(), "CINEMATIQUE");
    EXPECT_TRUE(gActionCinematic);
    EXPECT_EQ(next, whistle);
    EXPECT_EQ(tools, 1);
}

TEST_F(HeroModesTest, DuringAFightNoStoneIsOfferedButCaltropsAre)
{
    for (int tool : {46, 45})
    {
        SCOPED_TRACE(tool);
        HeroApplication app;
        app.quitAfterFrames = 12;
        app.onFrame = [&](HeroApplication& a, int frame)
        {
            if (frame == 2)
            {
                KObject* given = GiveStealTool(a.hero, tool);
                given->m_pStack = new GEMultiList();
                given->m_pStack->AddEnd(new KObject(true));
                given->m_pStack->AddEnd(new KObject(true));
                gKestraneApp->m_nbFightingNpcs = 1; // one guard fights somewhere
            }
            Click(kSkill, frame, 4);
        };
        ASSERT_EQ(RunHero(app), 3);
        EXPECT_EQ(app.trace[8].hint, tool == 45 ? 7 : 0) << app.trace[8].Line();
    }
}

TEST_F(HeroModesTest, TheMaskGoesOnWithTheSkillAndComesOffFirstWhenAnotherToolIsChosen)
{
    HeroApplication app;
    app.quitAfterFrames = 30;
    bool poisonShown = false, maskOn = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            GiveStealTool(a.hero, 48);
            GiveStealTool(a.hero, 41);
        }
        Click(kSkill, frame, 4);
        if (frame == 10)
        {
            poisonShown = a.hud.m_bPoisonBarShown != 0;
            maskOn = a.hero->mMaskOn;
            a.hero->mContextAction = 0; // as the mask state's callback does
        }
        Click(kNextTool, frame, 12); // shows the item bar
        Click(kNextTool, frame, 15); // chooses the whistle
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_EQ(FirstWithHint(app.trace, 13).target, "STA_GET_MASK_OUT");
    EXPECT_TRUE(poisonShown);
    EXPECT_TRUE(maskOn);
    // With the whistle chosen the mask comes off at once, before any whistle.
    EXPECT_EQ(app.trace.back().hint, 14);
    EXPECT_EQ(FirstWithHint(app.trace, 14).target, "STA_GET_MASK_IN");
    EXPECT_EQ(app.hud.m_bPoisonBarShown, 0);
}

TEST_F(HeroModesTest, TheCrossbowAimShootsItsLastBoltAndPutsTheCrossbowAway)
{
    HeroApplication app;
    app.quitAfterFrames = 40;
    bool aimed = false;
    int boltsAfter = -1;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            auto* crossbow = new KObject(true);
            crossbow->m_nType = K_WEAPON, crossbow->m_nIdentifier = 39, crossbow->m_nPickState = -1;
            ASSERT_EQ(a.hero->AddInventory(crossbow), 0);
            a.inventory.m_nBolts = 1;
        }
        Click(199, frame, 4); // SEATHE_WEAPON
        if (frame == 8)
            aimed = a.hero->mAimingCrossbow;
        Click(kAction, frame, 12); // shoot
        if (frame == 30)
            boltsAfter = a.inventory.m_nBolts;
    };
    ASSERT_EQ(RunHero(app), 3);
    const size_t opened = [&]
    {
        for (size_t i = 0; i < app.trace.size(); ++i)
            if (app.trace[i].Top() == "SUBJECTIVE")
                return i;
        return app.trace.size();
    }();
    EXPECT_EQ(opened, 5u);
    EXPECT_TRUE(aimed);
    EXPECT_EQ(boltsAfter, 0);
    EXPECT_EQ(gHeroSoundTrace, (std::vector<std::string>{"-Arb_Hit_Shot01.wav", "+Arb_Hit_Shot01.wav"}));
    // Out of bolts the machine puts the crossbow away and the view closes by itself.
    EXPECT_EQ(app.trace.back().Top(), "NORMAL");
    EXPECT_EQ(gShootPhase, 0);
}
