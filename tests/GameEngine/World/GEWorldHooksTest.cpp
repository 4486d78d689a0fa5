// The world's hooks: installing them (and the sound hooks) any number of times in any order leaves one
// release step per subsystem, and releasing the world, once or twice, lets go of the dynamic lights and the
// shadow casters.
#include "World/GEWorldHooks.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GEEngineHooks.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEScene.h"
#include "World/GECamera.h"
#include "World/GEController.h"
#include "World/GEGlobalLight.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <gtest/gtest.h>

TEST(GEWorldHooks, ReleasingTheWorldLetsGoOfLightsAndCastersOnceWhateverTheInstallOrder)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    GEResetEngineHooks();
    // The interleaving that once made two wrappers call each other forever.
    GEInstallWorldHooks();
    GEInstallSoundHooks();
    GEInstallWorldHooks();
    GEInstallControllerHooks();
    GEInstallSoundHooks();
    // Actors, controllers, geometry cache, sounds, lights, lists, automates, shadow casters.
    EXPECT_EQ(GEReleaseWorldStepCount(), 8);
    EXPECT_EQ(gEngineHooks.HandleCameras, &GEHandleCameras);

    GEScene scene(false);
    auto* light = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::LOMN));
    light->Add_Ref();
    ASSERT_EQ(light->Set_Name("Torch#100_300_20#"), 0);
    auto* pillar = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    ASSERT_EQ(pillar->Set_Name("Pillar"), 0);
    ASSERT_EQ(pillar->Set_Parent(scene.GetEngineScene()), 0);
    pillar->Add_Ref();
    const int lightHolders = light->Get_Ref_Count(), pillarHolders = pillar->Get_Ref_Count();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        gGlobalLight.AddDynamicLight(light);
        ASSERT_EQ(GEAddShadowCaster("Pillar", &scene), 0);
        EXPECT_EQ(light->Get_Ref_Count(), lightHolders + 1);
        EXPECT_EQ(pillar->Get_Ref_Count(), pillarHolders + 1);

        EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
        EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 0);
        EXPECT_EQ(gShadowCasterList.GetCount(), 0);
        EXPECT_EQ(light->Get_Ref_Count(), lightHolders);
        EXPECT_EQ(pillar->Get_Ref_Count(), pillarHolders);
        // Releasing an empty world again is harmless.
        EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
        GEInstallWorldHooks();
        GEInstallSoundHooks();
        EXPECT_EQ(GEReleaseWorldStepCount(), 8);
    }
    light->Release();
    pillar->Release();
    GEResetEngineHooks();
}
