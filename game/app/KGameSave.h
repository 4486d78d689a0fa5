// KGameSave: the game's save object, and the application's two save records.
//
// KGameSave is a GEGameSave that wraps the engine's actor and controller records between five sections of
// the game's own, each a record list: the application's pre-initialisation record (what a level needs
// before it is built), the chapter script, the application record, the inventory and the hero's input
// controller. The application keeps two of them for the whole run: the level-start snapshot (also the
// object a save file is loaded through) and the pause snapshot (the one the menu writes to a file).
//
// Save file, after the 8-byte check value: the pre-init record, the script records, the engine section
// (actors, then controllers), the application record, the inventory records, the input records.
//
// The sections' objects are those of gKGameSaveSections, which the application fills when it made its
// controllers and the inventory and clears at release. The application's section is run by the
// KestraneApp context operations (KestraneAppSave.cpp).
//
// Codes: 0; 1 on short reads and writes, on a check value that does not fit the level now built and on a
// file name outside the save folder; 114 when a section to restore is empty; 115 when a list runs out of
// records; otherwise the code of the failing object. A failing section stops the operation (the sections
// before it have run) and is logged with the step's name.
#pragma once

#include "Foundation/GEGameSave.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveRecord.h"

#include <cstdint>

class GESaveable;
class KestraneApp;

/// The objects behind the game's sections of a save. Any may be null while no game runs; a context
/// operation that needs a missing one fails with 1 (logged).
struct KGameSaveSections
{
    KestraneApp* app = nullptr;      // application and pre-init records
    GESaveable* script = nullptr;    // the chapter script controller (KControllerScript)
    GESaveable* inventory = nullptr; // the inventory screen (KInventaire)
    GESaveable* input = nullptr;     // the hero's input controller (GEControllerInput)
};

/// The sections every KGameSave uses; set by the application at game initialisation, cleared at release.
extern KGameSaveSections gKGameSaveSections;

/// The level's actors as the engine section of a save walks them: one adapter (a GESaveable forwarding to the
/// actor's context operations, named by the actor, enabled by its saveable flag) per actor of the actor list,
/// in creation order, put on gSaveableActors. A KGameSave walking gSaveableActors registers them again at
/// the start of each of its operations, so the save always sees the actors alive at that moment; the
/// application clears them before its actors are released. Both may be repeated (registering replaces the
/// adapters).
void KRegisterSaveableActors();
void KClearSaveableActors();
/// The number of adapters on gSaveableActors.
int KSaveableActorCount();

/// The folder save files live in (a data path).
constexpr const char* K_SAVE_FOLDER = "Datas\\Saves";

/// True when path names a file directly inside the save folder: "Datas\Saves\<name>" ('\' or '/', the
/// folder's letter case ignored) whose name is one safe file-name component ending in ".sav".
bool KIsSaveFilePath(const char* path);

class KGameSave : public GEGameSave
{
public:
    KGameSave();
    ~KGameSave() override;

    /// The base lists, then the pre-init, application, inventory, script and input records (deleted).
    int ClearContexts() override;
    /// Clears, then pushes: script, engine, pre-init, application, inventory, input.
    int PushContext() override;
    /// Applies script, engine, application, inventory, input (114 for an empty section). The pre-init
    /// record is applied by RestorePreInit, before the level is built.
    int RestoreContext() override;
    /// Writes to the open file: pre-init, script, engine, application, inventory, input.
    int SaveContext() override;
    /// Checks the loaded check value against the actors now present (1, "Invalid CRC for required save",
    /// when it does not fit), then reads pre-init, script, engine, application, inventory, input.
    int LoadContext() override;
    /// The check value of the actors alive now.
    int BuildCRC() override;

    /// GEGameSave::Save and Load for files of the save folder only (KIsSaveFilePath; any other name is
    /// refused with 1, logged, and nothing is written or read), whoever calls them.
    int Save(const char* path) override;
    int Load(const char* path) override;
    /// Writes the records of the last snapshot to path (Save): a temporary file renamed into place, so a
    /// failure leaves the old file. The code is returned; the game goes on.
    int SaveFile(const char* path);
    /// Before the level is built: reads the check value and the pre-init record of path (the records of
    /// this object are replaced by that one) and applies it (KestraneApp::RestorePreInitContext).
    int LoadPreInit(const char* path);
    /// Once the level named by the pre-init record is built: reads the whole file (refused with 1 when its
    /// check value does not fit the level) and applies it (RestoreContext).
    int LoadFile(const char* path);
    /// Applies the pre-init record held (KestraneApp::RestorePreInitContext).
    int RestorePreInit();

    GEMultiList& GetPreInitRecords() { return m_PreInitRecords; }
    GEMultiList& GetAppRecords() { return m_AppRecords; }
    GEMultiList& GetInventoryRecords() { return m_InventoryRecords; }
    GEMultiList& GetScriptRecords() { return m_ScriptRecords; }
    GEMultiList& GetInputRecords() { return m_InputRecords; }

protected:
    GEMultiList m_PreInitRecords;
    GEMultiList m_AppRecords;
    GEMultiList m_InventoryRecords;
    GEMultiList m_ScriptRecords;
    GEMultiList m_InputRecords;

private:
    void ClearGameLists();
    /// Puts the live actors on gSaveableActors when this save walks that list.
    void SyncActors();
    /// Set while a base operation runs, whose own ClearContexts must leave the game's lists alone.
    bool m_bBaseOnly = false;
};

/// The pre-initialisation record: what a level needs before it is built (272 bytes in memory, a 268-byte
/// fixed part in the file, then the strings and the name list).
class KestraneAppPreInitSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KestraneAppPreInitSave";
    static constexpr uint32_t kFixedSize = 268;
    static constexpr int kWeaponNames = 4;
    static constexpr int kStealToolNames = 9;
    static constexpr int kObjectToolNames = 37;
    static constexpr int kCounterCount = 7;

    KestraneAppPreInitSave() = default;
    ~KestraneAppPreInitSave() override;
    KestraneAppPreInitSave(const KestraneAppPreInitSave&) = delete;
    KestraneAppPreInitSave& operator=(const KestraneAppPreInitSave&) = delete;

    /// Fixed part: id, string and list slots as 0, the counters and the counters-final byte.
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);
    /// The strings and the name list after the fixed part (write when save is true, else read into this
    /// record, replacing what it held). 0 or the name function's code (logged).
    int SaveLoadAdditionalInfos(GEFile& file, bool save);

    char* m_pLevelName = nullptr; // heap strings (delete[]), null for none
    char* m_pChapterName = nullptr;
    char* m_pWeaponNames[kWeaponNames] = {};
    char* m_pStealToolNames[kStealToolNames] = {};
    char* m_pObjectToolNames[kObjectToolNames] = {};
    int32_t m_Counters[kCounterCount] = {};
    uint8_t m_bCountersFinal = 0;
    GEMultiList m_RemovedObjectNames; // heap strings
};

/// The application's record during play (72 bytes in memory, a 68-byte fixed part in the file, then four
/// names).
class KestraneAppSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KestraneAppSave";
    static constexpr uint32_t kFixedSize = 68;

    KestraneAppSave() = default;
    ~KestraneAppSave() override;
    KestraneAppSave(const KestraneAppSave&) = delete;
    KestraneAppSave& operator=(const KestraneAppSave&) = delete;

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);
    /// The camera, crossbow, aimed perso and arrival dummy names after the fixed part (null names with
    /// length 0). 0 or the name function's code (logged).
    int SaveLoadAdditionalInfos(GEFile& file, bool save);

    int32_t m_nbFightingNpcs = 0;
    float m_fCombatElapsed = 0.0f;
    float m_fLanternElapsed = 0.0f;
    float m_fDiseaseElapsed = 0.0f;
    float m_fGaugeElapsed = 0.0f;
    float m_fShotElapsed = 0.0f;
    uint8_t m_bCinematicMode = 0;
    char* m_pCameraName = nullptr; // heap strings (delete[]), null for none
    uint8_t m_bCameraEntered = 0;
    uint8_t m_bCameraLeft = 0;
    uint8_t m_bCameraInside = 0;
    char* m_pArbaleteName = nullptr;
    char* m_pAimedPersoName = nullptr;
    int32_t m_runMode = 0;
    char* m_pArrivalDummy = nullptr;
    uint8_t m_bInGameMenu = 0;
    uint8_t m_bDoorsLockedInFight = 0;
};
