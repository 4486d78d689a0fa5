// The engine world's steps of the application frame: which engine hooks the world fills.
//
// GEInstallWorldHooks puts into gEngineHooks the entity-pointer class record (registered with the kernel
// at start-up), the per-frame update of the registered animated values, the controllers' step and release,
// the reset of the collision counters, the combat pass of the damage spheres and the recording of their
// previous positions, the characters' and objects' collision steps and previous-position copy, the
// actors' per-frame pass (automates, fall, collision, texture animations, matrices), and the triggers' update.
#pragma once

/// Sets EntityPointerClass, UpdateAnimatedValues, ResetCollisionStatistics, HandleCombat,
/// StoreDamageSpherePositions, UpdateCollisions, CopyPreviousPositions, HandleAllLights, HandleActors and
/// UpdateTriggers, then GEInstallControllerHooks.
void GEInstallWorldHooks();
