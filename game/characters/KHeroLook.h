// The subjective view's module state (KHeroLook.cpp): the camera it took, its base angles, the crossbow
// machine and the shot.
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>

class GEActor;
class GECamera;
class GEScene;
class KPerso;

struct KHeroLookState
{
    GECamera* previous = nullptr; // the main scene's camera before the view
    GECamera* camera = nullptr;   // the free camera the view uses
    float baseYaw = 0.0f, basePitch = 0.0f, baseRoll = 0.0f;
    bool shot = false; // a bolt was fired and its impact is not shown yet
    KPerso* victim = nullptr;
    bool contactHit = false; // the shot's ray met something: contact and normal hold where
    float contact[3] = {};
    float normal[3] = {};
    GETimer reloadTimer;
    GETimer blinkTimer;
    float blink = 0.5f; // the highlight intensity of the blink: 0 or 0.5 (20.0 as the view opens)
};
extern KHeroLookState gLook;

/// The crossbow machine's phase: 0, 10, 20, 30, 40, 50, 999, 1000.
extern int gShootPhase;
/// The first-person crossbow (an actor of the shoot scene) and the shoot scene; null when the level has none.
extern GEActor* gShootCrossbow;
extern GEScene* gShootScene;
