// KGamePreferences: the game's registry preferences (the hero's sixteen controls on the keyboard and the
// pad, the three volume steps and the four display switches) and the table of the controls.
//
// The values live in HKEY_LOCAL_MACHINE "Software\Belmora Edition\Kestrane", one decimal string each. The
// application owns the one copy (KestraneApp::m_prefs); the menus' option pages, the HUD's key names and the
// contextual help read and write it there.
#pragma once

#include <cstdint>

/// The hero's sixteen controls in preference order; the last twelve also have a pad button. The two
/// spellings are the same values (the interface's code spells them K_CONTROL_...).
enum KControl : int
{
    KCONTROL_FORWARD,
    KCONTROL_BACKWARD,
    KCONTROL_LEFT,
    KCONTROL_RIGHT,
    KCONTROL_JUMP_HBLOW,
    KCONTROL_HIDE_BLOCK,
    KCONTROL_ACTION_KICK_TALK,
    KCONTROL_SKILL_LOCKTARGET,
    KCONTROL_CHANGE_TARGET,
    KCONTROL_CHANGE_WEAPON,
    KCONTROL_SEATHE_WEAPON,
    KCONTROL_RESET_CAMERA,
    KCONTROL_TOGGLE_INVENTORY,
    KCONTROL_CROUCH_LBLOW,
    KCONTROL_TOGGLE_VIEW,
    KCONTROL_WALK,
    KCONTROL_COUNT,

    K_CONTROL_FORWARD = KCONTROL_FORWARD,
    K_CONTROL_BACKWARD = KCONTROL_BACKWARD,
    K_CONTROL_LEFT = KCONTROL_LEFT,
    K_CONTROL_RIGHT = KCONTROL_RIGHT,
    K_CONTROL_JUMP_HBLOW = KCONTROL_JUMP_HBLOW,
    K_CONTROL_HIDE_BLOCK = KCONTROL_HIDE_BLOCK,
    K_CONTROL_ACTION_KICK_TALK = KCONTROL_ACTION_KICK_TALK,
    K_CONTROL_SKILL_LOCKTARGET = KCONTROL_SKILL_LOCKTARGET,
    K_CONTROL_CHANGE_TARGET = KCONTROL_CHANGE_TARGET,
    K_CONTROL_CHANGE_WEAPON = KCONTROL_CHANGE_WEAPON,
    K_CONTROL_SEATHE_WEAPON = KCONTROL_SEATHE_WEAPON,
    K_CONTROL_RESET_CAMERA = KCONTROL_RESET_CAMERA,
    K_CONTROL_TOGGLE_INVENTORY = KCONTROL_TOGGLE_INVENTORY,
    K_CONTROL_CROUCH_LBLOW = KCONTROL_CROUCH_LBLOW,
    K_CONTROL_TOGGLE_VIEW = KCONTROL_TOGGLE_VIEW,
    K_CONTROL_WALK = KCONTROL_WALK,
    K_CONTROL_COUNT = KCONTROL_COUNT,
};

/// One control: its name (after "CONTROL_" and "JOYPAD_"), default key code and default pad button (-1 for
/// the four direction controls, which have none).
struct KControlInfo
{
    const char* name;
    int defaultKey;
    int defaultPadButton;
};
extern const KControlInfo kControls[KCONTROL_COUNT];

/// The pad button value of a control bound to no button ("???").
constexpr int kPadButtonUnbound = 32;

/// The registry key of the preferences.
extern const char* const kPreferencesKey;

/// The engine volume of a volume step 0..7 (one seventh a step, as a float: 7 gives 1.0).
constexpr float KVolumeFromStep(int step)
{
    return static_cast<float>(step) * 0.14285715f;
}

struct KGamePreferences
{
    int controlKeys[KCONTROL_COUNT];
    int padButtons[KCONTROL_COUNT]; // only for the controls with a default pad button
    bool joypadEnabled;
    int musicVolume;  // "SOUND_MUSIC_VOLUME", 0..7
    int fxVolume;     // "SOUND_FX_VOLUME", 0..7
    int dialogVolume; // "SOUND_FX_DIALOG", 0..7
    bool showSubtitles;
    bool showBlood;
    bool showContextualHelp;
    bool showObjectsHighlights;

    KGamePreferences() { SetDefaults(); }

    /// Every value at its default.
    void SetDefaults();
    /// Reads every value in table order; a missing one keeps its setting; one that is no decimal number or
    /// lies outside its range (key codes 1 to 255, or 0 for an unbound control other than the directions; pad
    /// buttons 0 to 32; volume steps 0 to 7) is logged and takes its default; then the engine's highlight
    /// switch takes "GAME_SHOW_OBJECTS_HIGHLIGHTS". 0, or the registry's code when the key can be neither
    /// opened nor created (every value then stays as it was).
    int Load();
    /// Writes every value in table order. 0, or the code of the first write that failed (the writes after it
    /// are still tried), or the registry's code when the key cannot be opened.
    int Save() const;
};
