// KestraneApp: the game's application object, one per run.
//
// Minimal version: only the application-wide values the character code reads and writes today (the hero
// and the disguise perso, the HUD and the inventory screen, the first-load flag, the profile prefix of the
// timing lines). The application frame, its run modes, initialisation and frame hooks replace this class
// later with the same member names, so the code that uses them does not change.
#pragma once

#include <cstdint>

class GEScene;
struct KTriggerChangeCameraData;
class KPerso;
class KInterface;
class KInventaire;
class GEControllerInput;
class GEMusic;
class GESound;
class KControllerProjectiles;

class KestraneApp
{
public:
    /// The hero "Tivaud" and the disguise perso "TivaudBonneSoeur", null until the level made them.
    KPerso* m_pHero = nullptr;
    KPerso* m_pDisguisePerso = nullptr;
    /// The in-game HUD and the inventory screen, null while no game runs.
    KInterface* m_pInterface = nullptr;
    KInventaire* m_pInventaire = nullptr;
    /// Set on a level's first load, clear on a restart: creators reuse their objects when it is clear.
    uint8_t m_bFirstLoad = 1;
    /// Prefix of the timing lines ("%s%08.2f : step").
    const char* m_pProfilePrefix = "";
    /// The level's scenes: "MainScene" (the decor, characters and objects) and "GamePlayScene" (the
    /// gameplay geometry: dummies, sound nodes, cameras); not owned here.
    GEScene* m_pMainScene = nullptr;
    GEScene* m_pGamePlayScene = nullptr;
    /// The current level's name (the scenario's), and the dummy the hero arrives on in the next level
    /// (heap string set by the level-change trigger and the game save, consumed by the level load).
    const char* m_pCurrentLevelName = nullptr;
    char* m_pArrivalDummy = nullptr;

    /// Change-camera signals: cleared before the triggers run each frame, raised by the change-camera
    /// triggers, read afterwards to switch cameras; m_pCameraRecord is the record last entered.
    uint8_t m_bCameraEntered = 0;
    uint8_t m_bCameraInside = 0;
    uint8_t m_bCameraLeft = 0;
    KTriggerChangeCameraData* m_pCameraRecord = nullptr;
    /// Set when a sequence puts the hero in the cinematic controller mode.
    uint8_t m_bCinematicMode = 0;
    /// The hero may stand up (set at every loop start, cleared inside crouch passages).
    uint8_t m_bStandUpAllowed = 1;
    /// The hero's inventory goes with him into the next level.
    uint8_t m_bKeepInventory = 0;
    /// The next level's name (heap copy, delete[]) and the hero's life carried into it (heap, delete), both
    /// set by the level-change trigger.
    char* m_levelName = nullptr;
    int32_t* m_pCarriedLife = nullptr;
    /// Asks the game loop to release this level and load m_levelName at the end of the frame.
    void RequestReinitialize(int32_t mode) { m_nReinitializeRequest = mode; }
    int32_t m_nReinitializeRequest = 0;

    // The hero's callbacks, control modes and the game's sounds (KestraneAppHero.cpp).
    /// Builds the hero's four damage-sphere pairs and registers his 151 state callbacks (the hero's and the
    /// disguise perso's automates). Nothing unless GEFullReload. 177 for a missing sphere or a row of an
    /// unknown kind; a registration's code (36: no such state) otherwise, logged.
    int InitializeTivaudCallbacks();
    /// Creates the input controller once per process (the pad's controller file, or the keyboard's when no
    /// game controller was found), binds the 28 mode callbacks and gives it the hero. Nothing unless
    /// GEFullReload. The load's or a registration's code, logged.
    int InitializeGameController();
    /// Creates the 25 sound slots and the combat music. Nothing unless GEFullReload. A load's code (4, 61).
    int InitializeSoundsAndMusics();
    /// Deletes the slots the game owns (1, 9 to 25 but 17) and the combat music; no fighters; no music.
    int ReleaseSoundsAndMusics();
    /// Minimal version: pauses every sound and asks the run loop to leave the level with the code (0 restarts
    /// the level). The application frame acts on m_bExitRequested.
    void RequestExit(int32_t code);

    static constexpr int kGameSoundCount = 25;
    /// The game's sound slots in creation order (slot n is m_pGameSounds[n - 1]), null when not made.
    GESound* m_pGameSounds[kGameSoundCount] = {};
    GEMusic* m_pCombatHard = nullptr;
    /// NPCs currently in fight mode.
    int32_t m_nbFightingNpcs = 0;
    /// The hero's input controller (not in the controller list), made once per process.
    GEControllerInput* m_pControllerInput = nullptr;
    /// The thrown objects' controller, made once per process.
    KControllerProjectiles* m_pControllerProjectiles = nullptr;
    /// A game was initialised once in this process.
    uint8_t m_bGameInitialized = 0;
    /// Set by RequestExit; the run loop leaves the level with m_nExitCode.
    uint8_t m_bExitRequested = 0;
    int32_t m_nExitCode = 0;
};

/// The application object; never null (a default object until the program makes its own).
extern KestraneApp* gKestraneApp;
