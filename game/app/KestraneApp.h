// KestraneApp: the game's application object, one per run.
//
// Minimal version: only the application-wide values the character code reads and writes today (the hero
// and the disguise perso, the HUD and the inventory screen, the first-load flag, the profile prefix of the
// timing lines). The application frame, its run modes, initialisation and frame hooks replace this class
// later with the same member names, so the code that uses them does not change.
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>

class GEScene;
struct KTriggerChangeCameraData;
class KPerso;
class KInterface;
class KInventaire;
class GEFile;
class GEMultiList;
class GECamera;
class KControllerScript;
class KMapInventaire;
class KObject;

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

    // --- Game save (KestraneAppSave.cpp) ---------------------------------------------------------------
    // The application's record (PushContext ... LoadContext) and the pre-initialisation record (level,
    // chapter, carried inventory names; the Pre* operations), each on a record list of KGameSave.
    int PushContext(GEMultiList& records);
    int RestoreContext(GEMultiList& records);
    int SaveContext(GEMultiList& records, GEFile& file);
    int LoadContext(GEMultiList& records, GEFile& file);
    int PushPreInitContext(GEMultiList& records);
    int RestorePreInitContext(GEMultiList& records);
    int SavePreInitContext(GEMultiList& records, GEFile& file);
    int LoadPreInitContext(GEMultiList& records, GEFile& file);
    // Application state the save records hold (keep one declaration of each when the application declares
    // them itself).
    int32_t m_nbFightingNpcs = 0;
    GETimer m_combatTimer;
    GETimer m_lanternTimer;
    GETimer m_diseaseTimer;
    GETimer m_gaugeTimer;
    GETimer m_shotTimer;
    GECamera* m_pCameraBeforeTriggers = nullptr; // not owned
    KObject* m_pArbalete = nullptr;
    KPerso* m_pAimedPerso = nullptr;
    int32_t m_runMode = 0;
    uint8_t m_bInGameMenu = 0;
    uint8_t m_bDoorsLockedInFight = 0;
    char* m_chapterName = nullptr; // heap copy (delete[]), consumed by the game initialisation
    KMapInventaire* m_pMapInventaire = nullptr;
    KControllerScript* m_pControllerScript = nullptr;
    /// The objects scripts took out of the hero's inventory (KObject*, not owned), null for none; a pointer
    /// keeps this object copyable.
    GEMultiList* m_pScriptRemovedObjects = nullptr;
    // --- end of game save ------------------------------------------------------------------------------
};

/// The application object; never null (a default object until the program makes its own).
extern KestraneApp* gKestraneApp;
