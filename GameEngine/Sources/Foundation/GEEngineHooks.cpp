// Defaults of the engine hooks: each succeeds doing nothing, which is what the walks would do with no actor,
// trigger, camera, text, pad or sound registered. The areas above install the real entries.
#include "Foundation/GEEngineHooks.h"

#include "Foundation/GECinematicHooks.h"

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
    Nothing,            // TurnCameraByLook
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

std::vector<GEHookEntry> GEListEngineHooks()
{
    using enum GEHookArea;
    std::vector<GEHookEntry> out;
#define GE_ENTRY(field, area) out.push_back({#field, area, gEngineHooks.field == kDefaults.field})
    GE_ENTRY(ResetFades, Media);
    GE_ENTRY(ResetSceneOverlays, Media);
    GE_ENTRY(ResetCollisionStatistics, World);
    GE_ENTRY(ClearAnimationAppliedFlags, World);
    GE_ENTRY(UpdateFades, Media);
    GE_ENTRY(StoreDamageSpherePositions, World);
    GE_ENTRY(SoundBeginBatch, Media);
    GE_ENTRY(SoundEndBatch, Media);
    GE_ENTRY(ClearOrderLists, World);
    GE_ENTRY(CopyPreviousPositions, World);
    GE_ENTRY(ResetActorsAfterReinitialize, World);
    GE_ENTRY(HandleSounds, Media);
    GE_ENTRY(HandleAllLights, World);
    GE_ENTRY(UpdateCollisions, World);
    GE_ENTRY(HandleTexts, Media);
    GE_ENTRY(HandleCameras, World);
    GE_ENTRY(UpdateTriggers, World);
    GE_ENTRY(HandleDummys, World);
    GE_ENTRY(RenderScenes, Media);
    GE_ENTRY(PollPads, Media);
    GE_ENTRY(HandleControllers, World);
    GE_ENTRY(HandleActors, World);
    GE_ENTRY(UpdateAnimatedValues, World);
    GE_ENTRY(HandleCombat, World);
    GE_ENTRY(InitializeWorld, World);
    GE_ENTRY(ReleaseWorld, Foundation);
    GE_ENTRY(SoundManagerExists, Media);
    GE_ENTRY(PauseAllSounds, Media);
    GE_ENTRY(ResumeAllSounds, Media);
    GE_ENTRY(EntityPointerClass, World);
    GE_ENTRY(InitKeyboardAndMouse, Media);
    GE_ENTRY(InitPads, Media);
    GE_ENTRY(CreateSoundManager, Media);
    GE_ENTRY(ReleaseSoundManager, Media);
    GE_ENTRY(UpdateScenes, Media);
    GE_ENTRY(ReleaseInput, Media);
    GE_ENTRY(ActivateInput, Media);
    GE_ENTRY(HandleInput, Media);
    GE_ENTRY(TurnCameraByLook, World);
    GE_ENTRY(FreePadDevices, Media);
#undef GE_ENTRY
    // Every entry is listed: a new one must be added above, with its area.
    static_assert(sizeof(GEEngineHooks) == 40 * sizeof(void (*)()));
    GEListCinematicHooks(out);
    return out;
}
