// GEEngineWiring: the one place where a program links the engine layer's areas to its application frame.
//
// The application frame (Foundation) reaches the media and world code through the engine hooks
// (Foundation/GEEngineHooks.h); each area installs its own entries with one function. A program calls its
// wiring point once, before it makes its application, so that the application's start-up, frames and
// release run every step: GEWireEngine for a program on the whole engine layer; the game's wiring point
// calls it first, then installs the game's own hooks.
#pragma once

/// Installs every hook of the media area (GEInstallMediaAreaHooks), then of the world area
/// (GEInstallWorldHooks). Wiring twice changes nothing.
void GEWireEngine();
