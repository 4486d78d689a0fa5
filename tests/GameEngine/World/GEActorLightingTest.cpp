// The actor's lighting: own light placement near shadow casters, the colours and positions pushed to the
// ambient light, the own light and the shadow, the highlight boost, and switching lights on and off.
#include "World/GEActorLighting.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GEGlobalLight.h"
#include "platform/clock.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"
#include "zpx/shadow.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
// Each test starts from a loaded core, a clock that moves only by hand, the first-frame flag set
// and highlighting off. The lights and shadow casters live in globals, so they are emptied
// afterwards or their counts would leak into the next test.
class ActorLightingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        platform::SetManualClock(true, 10000);
        GEFirstFrame = 1;
        GEHighlightObjects = 0;
    }
    void TearDown() override
    {
        gGlobalLight.Release();
        GEReleaseShadowCasters();
        GEHighlightObjects = 0;
        platform::SetManualClock(false);
    }
    // Takes a reference that the test must give back with Release. The cast is unchecked, so T has
    // to match the id.
    template <class T> static T* Make(ZPX_ID id, const char* name)
    {
        auto* object = static_cast<T*>(GEKernel->Create_Object(id));
        object->Add_Ref();
        (void)object->Set_Name(name);
        return object;
    }
    // Takes no reference for the caller, unlike Make: the node is left to the scene it is added
    // to.
    static ZPX_NODE* NodeAt(GEScene& scene, const char* name, float x, float y, float z)
    {
        auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        (void)node->Set_Name(name);
        ZPX_MATRIX m;
        m.Set_Translation(ZPX_VECTOR(x, y, z));
        EXPECT_EQ(node->Set_Local_Matrix(&m), 0);
        EXPECT_EQ(scene.GetEngineScene()->Add_Child(node), 0);
        return node;
    }
    // Reads the colour through the generic field access, so one helper serves light nodes and the
    // shadow alike. It returns a copy, which later updates do not change.
    static ZPX_COLOR ColorOf(ZPX_REFERENCE* object)
    {
        return *static_cast<ZPX_COLOR*>(static_cast<ZPXC_DYNAMIC*>(object)->Get_Field_Value(zpx_field::Light_Color));
    }
};

TEST_F(ActorLightingTest, OwnLightPlacementAndShadowFadeNearCasters)
{
    GEScene scene(false);
    GEActor actor(false);
    actor.m_Position[0] = 10, actor.m_Position[1] = 20, actor.m_Position[2] = 5;
    actor.SetTopNode(NodeAt(scene, "Hero", 10, 20, 5));
    struct Case
    {
        float casterX; // caster at (10 + casterX, 20, 5); 0: no caster
        bool tinted;
        float target[3];
        float fade;
        bool near;
    } cases[] = {
        {0, true, {110, 20, 305}, 0.0f, false},    // no caster: 100 along x and 300 above
        {400, true, {110, 20, 305}, 0.0f, false},  // beyond 300 units
        {300, true, {110, 20, 305}, 0.0f, false},  // exactly 300 units is already too far
        {150, true, {160, 20, 5}, 0.25f, true},    // at the caster, fade 150^2 / 300^2
        {150, false, {160, 20, 105}, 0.25f, true}, // 100 above the caster when not tinted
    };
    for (const Case& c : cases)
    {
        // Each case may see only its own caster. The nodes of earlier cases stay in the scene, but
        // the list decides what counts.
        GEReleaseShadowCasters();
        if (c.casterX != 0)
        {
            ASSERT_EQ(GEAddShadowCasterNode(NodeAt(scene, "Caster", 10 + c.casterX, 20, 5)), 0);
        }
        // Untinted, the target is raised to 5 + 100 = 105. UpdateOwnLight puts such a light 100
        // below its target, which brings it back to the caster's height, while the shadow stays at
        // the raised point.
        actor.m_bTintedOwnLight = c.tinted;
        actor.PlaceOwnLight();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(actor.m_LightPosition.m_Target[i], c.target[i]) << c.casterX;
            EXPECT_FLOAT_EQ(actor.m_LightPosition.m_Current[i], c.target[i]) << "first frame: at once";
        }
        EXPECT_FLOAT_EQ(actor.m_ShadowFade.m_fTarget, c.fade) << c.casterX;
        EXPECT_EQ(actor.m_bCasterNear, c.near ? 1 : 0);
    }
    // After the first frame the current position only follows the target through its smoothing.
    GEFirstFrame = 0;
    GEReleaseShadowCasters();
    actor.PlaceOwnLight();
    EXPECT_FLOAT_EQ(actor.m_LightPosition.m_Target[2], 305.0f);
    // Still the height of the last case, 5 + 100: this call moved only the target.
    EXPECT_FLOAT_EQ(actor.m_LightPosition.m_Current[2], 105.0f);
}

TEST_F(ActorLightingTest, ChangedColoursAndPositionsReachLightsAndShadow)
{
    GEActor actor(false);
    auto* own = Make<ZPX_NODE>(zpx_id::LOMN, "Lantern");
    auto* ambient = Make<ZPX_NODE>(zpx_id::LAMB, "Ambient");
    auto* shadow = Make<ZPX_SHADOW>(zpx_id::SHAD, "Shadow");
    actor.m_pOwnLight = own;
    actor.m_pAmbientLight = ambient;
    actor.m_pShadow = shadow;
    EXPECT_EQ(shadow->Get_Texture_Width(), 128);

    const float c[4] = {0.6f, 0.4f, 0.2f, 1.0f};
    // Written straight into the current value, past the smoothing, so the results below follow
    // from exact inputs.
    std::memcpy(actor.m_WorldColor.m_Current, c, sizeof(c));
    actor.SetLightPosition(10, 20, 30);
    actor.m_ShadowFade.m_fCurrent = 0.5f;
    actor.m_LightColor.m_fDuration = 0.0f; // no smoothing: the light takes its target at once
    actor.UpdateOwnLight(0.03f);

    // With an own light present the ambient light gets half the world colour: 0.6 becomes 0.3.
    const ZPX_COLOR a = ColorOf(ambient);
    EXPECT_FLOAT_EQ(a.r, 0.3f);
    EXPECT_FLOAT_EQ(a.g, 0.2f);
    EXPECT_FLOAT_EQ(a.b, 0.1f);
    // (2 * 0.6 + 3 * 0.4 + 0.2) / 5 = 2.6 / 5 = 0.52.
    EXPECT_FLOAT_EQ(actor.m_LightColor.m_Target[0], 0.52f); // (2 r + 3 g + b) / 5
    // Elements 12 to 14 of the matrix hold the translation. A tinted light sits exactly at the
    // position set.
    EXPECT_FLOAT_EQ(own->Get_Local_Matrix()->m[14], 30.0f);
    EXPECT_FLOAT_EQ(shadow->Get_Local_Matrix()->m[12], 10.0f);
    const ZPX_COLOR s = ColorOf(shadow);
    // Red comes to 0.15. The alpha ends at 0.25, from a world alpha of 1 and a fade of 0.5.
    EXPECT_FLOAT_EQ(s.r, 0.6f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(s.a, 0.25f);

    // Nothing changed: nothing is pushed again.
    actor.SetLightColor(0.9f, 0.9f, 0.9f);
    actor.UpdateOwnLight(0.03f);
    // The 0.9 serves as a marker: another push would have replaced it with the colour derived from
    // the world colour.
    EXPECT_FLOAT_EQ(ColorOf(own).r, 0.9f);

    // Not tinted: the own light keeps its colour and sits 100 below its target.
    actor.m_bTintedOwnLight = 0;
    // The world colour has not changed, so without this the update would skip the colours and the
    // 0.9 below would prove nothing about the untinted case.
    actor.InvalidateLightColor();
    actor.SetLightPosition(0, 0, 500);
    actor.UpdateOwnLight(0.03f);
    EXPECT_FLOAT_EQ(ColorOf(own).r, 0.9f);
    EXPECT_FLOAT_EQ(own->Get_Local_Matrix()->m[14], 400.0f);
    EXPECT_FLOAT_EQ(shadow->Get_Local_Matrix()->m[14], 500.0f);

    // Without own light the ambient light takes the world colour itself.
    actor.m_pOwnLight = nullptr;
    // Needed again for the same reason: the ambient light would otherwise keep its halved 0.3.
    actor.InvalidateLightColor();
    actor.UpdateOwnLight(0.03f);
    EXPECT_FLOAT_EQ(ColorOf(ambient).r, 0.6f);
    EXPECT_EQ(actor.SetAmbientColor(0.1f, 0.2f, 0.3f), 0);
    EXPECT_FLOAT_EQ(ColorOf(ambient).b, 0.3f);

    // The actor's pointers are cleared before the test gives up its references, so none is left
    // pointing at a released object.
    actor.m_pShadow = nullptr;
    actor.m_pAmbientLight = nullptr;
    // A missing ambient light is reported as error 69.
    EXPECT_EQ(actor.SetAmbientColor(1, 1, 1), 69);
    own->Release();
    ambient->Release();
    shadow->Release();
}

TEST_F(ActorLightingTest, HighlightBoostsTheWorldColourTarget)
{
    GEActor actor(false);
    const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    // Stands for an earlier sample. As the actor has not moved since, the update works from this
    // grey.
    std::memcpy(actor.m_SampledColor, grey, sizeof(grey));
    std::memcpy(actor.m_SampledPosition, actor.m_Position, sizeof(actor.m_SampledPosition)); // not moved
    actor.m_bHighlight = 1;
    actor.UpdateLighting(0.03f);
    EXPECT_EQ(actor.m_bLightBoosted, 0) << "highlighting is off in the preferences";
    GEHighlightObjects = 1;
    actor.UpdateLighting(0.03f);
    EXPECT_EQ(actor.m_bLightBoosted, 1);
    // The boost lifts the 0.8 channels to 1.0 and the alpha from 1.0 to 1.5, so alpha may exceed
    // 1. The target is checked because the current colour only follows it.
    const float boosted[4] = {1.0f, 1.0f, 1.0f, 1.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(actor.m_WorldColor.m_Target[i], boosted[i]);
    actor.m_bHighlight = 0;
    actor.UpdateLighting(0.03f);
    EXPECT_EQ(actor.m_bLightBoosted, 0);
    // The boost is not kept in the sampled colour, so one update without the highlight restores
    // the plain alpha.
    EXPECT_FLOAT_EQ(actor.m_WorldColor.m_Target[3], 1.0f);
    // World-colour lighting off: nothing runs.
    actor.m_bWorldColorLighting = 0;
    actor.m_bHighlight = 1;
    actor.UpdateLighting(0.03f);
    // The flag was already 0, and both highlight switches are on: it stays 0 only because the
    // update does nothing.
    EXPECT_EQ(actor.m_bLightBoosted, 0);
}

TEST_F(ActorLightingTest, SwitchingHidesAndShowsMaskMeshesAndRegistersLights)
{
    GEScene scene(false);
    GEActor actor(false);
    actor.m_pOwner = &scene;
    auto* top = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    // Both meshes have the same type, so only "#MA#" in the name marks this one to be hidden with
    // the lights.
    auto* mask = Make<ZPX_NODE>(zpx_id::MESH, "Lamp#MA#glass");
    auto* plain = Make<ZPX_NODE>(zpx_id::MESH, "Body");
    auto* torch = Make<ZPX_NODE>(zpx_id::LOMN, "Torch#100_300_20#");
    for (ZPX_NODE* child : {mask, plain, torch})
        ASSERT_EQ(top->Add_Child(child), 0);
    ASSERT_EQ(scene.GetEngineScene()->Add_Child(top), 0);
    actor.SetTopNode(top);

    // Switching off works before the actor was ever switched on.
    EXPECT_EQ(actor.SwitchOff(), 0);
    EXPECT_FALSE(mask->Is_Visible());
    EXPECT_TRUE(plain->Is_Visible());
    EXPECT_EQ(actor.m_bLightsOn, 0);
    EXPECT_EQ(actor.SwitchOn(), 0);
    EXPECT_TRUE(mask->Is_Visible());
    EXPECT_EQ(actor.m_bLightsOn, 1);
    // The torch is the only light under the node, hence one entry.
    EXPECT_EQ(gGlobalLight.m_Lights.GetCount(), 1);
    EXPECT_EQ(actor.SwitchOff(), 0);
    EXPECT_EQ(gGlobalLight.m_Lights.GetCount(), 0);
    // Switching off takes the torch out of m_Lights, yet one dynamic light stays registered until
    // the global light is released in TearDown.
    EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 1);
    for (ZPX_NODE* n : {mask, plain, torch})
        n->Release();
    // The light set may or may not exist by now. If it does, it is released here and the pointer
    // cleared, so the actor keeps no stale one.
    if (actor.m_pLightSet != nullptr)
    {
        actor.m_pLightSet->Release();
        actor.m_pLightSet = nullptr;
    }

    // An actor without a node has no lights to register: switching it on still succeeds and marks it on.
    GEActor bare(false);
    bare.m_pOwner = &scene;
    EXPECT_EQ(bare.SwitchOn(), 0);
    EXPECT_EQ(bare.m_bLightsOn, 1);
    EXPECT_EQ(bare.SwitchOff(), 0);
    EXPECT_EQ(bare.m_bLightsOn, 0);
}
} // namespace
