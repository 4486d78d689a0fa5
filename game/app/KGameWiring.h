// KGameWiring: the game program's wiring point, run once at the start of main before the application is
// made (the application's construction already reaches the fades and the movie player); and the same start
// for the other programs that run game code.
//
// The engine layer's areas install their hooks (GEWireEngine). The game layer's folders call one another's
// code directly, with no hook of their own to install; the links the hero's modes keep to the interface and
// the fight brains (gHeroLinks) start on those parts' own functions. KWireGame tells which hook, if any, is
// still left to its do-nothing default, for the program to report.
#pragma once

#include <string>
#include <vector>

class KestraneApp;

/// Wires the engine layer; the names of the hooks (engine areas and the hero's links) still without their
/// real function, empty when every one is set.
std::vector<std::string> KWireGame();
/// How many hooks KWireGame checks.
int KGameHookCount();

/// The start of a program that runs the game layer without being the game (levelcheck, the fuzz targets, the
/// benchmarks, the test programs), as KestraneStatic's own start does it: the engine wired (KWireGame), then the
/// one application made (KestraneApp::Create) when none exists yet. The application.
KestraneApp& KStartGameLayer();
