// KGameControls: the hero's sixteen controls (a keyboard key each, a pad button for twelve of them) and the
// game's values the interface reads, under the names the interface code uses.
//
// The controls are the hero's table (gHeroControls, KHeroControls.h), which the hero's modes and the
// interface both read. Every other value is the game application's own (KestraneApp.h): the functions
// below return references into its state, so one copy of each value exists, reached at each call (the
// application is made by the program's start, after every global).
#pragma once

#include "characters/KHeroControls.h"

class GEApplication;
class GEControllerInput;
class GEPad;
class GEScene;
class GEText;
class KFxContextHelp;
class KPerso;

using KControlBinding = KHeroControlBinding;

/// The bindings, indexed by KControl: the hero's table itself.
extern KHeroControlBinding (&gKControls)[K_CONTROL_COUNT];
/// The controller input of the running game, null while none.
GEControllerInput*& gKControllerInput();
/// The pad in use, null when the game is played without one.
GEPad*& gKPad();

/// The control of that name (exact case), -1 when none.
int KControlIndex(const char* name);
/// Puts every binding back to its default.
void KResetControls();
/// True while the controller input holds the mode anywhere on its stack; false without controller input.
bool KIsModeOpen(const char* mode);

/// The display switch "GAME_SHOW_CONTEXTUAL_HELP": while clear the help lines are drawn fully transparent.
bool& gKShowContextualHelp();
/// The application's current target: the perso the hero's crossbow last hit (the aiming view sets it), null
/// when none.
KPerso*& gKCurrentTarget();

/// The application (plays the document movies; null until the program makes it), the text display (the
/// descriptions of the inventory) and the scenes the interface loads into (null while the game does not run).
/// The others are the application's own values, reached through it at each call.
extern GEApplication* gKApplication;
GEText*& gKText();
GEScene*& gKLevelScene();
GEScene*& gKInterfaceScene();
/// The application's contextual help, null while none exists (the hero's modes show its lines through it).
KFxContextHelp*& gKContextHelp();
/// The name of the level being played (null before one is loaded).
char*& gKLevelName();
