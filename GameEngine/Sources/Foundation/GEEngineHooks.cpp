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
    Succeed,            // ReleaseWorld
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
}
