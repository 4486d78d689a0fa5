// GETrigger: a trigger volume. The trigger is bound to a node of the level's scene whose volume it tests,
// every frame, against its watched characters; the type (0 to 9) decides when the callback runs for a
// character's watch record:
//
//   0  every frame inside            5  never
//   1  every frame outside           6  on leaving, after at least one frame inside
//   2  once, the first frame inside  7  on entering and on leaving; a step counts only when the callback
//   3  once, the first frame outside    returns 0 (otherwise it is tried again the next frame)
//   4  on entering, after having     8  every frame inside and once on leaving (inside now tells which)
//      been seen outside             9  every frame inside, and every frame outside after the first entry
//
// The game sets the type, the callback and its user data directly. Registered triggers sit at the front of
// the trigger list (GEFindTrigger).
//
// Save: after the actor's records, a GETriggerSave: 32 bytes {id, enabled, 27 reserved}, then int32 n and
// per watch record 16 bytes {active, state, armed, reserved, 8 reserved, inside now, 3 reserved} followed
// by the character's and the trigger's names as save strings.
#pragma once

#include "World/GEActor.h"

class GETrigger;
class ZPX_NODE;

/// Code of an update with a type outside 0 to 9.
constexpr int GE_BAD_TRIGGER_TYPE = 32;
/// Code of a restore with more saved watch records than the trigger has.
constexpr int GE_TOO_MANY_WATCH_RECORDS = 114;

/// The class a watched character must be of when a save is restored: characters (GEPerso). Tests that
/// watch plain actors widen it.
extern const GEClassInfo* gTriggerWatchKind;

/// One watched character of a trigger.
struct GETriggerWatch
{
    uint8_t m_bActive = 1; // tested only while 1; types 2 and 3 clear it after firing
    uint8_t m_bState = 0;  // remembered "inside" of types 6 to 9
    uint8_t m_bArmed = 0;  // type 4: seen outside since the last firing; type 9: outside after an entry
    GEActor* m_pPerso = nullptr;
    GETrigger* m_pTrigger = nullptr;
    uint8_t m_bInsideNow = 0; // types 8 and 9: 1 for a callback of an inside frame, 0 for an outside one
};

class GETriggerSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GETriggerSave";
    static constexpr uint32_t kFixedSize = 32;
    /// Bytes of one saved watch record's fixed part.
    static constexpr uint32_t kWatchSize = 16;

    struct Watch
    {
        uint8_t active = 0;
        uint8_t state = 0;
        uint8_t armed = 0;
        uint8_t insideNow = 0;
        char* perso = nullptr;   // heap copy (delete[]), null for none
        char* trigger = nullptr; // likewise
    };

    GETriggerSave() = default;
    GETriggerSave(const GETriggerSave&) = delete;
    GETriggerSave& operator=(const GETriggerSave&) = delete;
    ~GETriggerSave() override { Clear(); }

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);
    /// Frees the saved watch records.
    void Clear();

    uint8_t m_bEnabled = 1;
    int32_t m_nCount = 0;
    Watch* m_pWatches = nullptr; // m_nCount records, owned
};

/// Writes (save) or reads the record's watch records: the count, then per record its 16 bytes and two
/// names. 1 on a short transfer or a count the file cannot hold (the record is then left without watch
/// records), or the code of the name transfer.
int GETriggerSaveLoadAdditionalInfos(GETriggerSave& record, GEFile& file, bool save);

class GETrigger : public GEActor
{
public:
    using Callback = int32_t (*)(void* userData, GETriggerWatch* watch);
    static const GEClassInfo s_ClassInfo;

    /// Type 0, enabled, no volume, no callback, collision off; a registered trigger goes to the front of the
    /// trigger list.
    explicit GETrigger(bool registered);
    /// Frees the watch records and leaves the trigger list.
    ~GETrigger() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;
    /// A trigger's node is the level's: it never rebuilds its matrix, falls or animates textures.
    void UpdateMatrix() override {}
    void UpdateFall() override {}
    void UpdateTextureAnimations() override {}

    /// The node of that name in the scene's engine scene becomes the volume (not held); position := the
    /// translation of its local matrix, angles := that matrix's Z-Y-Z angles. 33, with no volume, when the
    /// scene has no such node.
    int SetNode(const char* name, GEScene* scene);
    /// A new watch record for the character at the front of the watch list.
    GETriggerWatch* AddPerso(GEActor* perso);
    /// enabled := flag; a non-zero flag also clears every record's state.
    void SetActive(uint8_t flag);
    /// One frame: angles from the volume's world matrix, then, when enabled, every active record tested as
    /// its type says. 0, or 32 for a type outside 0 to 9. A trigger without volume does nothing.
    int Update();

    int32_t m_nType = 0;
    uint8_t m_bEnabled = 1;
    GEMultiList m_Watches; // GETriggerWatch*, owned, newest first
    Callback m_pCallback = nullptr;
    void* m_pUserData = nullptr;
    ZPX_NODE* m_pVolume = nullptr; // not held

private:
    int32_t Fire(GETriggerWatch* watch) { return m_pCallback != nullptr ? m_pCallback(m_pUserData, watch) : 0; }
    void FreeWatches();
};

/// GETrigger::Update of every registered trigger, in list order; the first failure ends the walk.
int GEUpdateAllTriggers();
