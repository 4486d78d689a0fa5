// KTrigger: the game's trigger volume. The level file names each trigger with a "[TRIGGER]" block; the
// level loader calls CreateTrigger, which makes the trigger (or finds it again on a restart), binds it to
// the decor node of the same name and hands the block to the initialiser of its "[TYPE]" (one of 26, see
// KTriggerTypes.cpp). The initialiser chooses the watched characters, makes the type's data record and binds
// the callback that the engine trigger calls.
//
// A KTrigger has no class record of its own: it answers to GETrigger's, like the engine trigger it is, and
// the game tells it apart with a dynamic cast (KFindTrigger). It owns its data record (m_pData, also the
// engine trigger's user data) and its combination steps; everything else it points to is the level's.
//
// Save: after the engine trigger's records, a KTriggerSave of 12 bytes {id, combination progress, camera
// sub-record marker}; a change-camera trigger (type code 1) adds 8 bytes {state byte, 3 zero bytes, state
// word}. Whether the sub-record follows is decided by the type code, never by the marker.
#pragma once

#include "Foundation/GESaveRecord.h"
#include "Foundation/GETimer.h"
#include "Media/GEGfxPrimitive.h"
#include "World/GETrigger.h"

#include <cstdint>

class GECamera;
class GEControllerSound;
class GEDummy;
class GEMusic;
class GEParser;
class KObject;

/// Game type codes.
enum KTriggerTypeCode : int32_t
{
    K_TRIGGER_UNTYPED = 0,
    K_TRIGGER_CHANGE_CAMERA = 1,
    K_TRIGGER_PUSH_DOOR = 2,
    K_TRIGGER_FORCE_DOOR = 3,
    K_TRIGGER_PUSH_PICK_DOOR = 4,
    K_TRIGGER_PUSH_FORCE_PICK_DOOR = 5,
    K_TRIGGER_PULL_DOOR = 6,
    K_TRIGGER_PULL_PICK_DOOR = 7,
    K_TRIGGER_PULL_FORCE_PICK_DOOR = 8,
    K_TRIGGER_MUSIC_CODE = 9,
    K_TRIGGER_SCRIPT_CODE = 10,
    K_TRIGGER_PORTAL_CODE = 11,
    K_TRIGGER_USE_OBJECT_ON_CODE = 12,
    K_TRIGGER_TRAPDOOR_CODE = 13,
    K_TRIGGER_ACTIVATE_CODE = 14,
    K_TRIGGER_LOAD_LEVEL_CODE = 15,
    K_TRIGGER_SOUND_ALERT_CODE = 16,
    K_TRIGGER_CHEST_CODE = 18,
    K_TRIGGER_SWITCH_OFF_LIGHT_CODE = 19,
    K_TRIGGER_MORT_CODE = 20,
    K_TRIGGER_PIEGE_CODE = 21,
    K_TRIGGER_PASSAGE_BAISSE_CODE = 22,
    K_TRIGGER_FOOT_STEPS_CODE = 23,
    K_TRIGGER_DETECT_ACTION_CODE = 24,
    K_TRIGGER_DALLE_CODE = 25,
    K_TRIGGER_FLECHES_CODE = 26,
    K_TRIGGER_STOP_MUSIC_CODE = 27,
};

/// Base of the per-type data records; a record only refers to level objects unless said otherwise.
struct KTriggerData
{
    KTriggerData();
    virtual ~KTriggerData();
    KTriggerData(const KTriggerData&) = delete;
    KTriggerData& operator=(const KTriggerData&) = delete;
    /// Records alive now (every one is freed exactly once with its trigger).
    static int s_nAlive;
};

struct KTriggerChangeCameraData : KTriggerData
{
    GECamera* m_pCamera = nullptr;
    bool m_bSmoothIn = false;
    float m_fSmoothInDelay = 0.0f;
    bool m_bSmoothOut = false;
    float m_fSmoothOutDelay = 0.0f;
    uint8_t m_bState = 0;
    int32_t m_nState = 0;
};

struct KTriggerPorteData : KTriggerData
{
    ~KTriggerPorteData() override { m_Doors.RemoveAll(); }
    GEMultiList m_Doors; // KObject*, one entry
    GETrigger* m_pTrigger = nullptr;
    int32_t m_nKeyIdentifier = -1;
};

struct KTriggerMusicData : KTriggerData
{
    GETrigger* m_pTrigger = nullptr;
    GEMusic* m_pMusic = nullptr;
};

struct KTriggerScriptData : KTriggerData
{
    GETrigger* m_pTrigger = nullptr;
};

struct KTriggerPortalData : KTriggerData
{
    uint8_t m_bBusy = 0;
    GEActor* m_pDestination = nullptr;
    bool m_bGiveControlBack = false;
};

struct KTriggerUseObjectOnData : KTriggerData
{
    GETrigger* m_pTrigger = nullptr;
    bool m_bDone = false;
    bool m_bActed = false;
    bool m_bReplaceObject = false;
    KObject* m_pReplacement = nullptr;
};

struct KTriggerTrappeData : KTriggerData
{
    ~KTriggerTrappeData() override { m_Objects.RemoveAll(); }
    GEMultiList m_Objects; // KObject*, one entry: the trapdoor or chest
    GETrigger* m_pTrigger = nullptr;
    int32_t m_nAction = -1;
    KObject* m_pToActivate = nullptr;
    /// The open lid gave the object to activate its pick-up mode, and the object still holds it untaken.
    bool m_bPickGiven = false;
};

struct KTriggerActivateData : KTriggerData
{
    GEMultiList m_List;
    GETrigger* m_pTrigger = nullptr;
    class KTrigger* m_pTarget = nullptr;
    bool m_bActivate = false;
};

struct KTriggerLoadLevelData : KTriggerData
{
    ~KTriggerLoadLevelData() override;
    int32_t m_nState = 0;
    char* m_pLevel = nullptr;   // owned
    char* m_pArrival = nullptr; // owned, or null
    /// The callback ran in this frame's trigger step (KFinishLevelEnds runs a begun level end that it missed).
    uint8_t m_bCalled = 0;
};

struct KTriggerSoundAlertData : KTriggerData
{
    GETrigger* m_pTrigger = nullptr;
    GEControllerSound* m_pPack = nullptr;
    bool m_bArmed = false;
};

struct KTriggerSwitchOffLightData : KTriggerData
{
    ~KTriggerSwitchOffLightData() override;
    GETrigger* m_pTrigger = nullptr;
    GEMultiList m_Names; // owned strings, in reverse file order
    bool m_bOnceTorch = false;
    bool m_bTorchesDone = false;
    bool m_bOnceLantern = false;
    bool m_bLanternDone = false;
    bool m_bLightOutPlayed = false;
};

struct KTriggerMortData : KTriggerData
{
    int32_t m_nIdentifier = 1;
};

struct KTriggerPiegeData : KTriggerData
{
    int32_t m_nDamages = 0;
    int32_t m_nIgnitionTime = 0;
    GETimer m_Timer;
    KObject* m_pObject = nullptr;
    GEControllerSound* m_pPack = nullptr;
};

struct KTriggerPassageBaisseData : KTriggerData
{
    ~KTriggerPassageBaisseData() override;
    char* m_pState = nullptr; // owned
    GEActor* m_pHero = nullptr;
    KObject* m_pObject = nullptr;
    bool m_bBlocking = false;
};

struct KTriggerFootStepsData : KTriggerData
{
    int32_t m_nGround = 0;
};

struct KTriggerDetectActionData : KTriggerData
{
    ~KTriggerDetectActionData() override { m_Objects.RemoveAll(); }
    GEMultiList m_Objects; // KObject*, one entry
    GETrigger* m_pTrigger = nullptr;
};

struct KTriggerDalleData : KTriggerData
{
    ~KTriggerDalleData() override;
    bool m_bActifMort = false;
    GEMultiList m_Objects; // KObject*, one entry
    bool m_bPreAnimation = false;
    bool m_bPostAnimation = false;
    bool m_bSound = false;
    float m_fFirstTiming = 0.0f;
    float m_fSecondTiming = 0.0f; // first + second of the file
    float m_fDamage = 0.0f;
    char* m_pTriggerName = nullptr; // owned
    int32_t m_nPhase = 0;
    GETimer m_Timers[2];
    GEMultiList m_TriggerNames; // owned strings, in reverse file order
    int32_t m_nSoundToPlay = 0; // 1 "Click", 2 any other
    bool m_bPreEffect = false;
    float m_fThirdTiming = 0.0f;
    GEDummy* m_pPreEffectDummy = nullptr;
    bool m_bLeft = false;
    /// What the tile's fall changed in the world, which a restart of the level puts back: the flag 0x10 of
    /// its node was cleared, and it was taken out of the actors' collider lists.
    bool m_bNodeFlagCleared = false;
    bool m_bCollidersRemoved = false;
    /// The sound flag and first timing the tile was loaded with: a neighbour's start silences the tile and
    /// takes its first timing to 0, and a restart of the level gives them back.
    bool m_bLoadedSound = false;
    float m_fLoadedFirstTiming = 0.0f;
};

struct KTriggerFlechesData : KTriggerData
{
    float m_fFirstTiming = 0.0f;
    int32_t m_nState = 0;
    GETimer m_Timer;
    GEDummy* m_pStart = nullptr;
    GEDummy* m_pEnd = nullptr;
    float m_Direction[3] = {};
    uint8_t m_bState = 0;
    bool m_bActifMort = false;
    GEGfxPrimitive m_Quad; // the arrows' streaks: four coloured quads under the main scene
    float m_Corners[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    float m_fStreakLength = 0.0f;
};

class KTriggerChangeCameraSave
{
public:
    static constexpr const char* kRecordName = "KTriggerChangeCameraSave";
    static constexpr uint32_t kFixedSize = 8;
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);
    uint8_t m_bState = 0;
    int32_t m_nState = 0;
};

class KTriggerSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KTriggerSave";
    static constexpr uint32_t kFixedSize = 12;
    KTriggerSave() = default;
    KTriggerSave(const KTriggerSave&) = delete;
    KTriggerSave& operator=(const KTriggerSave&) = delete;
    ~KTriggerSave() override { delete m_pCamera; }
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);
    int32_t m_nProgress = 0;
    KTriggerChangeCameraSave* m_pCamera = nullptr; // owned; type code 1 only
};

class KTrigger : public GETrigger
{
public:
    explicit KTrigger(bool registered) : GETrigger(registered) {}
    /// Frees the combination steps and the data record.
    ~KTrigger() override;

    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// The engine trigger's enabled flag; switching a change-camera trigger off also clears its record's
    /// state byte and word.
    void SetActive(bool on);
    /// Binds the trigger: kind, type code, callback and data record (owned; a record it held before is
    /// freed, unless it is the same).
    void Bind(int32_t kind, int32_t code, Callback callback, KTriggerData* data);
    /// Replaces the data record (owned), keeping kind, code and callback.
    void SetData(KTriggerData* data);
    KTriggerData* GetData() const { return m_pData; }

    int32_t m_nCode = K_TRIGGER_UNTYPED;
    GEMultiList m_Combination; // int32_t*, owned
    GEMultiListNode* m_pCombinationCursor = nullptr;
    int32_t m_nCombinationProgress = 0;
    int32_t m_nIdentifier = -1;
    bool m_bRemoveFromInventory = false;
    KObject* m_pActionObject = nullptr;
    int32_t m_nAction = -1;
    GEDummy* m_pDummy = nullptr;
    GEControllerSound* m_pControllerSound = nullptr;
    int32_t m_nNoiseKind = 0;

private:
    KTriggerData* m_pData = nullptr;
};

/// The game trigger of that name (ignoring letter case), null when none or when the trigger of that name is
/// an engine trigger only.
KTrigger* KFindTrigger(const char* name);

/// Makes (first load) or finds (restart) the trigger, binds it to the decor node of the name, reads
/// "[TYPE]" from the parser's cursor and runs the type's initialiser. 0, the parser's code, 33 for a
/// missing node, 177 for an unknown type, or the initialiser's code.
int CreateTrigger(const char* name, GEParser* parser);

/// One row of the type table.
struct KTriggerType
{
    const char* name;
    int (*initialiser)(GEParser* parser, KTrigger* trigger);
};
/// The 26 rows, in table order.
const KTriggerType* KTriggerTypes(int* count);

/// Appends the combination step a text names ("LEFT_AND_CENTER" 0, "RIGHT_AND_CENTER" 1, "UP_AND_CENTER" 2,
/// "DOWN_AND_CENTER" 3, any case); any other text appends nothing.
void PorteInitCombinaison(GEMultiList& steps, const char* text);
