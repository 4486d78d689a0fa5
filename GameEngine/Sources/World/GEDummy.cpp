// GEDummy: marker actors on named nodes.
#include "World/GEDummy.h"

#include "Foundation/GELog.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <memory>
#include <new>

// Puts an actor on a named scene node and saves its enabled flag. SetNode looks the node up and
// copies its local translation and angles into the dummy. Each of the four context methods runs
// the GEActor step first and then handles one GEDummySave, so pushing, restoring, saving and
// loading all meet the records in the same order.
const GEClassInfo GEDummy::s_ClassInfo = {"GEDummy", &GEActor::s_ClassInfo};

void GEDummySave::WriteFixed(uint8_t* out) const
{
    GEPutInt32(out, m_Id);
    out[4] = m_bEnabled;
    // Zeroed so that all 8 bytes on file are defined; ReadFixed skips these three.
    out[5] = out[6] = out[7] = 0;
}

void GEDummySave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_bEnabled = in[4];
}

GEDummy::GEDummy(bool registered) : GEActor(registered)
{
    SetTopNode(nullptr);
    m_bCollisionEnabled = 0;
    if (registered)
        GEDummyRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GEDummy::~GEDummy()
{
    if (m_bRegistered)
        GEDummyRegistry.list.Remove(static_cast<GENamedObject*>(this));
}

int GEDummy::SetNode(const char* name, GEScene* scene)
{
    ZPX_NODE* node = nullptr;
    if (scene != nullptr && name != nullptr)
        node = GEFindNode(scene->GetEngineScene(), name);
    // Set before the null check, so a null scene, a null name or a failed lookup also replaces the
    // node held before; the copying below is then skipped.
    SetTopNode(node);
    if (node == nullptr)
        return GE_NODE_NOT_FOUND_IN_SCENE;
    const ZPX_MATRIX* local = node->Get_Local_Matrix();
    const ZPX_VECTOR t = local->Get_Translation();
    m_Position[0] = t.x;
    m_Position[1] = t.y;
    m_Position[2] = t.z;
    local->Get_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
    return 0;
}

int GEDummy::PushContext(GEMultiList& records)
{
    if (int result = GEActor::PushContext(records))
    {
        GELog("GEActor::PushContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new (std::nothrow) GEDummySave();
    if (record == nullptr)
        return 1;
    record->m_bEnabled = m_bEnabled;
    GEAddRecord(records, record);
    return 0;
}

int GEDummy::RestoreContext(GEMultiList& records)
{
    // The base has to take its own records from the list first; only then is the GEDummySave that
    // PushContext added after them the next one.
    if (int result = GEActor::RestoreContext(records))
        return result;
    GEDummySave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
    {
        GELog("GEDummy::RestoreContext failed for entity %s", GetLogName());
        return result;
    }
    m_bEnabled = record->m_bEnabled;
    return 0;
}

int GEDummy::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::SaveContext(records, file))
        return result;
    GEDummySave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    return GEWriteMainClass(*record, file);
}

int GEDummy::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::LoadContext(records, file))
        return result;
    // The unique_ptr frees the record when the read fails; release() gives it up when it goes into
    // the list.
    std::unique_ptr<GEDummySave> record(new (std::nothrow) GEDummySave());
    if (!record)
        return 1;
    if (int result = GEReadMainClass(*record, file))
        return result;
    GEAddRecord(records, record.release());
    return 0;
}
