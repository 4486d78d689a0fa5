// The club's blow at frame 17 of the knock-out state by where the victim stands and what he sees, with the
// witnesses of it; and TivaudReset in the lantern mode, which puts the lantern away with its light. Replayed
// through the frame loop with the hero's whole callback table registered as the game registers it.
#include "HeroActionsFixture.h"

#include <algorithm>

using namespace hero_actions_test;

namespace
{
struct ClubBlowCase
{
    const char* name;
    float distance;   // from the hero to the guard, straight ahead of him
    bool guardSees;   // the guard turned toward the hero, who loses the surprise
    bool knockedOut;  // the knocked-out event
    bool failed;      // the failed-knock-out event
    bool helmetSound; // "TV_Helmet_Shot.wav" (the guard cannot be beaten up in the failed cases)
};

class KnockOutBlowTest : public HeroActionsTest, public ::testing::WithParamInterface<ClubBlowCase>
{
};

const ClubBlowCase kClubBlowCases[] = {
    {"UnseenWithinReach", 100.0f, false, true, false, false},
    // Unseen but 200 or more away: the club swings at nothing; no sound, no event.
    {"UnseenOutOfReach", 250.0f, false, false, false, false},
    {"SeenWithinReach", 100.0f, true, false, true, true},
};
} // namespace

TEST_P(KnockOutBlowTest, TheBlowAtFrameSeventeenGoesByReachAndSurprise)
{
    const ClubBlowCase& c = GetParam();
    HeroApplication app;
    app.withGuard = true;
    app.quitAfterFrames = 8;
    bool knockedOut = false, failed = false, witnessed = false, surprise = false;
    KPerso* targetAfter = nullptr;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        if (frame == 2)
        {
            // The guard ahead of the hero (who faces -y), his back to him or, when he sees him, facing him.
            const float yaw = c.guardSees ? kPi : 0.0f;
            a.guard->m_Position[1] = a.guard->m_PrevPosition[1] = a.hero->m_Position[1] - c.distance;
            a.guard->mCanSee = c.guardSees;
            a.guard->mCanBeBeatUp = !c.guardSees;
            a.guard->m_Angles[2] = yaw;
            a.guard->mYaw.Reset(yaw);
            a.guard->m_bRebuildMatrix = 1;
            // What the on-foot mode does for a knock-out.
            a.hero->mContextPerso = a.guard;
            a.hero->mContextAction = K_HINT_KNOCK_OUT;
            a.hero->mUnseenKnockOut = true;
            ASSERT_EQ(a.hero->GoOnState("STA_ASSOMER", 0.0f), 0);
            gHeroSoundTrace.clear();
        }
        if (a.hero->IsInState("STA_ASSOMER"))
            HoldClock(a.hero, frame < 5 ? 12.0f : 18.0f);
        if (frame >= 3)
        {
            knockedOut = knockedOut || a.guard->mKnockOutEvent1;
            failed = failed || a.guard->mKnockOutEvent2;
            witnessed = witnessed || a.guard->m_bEvent1a != 0;
        }
        if (frame == 7)
        {
            targetAfter = a.hero->mContextPerso;
            surprise = a.hero->mUnseenKnockOut;
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_EQ(knockedOut, c.knockedOut);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(std::count(gHeroSoundTrace.begin(), gHeroSoundTrace.end(), "+TV_Helmet_Shot.wav") != 0, c.helmetSound);
    EXPECT_EQ(std::count(gHeroSoundTrace.begin(), gHeroSoundTrace.end(), "+TV_Head_Shot.wav") != 0, c.knockedOut);
    // Once at frame 17: the target let go and the surprise set again for the next blow.
    EXPECT_EQ(targetAfter, nullptr);
    EXPECT_TRUE(surprise);
    // The victim is no witness of his own knock-out, even when he sees the hero.
    EXPECT_FALSE(witnessed);
}

INSTANTIATE_TEST_SUITE_P(HeroActions, KnockOutBlowTest, ::testing::ValuesIn(kClubBlowCases),
                         [](const ::testing::TestParamInfo<ClubBlowCase>& info) { return info.param.name; });

TEST_F(HeroActionsTest, TheResetInTheLanternModePutsTheLanternAwayWithItsLight)
{
    HeroApplication app;
    app.quitAfterFrames = 16;
    bool litBefore = false, flameBefore = false;
    std::vector<bool> flame, carried;
    std::string putAwayState;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        ZPX_NODE* mask = a.hero->FindChild("Flamme#MA#");
        ASSERT_NE(mask, nullptr);
        if (frame == 2)
        {
            // What the on-foot mode does when the hero takes his lantern.
            a.hero->mContextAction = K_HINT_TAKE_LANTERN;
            ASSERT_EQ(KOpenMode(K_MODE_LANTERNE), 0);
        }
        if (a.hero->IsInState("STA_TAKE_LANTERN"))
            HoldClock(a.hero, 15.0f);
        if (frame == 6)
        {
            litBefore = a.hero->mLanternCarried;
            flameBefore = mask->Is_Visible();
            ASSERT_EQ(TivaudReset(a.hero), 0);
        }
        if (a.hero->IsInState("STA_PUT_IN_LANTERN"))
        {
            putAwayState = "STA_PUT_IN_LANTERN";
            HoldClock(a.hero, 12.0f);
        }
        if (frame > 6)
        {
            flame.push_back(mask->Is_Visible());
            carried.push_back(a.hero->mLanternCarried);
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_TRUE(litBefore);
    ASSERT_TRUE(flameBefore);
    EXPECT_EQ(putAwayState, "STA_PUT_IN_LANTERN");
    ASSERT_FALSE(flame.empty());
    EXPECT_FALSE(flame.back()) << "the lantern still burns after the reset";
    EXPECT_FALSE(carried.back());
    EXPECT_EQ(app.trace.back().Top(), K_MODE_NORMAL);
    EXPECT_EQ(app.trace.back().hint, 0);
}
