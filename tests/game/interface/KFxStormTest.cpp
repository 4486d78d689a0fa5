// The storm: its primitives and sounds, the lightning's timing and the flash's flicker, the rain's drops
// (where they start, how they fall and drift, how they are drawn) and the rain switched off, all with the
// seeded rand and the sound device's record driver.
#include "interface/KFxStorm.h"

#include "EffectsFixture.h"
#include "Foundation/GEEngineHooks.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GESound.h"
#include "World/GEAnimatedValue.h"
#include "engine-core/sound/WavBuilder.h"
#include "zpx/geometry.h"
#include "zpx/sound.h"

#include <cmath>

using namespace fx_test;

namespace
{
float StormRnd(float a)
{
    return static_cast<float>(platform::CrtRand()) * a / 32767.0f;
}

class StormTest : public EffectsTest
{
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound"), 0);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound_ds8"), 0);
        GEInstallSoundHooks();
        ASSERT_EQ(gEngineHooks.CreateSoundManager(m_Device), 0);
        const auto wave =
            sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(std::vector<int16_t>(2205, 1000)));
        WriteFile("Datas/Sounds/InGame/Thunder.wav", media_test::ToBytes(wave));
        WriteFile("Datas/Sounds/InGame/Rain2.wav", media_test::ToBytes(wave));
        platform::CrtSrand(kSeed);
    }
    void TearDown() override
    {
        GEReleaseAllSounds();
        if (GESoundManager != nullptr)
            gEngineHooks.ReleaseSoundManager();
        GEResetEngineHooks();
        EffectsTest::TearDown();
    }

    static uint32_t ColourOf(const GEGfxPrimitive& primitive, int vertex)
    {
        return primitive.GetPrimitive()->Get_Vertex_Data()->Colors[vertex].Color;
    }
    static const ZPX_VECTOR& PositionOf(const GEGfxPrimitive& primitive, int vertex)
    {
        return primitive.GetPrimitive()->Get_Vertex_Data()->Positions[vertex];
    }
};
} // namespace

TEST_F(StormTest, InitializeMakesFlashRainAndSoundsAndStartsDropsHigh)
{
    KFxStorm storm;
    ASSERT_EQ(storm.Initialize(), 0);
    EXPECT_EQ(storm.GetVertexCount(), 4);
    EXPECT_EQ(storm.m_Rain.GetVertexCount(), 600);
    EXPECT_TRUE(storm.IsAttached());
    EXPECT_TRUE(storm.m_Rain.IsAttached());
    EXPECT_EQ(storm.GetMesh()->Get_Parent(), m_Scene->GetEngineScene());
    EXPECT_EQ(storm.GetTexture(), GEGetWhiteTexture());
    ASSERT_NE(storm.m_pThunder, nullptr);
    ASSERT_NE(storm.m_pRainSound, nullptr);
    EXPECT_FLOAT_EQ(storm.m_pThunder->volume, 0.5f);
    EXPECT_FLOAT_EQ(storm.m_pThunder->endFade, 1500.0f);
    EXPECT_FALSE(storm.m_pThunder->IsPlaying());
    EXPECT_FLOAT_EQ(storm.m_pRainSound->volume, 0.04f);
    EXPECT_EQ(storm.m_pRainSound->loop, 1);
    EXPECT_TRUE(storm.m_pRainSound->IsPlaying());
    EXPECT_EQ(storm.m_bRainOn, 1);

    // The first drops: 1000 to 2000 high in the 1200-unit square around the centre (still 0).
    platform::CrtSrand(kSeed);
    for (int i = 0; i < KFxStorm::kDrops; ++i)
    {
        const float* drop = storm.m_pDrops + 6 * i;
        const float x = -600.0f + StormRnd(1200.0f), y = -600.0f + StormRnd(1200.0f), z = 1000.0f + StormRnd(1000.0f);
        EXPECT_FLOAT_EQ(drop[3], x);
        EXPECT_FLOAT_EQ(drop[4], y);
        EXPECT_FLOAT_EQ(drop[5], z);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(drop[c], drop[3 + c]);
    }
}

TEST_F(StormTest, LightningStrikesEveryTenToTwentySecondsWithAFlickeringFadingFlash)
{
    KFxStorm storm;
    ASSERT_EQ(storm.Initialize(), 0);
    const float dt = 0.05f;
    ASSERT_EQ(storm.Update(dt), 0);
    // The first countdown is the first draw after the 600 of the drops: (r mod 10000 + 10000) x 0.001 s.
    platform::CrtSrand(kSeed);
    for (int i = 0; i < 3 * KFxStorm::kDrops; ++i)
        (void)platform::CrtRand();
    const float first = static_cast<float>(platform::CrtRand() % 10000 + 10000) * 0.001f;
    EXPECT_FLOAT_EQ(storm.m_fLightningCountdown, first - dt);

    GECameraWrapper camera(m_Camera);
    std::vector<float> strikes; // times at which a flash began
    float time = dt, previousFlash = 0.0f;
    int flashFrames = 0;
    for (int frame = 0; frame < 1200; ++frame) // 60 s
    {
        const float flashBefore = storm.m_fFlashTime;
        const float countdownBefore = storm.m_fLightningCountdown;
        ASSERT_EQ(storm.Update(dt), 0);
        time += dt;
        const bool struck = countdownBefore != 0.0f && countdownBefore - dt < 0.0f;
        if (struck)
        {
            strikes.push_back(time);
            EXPECT_TRUE(storm.m_pThunder->IsPlaying());
        }
        const float envelopeTime = struck ? storm.m_fFlashTime + dt : flashBefore;
        const bool shown = storm.GetMesh()->Is_Visible();
        EXPECT_EQ(shown, envelopeTime > 0.0f) << "at " << time;
        if (!shown)
            continue;
        ++flashFrames;
        if (struck)
        {
            EXPECT_GE(envelopeTime, 0.4f);
            EXPECT_LT(envelopeTime, 0.5f);
        }
        // The grey: 20 to 79 percent of the sine envelope, on all four corners, which cover the screen.
        const float envelope = std::sin(envelopeTime * 3.926991f);
        const uint32_t colour = ColourOf(storm, 0);
        const float grey = static_cast<float>(colour & 0xff) / 255.0f;
        EXPECT_EQ(colour >> 24, 255u);
        EXPECT_GE(grey, 0.20f * envelope - 1.0f / 255);
        EXPECT_LE(grey, 0.79f * envelope + 1.0f / 255);
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(ColourOf(storm, v), colour);
            const ZPX_VECTOR& p = PositionOf(storm, v);
            const GEVector3 screen = camera.WorldToScreen(GEVector3(p.x, p.y, p.z));
            EXPECT_NEAR(std::fabs(screen.x), 1.0f, 1e-4f);
            EXPECT_NEAR(std::fabs(screen.y), 1.0f, 1e-4f);
            EXPECT_NEAR(screen.z, 31.0f, 1e-3f);
        }
        previousFlash = envelopeTime;
    }
    (void)previousFlash;
    ASSERT_GE(strikes.size(), 2u);
    EXPECT_GT(strikes[0], 10.0f);
    EXPECT_LE(strikes[0], 20.0f + dt);
    for (size_t k = 1; k < strikes.size(); ++k)
    {
        // A new countdown is drawn the frame after a strike.
        EXPECT_GE(strikes[k] - strikes[k - 1], 10.0f);
        EXPECT_LE(strikes[k] - strikes[k - 1], 20.0f + 3 * dt);
    }
    // About 0.45 s of flash per strike.
    EXPECT_GE(flashFrames, static_cast<int>(strikes.size()) * 8);
    EXPECT_LE(flashFrames, static_cast<int>(strikes.size()) * 11);
}

TEST_F(StormTest, DropsFallDriftAndAreDrawnAsStreaks)
{
    KFxStorm storm;
    ASSERT_EQ(storm.Initialize(), 0);
    m_Hero->m_Position[0] = 10.0f, m_Hero->m_Position[1] = 1220.0f, m_Hero->m_Position[2] = 30.0f;
    storm.m_pWindAngle->Reset(0.0f); // the wind as it stands: east, strength 4
    storm.m_pWindStrength->Reset(4.0f);
    storm.m_fWindCountdown = 100.0f;
    std::vector<float> before(storm.m_pDrops, storm.m_pDrops + 6 * KFxStorm::kDrops);
    ASSERT_EQ(storm.Update(0.1f), 0);
    // The centre: 1200 units from the camera (10, 20, 30) towards the hero.
    EXPECT_FLOAT_EQ(storm.m_Centre[0], 10.0f);
    EXPECT_FLOAT_EQ(storm.m_Centre[1], 1220.0f);
    EXPECT_FLOAT_EQ(storm.m_Centre[2], 30.0f);
    for (int i = 0; i < KFxStorm::kDrops; ++i)
    {
        SCOPED_TRACE(i);
        const float* drop = storm.m_pDrops + 6 * i;
        const float* old = before.data() + 6 * i;
        EXPECT_FLOAT_EQ(drop[3], old[3] + 10.0f); // 4 x cos 0 x 0.1 x 25
        EXPECT_FLOAT_EQ(drop[4], old[4]);
        EXPECT_FLOAT_EQ(drop[5], old[5] - 120.0f);
        EXPECT_FLOAT_EQ(drop[2], old[5]);
        // The tail 50 units back along the motion; the head one unit either side (the known camera's right
        // is world x); black tail, grey head.
        float motion[3] = {10.0f, 0.0f, -120.0f};
        const float length = std::sqrt(100.0f + 14400.0f);
        const ZPX_VECTOR& tail = PositionOf(storm.m_Rain, 3 * i);
        EXPECT_NEAR(tail.x, drop[3] - 50 * motion[0] / length, 1e-3f);
        EXPECT_NEAR(tail.z, drop[5] - 50 * motion[2] / length, 1e-3f);
        EXPECT_NEAR(PositionOf(storm.m_Rain, 3 * i + 1).x, drop[3] + 1.0f, 1e-3f);
        EXPECT_NEAR(PositionOf(storm.m_Rain, 3 * i + 2).x, drop[3] - 1.0f, 1e-3f);
        EXPECT_FLOAT_EQ(PositionOf(storm.m_Rain, 3 * i + 1).z, drop[5]);
        EXPECT_EQ(ColourOf(storm.m_Rain, 3 * i), 0xff000000u);
        EXPECT_EQ(ColourOf(storm.m_Rain, 3 * i + 1), 0xff101010u);
        EXPECT_EQ(ColourOf(storm.m_Rain, 3 * i + 2), 0xff101010u);
    }

    // Drops reaching the ground start again 0 to 1000 units high in the square around the new centre, with
    // no streak yet.
    int restarted = 0;
    for (int frame = 0; frame < 40; ++frame)
    {
        ASSERT_EQ(storm.Update(0.1f), 0);
        for (int i = 0; i < KFxStorm::kDrops; ++i)
        {
            const float* drop = storm.m_pDrops + 6 * i;
            if (drop[0] != drop[3] || drop[1] != drop[4] || drop[2] != drop[5])
                continue;
            ++restarted;
            EXPECT_GE(drop[5], 0.0f);
            EXPECT_LE(drop[5], 1000.0f);
            EXPECT_LE(std::fabs(drop[3] - 10.0f), 600.0f);
            EXPECT_LE(std::fabs(drop[4] - 1220.0f), 600.0f);
            EXPECT_NEAR(PositionOf(storm.m_Rain, 3 * i).z, drop[5] + 50.0f, 1e-3f);
        }
    }
    EXPECT_GE(restarted, KFxStorm::kDrops);
    EXPECT_TRUE(storm.m_Rain.GetMesh()->Is_Visible());
}

TEST_F(StormTest, RainSwitchedOffStopsItsSoundAtOnceAndEmptiesWithinTwoSeconds)
{
    KFxStorm storm;
    ASSERT_EQ(storm.Initialize(), 0);
    ASSERT_EQ(storm.Update(0.05f), 0);
    storm.SetRain(false);
    EXPECT_FALSE(storm.m_pRainSound->IsPlaying());
    int frames = 0;
    while (storm.m_Rain.GetMesh()->Is_Visible() && frames < 100)
    {
        ASSERT_EQ(storm.Update(0.05f), 0);
        ++frames;
        for (int i = 0; i < KFxStorm::kDrops; ++i)
            EXPECT_NE(storm.m_pDrops[6 * i + 5], storm.m_pDrops[6 * i + 2]) << "a drop started again";
    }
    // The highest drop started below 2000 and falls 1200 units a second.
    EXPECT_LE(frames, 34);
    EXPECT_GE(frames, 10);
    for (int i = 0; i < KFxStorm::kDrops; ++i)
    {
        EXPECT_LT(storm.m_pDrops[6 * i + 5], 0.0f);
        EXPECT_EQ(ColourOf(storm.m_Rain, 3 * i + 1), 0xff000000u);
    }
    // On again: every drop starts high and the sound plays.
    storm.SetRain(true);
    EXPECT_TRUE(storm.m_pRainSound->IsPlaying());
    EXPECT_TRUE(storm.m_Rain.GetMesh()->Is_Visible());
    for (int i = 0; i < KFxStorm::kDrops; ++i)
        EXPECT_GE(storm.m_pDrops[6 * i + 5], 1000.0f);
}

TEST_F(StormTest, StormWithoutSoundsOrAfterTheirReleaseStillRuns)
{
    GEReleaseAllSounds();
    gEngineHooks.ReleaseSoundManager();
    std::filesystem::remove(m_Root / "Datas/Sounds/InGame/Thunder.wav");
    auto* storm = new KFxStorm();
    ASSERT_EQ(storm->Initialize(), 0);
    EXPECT_EQ(storm->m_pThunder, nullptr);
    storm->m_fLightningCountdown = 0.01f;
    EXPECT_EQ(storm->Update(0.05f), 0);
    EXPECT_GT(storm->m_fFlashTime, 0.0f);
    // The application's release of every sound comes before the level's storm goes.
    GEReleaseAllSounds();
    delete storm;
}
