// Run-time lights: name parameters, the ambient mark, the fade-in and flicker trace of 'Amul' on a manual
// clock with a seeded CrtRand, mesh light sets on registration and removal, and the shadow casters.
#include "World/GEGlobalLight.h"

#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "platform/clock.h"
#include "platform/crtrand.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
class GlobalLightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        platform::SetManualClock(true, 10000);
    }
    void TearDown() override
    {
        gGlobalLight.Release();
        GEReleaseShadowCasters();
        platform::SetManualClock(false);
    }

    static ZPX_NODE* MakeLight(ZPX_ID kind, const char* name, float multiplier)
    {
        auto* light = static_cast<ZPX_NODE*>(GEKernel->Create_Object(kind));
        light->Add_Ref();
        (void)light->Set_Name(name);
        EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Multiplier, &multiplier), 0);
        return light;
    }
    static float Amul(ZPX_NODE* light)
    {
        return *static_cast<float*>(light->Get_Field_Value(zpx_field::Light_Multiplier));
    }
    static ZPX_MESH* MakeMesh(ZPX_ID geometryKind, const char* name)
    {
        auto* mesh = static_cast<ZPX_MESH*>(GEKernel->Create_Object(zpx_id::MESH));
        mesh->Add_Ref();
        (void)mesh->Set_Name(name);
        EXPECT_EQ(mesh->Set_Geometry(static_cast<ZPX_GEOMETRY*>(GEKernel->Create_Object(geometryKind))), 0);
        EXPECT_EQ(mesh->Set_Light_Set(static_cast<ZPX_LIGHT_SET*>(GEKernel->Create_Object(zpx_id::LSET))), 0);
        return mesh;
    }

    /// The 'Amul' of the light once per 10 ms frame over the frames.
    static std::vector<float> Trace(ZPX_NODE* light, int frames)
    {
        std::vector<float> trace;
        for (int i = 0; i < frames; ++i)
        {
            platform::AdvanceManualClock(10);
            EXPECT_EQ(gGlobalLight.HandleAllLights(), 0);
            trace.push_back(Amul(light));
        }
        return trace;
    }
};

TEST(LightNameTest, ParametersAndAmbientMark)
{
    struct Case
    {
        const char* name;
        int min, max, amplitude;
        bool ambient;
    } cases[] = {
        {"Torch#100_300_20#", 100, 300, 20, false},
        {"Fire#0_0_10#", 0, 0, 10, false},
        {"Lamp#", 0, 0, 0, false},
        {"Lamp#12.9_40.2_5.7#", 12, 40, 5, false},
        {"NoMark", 0, 0, 0, false},
        {"AMBIENT#10_20_5#", 10, 20, 5, true},
        {"ambient_hall#", 0, 0, 0, true},
        // Only the prefix marks a light ambient: a first letter of "AMBIENT" alone does not.
        {"Torch#1_2_3#", 1, 2, 3, false},
        {"a#", 0, 0, 0, false},
        {"#5_6_7#", 5, 6, 7, false},
    };
    for (const Case& c : cases)
    {
        int32_t min = -1, max = -1, amplitude = -1;
        GEParseLightName(c.name, min, max, amplitude);
        EXPECT_EQ(min, c.min) << c.name;
        EXPECT_EQ(max, c.max) << c.name;
        EXPECT_EQ(amplitude, c.amplitude) << c.name;
        EXPECT_EQ(GEIsAmbientLightName(c.name), c.ambient) << c.name;
    }
    EXPECT_FALSE(GEIsAmbientLightName(nullptr));
}

TEST_F(GlobalLightTest, FadesInOver500MsThenFlickersWithinItsAmplitude)
{
    ZPX_NODE* light = MakeLight(zpx_id::LOMN, "Torch#100_300_20#", 2.0f);
    platform::CrtSrand(7);
    gGlobalLight.AddDynamicLight(light);
    const std::vector<float> trace = Trace(light, 400);
    // Linear fade from the first frame that handles the light: 0, then the base at 500 ms.
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR(trace[size_t(i)], 2.0f * float(i) * 10.0f / 500.0f, 1e-3f) << "frame " << i;
    EXPECT_FLOAT_EQ(trace[50], 2.0f);
    // Then within 20 percent of the base (at most 19 percent per period, always toward and across it).
    bool moved = false;
    for (size_t i = 51; i < trace.size(); ++i)
    {
        EXPECT_LT(std::fabs(trace[i] - 2.0f), 0.2f * 2.0f) << "frame " << i;
        moved = moved || trace[i] != 2.0f;
    }
    EXPECT_TRUE(moved);
    GEDynamicLight* record = gGlobalLight.FindRecord(light);
    ASSERT_NE(record, nullptr);
    EXPECT_GE(record->m_nPeriod, 100);
    EXPECT_LE(record->m_nPeriod, 299);

    // The same seed gives the same trace.
    gGlobalLight.Release();
    const float base = 2.0f;
    EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Multiplier, &base), 0);
    platform::SetManualClock(true, 10000);
    platform::CrtSrand(7);
    gGlobalLight.AddDynamicLight(light);
    EXPECT_EQ(Trace(light, 400), trace);
    light->Release();
}

// A zero period jumps every frame within the amplitude; so does a negative one, which would otherwise jump
// by its step times the negative period, many times the amplitude away from the base.
TEST_F(GlobalLightTest, ZeroOrNegativePeriodJumpsEveryFrameAndNoNumbersNeverFlicker)
{
    ZPX_NODE* jumpy = MakeLight(zpx_id::LOMN, "Fire#0_0_10#", 1.0f);
    ZPX_NODE* negative = MakeLight(zpx_id::LOMN, "Ember#-50_-50_10#", 1.0f);
    ZPX_NODE* steady = MakeLight(zpx_id::LOMN, "Lamp#", 3.0f);
    platform::CrtSrand(1);
    gGlobalLight.AddDynamicLight(jumpy);
    gGlobalLight.AddDynamicLight(negative);
    gGlobalLight.AddDynamicLight(steady);
    std::vector<float> jumps[2], steadies;
    for (int i = 0; i < 150; ++i)
    {
        platform::AdvanceManualClock(10);
        ASSERT_EQ(gGlobalLight.HandleAllLights(), 0);
        jumps[0].push_back(Amul(jumpy));
        jumps[1].push_back(Amul(negative));
        steadies.push_back(Amul(steady));
    }
    for (const std::vector<float>& light : jumps)
    {
        int changes = 0;
        for (size_t i = 52; i < light.size(); ++i)
        {
            EXPECT_LT(std::fabs(light[i] - 1.0f), 0.1f);
            EXPECT_LE(std::fabs(light[i] - light[i - 1]), 0.09f + 1e-6f);
            // Toward and across the base: from above it only goes down, from below only up.
            if (light[i - 1] > 1.0f)
                EXPECT_LE(light[i], light[i - 1]);
            else
                EXPECT_GE(light[i], light[i - 1]);
            changes += light[i] != light[i - 1];
            EXPECT_EQ(steadies[i], 3.0f);
        }
        EXPECT_GT(changes, 50);
    }
    jumpy->Release();
    negative->Release();
    steady->Release();
}

TEST_F(GlobalLightTest, RecordsHoldTheirLightAndRegisterOnce)
{
    ZPX_NODE* light = MakeLight(zpx_id::LOMN, "Torch#100_300_20#", 1.0f);
    ZPX_NODE* unnamed = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::LOMN));
    unnamed->Add_Ref();
    gGlobalLight.AddDynamicLight(light);
    gGlobalLight.AddDynamicLight(light);
    gGlobalLight.AddDynamicLight(unnamed);
    gGlobalLight.AddDynamicLight(nullptr);
    EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 1);
    // The caller lets go: the record keeps the light alive and animates it safely.
    const int before = light->Get_Ref_Count();
    light->Release();
    EXPECT_EQ(before - 1, 1);
    platform::AdvanceManualClock(600);
    EXPECT_EQ(gGlobalLight.HandleAllLights(), 0);
    EXPECT_EQ(gGlobalLight.HandleAllLights(), 0);
    gGlobalLight.Release();
    EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 0);
    unnamed->Release();
}

TEST_F(GlobalLightTest, ActorLightsReachMeshesAndLeaveThemOnRemoval)
{
    GEScene scene(false);
    ASSERT_NE(scene.GetEngineScene(), nullptr);
    // A decor sector with a static mesh, under the scene.
    auto* sector = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::SECT));
    ASSERT_EQ(scene.GetEngineScene()->Add_Child(sector), 0);
    ZPX_MESH* decor = MakeMesh(zpx_id::STGM, "Wall");
    ASSERT_EQ(sector->Add_Child(decor), 0);
    // The actor: a top node with a skinned mesh and three lights.
    auto* top = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    ZPX_MESH* body = MakeMesh(zpx_id::PRIM, "Body");
    ZPX_NODE* torch = MakeLight(zpx_id::LOMN, "Torch#100_300_20#", 1.0f);
    ZPX_NODE* glow = MakeLight(zpx_id::LOMN, "AMBIENT_glow#", 1.0f);
    ZPX_NODE* fill = MakeLight(zpx_id::LAMB, "Fill#", 1.0f);
    ZPX_NODE* plain = MakeLight(zpx_id::LOMN, "Plain", 1.0f);
    for (ZPX_NODE* child : {static_cast<ZPX_NODE*>(body), torch, glow, fill, plain})
        ASSERT_EQ(top->Add_Child(child), 0);
    ASSERT_EQ(scene.GetEngineScene()->Add_Child(top), 0);

    GEActor actor(false);
    actor.SetTopNode(top);
    ASSERT_EQ(gGlobalLight.AddActorLights(&actor, top, &scene), 0);
    ASSERT_NE(actor.m_pLightSet, nullptr);
    EXPECT_EQ(gGlobalLight.m_Lights.GetCount(), 2);       // torch and glow
    EXPECT_EQ(gGlobalLight.m_SharedLights.GetCount(), 1); // torch only
    EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 2);
    EXPECT_TRUE(decor->Get_Light_Set()->Contains(torch));
    EXPECT_FALSE(decor->Get_Light_Set()->Contains(glow));

    gGlobalLight.AddLightsToMeshes(top);
    EXPECT_TRUE(body->Get_Light_Set()->Contains(torch));
    EXPECT_TRUE(body->Get_Light_Set()->Contains(glow));
    EXPECT_FALSE(body->Get_Light_Set()->Contains(plain));

    ASSERT_EQ(gGlobalLight.RemoveActorLights(top, &scene), 0);
    EXPECT_EQ(gGlobalLight.m_Lights.GetCount(), 0);
    EXPECT_EQ(gGlobalLight.m_SharedLights.GetCount(), 0);
    EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 2); // still animating
    EXPECT_FALSE(decor->Get_Light_Set()->Contains(torch));
    EXPECT_FALSE(body->Get_Light_Set()->Contains(torch));
    EXPECT_TRUE(body->Get_Light_Set()->Contains(glow)); // an ambient-marked light stays on meshes

    // Registered again: the old record is found, the fade does not replay.
    ASSERT_EQ(gGlobalLight.AddActorLights(&actor, top, &scene), 0);
    EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 2);
    actor.m_bLightsOwned = 1; // the actor lets go of its light set when it goes
    for (ZPX_NODE* n : {static_cast<ZPX_NODE*>(body), static_cast<ZPX_NODE*>(decor), torch, glow, fill, plain})
        n->Release();
}

TEST_F(GlobalLightTest, ShadowCasterRegistryAndNearestCaster)
{
    GEScene scene(false);
    auto makeNode = [&](const char* name, float x)
    {
        auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        (void)node->Set_Name(name);
        ZPX_MATRIX m;
        m.Set_Translation(ZPX_VECTOR(x, 0, 0));
        EXPECT_EQ(node->Set_Local_Matrix(&m), 0);
        EXPECT_EQ(scene.GetEngineScene()->Add_Child(node), 0);
        return node;
    };
    ZPX_NODE* pillar = makeNode("Pillar", 150.0f);
    ZPX_NODE* rock = makeNode("Rock", 400.0f);
    EXPECT_EQ(GEAddShadowCaster("Nothing", &scene), GE_SHADOW_NODE_NOT_FOUND);
    EXPECT_EQ(GEAddShadowCaster("Pillar", &scene), 0);
    EXPECT_EQ(GEAddShadowCaster("Pillar", &scene), GE_SHADOW_CASTER_TWICE);
    EXPECT_EQ(GEAddShadowCasterNode(rock), 0);
    EXPECT_EQ(GEAddShadowCasterNode(rock), GE_SHADOW_CASTER_TWICE);
    EXPECT_EQ(gShadowCasterList.GetCount(), 2);

    const float origin[3] = {0, 0, 0};
    float d = -1;
    EXPECT_EQ(GEFindNearestShadowCaster(origin, &d), pillar);
    EXPECT_FLOAT_EQ(d, 22500.0f);
    const float far[3] = {500, 0, 0};
    EXPECT_EQ(GEFindNearestShadowCaster(far, &d), rock);

    EXPECT_EQ(GERemoveShadowCaster("Ghost"), GE_SHADOW_CASTER_NOT_FOUND);
    EXPECT_EQ(GERemoveShadowCaster("Pillar"), 0);
    EXPECT_EQ(GERemoveShadowCaster("Pillar"), GE_SHADOW_CASTER_NOT_FOUND);
    EXPECT_EQ(GEFindNearestShadowCaster(origin, &d), rock);
    GEReleaseShadowCasters();
    EXPECT_EQ(GEFindNearestShadowCaster(origin, &d), nullptr);
}
} // namespace
