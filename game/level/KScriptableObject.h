// KScriptableObject: the script state of every scripted entity (the game's characters and world objects):
// the chapter item bound by the script controller, the record being run, the pending named script, the
// standing order, the timers, flags and positions that the script events and tests read.
//
// The four context operations are virtual: a character or a world object overrides them with its own
// (which covers both of its bases); the script state's own record is reached through the qualified calls
// KScriptableObject::PushContext and so on, as the script controller's save pass does.
//
// Save: a KScriptableObjectSave of 112 bytes (the id, then the fields at fixed positions; the string slots
// written as zeros), then the chapter item's name, the named scripts' enabled bytes, the pending script's
// name, the standing order, the brain state name and the last object's name.
#pragma once

#include "Foundation/GEFile.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveRecord.h"
#include "Foundation/GETimer.h"

#include <cstdint>

class GEDummy;
class GEEntity;
class GEScenarioChapter;
class GEScenarioChapterItem;
class GEScenarioScript;

/// The chapter the script controller runs now (null while none), kept in the application's state
/// (KestraneApp::m_pCurrentChapter): the restore of a script state finds its chapter item there by name. The
/// script controller sets it when it starts a chapter.
GEScenarioChapter*& gKCurrentChapter();

/// Size of the buffers a restored standing order or brain state name is copied into.
constexpr int kScriptNameBuffer = 128;

class KScriptableObjectSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KScriptableObjectSave";
    static constexpr uint32_t kFixedSize = 112;

    KScriptableObjectSave() = default;
    KScriptableObjectSave(const KScriptableObjectSave&) = delete;
    KScriptableObjectSave& operator=(const KScriptableObjectSave&) = delete;
    ~KScriptableObjectSave() override;

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    char* m_pItemName = nullptr; // heap strings (delete[]), null for none
    int32_t m_nNamedCount = 0;
    uint8_t* m_pEnabled = nullptr; // m_nNamedCount bytes, owned
    int32_t m_nCurrentRecord = 0;  // id, 0 for none
    char* m_pPending = nullptr;
    int32_t m_nMoving = 0;
    int32_t m_nRandom = 0;
    int32_t m_nTestResult = 0;
    char* m_pStandingOrder = nullptr;
    char* m_pBrainState = nullptr;
    float m_fTimerSeconds = 0.0f;
    uint8_t m_bTimerRunning = 0;
    uint8_t m_bSpareByte = 0;
    int32_t m_nSpareWord = 0;
    int32_t m_nObjectReceived = 0;
    char* m_pLastObject = nullptr;
    int32_t m_nStealResult = 0;
    uint8_t m_bTheftWitnessed = 0;
    uint8_t m_bEvent1a = 0;
    float m_HeardPosition[3] = {};
    float m_SeenPosition[3] = {};
    uint8_t m_Flags[6] = {}; // talk, opened, closed, pushed, under script control, event 0x2001b
    int32_t m_nSpareWord2 = 0;
    int32_t m_nScriptEnabled = 1;
};

class KScriptableObject
{
public:
    /// holder: the entity that contains this state (a KObject or a KPerso). Makes the script dummy (a
    /// registered dummy the holder's loader names; see KOwnedDummy).
    explicit KScriptableObject(GEEntity* holder);
    KScriptableObject(const KScriptableObject&) = delete;
    KScriptableObject& operator=(const KScriptableObject&) = delete;
    /// Clears the owner and deletes the script dummy (unless the level release deleted it first).
    virtual ~KScriptableObject();

    /// A new record of the script state appended to the list; 0.
    virtual int PushContext(GEMultiList& records);
    /// Applies the next record: 115 when none is left, 177 when its chapter item or its pending script
    /// no longer resolves (nothing changed then).
    virtual int RestoreContext(GEMultiList& records);
    virtual int SaveContext(GEMultiList& records, GEFile& file);
    virtual int LoadContext(GEMultiList& records, GEFile& file);

    void SetPendingScript(const char* name)
    {
        m_pPreviousPending = m_pPending;
        m_pPending = name;
    }
    const char* GetPendingScript() const { return m_pPending; }
    /// On and not running: running, the timer restarts; off: not running.
    void SetTimerRunning(bool on);
    /// The script timer's elapsed seconds (read now while it runs).
    float GetTimerSeconds();
    /// True when the chapter item has a named script armed with the talk event.
    bool WaitsForTalk() const;

    GEScenarioChapterItem* m_pChapterItem = nullptr;
    GEScenarioScript* m_pCurrentRecord = nullptr;
    const char* m_pPending = nullptr; // points into the chapter item's script set
    const char* m_pPreviousPending = nullptr;
    uint8_t m_bMoving = 0;
    int32_t m_nRandom = 0;
    uint8_t m_bTestResult = 0;
    const char* m_pStandingOrder = "WAIT"; // a constant, a script's text or m_StandingOrderBuffer
    const char* m_pBrainState = nullptr;   // likewise, or m_BrainStateBuffer
    GETimer m_ScriptTimer;
    uint8_t m_bTimerRunning = 0;
    uint8_t m_bSpareByte = 0;
    int32_t m_nSpareWord = 0;
    uint8_t m_bObjectReceived = 0;
    GEEntity* m_pLastObject = nullptr;
    int32_t m_nStealResult = 0;
    uint8_t m_bTheftWitnessed = 0;
    uint8_t m_bEvent1a = 0;
    float m_HeardPosition[3] = {};
    float m_SeenPosition[3] = {};
    uint8_t m_bTalkEvent = 0;
    uint8_t m_bOpenedEvent = 0;
    uint8_t m_bClosedEvent = 0;
    uint8_t m_bPushed = 0;
    uint8_t m_bUnderScriptControl = 0;
    uint8_t m_bEvent1b = 0;
    int32_t m_nSpareWord2 = 0;
    GEEntity* m_pHolder = nullptr; // the owner
    GEDummy* m_pScriptDummy = nullptr;
    uint8_t m_bScriptEnabled = 1;
    char m_StandingOrderBuffer[kScriptNameBuffer] = {};
    char m_BrainStateBuffer[kScriptNameBuffer] = {};
};
