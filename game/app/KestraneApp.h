// KestraneApp: the game's application, the top of the game program.
//
// It derives from the engine's application frame (GEApplicationWin32, which owns the window, the engine
// core, the message loop and the frame loop) and adds the game's two run modes, menu (0) and game (1); the
// main-menu loop that turns the menu pages' actions into mode changes; the game's registry preferences; the
// build and release of a playable level (KestraneAppInit.cpp); and the overrides of the frame's handlers
// through which the game layer runs each frame: logos, pause, quick snapshots, the camera switch of the
// camera triggers, the hero's input, the chapter script, dialogue texts (KestraneAppFrame.cpp).
//
// The game application state (KestraneAppState) holds every process-wide value the game layer shares: the
// hero, the controllers, the scenes, the level, the interface objects, the two save objects, the run mode,
// the level and chapter names and the signals between triggers and frame hooks. There is one application
// per process, reached through gKestraneApp: the program entry wires the engine first, then makes it
// (KestraneApp::Create), runs it and deletes it at its end (KestraneMain.cpp). No global's initialiser reaches
// it, so nothing of the game layer runs before the engine is wired; a use before it is made, or after it is
// deleted, logs a line and ends the process (KestraneApp::Instance). A pointer member owns its object unless
// its comment says otherwise; the code that creates an object also deletes it.
//
// Codes: 0 success; 3 the program ends; 121 back to the menu (not an error); 120 an unknown run mode; any
// other code is a failure of the step that gave it, passed on unchanged (the error table of GEErrors.h).
#pragma once

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GETimer.h"
#include "app/KGamePreferences.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GECamera;
class GEColliderList;
class GEFile;
class GEController;
class GEControllerInput;
class GEMusic;
class GEPad;
class GEScene;
class GEScenarioChapter;
class GESound;
class GESubtitlesManager;
class GEText;
class KControllerScript;
class KFxContextHelp;
class KFxLoadScreen;
class KFxStorm;
class KGameMenus;
class KGameSave;
class KInterface;
class KInventaire;
class KLevel;
class KMapInventaire;
class KObject;
class KPerso;
struct KTriggerChangeCameraData;
class ZPX_NODE;

/// The run modes.
constexpr int32_t KRUNMODE_MENU = 0;
constexpr int32_t KRUNMODE_GAME = 1;

/// The game application state: the values the whole game layer reads and writes, all zero or null at
/// program start unless a default is given. Copying copies the values only (tests keep and restore them).
class KestraneAppState
{
public:
    // --- Run modes and switches ---
    /// 0 menu, 1 game.
    int32_t m_runMode = KRUNMODE_MENU;
    /// The file-order mode is on ("-loadfileorder").
    uint8_t m_loadFileOrder = 0;
    /// Level index of the file-order mode ("-level"; -1: before the first).
    int32_t m_levelIndex = -1;

    // --- Names ---
    /// Name of the level to play (heap copy, delete[]): set by the menus, the scenario, the level-change
    /// trigger and the save's pre-initialisation record.
    char* m_levelName = nullptr;
    /// Chapter to start the script with (heap, delete[]) or null; consumed by the game initialisation.
    char* m_chapterName = nullptr;
    /// The chapter the chapter script runs now (not owned: a record of the scenario), null while none; set
    /// by the script controller (gKCurrentChapter() is its name there).
    GEScenarioChapter* m_pCurrentChapter = nullptr;
    /// Current language name (heap, delete[]) or null; KSetCurrentLanguage replaces it.
    char* m_language = nullptr;
    /// Languages of "Datas\Prefs\Languages.ini" (file-order mode only) and the one the next start uses.
    std::vector<std::string> m_languages;
    int32_t m_languageIndex = 0;
    /// The dummy the hero arrives on in the next level (heap, delete[]): set by the level-change trigger and
    /// the save, consumed by the level load.
    char* m_pArrivalDummy = nullptr;

    // --- Menus ---
    KGameMenus* m_pGameMenus = nullptr;
    /// The menu is open over a running game.
    uint8_t m_bInGameMenu = 0;
    /// File chosen on the menu's save page (heap, delete[]); freed by the main-menu loop.
    char* m_saveFileName = nullptr;
    /// File chosen on a menu load page (heap, delete[]); freed by the game initialisation.
    char* m_loadFileName = nullptr;
    /// The intro movie of level "nivo0" was played; the menus clear it for a new game.
    uint8_t m_bIntroPlayed = 0;
    /// The memory-card page's choice (kept for the console pages).
    int32_t m_memoryCardPort = 0;
    int32_t m_memoryCardValue = 0;

    // --- Saves (created at the first game start, live for the whole run) ---
    KGameSave* m_levelStartSave = nullptr;
    KGameSave* m_pauseSave = nullptr;

    // --- Characters and controllers ---
    /// The hero "Tivaud" and the disguise perso "TivaudBonneSoeur", null until the level made them (not owned:
    /// the world's release deletes them).
    KPerso* m_pHero = nullptr;
    KPerso* m_pDisguisePerso = nullptr;
    GEControllerInput* m_pControllerInput = nullptr;
    KControllerScript* m_pControllerScript = nullptr;
    /// Registered in the controller list: the world's release deletes it.
    GEController* m_pControllerProjectiles = nullptr;
    /// Game controller 0.
    GEPad* m_pPad = nullptr;
    /// The crossbow of the aiming view, and a collider list holding the hero only.
    KObject* m_pArbalete = nullptr;
    GEColliderList* m_pTivaudColliders = nullptr;

    // --- The level and its scenes ---
    KLevel* m_pLevel = nullptr;
    /// "MainScene" (the decor, characters and objects), "GamePlayScene" (the gameplay geometry: dummies, sound
    /// nodes, cameras), "InterfaceScene" (HUD, fades, texts) and "ShootScene" (the crossbow).
    GEScene* m_pMainScene = nullptr;
    GEScene* m_pGamePlayScene = nullptr;
    GEScene* m_pInterfaceScene = nullptr;
    GEScene* m_pShootScene = nullptr;

    // --- Texts and interface ---
    GEText* m_ptext = nullptr;
    GESubtitlesManager* m_pSubtitles = nullptr;
    /// The in-game HUD and the inventory screen, null while no game runs.
    KInterface* m_pInterface = nullptr;
    KInventaire* m_pInventaire = nullptr;
    /// The inventory carried into the next level or restored from a save, null while none.
    KMapInventaire* m_pMapInventaire = nullptr;
    KFxContextHelp* m_pContextHelp = nullptr;
    KFxLoadScreen* m_pLoadScreen = nullptr;
    KFxStorm* m_pStorm = nullptr;

    // --- Sounds ---
    /// The game's sound slots in creation order (slot n is m_pGameSounds[n - 1]), null when not made.
    static constexpr int kGameSoundCount = 25;
    GESound* m_pGameSounds[kGameSoundCount] = {};
    /// The sound of slot n (1 to kGameSoundCount), null when not made.
    GESound* GameSound(int slot) const
    {
        return slot >= 1 && slot <= kGameSoundCount ? m_pGameSounds[slot - 1] : nullptr;
    }
    /// Plays the sound of slot n from its start: stopped first, as the device ignores a play of a voice that
    /// is playing. False when the slot holds no sound.
    bool RestartGameSound(int slot);
    /// The combat music (not owned: a registered music, released with the world's sounds).
    GEMusic* m_pCombatHard = nullptr;
    /// The dialogue voice's volume kept while the in-game menu is open (each dialogue's load sets the voice's
    /// own volume again).
    float m_savedMusicVolume = 0.0f;

    // --- Game flags ---
    /// Set on a level's first load, clear on a restart in place: creators reuse their objects when clear.
    uint8_t m_bFirstLoad = 1;
    /// A game was initialised once in this process.
    uint8_t m_bGameInitialized = 0;
    /// Carry the hero's inventory into the next level.
    uint8_t m_bKeepInventory = 0;
    /// The hero's life carried into the next level (heap, delete) or null.
    int32_t* m_pCarriedLife = nullptr;
    /// NPCs currently in fight mode.
    int32_t m_nbFightingNpcs = 0;
    /// Set by RequestExit with its code (0 restarts the level, 1 loads the pending file); the run loop acts
    /// on the re-initialisation request RequestExit makes.
    uint8_t m_bExitRequested = 0;
    int32_t m_nExitCode = 0;
    /// The game holds the hero's controls in the "CINEMATIQUE" mode.
    uint8_t m_bCinematicMode = 0;
    uint8_t m_bPauseRequested = 0;
    uint8_t m_bSnapshotTaken = 0;
    uint8_t m_bRestoreSnapshot = 0;
    uint8_t m_bEndOfGame = 0;
    /// The hero may stand up (set at every loop start, cleared inside crouch passages); the wall test is off
    /// while it is clear.
    uint8_t m_bStandUpAllowed = 0;
    /// Doors refuse to open while NPCs fight.
    uint8_t m_bDoorsLockedInFight = 0;
    /// The restored inventory counters need no correction for set-aside items.
    uint8_t m_bInventoryFinal = 0;
    /// The last re-initialisation asked for: 0 none, 1 full, 2 in place (cleared when it is served).
    int32_t m_nReinitializeRequest = 0;

    // --- Camera triggers ---
    /// Change-camera signals: cleared before the triggers run each frame, raised by the change-camera
    /// triggers, read afterwards to switch cameras; m_pCameraRecord is the record last entered.
    uint8_t m_bCameraEntered = 0;
    uint8_t m_bCameraInside = 0;
    uint8_t m_bCameraLeft = 0;
    KTriggerChangeCameraData* m_pCameraRecord = nullptr;
    /// Trigger passes left after a level's (re)initialisation in which a room camera switched in jumps to its
    /// place as on the level's first frame (a load enters the room's trigger a frame later).
    int32_t m_nCameraPlacingPasses = 0;
    /// The main scene's current camera at the start of the trigger pass.
    GECamera* m_pCameraBeforeTriggers = nullptr;

    // --- Crossbow view and the characters' timers ---
    KPerso* m_pAimedPerso = nullptr;
    GETimer m_shotTimer;
    GETimer m_combatTimer;
    GETimer m_lanternTimer;
    GETimer m_diseaseTimer;
    GETimer m_gaugeTimer;

    /// Prefix of the timing lines ("%s%08.2f : step").
    const char* m_pProfilePrefix = "";

    /// The registry preferences.
    KGamePreferences m_prefs;

    /// The objects scripts took out of the hero's inventory (KObject*, not owned): the chapter script's own
    /// list (gKScriptRemovedObjects), pointed to from the first game start; null before. A pointer keeps the
    /// state copyable.
    GEMultiList* m_pScriptRemovedObjects = nullptr;
};

class KestraneApp : public GEApplicationWin32, public KestraneAppState
{
public:
    KestraneApp();
    /// Makes the one application of the process (gKestraneApp) and points gKApplication at it. Its
    /// construction reaches the engine's hooks (the fades, the movie player): a program wires the engine
    /// (KWireGame) first. A second call while one exists is a fault of the program: logged, the process ends.
    static KestraneApp& Create();
    /// True while the application exists (between Create and Destroy).
    static bool Exists();
    /// Deletes the application (its destructor frees what it owns); nothing when none exists.
    static void Destroy();
    /// The application. Reached before Create or after Destroy it would be an object that does not exist: the
    /// call logs "KestraneApp used before the program made it" (also on the error output, as the log hook may
    /// not be set yet) and ends the process, rather than going on with a null application.
    static KestraneApp& Instance();
    /// Frees the names, the controllers that outlive a level, the menus and the saves (as ReleaseState).
    ~KestraneApp() override;
    /// Copies the state only (the tests keep the state and put it back).
    KestraneApp(const KestraneApp& other);
    KestraneApp& operator=(const KestraneApp& other);

    // --- Program (KestraneApp.cpp) ---
    /// Reads the preferences, then the frame's Start: window, engine, logos, OnInitialize, message loop.
    int Start(const GEStartupInfo* info) override;
    /// Saves the preferences, releases the effect textures and the texts, then the frame's Shutdown.
    int Shutdown() override;
    /// Stops every sound, then asks for a re-initialisation (full: release first) at the frame's end.
    void RequestReinitialize(bool full) override;
    /// Opens "bigfile.geb" when present, then the frame's InitGfx.
    int InitGfx() override;
    /// One frame of the run mode: the menu loop or the game frame (and the file-order walk).
    int InternalLoopGame() override;
    /// One frame of the menu mode.
    int InternalLoopMainMenu();
    /// Releases the running mode, then initialises the mode given: 0, or the failing step's code after its
    /// log line.
    int SwitchRunMode(int32_t mode);
    /// Writes the pause snapshot to the file chosen on the menus' save page (m_saveFileName, then freed);
    /// 0 or the failure, which leaves the slot's old file in place. *replaced (when given) := the slot held a
    /// file before.
    int WritePendingSave(bool* replaced = nullptr);
    /// The registry preferences into m_prefs; always 0 (a registry that cannot be read is logged, the settings
    /// stay).
    int LoadPreferences();
    int SavePreferences();
    /// The three volume steps of the preferences applied to the sound manager (nothing without one).
    void ApplyVolumes();
    /// What the destructor frees; safe to call twice. The program entry calls it at the end of a run.
    void ReleaseState();

    // --- Game save (KestraneAppSave.cpp) ---
    // The application's record (PushContext ... LoadContext) and the pre-initialisation record (level,
    // chapter, carried inventory names; the Pre* operations), each on a record list of KGameSave.
    using GEApplicationWin32::PushContext;
    using GEApplicationWin32::RestoreContext;
    int PushContext(GEMultiList& records);
    int RestoreContext(GEMultiList& records);
    int SaveContext(GEMultiList& records, GEFile& file);
    int LoadContext(GEMultiList& records, GEFile& file);
    int PushPreInitContext(GEMultiList& records);
    int RestorePreInitContext(GEMultiList& records);
    int SavePreInitContext(GEMultiList& records, GEFile& file);
    int LoadPreInitContext(GEMultiList& records, GEFile& file);

    // --- Initialisation and release (KestraneAppInit.cpp) ---
    int OnInitialize() override;
    int OnRelease() override;
    void OnShutdown() override;
    int OnInitializeMainMenu();
    int OnInitializeGame();
    int OnReleaseGame();
    int InitializeScenario();
    int InitShootInterface();
    int InitializeScript();
    int SpecificLevelsInitCode();
    int KeepTivaudLife();
    /// After a save was applied over the level: the objects its snapshot counted as taken by scripts become
    /// the script-removed list again and leave the hero, and, when items were set aside at the snapshot, the
    /// set-aside objects leave the hero again (the snapshot gave both back to the hero). 0, or 177 for a
    /// name no world object has (logged), or the failing RemoveInventory's code.
    int ReapplyTakenItems(KGameSave& save);

    // --- The hero's registrations and the game sounds (KestraneAppHero.cpp) ---
    int InitializeSoundsAndMusics();
    int ReleaseSoundsAndMusics();
    int InitializeTivaudCallbacks();
    int InitializeGameController();
    /// Pauses every sound and asks the run loop to leave the level: 0 restarts it in place, 1 releases it
    /// first (the in-game load).
    void RequestExit(int32_t code);

    // --- Frame hooks (KestraneAppFrame.cpp) ---
    int OnDisplayLogos() override;
    int OnLoopstart() override;
    int OnLoopEnd() override;
    /// The pause snapshot (pause, F5): the hero's whole inventory, set-aside and script-removed items given
    /// back for the snapshot and taken away again after it.
    int TakePauseSnapshot();
    int OnHandleTriggers() override;
    int OnHandleControllers() override;
    int OnHandleDummys() override;
    int OnHandleActors() override;
    int OnHandleSounds() override;
    int OnHandleTexts() override;
    int OnRefreshScenes() override;
    int OnRenderScenes() override;
    int OnHandleCollisions() override;

    /// Hooks for the program's own switches (frame count, scripted input, screenshots): called at the start
    /// of every frame, with the frame's number from 1. Null: nothing.
    void (*m_pFrameHook)(KestraneApp& app, int frame) = nullptr;
    /// Frames counted since Start.
    int m_nFrames = 0;
    void OnCountFrame() override;

    /// The base's movie play, written into the play's trace ("movie-start NAME code=N sound=T": T the movie's
    /// sound track played, -1 when it plays silently); with gKSkipMovies the movie is not played and the call
    /// succeeds ("movie-skipped NAME").
    int PlayCinematic(const char* movie, bool loop) override;
    /// The base's movie frame; when the movie has ended (or the player left it) the trace gets
    /// "movie-end NAME played=N dropped=N frames=N peak=P": the movie's pictures decoded and shown, those
    /// dropped as late, the game frames it lasted, and the loudest sample the sound device recorded while it
    /// played (-1 when the device keeps no record).
    int HandleCinematic() override;
    /// The movie playing, the game frames it has lasted, and its counts of pictures played and dropped.
    std::string m_movieName;
    int m_nMovieFrames = 0;
    int m_nMoviePlayed = 0;
    int m_nMovieDropped = 0;
    /// The sound device's recorded frames when the movie started (-1 when it keeps no record).
    int m_nMovieCaptureStart = -1;
};

/// The application's character steps of a frame, which its frame hooks run (test applications run them as
/// the game does): every registered dummy's per-frame callback (KestraneApp::OnHandleDummys, after the
/// engine's dummies), and every character's gauges, life and death (KPerso::HandleJauges,
/// KestraneApp::OnHandleActors, before the engine's actors). Each returns the first failure's code.
int KHandleDummyCallbacks();
int KHandlePersoJauges();

/// Skips the logos at start-up (the program's "-nologos").
extern bool gKSkipLogos;
/// Plays no movie (the program's "-nologos" too): scripted runs go straight on with the play.
extern bool gKSkipMovies;

/// The application (KestraneApp::Instance), reached like a pointer; valid between KestraneApp::Create and
/// KestraneApp::Destroy. No global's initialiser may use it: the application does not exist then.
struct KApplicationHandle
{
    KestraneApp* operator->() const { return &KestraneApp::Instance(); }
    KestraneApp& operator*() const { return KestraneApp::Instance(); }
    operator KestraneApp*() const { return &KestraneApp::Instance(); }
    /// Compared with null: true while no application exists (a check, unlike the other uses, never ends the
    /// process).
    friend bool operator==(KApplicationHandle, std::nullptr_t) { return !KestraneApp::Exists(); }
};
inline constexpr KApplicationHandle gKestraneApp{};
/// The same, under the game's own name.
inline constexpr KApplicationHandle gKestrane{};

class GEGameScenario;
/// The game's scenario, read once by the first game start (Datas\Scenario\scenario.scn).
GEGameScenario& KGameScenario();

/// Replaces a heap string slot with a copy of text (null clears it).
void KReplaceString(char*& slot, const char* text);
/// Replaces the current language name with a copy of name (null clears it).
void KSetCurrentLanguage(const char* name);
/// The node callback of the push-pull walk (GEProcessAllNodes): a node whose name contains "PUSH_PULL"
/// (case-sensitive) clears the byte flag points to. Always null: the walk goes on.
ZPX_NODE* KCheckIfPushPull(ZPX_NODE* node, void* flag);
