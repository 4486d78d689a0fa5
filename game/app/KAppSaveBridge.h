// KAppSaveBridge: the calls the application's initialisation, frame hooks and menu loop make on the two
// game saves (the level-start save and the pause snapshot), gathered in one place.
//
// Minimal version: the game save (KGameSave, its records and its check) is built beside the application;
// until it is in, these functions keep no snapshot (a push and a restore do nothing and succeed) and a save
// file can be neither written nor read (177, logged). Once KGameSave is in, each becomes one call on it.
#pragma once

class KestraneApp;

/// Creates the two save objects when missing (first game start).
int KAppCreateSaves(KestraneApp& app);
/// Deletes the two save objects; safe to call twice.
void KAppDeleteSaves(KestraneApp& app);
/// Forgets the contexts of both saves (a level is released).
void KAppClearSaves(KestraneApp& app);
/// Reads the pre-initialisation record of the file into the level-start save and applies it (level and
/// chapter names, the carried inventory's names).
int KAppLoadPreInit(KestraneApp& app, const char* file);
/// The level-start snapshot of a full load; its check value is rebuilt.
int KAppPushLevelStart(KestraneApp& app);
/// The level-start snapshot applied over the live objects (restart in place).
int KAppRestoreLevelStart(KestraneApp& app);
/// The whole save file loaded into the level-start save and applied.
int KAppLoadLevelStart(KestraneApp& app, const char* file);
/// The pause snapshot taken (pause, F5) and applied (F9).
int KAppPushPauseSnapshot(KestraneApp& app);
int KAppRestorePauseSnapshot(KestraneApp& app);
/// The pause snapshot written to the file (temporary file renamed into place); 0 or the failure.
int KAppSavePauseSnapshot(KestraneApp& app, const char* file);
/// The names of the objects the scripts had taken from the hero, as the loaded save gives them (empty
/// without a loaded save).
const char* const* KAppLoadedScriptRemovedNames(KestraneApp& app, int* count);
