// KGameControls: the hero's sixteen controls (a keyboard key each, a pad button for twelve of them) and the
// game's values the interface reads, under the names the interface code uses.
//
// Every value is the game application's own (KestraneApp.h): the bindings and the references below lead
// into its state (the keys and buttons into its registry preferences), so one copy of each value exists.
#pragma once

#include "app/KGamePreferences.h"

class GEApplication;
class GEControllerInput;
class GEPad;
class GEScene;
class GEText;

/// One control as the interface sees it: its name, and its key and pad button in the preferences.
struct KControlBinding
{
    const char* name; // "FORWARD", "ACTION_KICK_TALK" ...
    int& key;         // keyboard key code
    int& padButton;   // pad button, -1 for the four direction controls
};

/// The bindings, indexed by KControl.
extern KControlBinding gKControls[K_CONTROL_COUNT];
/// The controller input of the running game, null while none.
extern GEControllerInput*& gKControllerInput;
/// The pad in use, null when the game is played without one.
extern GEPad*& gKPad;

/// The control of that name (exact case), -1 when none.
int KControlIndex(const char* name);
/// Puts every binding back to its default.
void KResetControls();
/// True while the controller input holds the mode anywhere on its stack; false without controller input.
bool KIsModeOpen(const char* mode);

/// The display switch "GAME_SHOW_CONTEXTUAL_HELP": while clear the help lines are drawn fully transparent.
extern bool& gKShowContextualHelp;
/// The application's current target (the perso the hero aims at), null when none.
extern void* gKCurrentTarget;

/// The application (plays the document movies), the text display (the descriptions of the inventory) and
/// the scenes the interface loads into; null while the game does not run.
extern GEApplication* gKApplication;
extern GEText*& gKText;
extern GEScene*& gKLevelScene;
extern GEScene*& gKInterfaceScene;
/// The name of the level being played (null before one is loaded).
extern char*& gKLevelName;
