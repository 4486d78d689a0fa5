// The small level run by the application's own frame loop, started as a program starts it: the hero walks
// the searched path on the orders his keyboard controller gives while Up is held, the orders of a frame are
// gone by the next, the triggers on the zone fire as he crosses it, the trail camera follows him, the mouse
// turns a free camera, and starting, releasing and starting again leaves nothing behind.
#include "Foundation/GECinematicHooks.h"
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/World/CameraFixture.h"
#include "GameEngine/World/FrameLevelFixture.h"
#include "Media/GEMouse.h"
#include "Media/GERegistries.h"
#include "World/GEAnimatedValue.h"
#include "World/GEAutomate.h"
#include "World/GEController.h"
#include "World/GEDamageSphere.h"
#include "World/GEGeometryCache.h"
#include "World/GEGlobalLight.h"
#include "World/GEMeshPieceList.h"
#include "World/GEStringHolder.h"

#include <numbers>
#include <vector>

using namespace frame_level_test;

namespace
{
struct FrameRecord
{
    GEVector3 hero;
    GEVector3 facing;
    GEVector3 trailEye;
    size_t orders = 0;
    std::string state;
};

GEVector3 PositionOf(const GEActor& actor)
{
    return GEVector3(actor.m_Position[0], actor.m_Position[1], actor.m_Position[2]);
}

float Distance2D(const GEVector3& a, float x, float y)
{
    return std::hypot(a.x - x, a.y - y);
}
} // namespace

TEST_F(FrameLevelTest, TheHeroWalksTheSearchedPathByHisOwnOrdersTriggersFireAndTheCameraFollows)
{
    LevelApplication application;
    application.quitAfterFrames = 50;
    std::vector<FrameRecord> frames;
    int releasedAt = 0;
    application.onFrame = [&](LevelApplication& app, int frame)
    {
        if (frame == 1)
            platform::input::InjectKey(kKeyUp, true); // Up held from the first frame
        FrameRecord record;
        record.hero = PositionOf(*app.hero);
        record.facing =
            GEVector3(app.hero->m_FacingDirection[0], app.hero->m_FacingDirection[1], app.hero->m_FacingDirection[2]);
        record.trailEye = camera_test::Eye(*app.trail);
        record.orders = static_cast<size_t>(app.hero->m_pOrders->GetCount());
        record.state = app.hero->m_pCurrentState != nullptr ? app.hero->m_pCurrentState->m_pName : "";
        frames.push_back(record);
        // At the end of the path the player lets go of Up.
        if (releasedAt == 0 && app.hero->m_Path.GetCount() == 0)
        {
            platform::input::InjectKey(kKeyUp, false);
            releasedAt = frame;
        }
    };
    EXPECT_EQ(Run(application), 3); // the last frame's end request
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_EQ(application.path, (std::vector<std::string>{"WP_A", "WP_C", "WP_D"}));
    ASSERT_GT(releasedAt, 0) << "the hero never reached the end of his path";

    const float step = kWalkSpeed * 100.0f * kFrameMs / 1000.0f;
    float nearestC = 1e9f;
    for (size_t i = 1; i < frames.size(); ++i)
    {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        // The orders queued during a frame are gone when the next one starts.
        EXPECT_EQ(frames[i].orders, 0u);
        // He walks: never further than one step a frame.
        EXPECT_LE(Distance2D(frames[i].hero, frames[i - 1].hero.x, frames[i - 1].hero.y), step + 1e-3f);
        nearestC = std::min(nearestC, Distance2D(frames[i].hero, 0, 100));
        // The trail camera ran before the actors: 400 behind where he stood and faced, and 300 up.
        const FrameRecord& before = frames[i - 1];
        EXPECT_VEC_NEAR(frames[i].trailEye, before.hero.x - 400 * before.facing.x,
                        before.hero.y - 400 * before.facing.y, before.hero.z + 300, 1e-2f);
    }
    // Through WP_C to WP_D, walking while Up was held and waiting once it was let go.
    EXPECT_LE(nearestC, step);
    EXPECT_LE(Distance2D(frames[size_t(releasedAt) - 1].hero, 100, 100), step);
    EXPECT_EQ(frames[10].state, "STA_WALK");
    EXPECT_EQ(frames.back().state, "STA_WAIT");
    EXPECT_EQ(Distance2D(frames.back().hero, frames[size_t(releasedAt)].hero.x, frames[size_t(releasedAt)].hero.y),
              0.0f);

    // Outside, in through y = 50, out through x = 50: each type fired as it says.
    const std::map<int, int>& calls = application.triggerCalls;
    EXPECT_GT(calls.at(0), 1);                // every frame inside
    EXPECT_GT(calls.at(1), 1);                // every frame outside
    EXPECT_EQ(calls.at(2), 1);                // once inside
    EXPECT_EQ(calls.at(3), 1);                // once outside
    EXPECT_EQ(calls.at(4), 1);                // on entering after being outside
    EXPECT_EQ(calls.at(5), 0);                // never
    EXPECT_EQ(calls.at(6), 1);                // on leaving
    EXPECT_EQ(calls.at(0) + calls.at(1), 50); // one of the two on every frame
}

TEST_F(FrameLevelTest, TheStartOfPlayInitialisesTheActorsAndFindsTheShadowCasters)
{
    LevelApplication application;
    application.quitAfterFrames = 2;
    bool checked = false;
    application.onFrame = [&](LevelApplication& app, int frame)
    {
        if (frame != 1)
            return;
        checked = true;
        // The feet lost the collision the level build gave them; the geometry copies kept for cloning are gone.
        ZPX_NODE* feet = app.hero->FindChild("#P_Bip_Footsteps");
        ASSERT_NE(feet, nullptr);
        EXPECT_EQ(feet->Get_Collision(), nullptr);
        EXPECT_EQ(app.hero->m_pTopNodeCopy, nullptr);
        EXPECT_EQ(app.chest->m_pTopNodeCopy, nullptr);
        // The casters under "$$SHADOW$$", from the last child to the first.
        std::vector<std::string> casters;
        for (GEMultiListNode* node = gShadowCasterList.GetHead(); node != nullptr; node = node->next)
            casters.push_back(static_cast<ZPX_NODE*>(node->data)->Get_Name());
        EXPECT_EQ(casters, (std::vector<std::string>{"CasterB", "CasterA"}));
    };
    EXPECT_EQ(Run(application), 3);
    EXPECT_TRUE(checked);
}

TEST_F(FrameLevelTest, TheMouseTurnsAFreeCameraByItsLookDeltas)
{
    LevelApplication application;
    application.quitAfterFrames = 4;
    float before[3] = {}, after[3] = {}, firstFrame[3] = {}, secondFrame[3] = {};
    application.onFrame = [&](LevelApplication& app, int frame)
    {
        if (frame == 2)
        {
            ASSERT_EQ(app.scene->SetCurrentCamera(app.freeCamera, app.freeCamera->GetEngineCamera()), 0);
        }
        if (frame == 3)
        {
            EXPECT_EQ(GEWindowActive, 1);
            std::copy(app.freeCamera->m_Angles, app.freeCamera->m_Angles + 3, before);
            // 64 pixels left and 32 down of where the mouse update put the cursor: deltas 2 and -1.
            platform::SetCursorPos(GEGlobalMouse.centreX - 64, GEGlobalMouse.centreY + 32);
        }
        if (frame == 4)
            std::copy(app.freeCamera->m_Angles, app.freeCamera->m_Angles + 3, after);
        if (frame == 1)
            std::copy(app.freeCamera->m_Angles, app.freeCamera->m_Angles + 3, firstFrame);
        if (frame == 2)
            std::copy(app.freeCamera->m_Angles, app.freeCamera->m_Angles + 3, secondFrame);
    };
    EXPECT_EQ(Run(application), 3);
    constexpr float kPi = std::numbers::pi_v<float>;
    EXPECT_NEAR(after[0], before[0] + 2 * kPi / 64, 1e-6f);
    EXPECT_NEAR(after[1], before[1] - kPi / 64, 1e-6f);
    EXPECT_EQ(after[2], before[2]);
    // In the first frame the cursor jumped from nowhere, but the current camera then was the trail camera: the
    // free camera did not turn.
    EXPECT_EQ(std::vector<float>(firstFrame, firstFrame + 3), std::vector<float>(secondFrame, secondFrame + 3));
}

TEST_F(FrameLevelTest, StartingReleasingAndStartingAgainLeavesNoActorNorStaleGlobal)
{
    auto expectNothingLeft = [](const char* when)
    {
        SCOPED_TRACE(when);
        for (GERegistry* registry : {&GEEntityRegistry, &GEActorRegistry, &GEPersoRegistry, &GEObjectRegistry,
                                     &GECameraRegistry, &GEDummyRegistry, &GETriggerRegistry})
            EXPECT_EQ(registry->list.GetCount(), 0);
        EXPECT_EQ(GEControllerList.GetCount(), 0);
        EXPECT_EQ(gWayPointGraph, nullptr);
        EXPECT_EQ(gDecorList.GetCount(), 0);
        EXPECT_EQ(GEGeometryCache::GetCount(), 0);
        EXPECT_EQ(gAutomateCache.GetCount(), 0);
        EXPECT_EQ(gShadowCasterList.GetCount(), 0);
        EXPECT_EQ(gGlobalLight.m_DynamicLights.GetCount(), 0);
        EXPECT_EQ(gDamageSphereList.GetCount(), 0);
        EXPECT_EQ(gAnimatedValues.GetCount(), 0);
        EXPECT_EQ(gCollider.GetCollisionNode(), nullptr);
        EXPECT_EQ(gMeshPieceList.GetCount(), 0);
        EXPECT_EQ(GESceneList.GetCount(), 0);
    };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        LevelApplication application;
        application.quitAfterFrames = 8;
        int actorsAfterReload = 0;
        application.onFrame = [&](LevelApplication& app, int frame)
        {
            if (frame == 2)
                platform::input::InjectKey(kKeyUp, true);
            if (frame == 4)
                app.RequestReinitialize(true); // released and built again at the end of this frame
            if (frame == 5)
                actorsAfterReload = GEActorRegistry.list.GetCount();
        };
        EXPECT_EQ(Run(application), 3);
        platform::input::InjectKey(kKeyUp, false);
        EXPECT_EQ(application.initializations, 2);
        // The decor, the hero, the chest, ten triggers, the watch camera's target dummy and three cameras.
        EXPECT_EQ(actorsAfterReload, 17);
        expectNothingLeft("after the shutdown");
        // The shutdown's quit message would end the next start's loop at once; a program that starts again
        // begins with an empty queue.
        platform::ResetWindowsForTesting();
    }
}

TEST(GEEngineWiring, TheWiringPointLeavesNoHookOfTheMediaAndWorldAreasToItsStandIn)
{
    GEResetEngineHooks();
    GEResetCinematicHooks();
    int defaults = 0;
    for (const GEHookEntry& entry : GEListEngineHooks())
        defaults += entry.isDefault ? 1 : 0;
    EXPECT_EQ(defaults, static_cast<int>(GEListEngineHooks().size()));

    GEWireEngine();
    GEWireEngine(); // twice changes nothing
    for (const GEHookEntry& entry : GEListEngineHooks())
        if (entry.area != GEHookArea::Foundation)
        {
            EXPECT_FALSE(entry.isDefault) << entry.name << " still holds its default";
        }
    // Actors, controllers, geometry cache, sounds, lights, lists, automates, shadow casters.
    EXPECT_EQ(GEReleaseWorldStepCount(), 8);
    GEResetEngineHooks();
    GEResetCinematicHooks();
}
