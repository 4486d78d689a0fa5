// KControllerScript: runs the chapter scripts of the scenario. It binds a chapter's items to the level's
// characters and world objects, runs the current script chain of every bound entity through the dispatch
// table of script actions and tests (at most kScriptItemBudget items per entity and frame) and starts the
// named scripts that are pending.
//
// Codes from the scenario file select a dispatch entry by group (code >> 16) and number (code & 0xFFFF);
// a code outside the table has no handler (KScriptHandlerFor returns null) and is refused by
// KCheckScriptCodes when a chapter is bound.
#pragma once

#include "World/GEController.h"

#include <cstdint>

class GEGameScenario;
struct GETriggerWatch;
class GEScenarioChapter;
class GEScenarioLevel;
class GEScenarioScript;
class GEScenarioScriptSet;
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

constexpr int kScriptItemBudget = 16; // items taken per entity and call of ExecuteScript
constexpr int kScriptKindInit = 14;
constexpr int kScriptKindNamed = 16;
constexpr int kScriptKindTest = 17;
constexpr int32_t kScriptCodeChangeChapter = 0x1000C;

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
    /// The index of the chapter named so in the level, or -1.
    int FindChapter(const char* name) const;

    /// Runs every bound entity once: 127 without level records; 121 back to the menu; other failures are
    /// logged and returned.
    int Handle() override;
    /// Fires the armed named scripts whose event happened (the world objects' events).
    void CheckEvents(KScriptableObject& state);
    /// Starts the pending named script of the state, then runs its chain.
    int HandleState(KScriptableObject& state, const char* entityName);
    /// Runs at most kScriptItemBudget items of the state's current chain.
    int ExecuteScript(KScriptableObject& state);

    /// The script triggers' callback: the named script of the watched character called like the trigger
    /// without its first seven characters fires, when armed, with event 0x2000B on entry (entered byte 0)
    /// or 0x2000C otherwise. Always 0.
    static int32_t OnScriptTrigger(void* data, GETriggerWatch* watch);

    int PushContext(GEMultiList&) override { return 0; }
    int RestoreContext(GEMultiList&) override { return 0; }
    int SaveContext(GEMultiList&, GEFile&) override { return 0; }
    int LoadContext(GEMultiList&, GEFile&) override { return 0; }

    /// The block of the chapter change whose missing chapter was logged last (logged once, not every frame).
    const char* m_pLastMissingChapter = nullptr;

    GEGameScenario* m_pScenario = nullptr;
    GEScenarioLevel* m_pLevel = nullptr;
    GEScenarioChapter* m_pCurrentChapter = nullptr;
};
