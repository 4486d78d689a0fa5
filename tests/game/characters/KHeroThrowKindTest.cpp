// Thrown objects at the edges of a launch: caltrops thrown standing wait for their frame and say so, and an
// object whose throw kind has no landing of its own stays on the landed list untouched until the level goes.
#include "HeroActionsFixture.h"
#include "interface/KInventaire.h"

using namespace hero_actions_test;

TEST_F(HeroActionsTest, AnObjectOfAnUnknownThrowKindStaysLanded)
{
    HeroApplication app;
    app.quitAfterFrames = 40;
    app.inventory.m_nCaltrops = 1;
    int waiting = -1, landedCount = 0;
    bool relabelled = false, hidden = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            auto* controller = new KControllerProjectiles(true);
            controller->m_pFlightStep = ProjectileFlightStep;
        }
        if (frame == 2)
        {
            a.hero->mContextObject = a.purse;
            a.hero->mContextAction = K_HINT_THROW;
            ASSERT_EQ(a.hero->GoOnState("STA_THROW_NAILS", 0.0f), 0);
            ASSERT_EQ(KOpenMode(K_MODE_CINEMATIQUE), 0);
            gActionCinematic = true;
        }
        if (a.hero->IsInState("STA_THROW_NAILS") && waiting == -1)
        {
            HoldClock(a.hero, 10.0f);
            waiting = DropCaltrops(a.purse, a.hero);
        }
        else if (a.hero->IsInState("STA_THROW_NAILS"))
            HoldClock(a.hero, 25.0f);
        if (!relabelled)
            if (KProjectileState* state = KFindProjectile(a.purse))
            {
                state->kind = 7;
                relabelled = true;
            }
        landedCount = KLandedProjectiles().GetCount();
        hidden = a.purse->m_bHidden != 0;
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_EQ(waiting, 1) << "standing, the caltrops wait for frame 24";
    ASSERT_TRUE(relabelled);
    EXPECT_EQ(landedCount, 1);
    EXPECT_FALSE(hidden) << "only a stone is hidden when it lands";
    EXPECT_EQ(KLandedProjectiles().GetCount(), 0);
}
