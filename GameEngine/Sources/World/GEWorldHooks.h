// The engine world's steps of the application frame: which engine hooks the world fills.
//
// GEInstallWorldHooks puts into gEngineHooks every entry the world owns: the entity-pointer class record
// (registered with the kernel at start-up); the start of play (footstep nodes, the actors' initialisation,
// the shadow casters under "$$SHADOW$$") and the actors' reset after a re-initialisation; every frame the
// reset of the collision counters and of the actors' posed flags, the triggers, the cameras, the
// controllers, the animated values, the lights, the dummies, the combat pass of the damage spheres, the
// actors' pass (automates, fall, collision, texture animations, matrices), the spheres' previous positions,
// the clearing of the characters' and objects' orders (they live one frame) and their previous positions;
// the mouse look of a free camera; and the world release's steps, run in this order: actors, controllers,
// geometry cache, (sounds, from the media area,) lights, the lists of fonts and damage spheres, automates,
// shadow casters.
#pragma once

/// Installs every world entry of the engine hooks and the world's release steps, with the controllers'
/// (GEInstallControllerHooks). Installing twice changes nothing. A program calls it through its wiring point
/// (GEWireEngine, World/GEEngineWiring.h).
void GEInstallWorldHooks();
