// Screen fades: the full-screen fade (one quad over the whole view whose opacity fades towards or away from
// its colour) and the letterbox fade (two bands at the top and bottom of the view for cinematic sequences).
// Both are meshes of one scene, the fade scene, placed every frame in front of its camera: the quad at depth
// 60, the bands at depth 100.
//
// Mode 0 fades towards the colour (opacity 0 to 0.99 over the duration), mode 1 away from it (0.99 to 0).
// A fade runs from its start call until its duration has passed, then stays finished at its end opacity
// until the next start. The timers read the engine clock, so a pause does not stop a running fade: the
// first update after it jumps to the time reached.
//
// The state is process-wide. Until GECreateFades nothing is drawn and the updates do nothing; the fade
// scene must outlive the fades (GEReleaseFades before the scene goes).
#pragma once

class GEScene;
class ZPX_MATERIAL;
class ZPX_MESH;

/// Keeps the scene as the fade scene and builds both fades and their timers. 0; 8 when an engine object
/// cannot be made (the fades stay off).
int GECreateFades(GEScene* scene);
/// Deletes the timers and forgets the fade scene (the meshes go with the scene).
void GEReleaseFades();

/// Full-screen fade.
void GEStartFade(int mode);
void GESetFadeDuration(float seconds);
/// The quad's colour (r, g, b, a in 0..1), written into the material's colour records.
void GESetFadeColor(float r, float g, float b, float a);
/// True while the last fade started has not finished.
bool GEIsFading();
/// True when the full-screen fade holds the view in its colour: the last fade started went towards the colour
/// (mode 0) and has finished.
bool GEIsFadeHoldingColor();

/// Letterbox fade.
void GEStartCineFade(int mode);
void GESetCineFadeDuration(float seconds);
/// Height of each band in screen units (the full view is 2 high).
void GESetCineBandHeight(float height);
bool GEIsCineFading();

/// The per-frame steps (the frame loop calls them while not paused); 0.
int GEUpdateFade();
int GEUpdateCineFade();
/// The start state the application's construction gives both fades: restart 1, finished 0, duration 0.5 s,
/// no fade scene (the meshes stay with their scene).
void GEResetFades();

/// The fades' materials and meshes (null before GECreateFades), for the renderer and tests.
ZPX_MATERIAL* GEGetFadeMaterial();
ZPX_MATERIAL* GEGetCineFadeMaterial();
ZPX_MESH* GEGetFadeMesh();
ZPX_MESH* GEGetCineFadeMesh();
