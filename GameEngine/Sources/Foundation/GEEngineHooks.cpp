// Defaults of the engine hooks. The subsystems they stand for are not built yet, so each default succeeds
// doing nothing: with no actor, trigger, camera, text, pad or sound registered, that is what the walks
// would do. A subsystem that lands replaces its entries here.
#include "Foundation/GEEngineHooks.h"

namespace
{
void Nothing() {}
int Succeed()
{
    return 0;
}
int SucceedWithTime(float)
{
    return 0;
}
bool No()
{
    return false;
}
ZPX_CLASS_INFO* NoClass()
{
    return nullptr;
}
int SucceedForInstance(void*)
{
    return 0;
}
int SucceedForWindow(void*, platform::WindowHandle)
{
    return 0;
}
int SucceedForDevice(ZPX_GFX*)
{
    return 0;
}
void NothingForFlag(bool) {}

// The world release's steps, kept ordered by rank (equal ranks in adding order).
struct ReleaseStep
{
    GEReleaseWorldStep step;
    int rank;
};
ReleaseStep gReleaseSteps[GE_MAX_RELEASE_WORLD_STEPS] = {};
int gReleaseStepCount = 0;

/// Every step, even after one failed (what the earlier steps could not free must not keep the later ones
/// from freeing theirs); the first failure is the result.
int RunReleaseSteps()
{
    int first = 0;
    for (int i = 0; i < gReleaseStepCount; ++i)
    {
        const int result = gReleaseSteps[i].step();
        if (first == 0)
            first = result;
    }
    return first;
}

constexpr GEEngineHooks kDefaults = {
    Nothing,            // ResetFades
    Nothing,            // ResetSceneOverlays
    Nothing,            // ResetCollisionStatistics
    Nothing,            // ClearAnimationAppliedFlags
    Nothing,            // UpdateFades
    Nothing,            // StoreDamageSpherePositions
    Nothing,            // SoundBeginBatch
    Nothing,            // SoundEndBatch
    Nothing,            // ClearOrderLists
    Nothing,            // CopyPreviousPositions
    Nothing,            // ResetActorsAfterReinitialize
    Succeed,            // HandleSounds
    Succeed,            // HandleAllLights
    Succeed,            // UpdateCollisions
    Succeed,            // HandleTexts
    Succeed,            // HandleCameras
    Succeed,            // UpdateTriggers
    Succeed,            // HandleDummys
    Succeed,            // RenderScenes
    Succeed,            // PollPads
    Succeed,            // HandleControllers
    Succeed,            // HandleActors
    SucceedWithTime,    // UpdateAnimatedValues
    Succeed,            // HandleCombat
    Succeed,            // InitializeWorld
    RunReleaseSteps,    // ReleaseWorld
    No,                 // SoundManagerExists
    Nothing,            // PauseAllSounds
    Nothing,            // ResumeAllSounds
    NoClass,            // EntityPointerClass
    SucceedForWindow,   // InitKeyboardAndMouse
    SucceedForInstance, // InitPads
    SucceedForDevice,   // CreateSoundManager
    Nothing,            // ReleaseSoundManager
    Nothing,            // UpdateScenes
    Succeed,            // ReleaseInput
    NothingForFlag,     // ActivateInput
    NothingForFlag,     // HandleInput
    Nothing,            // FreePadDevices
};
} // namespace

GEEngineHooks gEngineHooks = kDefaults;

void GEResetEngineHooks()
{
    gEngineHooks = kDefaults;
    gReleaseStepCount = 0;
}

bool GEAddReleaseWorldStep(GEReleaseWorldStep step, int rank)
{
    if (step == nullptr)
        return false;
    for (int i = 0; i < gReleaseStepCount; ++i)
        if (gReleaseSteps[i].step == step)
            return true;
    if (gReleaseStepCount == GE_MAX_RELEASE_WORLD_STEPS)
        return false;
    int at = gReleaseStepCount;
    while (at > 0 && gReleaseSteps[at - 1].rank > rank)
    {
        gReleaseSteps[at] = gReleaseSteps[at - 1];
        --at;
    }
    gReleaseSteps[at] = {step, rank};
    ++gReleaseStepCount;
    return true;
}

int GEReleaseWorldStepCount()
{
    return gReleaseStepCount;
}
