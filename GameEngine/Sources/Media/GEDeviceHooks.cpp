// The input and sound entries of the engine hooks.
#include "Media/GEDeviceHooks.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GELog.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEPad.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "zpx/sound.h"

#include <new>

namespace
{
// Connects the keyboard, mouse, pads and sound manager to the engine through the function table
// gEngineHooks. The two install functions at the end store the pointers, and the engine reaches
// the local functions through that table. Input runs on global managers, with the mouse opened
// only after the keyboard succeeded. The sound functions share the one GESoundManager pointer and
// accept that it is null.
int InitKeyboardAndMouse(void* instance, platform::WindowHandle window)
{
    const int result = GEKeyboardManager::Initialize(instance, window, true);
    if (result != 0)
        return result;
    GEGlobalMouse.Initialize();
    return 0;
}

int ReleaseInput()
{
    GEReleasePads();
    GEGlobalMouse.Release();
    GEKeyboardManager::Release();
    return 0;
}

void ActivateInput(bool active)
{
    GEKeyboardManager::Acquire(active);
    // Only deactivation resets the keyboard; activation just acquires it again.
    if (!active)
        GEKeyboardManager::Reset();
    GEAcquireAllPads(active);
}

void HandleInput(bool windowActive)
{
    GEKeyboardManager::Handle();
    if (windowActive)
    {
        GEGlobalMouse.Update();
    }
    else
    {
        // Update does not run while the window is inactive, so without this the last movement
        // would be read again every frame.
        GEGlobalMouse.lookDeltaX = 0.0f;
        GEGlobalMouse.lookDeltaY = 0.0f;
    }
}

int PollPads()
{
    return GEUpdateAllPads();
}

void FreePadDevices()
{
    GEReleasePads();
}

int CreateSoundManager(ZPX_GFX* device)
{
    // A second creation replaces the old manager; deleting null does nothing.
    delete GESoundManager;
    GESoundManager = new (std::nothrow) GEGlobalSound();
    if (GESoundManager == nullptr)
        return 61;
    const int result = GESoundManager->InitSound(device);
    if (result != 0)
    {
        // A manager that failed to start is removed, so SoundManagerExists answers false and the
        // other sound hooks skip their work.
        delete GESoundManager;
        GESoundManager = nullptr;
    }
    return result;
}

void ReleaseSoundManager()
{
    delete GESoundManager;
    GESoundManager = nullptr;
}

bool SoundManagerExists()
{
    return GESoundManager != nullptr;
}

void SoundBeginBatch()
{
    if (GESoundManager != nullptr && GESoundManager->GetDevice() != nullptr)
        GESoundManager->GetDevice()->Begin_Batch();
}

void SoundEndBatch()
{
    if (GESoundManager != nullptr && GESoundManager->GetDevice() != nullptr)
        GESoundManager->GetDevice()->End_Batch();
}

int HandleSounds()
{
    if (GESoundManager == nullptr)
        return 0;
    // Only the first scene of the list is heard; with an empty list the manager still runs, with a
    // null scene.
    GEMultiListNode* head = GESceneList.GetHead();
    auto* scene = head != nullptr ? static_cast<GEScene*>(head->data) : nullptr;
    GESoundManager->Handle(scene != nullptr ? scene->GetEngineScene() : nullptr);
    return 0;
}

int ReleaseWorld()
{
    GEReleaseAllSounds();
    return 0;
}
} // namespace

void GEInstallInputHooks()
{
    gEngineHooks.InitKeyboardAndMouse = InitKeyboardAndMouse;
    gEngineHooks.InitPads = GEInitPads;
    gEngineHooks.ReleaseInput = ReleaseInput;
    gEngineHooks.ActivateInput = ActivateInput;
    gEngineHooks.HandleInput = HandleInput;
    gEngineHooks.PollPads = PollPads;
    gEngineHooks.FreePadDevices = FreePadDevices;
}

void GEInstallSoundHooks()
{
    gEngineHooks.CreateSoundManager = CreateSoundManager;
    gEngineHooks.ReleaseSoundManager = ReleaseSoundManager;
    gEngineHooks.SoundManagerExists = SoundManagerExists;
    gEngineHooks.SoundBeginBatch = SoundBeginBatch;
    gEngineHooks.SoundEndBatch = SoundEndBatch;
    gEngineHooks.HandleSounds = HandleSounds;
    gEngineHooks.PauseAllSounds = GEPauseAllSounds;
    gEngineHooks.ResumeAllSounds = GEResumeAllSounds;
    // The release step goes into a ranked list instead of a table entry, and a full list is only
    // logged: the hooks set above stay in place.
    if (!GEAddReleaseWorldStep(ReleaseWorld, GE_RELEASE_RANK_SOUNDS))
        GELog("GEInstallSoundHooks: no room for the sounds' release step");
}
