// Particle emitters: limited emission and its end state, a seeded run against positions computed by hand
// from the emission rules, lives and alphas, the cap on live particles, the shapes, and bad settings.
#include "World/GEParticleEmitter.h"

#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "platform/crtrand.h"
#include "platform/msgbox.h"
#include "zpx/fx.h"
#include "zpx/scene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
class ParticleEmitterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(ZpxLoadCore(), 0); }

    static std::vector<const GEParticle*> Live(const GEParticleEmitter& e)
    {
        std::vector<const GEParticle*> out;
        for (const GEParticle* p = e.GetParticles(); p != nullptr; p = p->m_pNext)
            out.push_back(p);
        return out;
    }
};

TEST_F(ParticleEmitterTest, LimitedEmissionEmitsOnTwentyUpdatesThenReachesStateTwo)
{
    GEScene scene(false);
    GEParticleEmitter emitter(&scene, true, false);
    ASSERT_NE(emitter.GetParticleObject(), nullptr);
    EXPECT_EQ(emitter.GetParticleObject()->Particle_Count(), 1000);
    EXPECT_EQ(emitter.GetParticleObject()->Get_Buffer_Size(), 4096);
    EXPECT_EQ(emitter.GetParticleObject()->Get_Parent(), scene.GetEngineScene());
    const float dir[3] = {0, 0, 1};
    const float point[1][3] = {{0, 0, 0}};
    ASSERT_EQ(emitter.SetEmitter(GE_EMITTER_POINT, dir, 1, point), 0);
    emitter.m_nParticlesPerStep = 2;
    emitter.m_Life.m_nPercent = 0;
    emitter.m_Life.Set(30.0f);
    emitter.SetEmissionLimit(1, 20);
    int updates = 0;
    while (emitter.m_nState != 2 && updates < 100)
    {
        ASSERT_EQ(emitter.Update(), 0);
        ++updates;
        // Two particles on each of the first 20 updates, none after; each pair dies on its 31st step.
        const int expected = updates <= 20 ? 2 * updates : updates <= 31 ? 40 : 40 - 2 * (updates - 31);
        EXPECT_EQ(emitter.m_nLiveParticles, expected) << updates;
    }
    EXPECT_EQ(emitter.m_nState, 2);
    // The last particles (update 20, life 30) die on their 31st step: that update finds none left.
    EXPECT_EQ(updates, 51);
}

TEST_F(ParticleEmitterTest, SeededRunMatchesPositionsComputedFromTheRules)
{
    GEScene scene(false);
    GEParticleEmitter emitter(&scene, false, false);
    const float dir[3] = {1, 0, 2};
    const float ends[2][3] = {{0, 0, 0}, {100, 50, 0}};
    platform::CrtSrand(42);
    ASSERT_EQ(emitter.SetEmitter(GE_EMITTER_SEGMENT, dir, 4, ends), 0);
    emitter.m_nParticlesPerStep = 3;
    emitter.m_fSpread = 0.5f;
    emitter.m_fSpeedScale = 2.0f;
    emitter.m_fGravity = -0.25f;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(emitter.Update(), 0);

    // The same run by hand: points, then per update three spawns (point, life sign and size, three angle
    // signs and sizes), newest first; each older particle moves before its gravity step.
    struct Expected
    {
        float p[3], v[3];
    };
    platform::CrtSrand(42);
    std::vector<std::vector<float>> points = {{0, 0, 0}, {100, 50, 0}};
    for (int i = 0; i < 2; ++i)
    {
        const float k = float(platform::CrtRand() % 100) * 0.01f;
        points.push_back({100 * k, 50 * k, 0});
    }
    std::vector<Expected> expected; // newest first
    for (int update = 0; update < 3; ++update)
    {
        for (Expected& e : expected)
        {
            for (int c = 0; c < 3; ++c)
                e.p[c] += e.v[c];
            e.v[2] += -0.25f;
        }
        for (int s = 0; s < 3; ++s)
        {
            const std::vector<float>& at = points[size_t(platform::CrtRand() % 4)];
            (void)platform::CrtRand(); // life sign
            (void)platform::CrtRand(); // life size
            float a[3];
            for (float& angle : a)
            {
                const float sign = (platform::CrtRand() & 1) ? -1.0f : 1.0f;
                angle = sign * float(platform::CrtRand() % 50) * 0.5f * 0.01f;
            }
            Expected e{{at[0], at[1], at[2]}, {}};
            GERotateByAngles(dir, a[0], a[1], a[2], e.v);
            for (float& v : e.v)
                v *= 2.0f;
            expected.insert(expected.begin(), e);
        }
    }
    const std::vector<const GEParticle*> live = Live(emitter);
    ASSERT_EQ(live.size(), expected.size());
    for (size_t i = 0; i < live.size(); ++i)
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(live[i]->m_Position[c], expected[i].p[c], 1e-4f) << i;
            EXPECT_NEAR(live[i]->m_Velocity[c], expected[i].v[c], 1e-4f) << i;
        }
    // The rotation itself on quarter turns: the second angle takes x to z, the first takes y to -z.
    struct Turn
    {
        float in[3], a1, a2, a3, out[3];
    } turns[] = {
        {{1, 0, 0}, 0, float(M_PI / 2), 0, {0, 0, 1}},
        {{0, 1, 0}, float(M_PI / 2), 0, 0, {0, 0, -1}},
        {{1, 0, 0}, 0, 0, float(M_PI / 2), {0, -1, 0}},
        {{1, 2, 3}, 0, 0, 0, {1, 2, 3}},
    };
    for (const Turn& t : turns)
    {
        float out[3];
        GERotateByAngles(t.in, t.a1, t.a2, t.a3, out);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], t.out[c], 1e-6f);
    }
}

TEST_F(ParticleEmitterTest, LivesAndAlphasAndTheCap)
{
    GEScene scene(false);
    GEParticleEmitter emitter(&scene, false, false);
    const float dir[3] = {0, 1, 0};
    const float point[1][3] = {{5, 6, 7}};
    ASSERT_EQ(emitter.SetEmitter(GE_EMITTER_POINT, dir, 1, point), 0);
    platform::CrtSrand(3);
    ASSERT_EQ(emitter.Update(), 0); // 10 particles, life base 100 and percent 10
    for (const GEParticle* p : Live(emitter))
    {
        EXPECT_GE(p->m_fLife, 91.0f);
        EXPECT_LE(p->m_fLife, 109.0f);
        // A spread of 0 sends every particle exactly along the direction.
        EXPECT_EQ(p->m_Velocity[0], 0.0f);
        EXPECT_EQ(p->m_Velocity[1], 1.0f);
        EXPECT_EQ(p->m_Velocity[2], 0.0f);
    }
    // Alpha of the oldest slot falls from 255 to 0 over its life; slots past the live ones are hidden.
    emitter.m_nParticlesPerStep = 0;
    ZPX_PARTICLE_SYSTEM* object = emitter.GetParticleObject();
    int lastAlpha = 256, firstAlpha = -1;
    for (int i = 0; i < 120 && emitter.m_nLiveParticles > 0; ++i)
    {
        ASSERT_EQ(emitter.Update(), 0);
        const int alpha = object->Get_Particle(0)->Visible;
        if (emitter.m_nLiveParticles == 10)
        {
            EXPECT_LE(alpha, lastAlpha);
            lastAlpha = alpha;
            if (firstAlpha < 0)
                firstAlpha = alpha;
        }
        EXPECT_EQ(object->Get_Particle(emitter.m_nLiveParticles)->Visible, 0);
    }
    EXPECT_EQ(emitter.m_nLiveParticles, 0);
    EXPECT_GE(firstAlpha, 250);
    EXPECT_LT(lastAlpha, 60);
    EXPECT_EQ(object->Get_Particle(0)->Matrix.m[0], 4.0f);

    // With the maximum reached nothing is spawned until a particle dies.
    ASSERT_EQ(emitter.SetMaxParticles(5), 0);
    emitter.m_nParticlesPerStep = 10;
    emitter.m_Life.m_nPercent = 0;
    emitter.m_Life.Set(3.0f);
    ASSERT_EQ(emitter.Update(), 0);
    EXPECT_EQ(emitter.m_nLiveParticles, 5);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(emitter.Update(), 0);
        EXPECT_EQ(emitter.m_nLiveParticles, 5);
        EXPECT_EQ(Live(emitter).size(), 5u);
    }
}

TEST_F(ParticleEmitterTest, TriangleKeepsItsCornersAndFillsItsInside)
{
    GEScene scene(false);
    GEParticleEmitter emitter(&scene, false, false);
    const float dir[3] = {0, 0, 1};
    const float corners[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    platform::CrtSrand(9);
    ASSERT_EQ(emitter.SetEmitter(GE_EMITTER_TRIANGLE, dir, 30, corners), 0);
    ASSERT_EQ(emitter.m_nPointCount, 30);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(emitter.GetPoint(i)[c], corners[i][c]);
    for (int i = 3; i < 30; ++i)
    {
        const float* p = emitter.GetPoint(i);
        EXPECT_GE(p[0], 0.0f);
        EXPECT_GE(p[1], 0.0f);
        EXPECT_LE(p[0] + p[1], 10.0f + 1e-4f) << i;
    }
}

TEST_F(ParticleEmitterTest, BadSettingsAreRefusedAndNeverCrash)
{
    GEScene scene(false);
    GEParticleEmitter emitter(&scene, false, false);
    const float dir[3] = {0, 0, 1};
    const float two[2][3] = {{0, 0, 0}, {1, 1, 1}};
    // No emission point yet: updates spawn nothing (no rand() mod 0).
    ASSERT_EQ(emitter.Update(), 0);
    EXPECT_EQ(emitter.m_nLiveParticles, 0);
    // An unknown type shows its box once, not again at the spawns that emit nothing.
    platform::SetMessageBoxAnswer(0);
    const int boxes = platform::MessageBoxCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(emitter.SetEmitter(7, dir, 2, two), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(emitter.Update(), 0);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::MessageBoxCount(), boxes + 1);
    EXPECT_NE(shown.find("unknown emitter type"), std::string::npos) << shown;
    EXPECT_EQ(emitter.m_nLiveParticles, 0);
    EXPECT_EQ(emitter.SetEmitter(GE_EMITTER_TRIANGLE, dir, 2, two), GE_EMITTER_BAD_POINTS);
    EXPECT_EQ(emitter.SetEmitter(GE_EMITTER_SEGMENT, dir, 5, nullptr), GE_EMITTER_BAD_POINTS);
    EXPECT_EQ(emitter.SetMaxParticles(-1), GE_EMITTER_BAD_POINTS);

    // A spread of 150 percent would give lives at or below 0: every life stays at least one step.
    ASSERT_EQ(emitter.SetEmitter(GE_EMITTER_SEGMENT, dir, 2, two), 0);
    emitter.m_Life.m_nPercent = 150;
    emitter.m_Life.Set(10.0f);
    platform::CrtSrand(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(emitter.Update(), 0);
    for (const GEParticle* p : Live(emitter))
    {
        EXPECT_GE(p->m_fLife, 0.0f);
        EXPECT_TRUE(std::isfinite(p->m_fAgeRate));
    }
    // Fewer slots than live particles: the slot index wraps inside the buffers.
    ASSERT_EQ(emitter.SetMaxParticles(3), 0);
    ASSERT_EQ(emitter.Update(), 0);
    EXPECT_EQ(emitter.GetParticleObject()->Particle_Count(), 3);
}
} // namespace
