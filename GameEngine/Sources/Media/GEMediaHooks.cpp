// The media entries of the engine hooks.
#include "Media/GEMediaHooks.h"

#include "Foundation/GEEngineHooks.h"
#include "Media/GECinematicPlayerPC.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEFade.h"
#include "Media/GEScene.h"
#include "Media/GEText.h"

namespace
{
// Connects the media functions to the engine's hook table; UpdateFades serves one hook with two
// updates, GEUpdateFade first and then GEUpdateCineFade.
void UpdateFades()
{
    GEUpdateFade();
    GEUpdateCineFade();
}
} // namespace

void GEInstallMediaHooks()
{
    // These are plain assignments, so whatever a hook held before is replaced, not called as well.
    gEngineHooks.ResetFades = GEResetFades;
    gEngineHooks.ResetSceneOverlays = GEScene::ResetAllOverlays;
    gEngineHooks.UpdateFades = UpdateFades;
    gEngineHooks.HandleTexts = GEText::HandleAll;
    gEngineHooks.RenderScenes = GEScene::RenderAll;
    gEngineHooks.UpdateScenes = GEScene::UpdateAll;
    GEInstallCinematicHooks();
}

void GEInstallMediaAreaHooks()
{
    GEInstallMediaHooks();
    GEInstallInputHooks();
    GEInstallSoundHooks();
}
