// KGameControls: the hero's sixteen controls (a keyboard key each, a pad button for twelve of them) and the
// controller input the game runs, as the interface reads them.
//
// The controls are the hero's table (gHeroControls, read from the preferences by KReadHeroControls).
// Minimal version: the controller input, pad, scenes and text pointers the application sets once it made
// them; the application's own state replaces them later with the same names.
#pragma once

#include "characters/KHeroControls.h"

class GEControllerInput;
class GEPad;

/// The controls are the hero's (KHeroControls.h): one table, read from the preferences, that the hero's modes
/// and the interface both read.
using KControl = KHeroControl;
using KControlBinding = KHeroControlBinding;

/// The bindings, indexed by KControl: the hero's table itself.
extern KHeroControlBinding (&gKControls)[K_CONTROL_COUNT];
/// The controller input of the running game, null while none.
extern GEControllerInput* gKControllerInput;
/// The pad in use, null when the game is played without one.
extern GEPad* gKPad;

/// The control of that name (exact case), -1 when none.
int KControlIndex(const char* name);
/// Puts every binding back to its default.
void KResetControls();
/// True while the controller input holds the mode anywhere on its stack; false without controller input.
bool KIsModeOpen(const char* mode);

/// The display switch "GAME_SHOW_CONTEXTUAL_HELP": while clear the help lines are drawn fully transparent.
extern bool gKShowContextualHelp;
/// The application's current target (the perso the hero aims at), null when none.
extern void* gKCurrentTarget;

class GEApplication;
class GEScene;
class GEText;
/// The application (plays the document movies), the text display (the descriptions of the inventory) and
/// the scenes the interface loads into; null while the game does not run.
extern GEApplication* gKApplication;
extern GEText* gKText;
extern GEScene* gKLevelScene;
extern GEScene* gKInterfaceScene;
class KFxContextHelp;
/// The application's contextual help, null while none exists (the hero's modes show its lines through it).
extern KFxContextHelp* gKContextHelp;
/// The name of the level being played ("" before one is loaded).
extern const char* gKLevelName;
