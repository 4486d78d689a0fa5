// KAppSaveBridge: the calls the application's initialisation, frame hooks and menu loop make on the two
// game saves (the level-start save and the pause snapshot, KGameSave), gathered in one place.
#pragma once

class KestraneApp;
class KMapInventaire;

/// Creates the two save objects when missing (first game start).
int KAppCreateSaves(KestraneApp& app);
/// Points the saves' sections at the application's script controller, inventory and input controller.
void KAppBindSaveSections(KestraneApp& app);
/// Deletes the two save objects and forgets the sections; safe to call twice.
void KAppDeleteSaves(KestraneApp& app);
/// Forgets the contexts of both saves and the sections' objects (a level is released).
void KAppClearSaves(KestraneApp& app);
/// Reads the pre-initialisation record of the file into the level-start save and applies it (level and
/// chapter names, the carried inventory's names).
int KAppLoadPreInit(KestraneApp& app, const char* file);
/// The level-start snapshot of a full load, with the hero's inventory; its check value is rebuilt.
int KAppPushLevelStart(KestraneApp& app);
/// The level-start snapshot applied over the live objects (restart in place).
int KAppRestoreLevelStart(KestraneApp& app);
/// The whole save file loaded into the level-start save and applied.
int KAppLoadLevelStart(KestraneApp& app, const char* file);
/// The pause snapshot taken (pause, F5) and applied (F9).
int KAppPushPauseSnapshot(KestraneApp& app);
int KAppRestorePauseSnapshot(KestraneApp& app);
/// The pause snapshot written to the file (a temporary file renamed into place); 0 or the failure, after
/// which the game goes on.
int KAppSavePauseSnapshot(KestraneApp& app, const char* file);

/// The inventory the hero brought into the level now played: the carried map (KestraneApp::m_pMapInventaire)
/// that KInventaire::PostInit gives him at a full initialisation, copied; none (no item, counters 0) when he
/// brought nothing. Kept until the next full initialisation notes another.
void KAppNoteLevelEntryInventory(const KMapInventaire* carried);
/// Puts the item files and the seven counters of the inventory the level was entered with into map (its
/// counters-final byte stays as it is): the inventory a save's pre-initialisation record carries.
void KAppUseLevelEntryInventory(KMapInventaire& map);
