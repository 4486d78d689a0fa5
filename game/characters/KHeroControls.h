// KHeroControls: the sixteen controls of the hero as the player binds them (a keyboard key each and, for
// twelve, a pad button) and how the hero's control modes read them.
//
// The bindings are the application's preference values "CONTROL_<NAME>" (key codes) and "JOYPAD_<NAME>"
// (pad buttons), read from the registry by KReadHeroControls; a value the registry lacks keeps its default.
// Rules, for a control X:
// - down: its key is down, or (a pad is present) its pad button is down;
// - clicked: its key was clicked, or (a pad is present) its pad button was clicked;
// - pressed once: the key's (or button's) press-once rule with repeat true; the caller latches the control
//   after acting on it so that holding it does not repeat the action.
// A pad is present while the engine's no-pad flag is clear; the pad object is the front of the pad list.
#pragma once

#include "app/KGamePreferences.h"

#include <cstdint>

class GEPad;
class GERegistryManager;

/// The controls, in the order of the preferences (app/KGamePreferences.h).
using KHeroControl = KControl;

/// One control's binding: its name and its key code and pad button as the application's preferences hold
/// them (KestraneApp::m_prefs.controlKeys and padButtons, which the menus' binding pages edit), so the hero,
/// the interface and the menus read and write one table. A pad button of -1 means the control has none (the
/// four directions).
struct KHeroControlBinding
{
    const char* name; // the part after "CONTROL_" / "JOYPAD_"
    int index;        // the control (KHeroControl): its row of the preferences' key and button tables
    /// The control's keyboard key and pad button: the application's preferences, reached at each use (the
    /// table is made before the program's start makes the application).
    int32_t& key() const;
    int32_t& padButton() const;
};

/// The bindings now in force (the defaults until the preferences are read or a caller changes them).
extern KHeroControlBinding gHeroControls[K_CONTROL_COUNT];
/// The built-in bindings, in the order of KHeroControl (the preferences' table).
inline const KControlInfo (&kHeroControlDefaults)[K_CONTROL_COUNT] = kControls;

/// Puts the built-in bindings back.
void KResetHeroControls();
/// Reads "CONTROL_<NAME>" and "JOYPAD_<NAME>" of every control from the open registry key; a value the
/// registry lacks, or outside 0..255 (keys) or 0..32 (buttons), keeps the binding it had.
void KReadHeroControls(GERegistryManager& registry);

/// The pad object: the front of the pad list, null when none exists.
GEPad* KHeroPad();
/// A game pad is present: the engine's no-pad flag is clear.
bool KHeroPadPresent();

bool KHeroControlDown(KHeroControl control);
bool KHeroControlClicked(KHeroControl control);
bool KHeroControlPressedOnce(KHeroControl control);
void KHeroControlLatch(KHeroControl control);
/// Only the key, or only the pad button (false without a pad object or a button), of a control.
bool KHeroKeyDown(KHeroControl control);
bool KHeroKeyClicked(KHeroControl control);
bool KHeroButtonDown(KHeroControl control);
bool KHeroButtonClicked(KHeroControl control);
