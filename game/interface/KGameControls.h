// KGameControls: the hero's sixteen controls (a keyboard key each, a pad button for twelve of them) and the
// controller input the game runs, as the interface reads them.
//
// Minimal version: a table with default keys and buttons that the application or the options page rewrite,
// and the controller input pointer the application sets once it made its controller. The application's own
// reading of the controls from the registry replaces the defaults later; the names stay.
#pragma once

class GEControllerInput;
class GEPad;

/// The controls, in the order of the registry values CONTROL_<name> and JOYPAD_<name>.
enum KControl : int
{
    K_CONTROL_FORWARD,
    K_CONTROL_BACKWARD,
    K_CONTROL_LEFT,
    K_CONTROL_RIGHT,
    K_CONTROL_JUMP_HBLOW,
    K_CONTROL_HIDE_BLOCK,
    K_CONTROL_ACTION_KICK_TALK,
    K_CONTROL_SKILL_LOCKTARGET,
    K_CONTROL_CHANGE_TARGET,
    K_CONTROL_CHANGE_WEAPON,
    K_CONTROL_SEATHE_WEAPON,
    K_CONTROL_RESET_CAMERA,
    K_CONTROL_TOGGLE_INVENTORY,
    K_CONTROL_CROUCH_LBLOW,
    K_CONTROL_TOGGLE_VIEW,
    K_CONTROL_WALK,
    K_CONTROL_COUNT
};

struct KControlBinding
{
    const char* name; // "FORWARD", "ACTION_KICK_TALK" ...
    int key;          // keyboard key code
    int padButton;    // pad button, -1 for the four direction controls
};

/// The bindings, indexed by KControl.
extern KControlBinding gKControls[K_CONTROL_COUNT];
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
/// The name of the level being played ("" before one is loaded).
extern const char* gKLevelName;
