// One game frame: the handler order with and without pause, the clamped frame time and the first-frame
// step, the special codes, the failures that end a frame, and re-initialisation.
#include "AppTestSupport.h"
#include "LogCapture.h"
#include "platform/clock.h"
#include "zpx/testing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using apptest::Calls;
using apptest::TestApplication;
using Steps = std::vector<std::string>;

// One unpaused frame, in the order the frame fixes.
const Steps kUnpausedFrame = {
    "overlays",
    "OnLoopstart",
    "animation flags",
    "OnHandleTriggers",
    "OnHandleCameras",
    "OnHandleControllers",
    "OnHandleAnimatedValues",
    "OnHandleLights",
    "fades",
    "OnHandleInput",
    "OnHandlePads",
    "OnHandleDummys",
    "OnHandleCombat",
    "OnHandleActors",
    "OnLoopEnd",
    "sphere positions",
    "OnRefreshScenes",
    "Begin_Batch",
    "OnHandleSounds",
    "End_Batch",
    "BeginRender",
    "OnRenderScenes",
    "EndRender",
    "order lists",
    "previous positions",
    "OnHandleTexts",
};

// While paused: time, overlays, input, pads, refresh, rendering and the order lists go on.
const Steps kPausedFrame = {
    "overlays",    "OnHandleInput",  "OnHandlePads", "OnRefreshScenes",
    "BeginRender", "OnRenderScenes", "EndRender",    "order lists",
};

class Frame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetManualClock(true, 10000);
        ASSERT_EQ(ZpxLoadCore(), 0);
        ASSERT_EQ(GEKernel->Load_Library("zpx_dx8"), 0);
        ZPX_REFERENCE* device = GEKernel->Create_Object(zpx_id::DX8G);
        ASSERT_NE(device, nullptr);
        device->Add_Ref();
        GERenderDevice = static_cast<ZPX_GFX*>(device);
        apptest::RecordFrameHooks();
        GEPaused = 0;
        GEFullReload = 1;
        app = std::make_unique<TestApplication>();
        Calls().clear();
    }
    void TearDown() override
    {
        app.reset();
        GEPaused = 0;
        GEResetEngineHooks();
        GERenderDevice->Release();
        GERenderDevice = nullptr;
        GEKernel->Unload_Library("zpx_dx8");
        ZpxReleaseCore();
        platform::SetManualClock(false);
    }

    // Events of the device's current frame, by kind.
    int DeviceEvents(int kind) const
    {
        const ZPX_FRAME_LOG* log = Get_Frame_Log(GERenderDevice);
        int count = 0;
        for (int i = 0; log != nullptr && i < log->Count; ++i)
            count += log->Events[i].Kind == kind ? 1 : 0;
        return count;
    }

    std::unique_ptr<TestApplication> app;
};

TEST_F(Frame, RunsTheHandlersInTheFixedOrderAndPresents)
{
    EXPECT_EQ(app->InternalLoopGame(), 0);
    EXPECT_EQ(Calls(), kUnpausedFrame);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_BEGIN_FRAME), 1);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_END_FRAME), 1);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_PRESENT), 1);
}

TEST_F(Frame, WhilePausedSkipsTheWorldButStillRendersAndPresents)
{
    GESetPause(true);
    EXPECT_EQ(app->InternalLoopGame(), 0);
    EXPECT_EQ(Calls(), kPausedFrame);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_PRESENT), 1);
    // A pause that starts during the frame (a trigger starting a movie) skips the next paused steps; the
    // handlers of the step under way finish it.
    GESetPause(false);
    struct PausingApplication : TestApplication
    {
        int OnHandleTriggers() override
        {
            GESetPause(true);
            return TestApplication::OnHandleTriggers();
        }
    } pausing;
    Calls().clear();
    EXPECT_EQ(pausing.InternalLoopGame(), 0);
    Steps expected = {"overlays",        "OnLoopstart",         "animation flags",        "OnHandleTriggers",
                      "OnHandleCameras", "OnHandleControllers", "OnHandleAnimatedValues", "OnHandleLights"};
    expected.insert(expected.end(), kPausedFrame.begin() + 1, kPausedFrame.end());
    EXPECT_EQ(Calls(), expected);
}

TEST_F(Frame, TimeIsClampedAndAFirstFrameIsAFixedStep)
{
    platform::AdvanceManualClock(5000); // loading time before the first frame
    ASSERT_EQ(app->InternalLoopGame(), 0);
    EXPECT_FLOAT_EQ(GEFrameTime, 0.03f);
    EXPECT_FLOAT_EQ(GERawFrameTime, 0.03f);

    platform::AdvanceManualClock(500); // a hitch
    ASSERT_EQ(app->InternalLoopGame(), 0);
    EXPECT_FLOAT_EQ(GEFrameTime, 0.12f);
    EXPECT_FLOAT_EQ(GERawFrameTime, 0.5f);

    platform::AdvanceManualClock(20);
    ASSERT_EQ(app->InternalLoopGame(), 0);
    EXPECT_NEAR(GEFrameTime, 0.02f, 1e-5);
    EXPECT_NEAR(GERawFrameTime, 0.02f, 1e-5);
    EXPECT_FLOAT_EQ(GEFlipTime, 0.0f); // the manual clock did not move during the flip
}

TEST_F(Frame, LoopstartAskingForTheMenuEndsTheFrameAsASuccessWithoutRendering)
{
    app->failures["OnLoopstart"] = 121;
    EXPECT_EQ(app->InternalLoopGame(), 0);
    EXPECT_EQ(Calls(), (Steps{"overlays", "OnLoopstart"}));
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_BEGIN_FRAME), 0);
}

TEST_F(Frame, NoFlipFromRenderingSkipsOnlyThePresent)
{
    app->failures["OnRenderScenes"] = 156;
    EXPECT_EQ(app->InternalLoopGame(), 0);
    EXPECT_EQ(Calls(), kUnpausedFrame);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_END_FRAME), 1);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_PRESENT), 0);
    EXPECT_FLOAT_EQ(GEFlipTime, 0.0f);
}

TEST_F(Frame, InputAskingToQuitStillRunsTheWholeFrameThenGivesThree)
{
    app->failures["OnHandleInput"] = 0;
    EXPECT_EQ(app->InternalLoopGame(), 3);
    EXPECT_EQ(Calls(), kUnpausedFrame);
    EXPECT_EQ(DeviceEvents(ZPX_EVENT_PRESENT), 1);
}

// A failing handler ends the frame at once with its code: a failing sound step leaves before the batch is
// closed, a failing scene render before the device's frame is ended.
TEST_F(Frame, AFailingHandlerEndsTheFrameAtOnceWithItsCode)
{
    const char* handlers[] = {
        "OnLoopstart",    "OnHandleTriggers", "OnHandleCameras", "OnHandleControllers", "OnHandleAnimatedValues",
        "OnHandleLights", "OnHandlePads",     "OnHandleDummys",  "OnHandleCombat",      "OnHandleActors",
        "OnLoopEnd",      "OnRefreshScenes",  "OnHandleSounds",  "BeginRender",         "OnRenderScenes",
        "EndRender",      "OnHandleTexts"};
    for (const char* handler : handlers)
    {
        TestApplication failing;
        failing.failures[handler] = 77;
        Calls().clear();
        EXPECT_EQ(failing.InternalLoopGame(), 77) << handler;
        Steps expected;
        for (const std::string& step : kUnpausedFrame)
        {
            expected.push_back(step);
            if (step == handler)
                break;
        }
        EXPECT_EQ(Calls(), expected) << handler;
    }
}

TEST_F(Frame, AFailingLightPassIsLogged)
{
    LogCapture log;
    gEngineHooks.HandleAllLights = [] { return 36; };
    EXPECT_EQ(app->InternalLoopGame(), 36);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"GEGlobalLight::HandleAllLights failed"}));
}

TEST_F(Frame, AReinitialisationIsServedAtTheEndOfTheFrameAndTheNextFrameIsAFirstFrame)
{
    ASSERT_EQ(app->InternalLoopGame(), 0); // the first frame
    platform::AdvanceManualClock(40);

    app->RequestReinitialize(false); // in place: no release
    Calls().clear();
    ASSERT_EQ(app->InternalLoopGame(), 0);
    Steps expected = kUnpausedFrame;
    expected.insert(expected.end(), {"OnInitialize", "actors reset"});
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(GEReinitRequested, 0);
    EXPECT_EQ(GEFirstFrame, 1);

    platform::AdvanceManualClock(900); // the reload took long: the next frame is still a fixed step
    app->RequestReinitialize(true);    // full: release first, and also while paused
    GESetPause(true);
    Calls().clear();
    ASSERT_EQ(app->InternalLoopGame(), 0);
    EXPECT_FLOAT_EQ(GEFrameTime, 0.03f);
    expected = kPausedFrame;
    expected.insert(expected.end(), {"OnRelease", "OnInitialize", "actors reset"});
    EXPECT_EQ(Calls(), expected);

    Calls().clear();
    ASSERT_EQ(app->InternalLoopGame(), 0); // served once
    EXPECT_EQ(Calls(), kPausedFrame);
    EXPECT_EQ(GEFirstFrame, 0);
}

TEST_F(Frame, WithoutAMoviePlayerNothingPlaysAndTheWorldIsNotPaused)
{
    EXPECT_FALSE(app->IsCinematicPlaying());
    EXPECT_EQ(app->PlayCinematic("Datas\\Movies\\intro.qsm", false), 151);
    EXPECT_EQ(GEPaused, 0);
    GESetPause(true);
    EXPECT_EQ(app->HandleCinematic(), 0); // the movie is over: the world resumes
    EXPECT_EQ(GEPaused, 0);
    GESetPause(true);
    EXPECT_EQ(app->StopCinematic(), 0);
    EXPECT_EQ(GEPaused, 0);
}

TEST(FrameTiming, TheCycleCounterIsTheMonotonicClockAndNeedsNoCalibration)
{
    platform::SetManualClock(true, 1000);
    uint64_t start = GEReadCycleCounter();
    platform::AdvanceManualClock(250);
    EXPECT_FLOAT_EQ(GECyclesToSeconds(GEReadCycleCounter() - start), 0.25f);
    platform::SetManualClock(false);
}
} // namespace
