// GEEntity: names, hiding and the entity's save record.
#include "World/GEEntity.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"

#include <cstring>
#include <new>

// Keeps an entity's name, hidden flag and placement, and carries them through saves. State moves
// in two stages: PushContext and RestoreContext copy between the entity and a GEEntitySave in the
// record list, while SaveContext and LoadContext move such records between the list and the file.
// Registered entities are also in GEEntityRegistry, where SetName looks for duplicate names.
const GEClassInfo GEEntity::s_ClassInfo = {"GEEntity", nullptr};

void GEEntitySave::WriteFixed(uint8_t* out) const
{
    GEPutInt32(out, m_Id);
    GEPutInt32(out + 4, 0); // the name pointer's slot
    GEPutInt32(out + 8, m_nHidden);
    for (int i = 0; i < 3; ++i)
    {
        // Position fills bytes 12 to 23 and angles 24 to 35: for i = 2 the offsets are 20 and 32,
        // so the last float ends at 36, which is kFixedSize.
        GEPutFloat(out + 12 + 4 * i, m_Position[i]);
        GEPutFloat(out + 24 + 4 * i, m_Angles[i]);
    }
}

void GEEntitySave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    // Bytes 4 to 7, the pointer slot, are passed over; LoadContext fills m_pName from the name
    // stored after the fixed part.
    m_nHidden = GEGetInt32(in + 8);
    for (int i = 0; i < 3; ++i)
    {
        m_Position[i] = GEGetFloat(in + 12 + 4 * i);
        m_Angles[i] = GEGetFloat(in + 24 + 4 * i);
    }
}

GEEntity::GEEntity(bool registered) : m_bRegistered(registered ? 1 : 0)
{
    if (registered)
        GEEntityRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GEEntity::~GEEntity()
{
    if (m_bRegistered)
        GEEntityRegistry.list.Remove(static_cast<GENamedObject*>(this));
}

int GEEntity::Load(GEParser*, GEScene* scene, int)
{
    // From here on SetName leaves the name alone unless GEFullReload is set.
    m_pOwner = scene;
    return 0;
}

int GEEntity::Load(const char*, GEScene* scene, int)
{
    m_pOwner = scene;
    return 0;
}

int GEEntity::Reserved(void*)
{
    return GE_NOT_IMPLEMENTED;
}

int GEEntity::SetName(const char* name)
{
    // The 0 returned here does not tell the caller that the name was kept.
    if (m_pOwner != nullptr && !GEFullReload)
        return 0;
    if (GEFindEntity(name) != nullptr)
        return GE_ENTITY_NAME_USED;
    GENamedObject::SetName(name);
    return 0;
}

void GEEntity::Hide(int hidden)
{
    m_bHidden = hidden;
}

int GEEntity::PushContext(GEMultiList& records)
{
    auto* record = new (std::nothrow) GEEntitySave();
    if (record == nullptr)
    {
        GELog("GEEntity::PushContext failed for entity %s", GetLogName());
        return 1;
    }
    if (GetName() != nullptr)
    {
        record->m_pName = new (std::nothrow) char[std::strlen(GetName()) + 1];
        if (record->m_pName == nullptr)
        {
            // The record is not in the list yet, so it must be deleted here.
            delete record;
            GELog("GEEntity::PushContext failed for entity %s", GetLogName());
            return 1;
        }
        std::strcpy(record->m_pName, GetName());
    }
    record->m_nHidden = m_bHidden;
    std::memcpy(record->m_Position, m_Position, sizeof m_Position);
    std::memcpy(record->m_Angles, m_Angles, sizeof m_Angles);
    GEAddRecord(records, record);
    return 0;
}

int GEEntity::RestoreContext(GEMultiList& records)
{
    // The record is taken by its place in the list and the cast checks nothing, so restoring must
    // follow the order of pushing.
    auto* record = static_cast<GEEntitySave*>(static_cast<GESaveRecord*>(records.GetNext()));
    if (record == nullptr)
    {
        GELog("GEGetContext < GEEntitySave > failed");
        GELog("GEEntity::RestoreContext failed for entite %s", GetLogName());
        return GE_NO_RESTORE_ELEMENT_LEFT;
    }
    m_bHidden = record->m_nHidden;
    std::memcpy(m_Position, record->m_Position, sizeof m_Position);
    // The previous position gets the restored value too, so that the jump does not look like a
    // move made this frame.
    std::memcpy(m_PrevPosition, record->m_Position, sizeof m_PrevPosition);
    std::memcpy(m_Angles, record->m_Angles, sizeof m_Angles);
    return 0;
}

int GEEntity::SaveContext(GEMultiList& records, GEFile& file)
{
    auto* record = static_cast<GEEntitySave*>(static_cast<GESaveRecord*>(records.GetNext()));
    int result = 0;
    if (record == nullptr)
    {
        GELog("GEEntityGetContext failed for entity %s", GetLogName());
        result = GE_NO_RESTORE_ELEMENT_LEFT;
    }
    else if ((result = GEWriteMainClass(*record, file)) != 0)
        GELog("GEWriteMainClass< GEEntitySave > failed for entity %s", GetLogName());
    // The name follows the 36 fixed bytes, the order LoadContext reads them in. A result of 0 also
    // guarantees that record is not null.
    if (result == 0)
        result = GESaveLoadName(&record->m_pName, file, true);
    if (result != 0)
        GELog("GEEntity::SaveContext failed for entite %s", GetLogName());
    return result;
}

int GEEntity::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new (std::nothrow) GEEntitySave();
    if (record == nullptr)
        return 1;
    int result = GEReadMainClass(*record, file);
    if (result != 0)
        GELog("GEReadMainClass< GEEntitySave > failed for entity %s", GetLogName());
    if (result == 0)
        result = GESaveLoadName(&record->m_pName, file, false);
    if (result != 0)
    {
        // The record's destructor frees the name as well, and the list only ever receives a record
        // that was read completely.
        delete record;
        GELog("GEEntity::LoadContext failed for entite %s", GetLogName());
        return result;
    }
    GEAddRecord(records, record);
    return 0;
}
