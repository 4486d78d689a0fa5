// GEEntity: the base of everything that lives in a level (actors, characters, objects, cameras, dummies,
// decors, triggers, waypoints, particle emitters).
//
// An entity has a name (unique among the registered entities, ignoring letter case), a position and the
// position before this frame's move, three Euler angles about Z, then Y, then Z again (the third is the
// heading), a hidden flag and the scene it was loaded into. A registered entity sits at the front of the
// entity list (GEEntityRegistry) from its construction to its destruction.
//
// Save contexts: PushContext appends one GEEntitySave to a record list, RestoreContext applies the record
// at the list's cursor, SaveContext writes it and LoadContext reads one from the file (see
// Foundation/GESaveRecord.h). Derived classes run these first and append their own records after.
#pragma once

#include "Foundation/GEFile.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GENamedObject.h"
#include "Foundation/GESaveRecord.h"
#include "Media/GEScene.h"
#include "World/GEClassInfo.h"

#include <cstdint>

class GEParser;
struct ZPX_MATRIX;

/// Code of SetName with a name another entity has: "Entity name allready used by a previous one, entity
/// name must be unique".
constexpr int GE_ENTITY_NAME_USED = 12;
/// Code of the reserved operation: "No implemented yet :)".
constexpr int GE_NOT_IMPLEMENTED = 20;

/// The entity's saved state: name, hidden flag, position and angles. On file: 36 bytes (id, a pointer slot
/// written 0, hidden, position, angles), then the name as a save string.
class GEEntitySave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEEntitySave";
    static constexpr uint32_t kFixedSize = 36;

    ~GEEntitySave() override { delete[] m_pName; }
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    char* m_pName = nullptr; // heap copy (delete[]), null for an unnamed entity
    int32_t m_nHidden = 0;
    float m_Position[3] = {};
    float m_Angles[3] = {};
};

class GEEntity : public GENamedObject, public GEDisposable
{
public:
    static const GEClassInfo s_ClassInfo;

    /// All fields 0 except saveable = 1 and registered = the flag; a registered entity goes to the front of
    /// the entity list.
    explicit GEEntity(bool registered);
    /// Leaves the entity list when registered; the name is freed by the base.
    ~GEEntity() override;

    virtual const GEClassInfo* GetClassInfo() const { return &s_ClassInfo; }
    /// owner := scene; 0.
    virtual int Load(GEParser* parser, GEScene* scene, int flag);
    virtual int Load(const char* fileName, GEScene* scene, int flag);
    /// 20 in every class.
    virtual int Reserved(void* argument);
    /// Renames the entity. With an owner scene and GEFullReload clear (a re-initialisation that keeps the
    /// loaded objects) nothing changes and the result is 0. 12 when a registered entity (this one included)
    /// already has the name ignoring letter case; the old name is then kept.
    virtual int SetName(const char* name);
    /// Stores the hidden flag.
    virtual void Hide(int hidden);
    virtual int PushContext(GEMultiList& records);
    virtual int RestoreContext(GEMultiList& records);
    virtual int SaveContext(GEMultiList& records, GEFile& file);
    virtual int LoadContext(GEMultiList& records, GEFile& file);

    /// The kind test: true when the entity's class is kind or derives from it.
    bool IsKindOf(const GEClassInfo* kind) const { return GEClassIsKindOf(GetClassInfo(), kind); }
    /// The name for log lines ("" when unnamed).
    const char* GetLogName() const { return GetName() != nullptr ? GetName() : ""; }

    int32_t m_bHidden = 0;
    float m_Position[3] = {};
    float m_PrevPosition[3] = {};
    float m_Spare[3] = {};
    float m_Angles[3] = {};       // Z, Y, Z; the third is the heading
    float m_LoadedAngles[3] = {}; // the top node's angles as the loader found them
    ZPX_MATRIX* m_pNodeMatrix = nullptr;
    uint8_t m_bSaveable = 1;
    uint8_t m_bRegistered = 0;
    GEScene* m_pOwner = nullptr;
};

/// True when the entity is of kind (null entity: false).
inline bool GEIsKindOf(const GEEntity* entity, const GEClassInfo* kind)
{
    return entity != nullptr && entity->IsKindOf(kind);
}
