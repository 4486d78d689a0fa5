// The player's keys of the hero's controls applied to the input controller.
//
// Controller files name the default key of each control; once the player binds another key (the keyboard
// page of the menus, or the preferences read at start), every keyboard stimulus that names a control's
// default key listens to the player's key for that control instead. Keys that are no control's default
// stay as the file gives them.
#pragma once

#include "menus/KGameGlobals.h"

class GEControllerInput;

/// table[k] for every key code k: the player's key of the control whose default key is k, else k.
void KBuildKeyTable(const int keys[KCONTROL_COUNT], int table[256]);
/// Re-aims the controller's keyboard stimuli at keys (null controller: nothing).
void KApplyControlKeys(GEControllerInput* controller, const int keys[KCONTROL_COUNT]);
