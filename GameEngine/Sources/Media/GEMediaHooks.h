// The media steps of the application frame: which engine hooks the scenes, fades and texts fill.
//
// GEInstallMediaHooks puts them into gEngineHooks: the fades' start state, the scenes' overlay reset,
// update and rendering passes, the fade updates and the texts' pass. Until it is called the frame runs its
// do-nothing defaults, which suits applications that register no real GEScene.
#pragma once

/// Sets ResetFades, ResetSceneOverlays, UpdateFades, HandleTexts, RenderScenes and UpdateScenes, and puts the
/// desktop cinematic player into the cinematic hooks.
void GEInstallMediaHooks();

/// Every hook of the media area: GEInstallMediaHooks, GEInstallInputHooks and GEInstallSoundHooks
/// (Media/GEDeviceHooks.h). A program calls it through its wiring point.
void GEInstallMediaAreaHooks();
