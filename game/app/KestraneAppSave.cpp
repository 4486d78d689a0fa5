// The application's context operations: its record during play (KestraneAppSave) and the
// pre-initialisation record (KestraneAppPreInitSave: the level, the chapter and the carried inventory).
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GEScenarioRecords.h"
#include "Media/GERegistries.h"
#include "World/GECamera.h"
#include "app/KGameSave.h"
#include "app/KestraneApp.h"
#include "characters/KHeroLook.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "interface/KMapInventaire.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"

#include <cstring>
#include <new>
#include <utility>

namespace
{
constexpr int kAppSave_UserError = 177;

char* Copy(const char* text)
{
    if (text == nullptr)
        return nullptr;
    char* copy = new (std::nothrow) char[std::strlen(text) + 1];
    if (copy != nullptr)
        std::strcpy(copy, text);
    return copy;
}

/// Replaces a heap string with a copy of text (the old one freed).
void Replace(char*& slot, const char* text)
{
    char* copy = Copy(text);
    delete[] std::exchange(slot, copy);
}

const char* NameOf(const GENamedObject* object)
{
    return object != nullptr ? object->GetName() : nullptr;
}

/// A timer is kept as its elapsed time: stopped, then read.
float Elapsed(GETimer& timer)
{
    timer.Stop();
    return timer.GetElapsed(true);
}

/// A restored timer reads its saved elapsed time again from now on. With its start set to its last stop minus
/// the saved time instead, the time since that stop would count as elapsed too: a timer last stopped long
/// before the restore (or never, in a new process) would read far more than was saved.
void Rebuild(GETimer& timer, float elapsed)
{
    timer.Stop();
    timer.SetStartTime(timer.GetStopTime() - elapsed);
}

/// The table pairs of the carried inventory and of the pre-init record.
template <typename Visit> void ForEachTable(KMapInventaire& map, KestraneAppPreInitSave& record, Visit visit)
{
    for (int i = 0; i < KestraneAppPreInitSave::kWeaponNames; ++i)
        visit(map.m_pWeaponFiles[i], record.m_pWeaponNames[i]);
    for (int i = 0; i < KestraneAppPreInitSave::kStealToolNames; ++i)
        visit(map.m_pStealToolFiles[i], record.m_pStealToolNames[i]);
    for (int i = 0; i < KestraneAppPreInitSave::kObjectToolNames; ++i)
        visit(map.m_pObjectToolFiles[i], record.m_pObjectToolNames[i]);
}

int32_t* Counters(KMapInventaire& map, int i)
{
    int32_t* counters[KestraneAppPreInitSave::kCounterCount] = {
        &map.m_nStones, &map.m_nCaltrops, &map.m_nObjectTool0, &map.m_nObjectTool1,
        &map.m_nHerbs,  &map.m_nMoney,    &map.m_nBolts};
    return counters[i];
}
} // namespace

int KestraneApp::PushContext(GEMultiList& records)
{
    auto* record = new (std::nothrow) KestraneAppSave();
    if (record == nullptr)
        return 1;
    record->m_nbFightingNpcs = m_nbFightingNpcs;
    record->m_fCombatElapsed = Elapsed(m_combatTimer);
    record->m_fLanternElapsed = Elapsed(m_lanternTimer);
    record->m_fDiseaseElapsed = Elapsed(m_diseaseTimer);
    record->m_fGaugeElapsed = Elapsed(m_gaugeTimer);
    record->m_fShotElapsed = Elapsed(m_shotTimer);
    record->m_bCinematicMode = m_bCinematicMode;
    record->m_pCameraName = Copy(NameOf(m_pCameraBeforeTriggers));
    record->m_bCameraEntered = m_bCameraEntered;
    record->m_bCameraLeft = m_bCameraLeft;
    record->m_bCameraInside = m_bCameraInside;
    record->m_pArbaleteName = Copy(NameOf(m_pArbalete));
    record->m_pAimedPersoName = Copy(NameOf(m_pAimedPerso));
    record->m_runMode = m_runMode;
    record->m_pArrivalDummy = Copy(m_pArrivalDummy);
    record->m_bInGameMenu = m_bInGameMenu;
    record->m_bDoorsLockedInFight = m_bDoorsLockedInFight;
    GEAddRecord(records, record);
    return 0;
}

int KestraneApp::RestoreContext(GEMultiList& records)
{
    KestraneAppSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    // The run mode is one of the application's two; a damaged word taken as it is left the application in a
    // mode it does not know, and the next initialisation ended the program (120). Such a save is refused like
    // any other damaged one, before anything of it is applied.
    if (record->m_runMode != KRUNMODE_MENU && record->m_runMode != KRUNMODE_GAME)
    {
        GELog("KestraneApp::RestoreContext : the save's run mode %d is neither the menus (0) nor the game (1)",
              int(record->m_runMode));
        return kAppSave_UserError;
    }
    // The characters are restored before the application: their marks are made again from their attack modes,
    // to go with the count.
    m_nbFightingNpcs = record->m_nbFightingNpcs;
    KRebuildFightCount();
    Rebuild(m_combatTimer, record->m_fCombatElapsed);
    Rebuild(m_lanternTimer, record->m_fLanternElapsed);
    Rebuild(m_diseaseTimer, record->m_fDiseaseElapsed);
    Rebuild(m_gaugeTimer, record->m_fGaugeElapsed);
    Rebuild(m_shotTimer, record->m_fShotElapsed);
    m_bCinematicMode = record->m_bCinematicMode;
    m_pCameraBeforeTriggers =
        record->m_pCameraName != nullptr ? dynamic_cast<GECamera*>(GEFindCamera(record->m_pCameraName)) : nullptr;
    m_bCameraEntered = record->m_bCameraEntered;
    m_bCameraLeft = record->m_bCameraLeft;
    m_bCameraInside = record->m_bCameraInside;
    m_pArbalete = record->m_pArbaleteName != nullptr ? KFindObject(record->m_pArbaleteName) : nullptr;
    gShootCrossbow = m_pArbalete; // the aiming view drives the crossbow the record names
    m_pAimedPerso = record->m_pAimedPersoName != nullptr ? KFindPerso(record->m_pAimedPersoName) : nullptr;
    m_runMode = record->m_runMode;
    Replace(m_pArrivalDummy, record->m_pArrivalDummy);
    m_bInGameMenu = record->m_bInGameMenu;
    m_bDoorsLockedInFight = record->m_bDoorsLockedInFight;
    return 0;
}

int KestraneApp::SaveContext(GEMultiList& records, GEFile& file)
{
    GESaveRecordCounter = 0;
    KestraneAppSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    if (GEWriteMainClass(*record, file) != 0)
        return 1;
    if (int result = record->SaveLoadAdditionalInfos(file, true))
    {
        GELog("KestraneAppWriteAdditionalInfos failed");
        return result;
    }
    ++GESaveRecordCounter;
    return 0;
}

int KestraneApp::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new (std::nothrow) KestraneAppSave();
    if (record == nullptr)
        return 1;
    GESaveRecordCounter = 0;
    int result = GEReadMainClass(*record, file);
    if (result == 0 && (result = record->SaveLoadAdditionalInfos(file, false)) != 0)
        GELog("KestraneAppWriteReadAdditionalInfos failed");
    if (result != 0)
    {
        delete record; // nothing half read joins the list
        return result;
    }
    GEAddRecord(records, record);
    ++GESaveRecordCounter;
    return 0;
}

int KestraneApp::PushPreInitContext(GEMultiList& records)
{
    auto* record = new (std::nothrow) KestraneAppPreInitSave();
    if (record == nullptr)
        return 1;
    record->m_pLevelName = Copy(m_levelName);
    const GEScenarioChapter* chapter =
        m_pControllerScript != nullptr ? m_pControllerScript->m_pCurrentChapter : nullptr;
    record->m_pChapterName = Copy(chapter != nullptr ? chapter->m_Header.m_pName : nullptr);
    if (m_pMapInventaire != nullptr)
    {
        ForEachTable(*m_pMapInventaire, *record, [](char* from, char*& to) { to = Copy(from); });
        for (int i = 0; i < KestraneAppPreInitSave::kCounterCount; ++i)
            record->m_Counters[i] = *Counters(*m_pMapInventaire, i);
        record->m_bCountersFinal = m_pMapInventaire->m_bFlag;
    }
    if (m_pScriptRemovedObjects != nullptr)
        GEMakeNameList<KObject>(record->m_RemovedObjectNames, *m_pScriptRemovedObjects);
    GEAddRecord(records, record);
    return 0;
}

int KestraneApp::RestorePreInitContext(GEMultiList& records)
{
    KestraneAppPreInitSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    Replace(m_levelName, record->m_pLevelName);
    Replace(m_chapterName, record->m_pChapterName);
    if (m_pMapInventaire == nullptr)
        m_pMapInventaire = new (std::nothrow) KMapInventaire();
    if (m_pMapInventaire == nullptr)
        return 1;
    ForEachTable(*m_pMapInventaire, *record, [](char*& to, char* from) { Replace(to, from); });
    for (int i = 0; i < KestraneAppPreInitSave::kCounterCount; ++i)
        *Counters(*m_pMapInventaire, i) = record->m_Counters[i];
    m_pMapInventaire->m_bFlag = record->m_bCountersFinal;
    return 0;
}

int KestraneApp::SavePreInitContext(GEMultiList& records, GEFile& file)
{
    GESaveRecordCounter = 0;
    KestraneAppPreInitSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    if (GEWriteMainClass(*record, file) != 0)
        return 1;
    if (int result = record->SaveLoadAdditionalInfos(file, true))
    {
        GELog("KestraneAppPreInitWriteReadAdditionalInfos failed");
        return result;
    }
    ++GESaveRecordCounter;
    return 0;
}

int KestraneApp::LoadPreInitContext(GEMultiList& records, GEFile& file)
{
    auto* record = new (std::nothrow) KestraneAppPreInitSave();
    if (record == nullptr)
        return 1;
    GESaveRecordCounter = 0;
    int result = GEReadMainClass(*record, file);
    if (result == 0 && (result = record->SaveLoadAdditionalInfos(file, false)) != 0)
        GELog("KestraneAppPreInitWriteReadAdditionalInfos failed");
    if (result != 0)
    {
        delete record;
        return result;
    }
    GEAddRecord(records, record);
    ++GESaveRecordCounter;
    return 0;
}
