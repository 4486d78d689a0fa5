// Life and death: the hero's herbs and death (not in the middle of a jump), a guard's fight death, sinking
// and disappearance, the script's kill, the blood and spark bursts, and the life bar's drawing.
#include "ArenaPersoFixture.h"
#include "World/GEColliderList.h"
#include "characters/KPersoLifeBar.h"
#include "interface/KInventaire.h"

using namespace arena_test;

namespace
{
/// Runs the guard's gauges frame by frame (30 ms each) until it is hidden or the frames run out; the
/// frames it took.
int RunGauges(KPerso* guard, int most)
{
    GEFrameTime = 0.03f;
    for (int frame = 1; frame <= most; ++frame)
    {
        platform::AdvanceManualClock(30);
        if (GEClock* clock = guard->ClockOf(guard->m_pCurrentState))
            (void)clock->Update();
        EXPECT_EQ(guard->HandleJauges(), 0);
        if (guard->mHiddenAfterDeath)
            return frame;
    }
    return most;
}
} // namespace

TEST_F(ArenaPersoTest, AGuardDiesInItsFightDeathSinksAndIsHidden)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -500.0f);
    ASSERT_EQ(guard->EnterAgressiveMode(), 0);
    guard->mAttackMode = true;
    const int fighting = KGetFightCount();
    guard->ShowVisionField(true);
    EXPECT_EQ(guard->HandleJauges(), 0); // alive: nothing
    EXPECT_FALSE(guard->mDead);

    guard->mLife = -4;
    EXPECT_EQ(guard->HandleJauges(), 0);
    EXPECT_TRUE(guard->mDead);
    EXPECT_FALSE(guard->mCanBeBeatUp);
    EXPECT_FLOAT_EQ(guard->m_Position[2], -20.0f); // lowered by 30
    EXPECT_EQ(guard->m_bCollisionEnabled, 0);
    EXPECT_EQ(KGetFightCount(), fighting - 1);
    EXPECT_FALSE(guard->mShowVisionField);
    EXPECT_EQ(guard->mVisionField->m_bShown, 0);
    EXPECT_STREQ(guard->m_pDefaultState->m_pName, "STA_FIGHT_DEAD");
    EXPECT_TRUE(guard->IsUpToState("STA_FIGHT_DEAD") || guard->IsInState("STA_FIGHT_DEAD"));

    // The fight death plays out (a third of a second), one second passes, then it sinks at 50 units a
    // second from -20 to -200 and is hidden.
    (void)guard->PutOnState("STA_FIGHT_DEAD");
    const int frames = RunGauges(guard, 400);
    EXPECT_TRUE(guard->mDeathAnimDone);
    EXPECT_TRUE(guard->mSinking);
    EXPECT_TRUE(guard->mHiddenAfterDeath);
    EXPECT_EQ(guard->m_bHidden, 1);
    EXPECT_LE(guard->m_Position[2], -200.0f);
    EXPECT_GT(frames, 150); // 0.33 + 1 + 3.6 seconds
    EXPECT_LT(frames, 175);
}

// A guard the hero's collider list never held (characters are not collidable unless set) dies all the same:
// down, out of the fight, and the frame goes on.
TEST_F(ArenaPersoTest, AGuardTheHerosCollidersNeverHeldStillGoesDown)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -500.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->m_pColliders, nullptr);
    hero->m_pColliders = new GEColliderList(); // the hero's list, without the guard; the hero frees it
    ASSERT_EQ(guard->EnterAgressiveMode(), 0);
    guard->mAttackMode = true;
    const int fighting = KGetFightCount();
    guard->mLife = 0;
    EXPECT_EQ(guard->HandleJauges(), 0);
    EXPECT_TRUE(guard->mDead);
    EXPECT_EQ(KGetFightCount(), fighting - 1); // he left the fight
}

TEST_F(ArenaPersoTest, TheScriptsKillSkipsTheFightDeathAndAGuardThatNeedNotDisappearStays)
{
    m_Folder.WriteFile("Datas/Persos/stays.prs", FighterText("Stays", "fighter", "[MUST_DISAPPEAR] false\n"));
    LoadPerso("tivaud.prs", 0.0f, -500.0f);
    KPerso* killed = LoadPerso("garde.prs", 0.0f, 0.0f);
    KPerso* stays = LoadPerso("stays.prs", 100.0f, 0.0f);

    killed->mScriptKilled = true;
    ASSERT_EQ(killed->PutOnState("STA_ASSOME"), 0); // the script's knock-out
    killed->mLife = 0;
    EXPECT_EQ(killed->HandleJauges(), 0);
    EXPECT_TRUE(killed->mDead);
    EXPECT_FALSE(killed->IsUpToState("STA_FIGHT_DEAD"));
    EXPECT_STRNE(killed->m_pDefaultState->m_pName, "STA_FIGHT_DEAD");
    RunGauges(killed, 400);
    EXPECT_TRUE(killed->mHiddenAfterDeath);

    stays->mLife = 0;
    RunGauges(stays, 300);
    EXPECT_TRUE(stays->mDead);
    EXPECT_FALSE(stays->mSinking);
    EXPECT_FALSE(stays->mHiddenAfterDeath);
    EXPECT_FLOAT_EQ(stays->m_Position[2], -20.0f);
}

TEST_F(ArenaPersoTest, TheHeroDiesOnlyOnceHisJumpIsOverAndHisMaskUsesHerbs)
{
    KPerso* hero = LoadPerso("tivaud.prs", 0.0f, 0.0f);
    KInventaire screen;
    gKestraneApp->m_pInventaire = &screen;
    screen.m_nHerbs = 20;
    hero->mMaskOn = true;
    gHerbTimer.Start();
    const int steps[][2] = {{500, 20}, {500, 12}, {900, 12}, {100, 4}};
    for (const auto& step : steps)
    {
        platform::AdvanceManualClock(step[0]);
        EXPECT_EQ(hero->HandleJauges(), 0);
        EXPECT_EQ(screen.m_nHerbs, step[1]);
    }
    // Not while the mask is being taken off.
    ASSERT_EQ(hero->PutOnState("STA_WAIT"), 0);
    hero->mMaskOn = false;

    hero->mLife = -10;
    hero->mJumpPhase = 10;
    EXPECT_EQ(hero->HandleJauges(), 0);
    EXPECT_EQ(hero->mLife, 0);
    EXPECT_FALSE(hero->mDead);
    hero->mJumpPhase = 0;
    EXPECT_EQ(hero->HandleJauges(), 0);
    EXPECT_TRUE(hero->mDead);
    EXPECT_STREQ(hero->m_pDefaultState->m_pName, "STA_DEAD");
    gKestraneApp->m_pInventaire = nullptr;
}

TEST_F(ArenaPersoTest, BloodOnlyWithItsOptionSparksAlwaysAndBothGoWhenDone)
{
    GEScene main(true);
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -500.0f);
    const float at[3] = {0, 0, 100}, direction[3] = {1, 0, 0};
    gKestraneApp->m_prefs.showBlood = false; // the game option "blood" off
    guard->AddBloodImpact(at, direction);
    guard->AddSparkImpact(at, direction);
    EXPECT_EQ(guard->mBloodImpacts.GetCount(), 0);
    EXPECT_EQ(guard->mSparkImpacts.GetCount(), 1);
    gKestraneApp->m_prefs.showBlood = true;
    guard->AddBloodImpact(at, direction);
    EXPECT_EQ(guard->mBloodImpacts.GetCount(), 1);
    // Their emission is limited: stepped long enough, every burst ends and is deleted.
    for (int i = 0; i < 400 && (guard->mBloodImpacts.GetCount() + guard->mSparkImpacts.GetCount()) > 0; ++i)
    {
        guard->UpdateBloodImpacts();
        guard->UpdateSparkImpacts();
    }
    EXPECT_EQ(guard->mBloodImpacts.GetCount(), 0);
    EXPECT_EQ(guard->mSparkImpacts.GetCount(), 0);
    guard->AddSparkImpact(at, direction); // the perso's release deletes what is left
}

TEST(KPersoLifeBarTest, TheInnerBarAndItsColoursFollowTheShownLife)
{
    KPersoLifeBar bar;
    ASSERT_EQ(bar.Init(nullptr, 200.0f), 0);
    // The five quads, each two triangles (x0, y1), (x0, y0), (x1, y1) and (x0, y0), (x1, y1), (x1, y0).
    const float quads[5][4] = {
        {-37, 37, 2, 4}, {-37, -35, -2, 2}, {-35, 35, -2, 2}, {35, 37, -2, 2}, {-37, 37, -4, -2}};
    for (int q = 0; q < 5; ++q)
    {
        const float x0 = quads[q][0], x1 = quads[q][1], y0 = quads[q][2], y1 = quads[q][3];
        const float corners[6][2] = {{x0, y1}, {x0, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x1, y0}};
        for (int v = 0; v < 6; ++v)
        {
            EXPECT_EQ(bar.GetVertex(6 * q + v)[0], corners[v][0]) << q << " " << v;
            EXPECT_EQ(bar.GetVertex(6 * q + v)[1], corners[v][1]) << q << " " << v;
            EXPECT_EQ(bar.GetVertex(6 * q + v)[2], 0.0f);
            EXPECT_EQ(bar.GetColor(6 * q + v), 0u);
        }
    }
    // Hidden: nothing follows.
    bar.Update(0.03f, 100.0f);
    EXPECT_EQ(bar.m_Shown.m_fTarget, 0.0f);
    bar.m_bVisible = 1;
    bar.Update(0.03f, 100.0f);
    EXPECT_EQ(bar.m_Shown.m_fTarget, 100.0f);
    bar.m_Shown.Reset(100.0f); // half of the full 200
    bar.Draw();
    EXPECT_EQ(bar.m_fLastDrawn, 100.0f);
    for (int v : {2, 4, 5})
        EXPECT_EQ(bar.GetVertex(12 + v)[0], 0.0f); // the inner bar ends at 70 x 0.5 - 35
    for (int v : {0, 1, 3})
        EXPECT_EQ(bar.GetVertex(18 + v)[0], 0.0f); // the right end starts there
    EXPECT_EQ(bar.GetVertex(12)[0], -35.0f);
    EXPECT_EQ(bar.GetVertex(23)[0], 37.0f);
    // Bright inner bar (red 0.15, green 0.1, blue 0.05), dark elsewhere (0.01, 0.02, 0.03), as blue, green, red
    // bytes.
    auto bytes = [](float r, float g, float b)
    {
        return (static_cast<uint32_t>(r * 255.0f) << 16) | (static_cast<uint32_t>(g * 255.0f) << 8) |
               static_cast<uint32_t>(b * 255.0f);
    };
    EXPECT_EQ(bar.GetColor(12), bytes(0.2f - 0.05f, 0.1f, 0.05f));
    EXPECT_EQ(bar.GetColor(0), bytes(0.01f, 0.02f, 0.04f - 0.01f));
    EXPECT_EQ(bar.GetColor(29), bar.GetColor(0));
}
