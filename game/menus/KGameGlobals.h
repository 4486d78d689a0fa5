// KGameGlobals: the application-wide values the menus and the loading screen read and write, under the
// names the menu code uses.
//
// Every value is the game application's own (KestraneApp.h) or the engine's: the accessors below return
// references into that state, so one copy of each value exists. The preferences and their table are in
// app/KGamePreferences.h.
#pragma once

#include "app/KGamePreferences.h"

#include <cstdint>

class GEPad;
class GEControllerInput;
class GEMusic;

struct KGameGlobals
{
    KGameGlobals();
    ~KGameGlobals() = default;
    KGameGlobals(const KGameGlobals&) = delete;
    KGameGlobals& operator=(const KGameGlobals&) = delete;

    // The application's values, reached through it at each use: the application is made by the program's
    // start, after this object (a reference bound here would reach it during static initialisation).
    KGamePreferences& prefs() const;   // KestraneApp::m_prefs
    char*& language() const;           // current language name (heap), null before one is chosen
    char*& pendingLoad() const;        // save file to load (heap), null when none: KestraneApp::m_loadFileName
    char*& pendingSave() const;        // save file to write (heap), null when none: KestraneApp::m_saveFileName
    char*& levelToStart() const;       // the level to play: KestraneApp::m_levelName
    char*& currentLevel() const;       // the level being played: the same name
    uint8_t& skipIntro() const;        // KestraneApp::m_bIntroPlayed
    uint8_t& menusFromGame() const;    // KestraneApp::m_bInGameMenu
    uint8_t& keepInventory() const;    // KestraneApp::m_bKeepInventory
    uint8_t& endOfGame() const;        // KestraneApp::m_bEndOfGame
    uint8_t& highlightObjects() const; // the engine's objects-highlight switch (GEHighlightObjects)
    uint8_t& exitRequested() const;    // a re-initialisation is asked for (GEReinitRequested)
    uint8_t& exitCode() const;        // it releases everything first: 1 load the pending file, 0 restart (GEFullReload)
    float& savedDialogVolume() const; // the dialogue volume kept while the game is paused
    GEPad*& pad() const;              // the game's pad, null when none
    GEControllerInput*& controllerInput() const; // the hero's input controller, null while no game runs
    int32_t& memoryCardPort() const;
    int32_t& memoryCardValue() const;
    /// The pending save replaces a game: the save page asked before writing into its slot (the result page is
    /// then "[GAME_OVERWRITTEN]", else "[GAME_SAVED]").
    uint8_t pendingSaveReplaces = 0;
    /// The dialogue voice the pause page mutes; null: the voice of the game's texts (tests set their own).
    GEMusic* dialogMusic = nullptr;
    /// Re-reads the key names of the contextual help after the controls changed (by default the game's).
    int (*refreshContextHelp)();

    /// The dialogue voice of the running game: dialogMusic, else the texts' voice when it is a music.
    GEMusic* DialogMusic() const;
    /// Frees the strings and clears every value (preferences at their defaults); tests start from it.
    void Reset();
};

extern KGameGlobals gKestraneGlobals;

/// Replaces a heap string slot with a copy of text (null clears it).
void KReplaceString(char*& slot, const char* text);
/// Replaces the current language name with a copy (null clears it).
void KSetCurrentLanguage(const char* name);
/// Asks the game loop to end the game at the end of its next frame: code 0 restarts the level in place, 1
/// loads the pending file (a full re-initialisation). Every sound stops.
void KRequestExit(int code);
