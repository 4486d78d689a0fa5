// The engine world's steps of the application frame: which engine hooks the world fills.
//
// GEInstallWorldHooks puts into gEngineHooks the entity-pointer class record (registered with the kernel
// at start-up), the per-frame update of the registered animated values, and the controllers' step and
// release.
#pragma once

/// Sets EntityPointerClass and UpdateAnimatedValues, then GEInstallControllerHooks.
void GEInstallWorldHooks();
