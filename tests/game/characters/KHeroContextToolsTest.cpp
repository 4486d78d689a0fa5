// The hero's throwable tools used up through the frame loop (the inventory place stays present with its second
// state byte cleared, the tool leaves the hero's steal tools and the next one is chosen), the lantern's timer
// being the application's saved one, and the guards' sight asked only where a contextual test needs it.
#include "HeroModesFixture.h"
#include "app/KGameSave.h"

using namespace hero_modes_test;

namespace
{
struct UsedUpCase
{
    const char* name;
    int tool;
    int stacked; // objects on the tool's stack before the click
    int hint;    // the contextual action after the click (7 a throw, 0 a stack found empty)
};

class UsedUpTest : public HeroModesTest, public ::testing::WithParamInterface<UsedUpCase>
{
};

const UsedUpCase kUsedUpCases[] = {
    {"TheLastStoneIsThrown", 46, 1, 7},
    {"TheLastCaltropIsThrown", 45, 1, 7},
    {"AStoneBagFoundEmptyThrowsNothing", 46, 0, 0},
};
} // namespace

TEST_P(UsedUpTest, TheToolLeavesTheHeroButItsPlaceStaysPresent)
{
    const UsedUpCase& c = GetParam();
    HeroApplication app;
    app.quitAfterFrames = 12;
    KObject* tool = nullptr;
    KObject* knife = nullptr;
    KInventairePlace* place = nullptr;
    bool carried = true;
    KObject* current = nullptr;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            tool = GiveStealTool(a.hero, c.tool);
            knife = GiveStealTool(a.hero, 42);
            tool->m_pStack = new GEMultiList();
            for (int i = 0; i < c.stacked; ++i)
                tool->m_pStack->AddEnd(new KObject(true));
            place = &a.inventory.m_StealTools[c.tool - 41];
            place->m_bState2 = 1;
        }
        Click(kSkill, frame, 4);
        if (frame == 10)
        {
            carried = KListHasObjectIdentifier(a.hero->mStealTools, c.tool);
            current = a.hero->mCurrentStealTool;
        }
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_EQ(app.trace[8].hint, c.hint) << app.trace[8].Line();
    EXPECT_FALSE(carried);
    EXPECT_EQ(current, knife);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->m_bPresent, 1);
    EXPECT_EQ(place->m_bState2, 0);
}

INSTANTIATE_TEST_SUITE_P(HeroModes, UsedUpTest, ::testing::ValuesIn(kUsedUpCases),
                         [](const ::testing::TestParamInfo<UsedUpCase>& info) { return info.param.name; });

TEST_F(HeroModesTest, ChoosingTheLanternStartsTheApplicationsSavedLanternTimer)
{
    HeroApplication app;
    app.quitAfterFrames = 30;
    float startBefore = 0.0f, startAfter = 0.0f, saved = -1.0f;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            GiveStealTool(a.hero, 41);
            GiveStealTool(a.hero, 47);
            startBefore = gKestraneApp->m_lanternTimer.GetStartTime();
        }
        Click(kNextTool, frame, 4); // shows the item bar
        Click(kNextTool, frame, 7); // chooses the lantern
        if (frame == 12)
            startAfter = gKestraneApp->m_lanternTimer.GetStartTime();
        if (frame == 25)
        {
            GEMultiList records;
            ASSERT_EQ(gKestraneApp->PushContext(records), 0);
            auto* record = static_cast<KestraneAppSave*>(GEMultiListGetFirst(records));
            ASSERT_NE(record, nullptr);
            saved = record->m_fLanternElapsed;
            delete record;
            records.RemoveAll();
        }
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_GT(startAfter, startBefore);
    // Chosen a few frames after the click of frame 7, saved at frame 25: the saved game keeps the time since the
    // choice.
    EXPECT_GT(saved, 0.0f);
    EXPECT_LT(saved, 5.0f);
}

TEST_F(HeroModesTest, AGuardsSightIsNotAskedWhileTheHeroHasNoToolToUseOnHim)
{
    for (bool withTool : {false, true})
    {
        SCOPED_TRACE(withTool);
        HeroApplication app;
        app.withGuard = true;
        app.quitAfterFrames = 8;
        bool asked = true;
        app.onFrame = [&](HeroApplication& a, int frame)
        {
            if (frame == 2)
            {
                if (withTool)
                    GiveStealTool(a.hero, 41);
                a.guard->mCanBeKnockedOut = true;
                a.guard->mCanSee = true;
                a.guard->m_Angles[2] = kPi; // facing the hero
                a.guard->mYaw.Reset(kPi);
                a.guard->m_bRebuildMatrix = 1;
                a.guard->mCanSeeResult = false;
            }
            if (frame == 6)
                asked = a.guard->mCanSeeResult;
        };
        ASSERT_EQ(RunHero(app), 3);
        // Without a tool no knock-out test reaches the sight question; with one the hint asks it (and he sees).
        EXPECT_EQ(asked, withTool);
    }
}
