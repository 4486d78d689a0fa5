// KControllerScript: runs the chapter scripts of the scenario. It binds a chapter's items to the level's
// characters and world objects, fires their armed named scripts when their events happen, runs the current
// script chain of every bound entity through the dispatch table of script actions and tests (at most
// kScriptItemBudget items per entity and frame), keeps the entities' standing orders going, and saves and
// restores all of this with the game.
//
// The controller is made unregistered: the game's frame calls Handle once per frame (KHandleScripts does it
// for the application's controller) and the game save calls the four context operations.
//
// Codes from the scenario file select a dispatch entry by group (code >> 16) and number (code & 0xFFFF);
// a code outside the table has no handler (KScriptHandlerFor returns null) and is refused by
// KCheckScriptCodes when a chapter is bound.
//
// Files: KControllerScript.cpp (chapters, events, the frame walk), KScriptActions.cpp (the dispatch table),
// KScriptActions<Aspect>.cpp and KScriptTests.cpp (the handlers), KScriptSupport.cpp (what the handlers
// share), KControllerScriptSave.cpp (the context operations), KScriptBlocks.cpp (the parameter block layouts).
#pragma once

#include "Foundation/GESaveRecord.h"
#include "World/GEController.h"

#include <cstdint>

class GEGameScenario;
struct GETriggerWatch;
class GEScenarioChapter;
class GEScenarioLevel;
class GEScenarioScript;
class GEScenarioScriptSet;
class KPerso;
class KObject;
class KScriptableObject;

/// Handler results (codes of the error table).
constexpr int kScriptStay = 134;          // stay on this script item
constexpr int kScriptSkip = 135;          // the item is done: go on
constexpr int kScriptNextChapter = 136;   // a chapter change was requested
constexpr int kScriptBackToMenu = 121;    // the application goes back to the main menu
constexpr int kScriptNoScene = 127;       // no level records in the scenario
constexpr int kScriptChapterFailed = 131; // chapter init failed
constexpr int kScriptEventNotFound = 133;
constexpr int kScriptNpcNotFound = 148;
constexpr int kScriptInvalidObject = 146;
constexpr int kScriptFailure = 177;

constexpr int kScriptItemBudget = 16; // items taken per entity and call of ExecuteScript
constexpr int kScriptKindInit = 14;
constexpr int kScriptKindNamed = 16;
constexpr int kScriptKindTest = 17;
constexpr int32_t kScriptCodeChangeChapter = 0x1000C;
/// Chapters started within one Handle: after a chapter change the walk goes on over the new chapter's
/// entities in the same frame, so chapters that start each other at once would never end the frame. Past
/// this many starts the walk stops for the frame (logged) and goes on with the next one.
constexpr int kScriptChapterStartsPerFrame = 8;

class KControllerScript;
using KScriptHandler = int (*)(KControllerScript& controller, KScriptableObject& state, GEScenarioScript& item);

/// Entries: 0-55 actions, 56-85 events, 86-94 tests.
constexpr int kScriptDispatchEntries = 95;
/// The handler of a code, or null when the code lies outside the table.
KScriptHandler KScriptHandlerFor(int32_t code);
/// 0 when every script of the set has kind 14 or 16, code -1, or a code with a handler; else the first
/// offending code is logged and 131 returned.
int KCheckScriptCodes(const GEScenarioScriptSet& set);

/// The random value DORANDOM gives for a rand() result r (0..32767): 1 to 12.
int32_t KScriptRandomValue(int r);

/// The world objects the script took out of a character's inventory (KObject*, newest first, not owned):
/// ADDREMOBJINVENT pushes an object here when it removes it and takes it out again when it adds it.
extern GEMultiList gKScriptRemovedObjects;

/// The save record of the controller: the current chapter's name.
class KControllerScriptSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KControllerScriptSave";
    /// The id and the name's in-memory slot (written as 0, overwritten on reading).
    static constexpr uint32_t kFixedSize = 8;

    KControllerScriptSave() = default;
    KControllerScriptSave(const KControllerScriptSave&) = delete;
    KControllerScriptSave& operator=(const KControllerScriptSave&) = delete;
    ~KControllerScriptSave() override;
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    char* m_pChapterName = nullptr; // heap copy (delete[]), null when no chapter ran
};

class KControllerScript : public GEController
{
public:
    explicit KControllerScript(bool registered = false);
    ~KControllerScript() override;

    /// Binds chapter index of the level: 0; 131 for an index outside the level's chapters (or no
    /// chapters, or a chapter whose codes are outside the dispatch table); 148 when an item's entity is
    /// not in the level (the items before it stay bound).
    int InitializeChapter(int index);
    /// The first chapter with exactly this name; 131 when none.
    int InitializeChapter(const char* name);
    /// The start of a level's scripts, as the game's initialisation runs it: the scenario and the level
    /// set, the scenario's flags reset, the chapter named chapterName started (null: the level's first
    /// chapter with its start flag; a level without one is refused with 131), Handle once, the flags reset
    /// again. The first failing step's code.
    int StartLevel(GEGameScenario* scenario, GEScenarioLevel* level, const char* chapterName);
    /// The index of the level's first chapter with its start flag, or -1.
    int FindStartChapter() const;
    /// The index of the chapter named so in the level, or -1.
    int FindChapter(const char* name) const;

    /// Runs every bound entity once: 127 without level records; 121 back to the menu; other failures are
    /// logged and returned. A release that ENDGAME asked for runs after the walk.
    int Handle() override;
    /// One frame of a character: the fight brain while aggressive, the events, the pending named script,
    /// the chain, the standing order.
    int HandlePerso(KPerso& perso);
    /// One frame of a world object: the events, the pending named script, the chain, the standing order.
    int HandleObject(KObject& object);
    /// Fires the armed named scripts whose event happened.
    void CheckEvents(KScriptableObject& state);
    /// Runs at most kScriptItemBudget items of the state's current chain.
    int ExecuteScript(KScriptableObject& state);

    /// The script triggers' callback: the named script of the watched character called like the trigger
    /// without its first seven characters fires, when armed, with event 0x2000B on entry (entered byte 0)
    /// or 0x2000C otherwise. Always 0.
    static int32_t OnScriptTrigger(void* data, GETriggerWatch* watch);

    /// A record with the current chapter's name, then the scenario's and every bound entity's script state.
    int PushContext(GEMultiList& records) override;
    /// Starts the recorded chapter again (rebinding its entities in the same order), then restores the
    /// scenario and the entities' script states. 115 without a record, 177 for a chapter not in the level.
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// ENDGAME in the tutorial asked for the level's release: it runs once the walk of the entities is
    /// over (the entity being handled is never freed under the walk).
    bool ReleasePending() const { return m_bReleasePending; }
    void RequestRelease() { m_bReleasePending = true; }

    /// Called after every item a handler ran (the entity's state, the item, the handler's result); null:
    /// none. Level authors and tests read the script's progress through it.
    using Trace = void (*)(void* user, KScriptableObject& state, GEScenarioScript& item, int result);
    Trace m_pTrace = nullptr;
    void* m_pTraceUser = nullptr;

    /// The block of the chapter change whose missing chapter was logged last (logged once, not every frame).
    const uint8_t* m_pLastMissingChapter = nullptr;

    GEGameScenario* m_pScenario = nullptr;
    GEScenarioLevel* m_pLevel = nullptr;
    GEScenarioChapter* m_pCurrentChapter = nullptr;

private:
    int HandleState(KScriptableObject& state, const char* entityName, bool perso);
    int RunRelease();
    bool m_bReleasePending = false;
    int m_nChapterStarts = 0; // chapters started since the current Handle began
};

/// The application's script controller (null until the game made it): the game's frame calls
/// KHandleScripts, which runs its Handle (0 without a controller).
extern KControllerScript* gKControllerScript;
int KHandleScripts();
