// The wall mode driven through the frame loop: HIDE_BLOCK at a wall presses the hero against it with his
// back to it, the direction keys side-step along it up to its end, releasing HIDE_BLOCK leaves it; the wall
// test asks HIDE_BLOCK even without a pad object, so the mode never opens where it could not stay.
#include "HeroModesFixture.h"

#include <algorithm>
#include <cmath>

using namespace hero_modes_test;

namespace
{
/// Walks up to the wall (FORWARD for 30 frames), then runs the rest of the script.
void WallRun(HeroApplication& app, int frames, std::function<void(HeroApplication&, int)> script)
{
    app.quitAfterFrames = frames;
    app.onFrame = [script](HeroApplication& a, int frame)
    {
        if (frame == 2)
            Key(kUp, true);
        if (frame == 32)
            Key(kUp, false);
        script(a, frame);
    };
}

size_t WallFirstWith(const std::vector<HeroFrame>& trace, const std::string& top)
{
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].Top() == top)
            return i;
    return trace.size();
}
} // namespace

TEST_F(HeroModesTest, HideBlockAtAWallTurnsTheHerosBackToItAndTheKeysSideStepToItsEnd)
{
    bool seenAgainst = false;
    float leanTarget = 0.0f;
    HeroApplication app;
    WallRun(app, 130,
            [&](HeroApplication& a, int frame)
            {
                if (frame == 36)
                    Key(kHide, true);
                if (frame == 50)
                    Key(kLeft, true);
                if (frame == 110)
                {
                    Key(kLeft, false);
                    seenAgainst = a.hero->mAgainstWall;
                    leanTarget = a.hero->mRamp.m_fTarget;
                }
                if (frame == 115)
                    Key(kHide, false);
            });
    ASSERT_EQ(RunHero(app), 3);
    const std::vector<HeroFrame>& trace = app.trace;
    // Blocked by the wall before it: never past its face less his radius.
    EXPECT_GT(trace[34].position[1], -271.0f);
    EXPECT_LT(trace[34].position[1], -200.0f);
    for (size_t i = 0; i < 35; ++i)
        EXPECT_EQ(trace[i].Top(), "NORMAL") << i;
    const size_t opened = WallFirstWith(trace, "PLAQUER_MUR");
    ASSERT_LT(opened, trace.size());
    EXPECT_GE(opened, 35u);
    EXPECT_LE(opened, 37u);
    EXPECT_EQ(trace[opened].hint, 3);
    EXPECT_EQ(trace[opened + 3].state, "STA_WAIT_PLAQUER");
    EXPECT_TRUE(seenAgainst);
    EXPECT_FLOAT_EQ(leanTarget, -15.0f);
    // His back to the wall: he faces +y (yaw pi, modulo a turn).
    const float yaw = trace[48].yaw;
    EXPECT_NEAR(std::cos(yaw), -1.0f, 0.05f) << yaw;
    // LEFT steps toward +x along the wall, and stops where the wall ends (x 200, the probe 50 to the side).
    EXPECT_EQ(trace[60].state, "STA_RIGHT_PLAQUER");
    EXPECT_GT(trace[60].position[0], trace[55].position[0]);
    float furthest = 0.0f;
    for (const HeroFrame& frame : trace)
        furthest = std::max(furthest, frame.position[0]);
    EXPECT_LE(furthest, 150.0f + 6.5f); // at most the step under way when the probe missed
    EXPECT_GE(trace[105].position[0], 140.0f);
    EXPECT_NEAR(trace[105].position[1], trace[50].position[1], 0.5f);
    for (size_t i = opened; i < 115; ++i)
        EXPECT_EQ(trace[i].Top(), "PLAQUER_MUR") << trace[i].Line();
    // HIDE_BLOCK released: back on foot.
    EXPECT_EQ(trace.back().Top(), "NORMAL");
    EXPECT_EQ(trace.back().hint, 0);
    EXPECT_EQ(trace.back().modes.size(), 1u);
}

TEST_F(HeroModesTest, TheWallModeOpensOnlyWithHideBlockHeldBesideAWall)
{
    // At the wall without HIDE_BLOCK (no pad object): the mode would close at once, so it never opens.
    HeroApplication atWall;
    WallRun(atWall, 60, [](HeroApplication&, int) {});
    ASSERT_EQ(RunHero(atWall), 3);
    for (const HeroFrame& frame : atWall.trace)
        EXPECT_EQ(frame.modes.size(), 1u) << frame.Line();
    EXPECT_LT(atWall.trace.back().position[1], -200.0f);
    // HIDE_BLOCK held away from any wall.
    HeroApplication open;
    open.quitAfterFrames = 20;
    open.onFrame = [](HeroApplication&, int frame)
    {
        if (frame == 2)
            Key(kHide, true);
    };
    ASSERT_EQ(RunHero(open), 3);
    for (const HeroFrame& frame : open.trace)
        EXPECT_EQ(frame.Top(), "NORMAL") << frame.Line();
}

TEST_F(HeroModesTest, TheWallTestIsOffWhileDisabledOrInTheAir)
{
    HeroApplication app;
    WallRun(app, 60,
            [](HeroApplication& a, int frame)
            {
                if (frame == 34)
                    gKestraneApp->m_bStandUpAllowed = 0; // inside a crouch passage
                if (frame == 36)
                    Key(kHide, true);
                if (frame == 45)
                {
                    // Jumping: still no wall.
                    gKestraneApp->m_bStandUpAllowed = 1;
                    a.hero->mJumping = true;
                }
                if (frame == 50)
                    a.hero->mJumping = false;
            });
    ASSERT_EQ(RunHero(app), 3);
    for (size_t i = 0; i < 49; ++i) // trace[i] is frame i + 1
        EXPECT_EQ(app.trace[i].Top(), "NORMAL") << i << app.trace[i].Line();
    EXPECT_EQ(app.trace.back().Top(), "PLAQUER_MUR");
}
