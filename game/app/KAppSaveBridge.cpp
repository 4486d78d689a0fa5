// The application's calls on the game saves.
#include "app/KAppSaveBridge.h"

#include "Foundation/GELog.h"
#include "World/GEControllerInput.h"
#include "app/KGameSave.h"
#include "app/KestraneApp.h"
#include "interface/KInventaire.h"
#include "interface/KMapInventaire.h"
#include "level/KControllerScript.h"
#include "menus/KSaveSlots.h"

#include <memory>

namespace
{
// Returned when the save object a call needs does not exist, or when the pause save is given no
// file name; other codes are passed on from the save calls.
constexpr int kGameFailure = 177;

/// The inventory the hero brought into the level now played (KAppNoteLevelEntryInventory).
std::unique_ptr<KMapInventaire> gLevelEntryInventory;

/// Copies the item files and the seven counters of from into to (to's counters-final byte stays).
void CopyInventoryMap(const KMapInventaire& from, KMapInventaire& to)
{
    for (int i = 0; i < 4; ++i)
        KReplaceString(to.m_pWeaponFiles[i], from.m_pWeaponFiles[i]);
    for (int i = 0; i < 9; ++i)
        KReplaceString(to.m_pStealToolFiles[i], from.m_pStealToolFiles[i]);
    for (int i = 0; i < 37; ++i)
        KReplaceString(to.m_pObjectToolFiles[i], from.m_pObjectToolFiles[i]);
    to.m_nStones = from.m_nStones;
    to.m_nCaltrops = from.m_nCaltrops;
    to.m_nObjectTool0 = from.m_nObjectTool0;
    to.m_nObjectTool1 = from.m_nObjectTool1;
    to.m_nHerbs = from.m_nHerbs;
    to.m_nMoney = from.m_nMoney;
    to.m_nBolts = from.m_nBolts;
}
} // namespace

int KAppCreateSaves(KestraneApp& app)
{
    // Each save is made only when missing, so a repeated call keeps the existing objects and the
    // contexts they hold.
    if (app.m_levelStartSave == nullptr)
        app.m_levelStartSave = new KGameSave;
    if (app.m_pauseSave == nullptr)
        app.m_pauseSave = new KGameSave;
    // The app section alone is set here; KAppBindSaveSections fills in the others before each
    // push, restore and full load.
    gKGameSaveSections.app = &app;
    return 0;
}

void KAppBindSaveSections(KestraneApp& app)
{
    // Takes the application's pointers as they stand at this moment. KAppClearSaves nulls three of
    // them when a level is released, so they must be bound again before a context is pushed or
    // applied.
    gKGameSaveSections.app = &app;
    gKGameSaveSections.script = app.m_pControllerScript;
    gKGameSaveSections.inventory = app.m_pInventaire;
    gKGameSaveSections.input = app.m_pControllerInput;
}

void KAppDeleteSaves(KestraneApp& app)
{
    // Deleting null does nothing, so clearing each pointer after its delete is what lets this run
    // twice.
    delete app.m_levelStartSave;
    app.m_levelStartSave = nullptr;
    delete app.m_pauseSave;
    app.m_pauseSave = nullptr;
    // Every section is reset here, app included, whereas KAppClearSaves leaves app set.
    gKGameSaveSections = KGameSaveSections();
    KClearSaveableActors();
    gLevelEntryInventory.reset();
}

void KAppClearSaves(KestraneApp& app)
{
    // The save objects stay allocated for the next level; the code ClearContexts returns is
    // ignored.
    for (KGameSave* save : {app.m_levelStartSave, app.m_pauseSave})
        if (save != nullptr)
            (void)save->ClearContexts();
    gKGameSaveSections.script = nullptr;
    gKGameSaveSections.inventory = nullptr;
    gKGameSaveSections.input = nullptr;
    // The actors are released next: no adapter may point at them.
    KClearSaveableActors();
}

int KAppLoadPreInit(KestraneApp& app, const char* file)
{
    if (app.m_levelStartSave == nullptr)
        return kGameFailure;
    // Replaces any map left from before. The new one stays in the application after the return,
    // even when the load fails, until a later call deletes it.
    delete app.m_pMapInventaire;
    app.m_pMapInventaire = new KMapInventaire;
    // The save logs the step that failed (open, header, record, close or restore).
    return app.m_levelStartSave->LoadPreInit(file);
}

int KAppPushLevelStart(KestraneApp& app)
{
    if (app.m_levelStartSave == nullptr)
        return kGameFailure;
    KAppBindSaveSections(app);
    // The map holds the hero's inventory for the length of the push and the check value. It is
    // deleted on success and failure alike, so m_pMapInventaire is null afterwards.
    delete app.m_pMapInventaire;
    app.m_pMapInventaire = new KMapInventaire;
    app.m_pMapInventaire->Init(app.m_pHero);
    int code = app.m_levelStartSave->PushContext();
    // The check value is built after a successful push only, and its failure becomes the returned
    // code.
    if (code == 0 && (code = app.m_levelStartSave->BuildCRC()) != 0)
        GELog("KGameSave::BuildCRC failed");
    delete app.m_pMapInventaire;
    app.m_pMapInventaire = nullptr;
    return code;
}

int KAppRestoreLevelStart(KestraneApp& app)
{
    if (app.m_levelStartSave == nullptr)
        return kGameFailure;
    KAppBindSaveSections(app);
    return app.m_levelStartSave->RestoreContext();
}

int KAppLoadLevelStart(KestraneApp& app, const char* file)
{
    if (app.m_levelStartSave == nullptr)
        return kGameFailure;
    KAppBindSaveSections(app);
    const int code = app.m_levelStartSave->LoadFile(file);
    if (code != 0)
        GELog("KGameSave::Load failed for filename %s", file != nullptr ? file : "");
    // Dropped whether or not the load succeeded, so a map made by KAppLoadPreInit does not outlive
    // this call.
    delete app.m_pMapInventaire;
    app.m_pMapInventaire = nullptr;
    return code;
}

int KAppPushPauseSnapshot(KestraneApp& app)
{
    if (app.m_pauseSave == nullptr)
        return kGameFailure;
    KAppBindSaveSections(app);
    return app.m_pauseSave->PushContext();
}

int KAppRestorePauseSnapshot(KestraneApp& app)
{
    if (app.m_pauseSave == nullptr)
        return kGameFailure;
    KAppBindSaveSections(app);
    return app.m_pauseSave->RestoreContext();
}

int KAppSavePauseSnapshot(KestraneApp& app, const char* file)
{
    if (app.m_pauseSave == nullptr || file == nullptr)
        return kGameFailure;
    // A slot holds one file: its other files go once the new one is in place.
    return KWriteSlotSave(*app.m_pauseSave, file);
}

void KAppNoteLevelEntryInventory(const KMapInventaire* carried)
{
    // A fresh map replaces the earlier note even when carried is null. The copy is separate
    // because the application's own map is deleted by the calls above.
    gLevelEntryInventory = std::make_unique<KMapInventaire>();
    if (carried != nullptr)
        CopyInventoryMap(*carried, *gLevelEntryInventory);
}

void KAppUseLevelEntryInventory(KMapInventaire& map)
{
    // Stands in when no entry has been noted yet, so map's old files and counters are overwritten
    // in either case.
    const KMapInventaire none;
    CopyInventoryMap(gLevelEntryInventory != nullptr ? *gLevelEntryInventory : none, map);
}
