// KGameGlobals: the application-wide values the menus and the loading screen read and write, and the
// game's registry preferences.
//
// Minimal version: the game application (its run modes, its preferences and its request to end a game)
// keeps these values as its own members later, under the same meanings; until then the menus reach them
// here. Nothing here opens a window or runs a frame.
#pragma once

#include <cstdint>

class GEPad;
class GEControllerInput;
class GEMusic;

/// The hero's sixteen controls in preference order; the last twelve also have a pad button.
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
    KCONTROL_COUNT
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

/// The game's preferences, kept in the registry key "Software\Belmora Edition\Kestrane", one decimal
/// string per value.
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

    /// Every value at its default.
    void SetDefaults();
    /// Reads every value in table order; a missing or unreadable one keeps its setting. Always 0.
    int Load();
    /// Writes every value. Always 0 (a failed write is logged by the registry).
    int Save() const;
};

/// The registry key of the preferences.
extern const char* const kPreferencesKey;

struct KGameGlobals
{
    KGamePreferences prefs;
    char* language = nullptr;    // current language name (heap), null before one is chosen
    char* pendingLoad = nullptr; // save file to load (heap), null when none
    char* pendingSave = nullptr; // save file to write (heap), null when none
    char* levelToStart = nullptr;
    char* currentLevel = nullptr; // name of the level being played (heap), null in the front menus
    uint8_t skipIntro = 0;
    uint8_t menusFromGame = 0;
    uint8_t keepInventory = 0;
    uint8_t endOfGame = 0;
    uint8_t highlightObjects = 1; // the objects' highlight switch
    uint8_t exitRequested = 0;
    int exitCode = 0;
    float savedDialogVolume = 1.0f;               // the dialogue volume kept while the game is paused
    GEPad* pad = nullptr;                         // the game's pad, null when none
    GEControllerInput* controllerInput = nullptr; // the hero's input controller, null while no game runs
    GEMusic* dialogMusic = nullptr;               // the dialogue voice of the texts, null while none plays
    int memoryCardPort = 0;
    int memoryCardValue = 0;
    /// Re-reads the key names of the contextual help after the controls changed; null while no help exists.
    int (*refreshContextHelp)() = nullptr;

    KGameGlobals() { prefs.SetDefaults(); }
    ~KGameGlobals();
    KGameGlobals(const KGameGlobals&) = delete;
    KGameGlobals& operator=(const KGameGlobals&) = delete;

    /// Frees the strings and clears every value (preferences at their defaults); tests start from it.
    void Reset();
};

extern KGameGlobals gKestraneGlobals;

/// Replaces a heap string slot with a copy of text (null clears it).
void KReplaceString(char*& slot, const char* text);
/// Replaces the current language name with a copy (null clears it).
void KSetCurrentLanguage(const char* name);
/// Pauses every sound, then asks the run loop to end the game with the code (0 restart the level, 1 load the
/// pending file).
void KRequestExit(int code);
