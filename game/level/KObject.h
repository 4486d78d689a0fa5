// KObject: the game's world object (a door, a chest, a weapon, a steal tool, a stone to throw), an engine
// object that carries the script state of a chapter item (KScriptableObject).
//
// The level loader makes or finds it by name, loads it from its object file (LoadParsed, which reads
// "[LEVEL]" and "[DIALOGUE]" behind the engine object's keys) and sets the level file's object keys. The
// state bytes and words are the door, chest and inventory code's: this class stores, saves and restores
// them. State words 1 to 3 are m_nAmount, m_nPickState and m_nStealableGold (the inventory's names).
//
// Save: after the actor's records, a KObjectSave: 128 bytes (the id, then the fields at fixed positions, the
// stack's in-memory list header as 24 zero bytes), then the stack's names as a name list.
#pragma once

#include "Foundation/GESaveRecord.h"
#include "Foundation/GETimer.h"
#include "World/GEObject.h"
#include "level/KScriptableObject.h"

#include <cstdint>

class GEParser;
class GEScene;

/// Object types.
constexpr int32_t K_OBJECT_TOOL = 0;
constexpr int32_t K_STEAL_TOOL = 1;
constexpr int32_t K_WEAPON = 2;

/// Object actions ("[ACTION]" of the level file).
constexpr int32_t K_NO_ACTION = -1;
constexpr int32_t K_GET_ON_GROUND = 0;
constexpr int32_t K_GET_ON_TABLE = 1;
constexpr int32_t K_LIGHT_ON = 2;
constexpr int32_t K_LIGHT_OFF = 4;

class KObjectSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KObjectSave";
    /// The id and the fields up to the end of the in-memory name list header.
    static constexpr uint32_t kFixedSize = 128;

    KObjectSave() = default;
    KObjectSave(const KObjectSave&) = delete;
    KObjectSave& operator=(const KObjectSave&) = delete;
    ~KObjectSave() override;

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    uint8_t m_StateBytes[4] = {};
    uint8_t m_bHighlighted = 0;
    uint8_t m_bSectorisable = 0;
    uint8_t m_StateBytes56[2] = {};
    uint8_t m_bOpenedEvent = 0;
    int32_t m_Words[14] = {}; // state words 1 to 14
    int32_t m_nDoorState = 0;
    int32_t m_nIdentifier = 0;
    int32_t m_nStackCount = 0;
    int32_t m_nLevel = 0;
    int32_t m_nDialogue = 0;
    float m_fTimerSeconds = 0.0f;
    int32_t m_nType = 0;
    int32_t m_nAction = 0;
    GEMultiList m_StackNames; // heap names (delete[]), the stack's objects in order
};

class KObject : public GEObject, public KScriptableObject
{
public:
    static const GEClassInfo s_ClassInfo;

    /// A registered object joins the end of the world object list (gKObjectList) and the engine's object
    /// list.
    explicit KObject(bool registered);
    /// Leaves the world object list; frees the stack list's nodes (the stacked objects belong to the level),
    /// the file name and the damage-taking spheres.
    ~KObject() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// Opens the object file with a parser (its code on failure), then LoadParsed.
    int Load(const char* fileName, GEScene* scene, int flag) override;
    using GEObject::Load;
    /// The world object's load from its file's parser: the engine object's load, then "[LEVEL]" and
    /// "[DIALOGUE]" from the parser's cursor (-1 when missing), the file name kept.
    virtual int LoadParsed(GEParser* parser, GEScene* scene, const char* fileName, int flag);
    /// The name the inventory code uses for LoadParsed.
    int LoadFromParser(GEParser* parser, GEScene* scene, const char* fileName, int flag)
    {
        return LoadParsed(parser, scene, fileName, flag);
    }

    int PushContext(GEMultiList& records) override;
    /// The actor's record, then the object's; a stack name that no longer resolves gives 177.
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// Copies the object's fields into a record / a record's fields into the object (not the stack).
    void FillRecord(KObjectSave& record);
    void ApplyRecord(const KObjectSave& record);

    int32_t m_nType = K_OBJECT_TOOL;
    uint8_t m_StateBytes[4] = {0, 0, 1, 0}; // [3]: unlocked (door and chest initialisers)
    int32_t m_nAmount = 0;                  // state word 1: a quantity the object brings (gold, herbs, stones)
    int32_t m_nPickState = 0;               // state word 2: 0 floor, 1 table, 2 torch, -1 carried
    int32_t m_nStealableGold = 0;           // state word 3: [CAN_BE_STOLEN_GOLD] of a gold purse
    int32_t m_nWord4 = 0;
    int32_t m_nWord5 = 0;
    GETimer m_ObjectTimer;
    int32_t m_nWord6 = 0;
    int32_t m_Words7To12[6] = {};
    bool m_bSectorisable = true;
    int32_t m_nAction = K_NO_ACTION;
    bool m_bHighlighted = false;
    int32_t m_nWord13 = 1;
    int32_t m_nDoorState = 0;
    int32_t m_nIdentifier = -1;      // the level loader's default when the key is missing
    int32_t m_nStackCount = -1;      // [STACK_ADD]
    GEMultiList* m_pStack = nullptr; // KObject*, the throwable copies; owned list, objects not owned
    int32_t m_nWord14 = -1;
    uint8_t m_StateBytes56[2] = {1, 0}; // [1]: the door stays open
    uint8_t m_bOpenedEvent = 0;
    int32_t m_nLevel = -1;
    int32_t m_nDialogue = -1;
    char* m_pFileName = nullptr; // heap copy
    GEMultiList m_SpareList;
    int32_t m_nSpareWord = 0;
    GEMultiList m_TakingSpheres; // GEDamageTakingSphere*, owned (forcible doors)

    bool IsUnlocked() const { return m_StateBytes[3] != 0; }
    void SetUnlocked(bool on) { m_StateBytes[3] = on ? 1 : 0; }

private:
    bool m_bInWorldList;
};

/// Every registered world object (as KObject*), in creation order.
extern GEMultiList gKObjectList;

/// The engine object of that name (ignoring letter case) in the engine's object list, null when none.
GEObject* KFindEngineObject(const char* name);
/// The world object of that name (ignoring letter case), null when none or when the object of that name is
/// an engine object that is not a game object (logged).
KObject* KFindObject(const char* name);
/// The first world object whose identifier equals the argument, null when none.
KObject* KFindObjectByIdentifier(int32_t identifier);
/// The first object of the list (of KObject) with that identifier; null when none.
KObject* KFindObjectByIdentifier(const GEMultiList& list, int32_t identifier);
