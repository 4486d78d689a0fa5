// The input and sound steps of the application frame: which engine hooks the keyboard, mouse, pads and the
// sound manager fill.
//
// GEInstallInputHooks: start-up opens the keyboard and the mouse, then the pads (their failure only sets
// GENoPad); every frame polls the keyboard and, while the window is active, the mouse (else its look deltas
// stay 0), then every pad; window activation acquires or releases the keyboard (its state reset) and the
// pads; shutdown releases pads, mouse and keyboard.
//
// GEInstallSoundHooks: start-up creates the sound manager on the render device; every frame not paused
// runs the sound manager's work with the first scene between the device's Begin_Batch and End_Batch;
// cinematics pause and resume every sound; the application's release deletes sounds, musics and the wave
// cache; shutdown deletes the sound manager.
#pragma once

void GEInstallInputHooks();
void GEInstallSoundHooks();
