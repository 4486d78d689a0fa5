// The on-foot mode driven by scripted keys through the application's frame loop: walking and running by
// the direction keys relative to the camera, the walk key, the jump with its phases and landing, and the
// binding of the mode callbacks.
#include "Foundation/GEParser.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "HeroModesFixture.h"

#include <cmath>

using namespace hero_modes_test;

namespace
{
bool Logged(const LogCapture& log, const std::string& text)
{
    for (const std::string& line : log.Texts())
        if (line == text)
            return true;
    return false;
}

float MoveStep(const HeroFrame& a, const HeroFrame& b)
{
    return std::hypot(b.position[0] - a.position[0], b.position[1] - a.position[1]);
}
} // namespace

TEST_F(HeroModesTest, TheDirectionKeysRunTheHeroAlongTheCameraAndTheWalkKeyMakesHimWalk)
{
    HeroApplication app;
    app.quitAfterFrames = 40;
    app.onFrame = [](HeroApplication&, int frame)
    {
        if (frame == 2)
            Key(kUp, true); // FORWARD: away from the camera, -y
        if (frame == 15)
            Key(kWalk, true);
        if (frame == 25)
        {
            Key(kUp, false);
            Key(kWalk, false);
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_EQ(app.trace.size(), 40u);
    for (const HeroFrame& frame : app.trace)
        EXPECT_EQ(frame.Top(), "NORMAL") << frame.Line();
    // Running: 4 x 100 units a second; walking: 2 x 100.
    const float run = 4.0f * 100.0f * 0.03f, walk = 2.0f * 100.0f * 0.03f;
    EXPECT_EQ(app.trace[10].state, "STA_RUN");
    EXPECT_NEAR(MoveStep(app.trace[9], app.trace[10]), run, 1e-2f);
    EXPECT_LT(app.trace[10].position[1], app.trace[9].position[1]); // toward -y
    EXPECT_NEAR(app.trace[10].position[0], 0.0f, 1e-3f);
    EXPECT_EQ(app.trace[20].state, "STA_WALK");
    EXPECT_NEAR(MoveStep(app.trace[19], app.trace[20]), walk, 1e-2f);
    // Let go: he stands where he stopped.
    EXPECT_EQ(app.trace.back().state, "STA_WAIT");
    EXPECT_FLOAT_EQ(MoveStep(app.trace[30], app.trace.back()), 0.0f);
}

TEST_F(HeroModesTest, AJumpRisesFallsAndLandsOncePerPress)
{
    HeroApplication app;
    app.quitAfterFrames = 70;
    // The noise the landing makes and where the guards' hearing scripts place it: where he came down.
    int landingNoise = 0;
    float noiseAt[3] = {}, landedAt[3] = {};
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 5)
            Key(kJump, true); // held for the whole run: one jump only
        if (landingNoise == 0 && (a.hero->mNoise & 8) != 0)
        {
            landingNoise = frame;
            for (int k = 0; k < 3; ++k)
                noiseAt[k] = a.hero->mNoisePosition[k], landedAt[k] = a.hero->m_Position[k];
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_GT(landingNoise, 5);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(noiseAt[k], landedAt[k]) << k;
    int rising = 0, inAir = 0, landings = 0;
    float top = 0.0f;
    for (size_t i = 1; i < app.trace.size(); ++i)
    {
        const HeroFrame& frame = app.trace[i];
        rising += frame.jumpPhase == 10;
        inAir += frame.jumpPhase == 11;
        landings += frame.jumpPhase == 0 && app.trace[i - 1].jumpPhase == 11;
        top = std::max(top, frame.position[2]);
        if (frame.jumpPhase != 0)
        {
            EXPECT_EQ(frame.target, "STA_JUMP_FALL") << frame.Line();
        }
    }
    EXPECT_GT(rising, 0);
    EXPECT_GT(inAir, 0);
    EXPECT_EQ(landings, 1);
    EXPECT_NEAR(top, 35.0f + 120.0f, 1.0f);
    EXPECT_LT(app.trace.back().position[2], 40.0f);
    EXPECT_EQ(gHeroSoundTrace, (std::vector<std::string>{"+TV_RECPT_ER.WAV"}));
}

TEST_F(HeroModesTest, TheBindingRegistersEveryRowAndStopsAtABadOne)
{
    EXPECT_EQ(kHeroModeRows[0].m_type, 0);
    EXPECT_STREQ(kHeroModeRows[0].m_pMode, "NORMAL");
    for (int i = 1; i < kHeroModeRowCount; ++i)
        EXPECT_EQ(kHeroModeRows[i].m_type, (i - 1) % 3) << i;
    EXPECT_EQ(kHeroModeRows[23].m_pCallback, kHeroModeRows[22].m_pCallback); // the cinematic opens with its Handle

    GEControllerInput controller(false);
    GEParser parser;
    const std::string text = HeroControllerText();
    ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    ASSERT_EQ(controller.Load(parser), 0);
    KPerso hero(false);
    const KControllerCallbackData bad[] = {{0, "NORMAL", HandleNormal}, {5, "NORMAL", HandleNormal}};
    {
        LogCapture log;
        EXPECT_EQ(KRegisterHeroModeRows(&controller, &hero, bad, 2), 177);
        EXPECT_TRUE(Logged(log, "KControllerCallbackData::m_type unknown"));
    }
    const KControllerCallbackData missing[] = {{1, "NOWHERE", OpenLook}};
    {
        LogCapture log;
        EXPECT_EQ(KRegisterHeroModeRows(&controller, &hero, missing, 1), GE_CONTROLLER_MODE_NOT_FOUND);
        EXPECT_TRUE(Logged(log, "GEControllerInput::SetOpenModeCallback failed for mode NOWHERE"));
    }
    EXPECT_EQ(KRegisterHeroModes(&controller, &hero), 0);
    for (int i = 0; i < controller.GetModeCount(); ++i)
        EXPECT_NE(controller.GetMode(i).frameCallback, nullptr) << controller.GetMode(i).name;
    EXPECT_EQ(controller.m_Actors.GetCount(), 1);
    gHeroController = nullptr;
}
