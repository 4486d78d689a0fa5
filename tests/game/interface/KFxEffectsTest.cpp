// The particle effects and their texture cache: the emitters' settings and their particle counts over the
// frames, and the fire, flies and plague particles placed, faded, scaled and turned as the seeded rand and
// the frame times make them.
#include "EffectsFixture.h"
#include "Media/GECameraWrapper.h"
#include "interface/KFxWobbleQuad.h"
#include "interface/KInfoBulle.h"

#include <climits>
#include <cmath>

using namespace fx_test;

namespace
{
/// rnd(a) replayed from the seeded rand, as the effects draw it.
float Rnd(float a)
{
    return static_cast<float>(platform::CrtRand()) * a / 32767.0f;
}

constexpr float kTwoPi = 6.2831853f;

/// The length of a particle matrix's first column: the particle's scale whatever its turn.
float ScaleOf(const ZPX_PARTICLE& p)
{
    return std::hypot(p.Matrix.m[0], p.Matrix.m[1]);
}

void ExpectAt(const ZPX_PARTICLE& p, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(p.Matrix.m[12], x) << what;
    EXPECT_FLOAT_EQ(p.Matrix.m[13], y) << what;
    EXPECT_FLOAT_EQ(p.Matrix.m[14], z) << what;
}
} // namespace

TEST_F(EffectsTest, TextureCacheSharesTexturesByNameIgnoringCaseAndReleasesByName)
{
    ZPX_TEXTURE_UNIT* fire = KFXTextureLoad("datas\\fx\\fire_00.qst");
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(KFXTextureLoad("Datas\\Fx\\Fire_00.qst"), fire);
    EXPECT_EQ(KFXTextureCacheCount(), 1);
    EXPECT_EQ(KFXTextureLoad("Datas\\Fx\\missing.qst"), nullptr);
    EXPECT_EQ(KFXTextureLoad("Datas\\Fx\\fire_00.tga"), nullptr); // not a texture file
    EXPECT_EQ(KFXTextureLoad(nullptr), nullptr);
    EXPECT_EQ(KFXTextureCacheCount(), 1);

    EXPECT_EQ(KFXTextureRelease("DATAS\\FX\\FIRE_00.QST"), 0);
    EXPECT_EQ(KFXTextureCacheCount(), 0);
    EXPECT_EQ(KFXTextureRelease("Datas\\Fx\\fire_00.qst"), 177);
    EXPECT_EQ(KFXTextureRelease(nullptr), 177);
    // A texture released from the cache is loaded afresh.
    EXPECT_NE(KFXTextureLoad("Datas\\Fx\\fire_00.qst"), nullptr);
    EXPECT_EQ(KFXTextureCacheCount(), 1);
}

TEST_F(EffectsTest, EmittersTakeTheirEffectsValuesAndTexture)
{
    const float position[3] = {10.0f, 20.0f, 30.0f}, direction[3] = {0.0f, 1.0f, 0.5f};
    KFxBlood blood(m_Scene, false);
    blood.Start(position, direction);
    KFxSpark spark(m_Scene, false);
    spark.Start(position, direction);
    KFxDust dust(m_Scene, false);
    ASSERT_EQ(dust.Start(position, 2), 0);

    struct Row
    {
        const char* name;
        GEParticleEmitter* emitter;
        int max;
        float speed;
        int frames;
        float spread, gravity, life;
        int perFrame;
        float size;
        const char* texture;
        int points;
    };
    const Row rows[] = {
        {"blood", &blood, 2, 5.0f, 7, 1.0f, -0.5f, 7.0f, 5, 32.0f, kFxBloodTexture, 1},
        {"spark", &spark, 15, 10.0f, 10, 10.0f, -1.9f, 10.0f, 5, 4.0f, kFxSparkTexture, 1},
        {"dust", &dust, 30, 10.0f, 20, 0.0f, -0.09f, 100.0f, 1, 40.0f, kFxDustTextures[2], 30},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GEParticleEmitter& e = *row.emitter;
        EXPECT_EQ(e.m_nMaxParticles, row.max);
        EXPECT_EQ(e.GetParticleObject()->Particle_Count(), row.max);
        EXPECT_FLOAT_EQ(e.m_fSpeedScale, row.speed);
        EXPECT_EQ(e.m_nEmissionLimited, 1);
        EXPECT_EQ(e.m_nRemainingFrames, row.frames);
        EXPECT_FLOAT_EQ(e.m_fSpread, row.spread);
        EXPECT_FLOAT_EQ(e.m_fGravity, row.gravity);
        EXPECT_FLOAT_EQ(e.m_Life.m_fBase, row.life);
        EXPECT_EQ(e.m_nParticlesPerStep, row.perFrame);
        EXPECT_FLOAT_EQ(e.m_fParticleSize, row.size);
        EXPECT_EQ(e.m_nPointCount, row.points);
        EXPECT_EQ(e.GetParticleObject()->Get_Texture(), KFXTextureLoad(row.texture));
    }
    EXPECT_EQ(blood.m_nType, GE_EMITTER_POINT);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_FLOAT_EQ(blood.GetPoint(0)[c], position[c]);
        EXPECT_FLOAT_EQ(spark.m_Direction[c], direction[c]);
    }
    // Dust: the three corners, then 27 points inside the triangle they make, falling straight down.
    EXPECT_EQ(dust.m_nType, GE_EMITTER_TRIANGLE);
    EXPECT_FLOAT_EQ(dust.m_Direction[2], -1.0f);
    const float corners[3][3] = {{60, 70, 30}, {60, 20, 30}, {10, 20, 30}};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(dust.GetPoint(k)[c], corners[k][c]);
    for (int k = 3; k < 30; ++k)
    {
        const float* p = dust.GetPoint(k);
        EXPECT_GE(p[0], 10.0f);
        EXPECT_LE(p[0], 60.0f);
        EXPECT_GE(p[1], 20.0f);
        EXPECT_LE(p[1] - 20.0f, p[0] - 10.0f + 1e-3f) << "point " << k << " outside the triangle";
        EXPECT_FLOAT_EQ(p[2], 30.0f);
    }
    EXPECT_EQ(dust.Start(position, 4), 177);
    EXPECT_EQ(dust.Start(position, -1), 177);
    EXPECT_EQ(dust.GetParticleObject()->Get_Texture(), KFXTextureLoad(kFxDustTextures[2]));
}

TEST_F(EffectsTest, BloodAndSparksBurstForTheirFramesThenFinish)
{
    const float position[3] = {0, 0, 100}, direction[3] = {0, 0, 1};
    KFxBlood blood(m_Scene, false);
    blood.Start(position, direction);
    KFxSpark spark(m_Scene, false);
    spark.Start(position, direction);
    // Per frame: (blood, spark) live particles. Five are emitted each frame up to the maximum.
    const int expected[3][2] = {{2, 5}, {2, 10}, {2, 15}};
    for (const auto& row : expected)
    {
        EXPECT_EQ(blood.Update(), 0);
        EXPECT_EQ(spark.Update(), 0);
        EXPECT_EQ(blood.m_nLiveParticles, row[0]);
        EXPECT_EQ(spark.m_nLiveParticles, row[1]);
    }
    // The first particle left from the position along the direction, times the speed factor, under gravity.
    for (int frame = 0; frame < 40; ++frame)
    {
        (void)blood.Update();
        (void)spark.Update();
    }
    EXPECT_EQ(blood.m_nLiveParticles, 0);
    EXPECT_EQ(spark.m_nLiveParticles, 0);
    EXPECT_EQ(blood.m_nState, 2);
    EXPECT_EQ(spark.m_nState, 2);
}

TEST_F(EffectsTest, DustEmitsAgainEverySevenSecondsOfFrameTime)
{
    const float position[3] = {0, 0, 500};
    KFxDust dust(m_Scene, false);
    ASSERT_EQ(dust.Start(position, 0), 0);
    std::vector<int> restarts;
    for (int frame = 1; frame <= 60; ++frame)
    {
        dust.Update(0.25f);
        if (dust.m_nRemainingFrames == 20)
        {
            restarts.push_back(frame);
            EXPECT_FLOAT_EQ(dust.m_fCountdown, 7.0f);
        }
        EXPECT_LE(dust.m_nLiveParticles, 30);
    }
    // The countdown reaches 0 after 28 frames of 0.25 s and falls below it on the 29th.
    EXPECT_EQ(restarts, (std::vector<int>{29, 58}));
    EXPECT_GT(dust.m_nLiveParticles, 0);
}

TEST_F(EffectsTest, FireAndSmokeStartAtRandomPlacesBelowTheColumn)
{
    const float base[3] = {100.0f, 200.0f, 10.0f};
    KFxFire fire;
    ASSERT_EQ(fire.Initialize(base, 8, 100.0f, true), 0);
    ASSERT_NE(fire.m_pFire, nullptr);
    ASSERT_NE(fire.m_pSmoke, nullptr);
    EXPECT_EQ(fire.m_pFire->GetParticleSystem()->Particle_Count(), 8);
    EXPECT_EQ(fire.m_pSmoke->GetParticleSystem()->Particle_Count(), 8);
    EXPECT_FLOAT_EQ(BoundingRadius(*fire.m_pFire), 180.0f); // a spread of 100 still gives 180
    EXPECT_EQ(fire.m_pFire->GetPrune()->Get_Parent(), m_Scene->GetEngineScene());
    const ZPX_VECTOR at = fire.m_pSmoke->GetPrune()->Get_Local_Matrix()->Get_Translation(); // the base
    EXPECT_EQ(at.x, 100.0f);
    EXPECT_EQ(at.y, 200.0f);
    EXPECT_EQ(at.z, 10.0f);
    EXPECT_EQ(fire.m_pFire->GetParticleSystem()->Get_Texture(), KFXTextureLoad(kFxFireTexture));
    EXPECT_EQ(fire.m_pSmoke->GetParticleSystem()->Get_Texture(), KFXTextureLoad(kFxSmokeTexture));

    platform::CrtSrand(kSeed);
    for (const float* offsets : {fire.m_pFireOffsets, fire.m_pSmokeOffsets})
        for (int i = 0; i < 8; ++i)
        {
            const float a = Rnd(kTwoPi);
            const float x = Rnd(100.0f) * std::cos(a), y = Rnd(100.0f) * std::sin(a), z = -Rnd(60.0f);
            EXPECT_FLOAT_EQ(offsets[3 * i], x);
            EXPECT_FLOAT_EQ(offsets[3 * i + 1], y);
            EXPECT_FLOAT_EQ(offsets[3 * i + 2], z);
            EXPECT_LE(z, 0.0f);
        }
    // Below the column nothing shows; the fire sits at its offset, the smoke at twice its height plus 30.
    for (int i = 0; i < 8; ++i)
    {
        const float* f = fire.m_pFireOffsets + 3 * i;
        const float* s = fire.m_pSmokeOffsets + 3 * i;
        ExpectAt(Particle(*fire.m_pFire, i), f[0], f[1], f[2], "fire"); // offsets from the base
        ExpectAt(Particle(*fire.m_pSmoke, i), s[0], s[1], 2 * s[2] + 30, "smoke");
        EXPECT_EQ(Particle(*fire.m_pFire, i).Visible, 0);
        EXPECT_FLOAT_EQ(ScaleOf(Particle(*fire.m_pFire, i)), 16.0f);
    }

    KFxFire smokeOnly;
    ASSERT_EQ(smokeOnly.Initialize(base, 4, 300.0f, false), 0);
    EXPECT_EQ(smokeOnly.m_pFire, nullptr);
    ASSERT_NE(smokeOnly.m_pSmoke, nullptr);
    EXPECT_FLOAT_EQ(BoundingRadius(*smokeOnly.m_pSmoke), 300.0f);
    // A count outside 0 to the bound is refused and ends the fire's work: the sets made before are released,
    // nothing is sized by the count, and its updates walk nothing. The bound itself is made.
    for (const int count : {-1, KFxFire::kMaxParticles + 1, INT_MAX})
    {
        SCOPED_TRACE(count);
        EXPECT_EQ(smokeOnly.Initialize(base, count, 100.0f, true), 177);
        EXPECT_EQ(smokeOnly.m_pFire, nullptr);
        EXPECT_EQ(smokeOnly.m_pSmoke, nullptr);
        EXPECT_EQ(smokeOnly.m_pFireOffsets, nullptr);
        EXPECT_EQ(smokeOnly.m_pSmokeOffsets, nullptr);
        EXPECT_EQ(smokeOnly.m_nCount, 0u);
        smokeOnly.Update(0.5f);
    }
    ASSERT_EQ(smokeOnly.Initialize(base, KFxFire::kMaxParticles, 100.0f, false), 0);
    EXPECT_EQ(smokeOnly.m_pSmoke->GetParticleSystem()->Particle_Count(), KFxFire::kMaxParticles);
    smokeOnly.Release();

    // A released fire leaves the scene.
    ZPX_NODE* root = m_Scene->GetEngineScene();
    const int children = root->Child_Count();
    fire.Release();
    EXPECT_EQ(root->Child_Count(), children - 2);
}

TEST_F(EffectsTest, FireParticlesFadeGrowAndTurnWithTheirHeight)
{
    const float base[3] = {0.0f, 0.0f, 0.0f};
    KFxFire fire;
    ASSERT_EQ(fire.Initialize(base, 4, 50.0f, true), 0);
    fire.m_fSize = 128.0f; // the level loader's size
    // Heights per particle (fire and smoke alike), and what they give.
    const float heights[4] = {45.0f, 15.0f, 45.0f, 60.0f};
    for (int i = 0; i < 4; ++i)
        fire.m_pFireOffsets[3 * i + 2] = fire.m_pSmokeOffsets[3 * i + 2] = heights[i];
    fire.Update(0.0f);
    struct Expect
    {
        int fireVisible, smokeVisible;
        float fireScale, smokeScale; // the second half negative
    };
    const Expect expected[4] = {
        {127, 25, 45.0f / 60 * 128 + 16, 45.0f / 60 * 128 + 16},
        {127, 25, 15.0f / 60 * 128 + 16, 15.0f / 60 * 128 + 16},
        {127, 25, -(45.0f / 60 * 128 + 16), -(45.0f / 60 * 128 + 16)},
        {0, 0, -(128.0f + 16), -(128.0f + 16)},
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const ZPX_PARTICLE& f = Particle(*fire.m_pFire, i);
        const ZPX_PARTICLE& s = Particle(*fire.m_pSmoke, i);
        EXPECT_EQ(f.Visible, expected[i].fireVisible);
        EXPECT_EQ(s.Visible, expected[i].smokeVisible);
        EXPECT_NEAR(ScaleOf(f), std::fabs(expected[i].fireScale), 1e-3f);
        EXPECT_NEAR(ScaleOf(s), std::fabs(expected[i].smokeScale), 1e-3f);
        // The turn: ((i mod 8) + 1) x scale x 0.001 about the view axis (a negative scale turns the other way
        // and mirrors).
        const float turn = static_cast<float>(i + 1) * expected[i].fireScale * 0.001f;
        EXPECT_NEAR(f.Matrix.m[0], expected[i].fireScale * std::cos(turn), 1e-3f);
        EXPECT_NEAR(std::fabs(f.Matrix.m[1]), std::fabs(expected[i].fireScale * std::sin(turn)), 1e-3f);
        EXPECT_FLOAT_EQ(s.Matrix.m[14], heights[i] * 2 + 30);
    }

    // One step of 0.1 s: fire rises 8 units, smoke 3. The fire at 60 passes the top and starts again 8 units
    // up at a new random place; the smoke keeps its place.
    const float smokeX = fire.m_pSmokeOffsets[9], fireX = fire.m_pFireOffsets[9];
    platform::CrtSrand(99);
    fire.Update(0.1f);
    platform::CrtSrand(99);
    const float a = Rnd(kTwoPi);
    const float x = Rnd(50.0f) * std::cos(a), y = Rnd(50.0f) * std::sin(a);
    EXPECT_FLOAT_EQ(fire.m_pFireOffsets[9], x);
    EXPECT_FLOAT_EQ(fire.m_pFireOffsets[10], y);
    EXPECT_NE(fire.m_pFireOffsets[9], fireX);
    EXPECT_NEAR(fire.m_pFireOffsets[11], 8.0f, 1e-4f);
    EXPECT_FLOAT_EQ(fire.m_pSmokeOffsets[9], smokeX);
    EXPECT_NEAR(fire.m_pSmokeOffsets[11], 3.0f, 1e-4f);
    EXPECT_NEAR(fire.m_pFireOffsets[2], 53.0f, 1e-4f);
    EXPECT_NEAR(fire.m_pSmokeOffsets[2], 48.0f, 1e-4f);
}

TEST_F(EffectsTest, FliesCircleTheirBaseAndWidenAroundTheHero)
{
    const float base[3] = {500.0f, 0.0f, 50.0f};
    m_Hero->m_Position[0] = 2000.0f; // far away
    KFxFlies flies;
    ASSERT_EQ(flies.Initialize(base), 0);
    ASSERT_EQ(flies.GetParticleSystem()->Particle_Count(), 16);
    EXPECT_FLOAT_EQ(BoundingRadius(flies), 100.0f);
    EXPECT_EQ(flies.GetParticleSystem()->Get_Texture(), KFXTextureLoad(kFxFliesTexture));
    platform::CrtSrand(kSeed);
    for (int i = 0; i < 16; ++i)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(flies.m_Amplitude[i][k], Rnd(60.0f));
        EXPECT_FLOAT_EQ(flies.m_Frequency[i][0], Rnd(2.3f));
        EXPECT_FLOAT_EQ(flies.m_Frequency[i][1], Rnd(1.1f));
        EXPECT_FLOAT_EQ(flies.m_Frequency[i][2], Rnd(3.4f));
    }
    auto expectSwarm = [&](float phase, float widen)
    {
        for (int i = 0; i < 16; ++i)
        {
            const float p = phase + 0.5f * static_cast<float>(i);
            const float* a = flies.m_Amplitude[i];
            const float* f = flies.m_Frequency[i];
            const ZPX_PARTICLE& fly = Particle(flies, i);
            EXPECT_NEAR(fly.Matrix.m[12], a[0] * std::cos(p * f[0]) * widen, 1e-3f);
            EXPECT_NEAR(fly.Matrix.m[13], a[1] * std::sin(p * f[1]) * widen, 1e-3f);
            EXPECT_NEAR(fly.Matrix.m[14], a[2] * std::cos(p * f[2]) * widen, 1e-3f);
            EXPECT_EQ(fly.Visible, 255);
            EXPECT_NEAR(ScaleOf(fly), 4.0f, 1e-5f);
        }
    };
    expectSwarm(0.0f, 1.0f);
    for (int frame = 0; frame < 10; ++frame)
        flies.Update(0.1f);
    expectSwarm(0.3f * 9, 1.0f); // the phase used is the one before the last step
    EXPECT_NEAR(flies.m_fPhase, 3.0f, 1e-4f);
    EXPECT_EQ(flies.m_fExcitement, 0.0f);

    // The hero comes within 100 units: the excitement starts at 0 and grows by the frame time, up to 2.
    m_Hero->m_Position[0] = 450.0f;
    flies.Update(0.1f);
    EXPECT_EQ(flies.m_bNear, 1);
    EXPECT_FLOAT_EQ(flies.m_fExcitement, 0.0f);
    flies.Update(0.1f);
    EXPECT_FLOAT_EQ(flies.m_fExcitement, 0.1f);
    const float phase = flies.m_fPhase;
    flies.Update(0.1f);
    expectSwarm(phase, 1.1f);
    for (int frame = 0; frame < 30; ++frame)
        flies.Update(0.1f);
    EXPECT_FLOAT_EQ(flies.m_fExcitement, 2.0f);
    // He leaves: it jumps to 2 and falls by the frame time.
    flies.Update(0.1f);
    m_Hero->m_Position[0] = 2000.0f;
    flies.Update(0.1f);
    EXPECT_EQ(flies.m_bNear, 0);
    EXPECT_FLOAT_EQ(flies.m_fExcitement, 2.0f);
    for (int frame = 0; frame < 5; ++frame)
        flies.Update(0.1f);
    EXPECT_NEAR(flies.m_fExcitement, 1.5f, 1e-5f);
    for (int frame = 0; frame < 30; ++frame)
        flies.Update(0.1f);
    EXPECT_EQ(flies.m_fExcitement, 0.0f);
}

TEST_F(EffectsTest, PlagueRisesSlowlyFadingInOverTenUnitsAndOutOverFifty)
{
    const float base[3] = {0.0f, 0.0f, 0.0f};
    KFxPlague plague;
    ASSERT_EQ(plague.Initialize(base, 6, 50.0f), 0);
    EXPECT_FLOAT_EQ(BoundingRadius(plague), 50.0f);
    EXPECT_EQ(plague.GetParticleSystem()->Get_Texture(), KFXTextureLoad(kFxPlagueTexture));
    platform::CrtSrand(kSeed);
    for (int i = 0; i < 6; ++i)
    {
        const float a = Rnd(kTwoPi);
        EXPECT_FLOAT_EQ(plague.m_pOffsets[3 * i], Rnd(50.0f) * std::cos(a));
        EXPECT_FLOAT_EQ(plague.m_pOffsets[3 * i + 1], Rnd(50.0f) * std::sin(a));
        EXPECT_FLOAT_EQ(plague.m_pOffsets[3 * i + 2], -Rnd(60.0f));
    }
    // Height -> visibility byte, scale.
    const float heights[6] = {-1.0f, 5.0f, 10.0f, 35.0f, 59.0f, 60.0f};
    const int visible[6] = {0, 127, 254, 127, 5, 0};
    for (int i = 0; i < 6; ++i)
        plague.m_pOffsets[3 * i + 2] = heights[i];
    plague.Update(0.0f);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const ZPX_PARTICLE& p = Particle(plague, i);
        EXPECT_EQ(p.Visible, visible[i]);
        const float h = heights[i];
        const float scale = h < 0 || h > 60 ? 16.0f : h / 60 * 128 + 16;
        EXPECT_NEAR(ScaleOf(p), scale, 1e-3f);
        EXPECT_FLOAT_EQ(p.Matrix.m[14], h);
    }
    // 8 units a second; over the top it drops by 60.
    plague.Update(0.5f);
    EXPECT_NEAR(plague.m_pOffsets[3 * 1 + 2], 9.0f, 1e-4f);
    EXPECT_NEAR(plague.m_pOffsets[3 * 4 + 2], 3.0f, 1e-4f);
    EXPECT_EQ(plague.Initialize(base, -2, 50.0f), 177);
}

TEST_F(EffectsTest, TheWobbleQuadCoversTheScreenAndSwaysItsPicture)
{
    KFxWobbleQuad quad;
    EXPECT_EQ(quad.Update(0.05f, 0.0f, 0.0f), 118) << "without its quad";
    ASSERT_EQ(quad.Initialize(kFxSmokeTexture, 273, 5, 6, false), 0);
    ASSERT_EQ(quad.CreateQuads(1, true), 0);
    // The clock runs sixteen times the frame time: 0.05 before, 0.05 now.
    ASSERT_EQ(quad.Update(0.05f, 0.2f, 0.3f), 0);
    const float t = 16.0f * 0.1f;
    const float du = std::cos(t) * std::sin(3 * t) * 0.01f, dv = std::sin(t) * std::cos(2 * t) * 0.015f;
    EXPECT_FLOAT_EQ(quad.m_fClock, t);
    const ZPX_VERTEX_DATA* data = quad.GetPrimitive()->Get_Vertex_Data();
    // Top left, bottom left, top right, bottom right: from the screen offsets to 4.99, both moved by the sway.
    const float uv[4][2] = {
        {0.2f + du, 4.99f + dv}, {0.2f + du, 0.3f + dv}, {4.99f + du, 4.99f + dv}, {4.99f + du, 0.3f + dv}};
    const GECameraWrapper camera(m_Scene->GetEngineCamera());
    const float corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(data->Uv[0].Items[i].u, uv[i][0], 1e-6f);
        EXPECT_NEAR(data->Uv[0].Items[i].v, uv[i][1], 1e-6f);
        // At depth 31 before the level camera, on the screen's corners.
        const GEVector3 screen =
            camera.WorldToScreen(GEVector3(data->Positions[i].x, data->Positions[i].y, data->Positions[i].z));
        EXPECT_NEAR(screen.x, corners[i][0], 1e-4f);
        EXPECT_NEAR(screen.y, corners[i][1], 1e-4f);
        EXPECT_NEAR(screen.z, 31.0f, 1e-3f);
    }
}

TEST_F(EffectsTest, TheTalkBubbleFadesItsGreyAndHidesAtZero)
{
    KInfoBulle bubble;
    bubble.FadeTo(255.0f);
    bubble.Update(0.05f); // without its quad: only the fade moves
    EXPECT_FLOAT_EQ(bubble.m_Fade.GetValue(), 25.5f);
    ASSERT_EQ(bubble.Initialize(KFXTextureLoad(kFxSmokeTexture), 273, 5, 6, false), 0);
    ASSERT_EQ(bubble.CreateQuads(1, true), 0);
    // A tenth of the way at each update: 25.5, then 48.45; its whole part is the grey of the four corners.
    bubble.Update(0.05f);
    const ZPX_VERTEX_DATA* data = bubble.GetPrimitive()->Get_Vertex_Data();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(data->Colors[i].Color, 0xff303030u) << i;
    EXPECT_TRUE(bubble.GetMesh()->Is_Visible());
    // Back to black: hidden once the value's low byte is 0 (256 has a low byte of 0 too).
    bubble.m_Fade.Reset(256.0f);
    bubble.FadeTo(256.0f);
    bubble.Update(0.05f);
    EXPECT_FALSE(bubble.GetMesh()->Is_Visible());
    bubble.m_Fade.Reset(0.5f);
    bubble.FadeTo(0.0f);
    bubble.Update(0.05f);
    EXPECT_EQ(data->Colors[0].Color, 0xff000000u);
    EXPECT_FALSE(bubble.GetMesh()->Is_Visible());
}
