#include "level/KTrigger.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "app/KestraneApp.h"
#include "level/KLevelKeys.h"

#include <cstring>
#include <strings.h>

int KTriggerData::s_nAlive = 0;

KTriggerData::KTriggerData()
{
    ++s_nAlive;
}

KTriggerData::~KTriggerData()
{
    --s_nAlive;
}

KTriggerLoadLevelData::~KTriggerLoadLevelData()
{
    delete[] m_pLevel;
    delete[] m_pArrival;
}

KTriggerSwitchOffLightData::~KTriggerSwitchOffLightData()
{
    GEFreeNameList(m_Names);
}

KTriggerPassageBaisseData::~KTriggerPassageBaisseData()
{
    delete[] m_pState;
}

KTriggerDalleData::~KTriggerDalleData()
{
    m_Objects.RemoveAll();
    delete[] m_pTriggerName;
    GEFreeNameList(m_TriggerNames);
}

void KTriggerChangeCameraSave::WriteFixed(uint8_t* out) const
{
    memset(out, 0, kFixedSize);
    out[0] = m_bState;
    GEPutInt32(out + 4, m_nState);
}

void KTriggerChangeCameraSave::ReadFixed(const uint8_t* in)
{
    m_bState = in[0];
    m_nState = GEGetInt32(in + 4);
}

void KTriggerSave::WriteFixed(uint8_t* out) const
{
    GEPutInt32(out + 0, m_Id);
    GEPutInt32(out + 4, m_nProgress);
    GEPutInt32(out + 8, m_pCamera != nullptr ? 1 : 0);
}

void KTriggerSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in + 0);
    m_nProgress = GEGetInt32(in + 4);
    // The marker word is not interpreted: the type code decides whether a sub-record follows.
}

KTrigger::~KTrigger()
{
    if (m_pUserData == m_pData)
        m_pUserData = nullptr;
    delete m_pData;
    m_pData = nullptr;
    GEFreeIntList(m_Combination);
}

void KTrigger::SetActive(bool on)
{
    GETrigger::SetActive(on ? 1 : 0);
    if (!on && m_nCode == K_TRIGGER_CHANGE_CAMERA)
        if (auto* record = dynamic_cast<KTriggerChangeCameraData*>(m_pData))
        {
            record->m_bState = 0;
            record->m_nState = 0;
        }
}

void KTrigger::SetData(KTriggerData* data)
{
    if (data != m_pData)
        delete m_pData;
    m_pData = data;
    m_pUserData = data;
}

void KTrigger::Bind(int32_t kind, int32_t code, Callback callback, KTriggerData* data)
{
    m_nType = kind;
    m_nCode = code;
    m_pCallback = callback;
    SetData(data);
}

namespace
{
KTriggerChangeCameraData* CameraRecord(KTrigger& trigger)
{
    return trigger.m_nCode == K_TRIGGER_CHANGE_CAMERA ? dynamic_cast<KTriggerChangeCameraData*>(trigger.GetData())
                                                      : nullptr;
}
} // namespace

int KTrigger::PushContext(GEMultiList& records)
{
    if (int result = GETrigger::PushContext(records))
    {
        GELog("GETrigger::PushContext failed for trigger %s", GetLogName());
        return result;
    }
    auto* record = new KTriggerSave();
    record->m_nProgress = m_nCombinationProgress;
    if (m_nCode == K_TRIGGER_CHANGE_CAMERA)
    {
        record->m_pCamera = new KTriggerChangeCameraSave();
        if (KTriggerChangeCameraData* camera = CameraRecord(*this))
        {
            record->m_pCamera->m_bState = camera->m_bState;
            record->m_pCamera->m_nState = camera->m_nState;
        }
    }
    GEAddRecord(records, record);
    return 0;
}

int KTrigger::RestoreContext(GEMultiList& records)
{
    if (int result = GETrigger::RestoreContext(records))
    {
        GELog("GETrigger::RestoreContext failed for entity %s", GetLogName());
        return result;
    }
    KTriggerSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    m_nCombinationProgress = record->m_nProgress;
    if (KTriggerChangeCameraData* camera = CameraRecord(*this))
    {
        camera->m_bState = record->m_pCamera != nullptr ? record->m_pCamera->m_bState : 0;
        camera->m_nState = 0;
    }
    return 0;
}

int KTrigger::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GETrigger::SaveContext(records, file))
    {
        GELog("GETrigger::SaveContext failed for entity %s", GetLogName());
        return result;
    }
    KTriggerSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    if (GEWriteMainClass(*record, file) != 0)
    {
        GELog("GEWriteMainClass< KTriggerSave > failed for entity %s", GetLogName());
        return 1;
    }
    if (m_nCode == K_TRIGGER_CHANGE_CAMERA)
    {
        KTriggerChangeCameraSave none;
        if (GEWriteMainClass(record->m_pCamera != nullptr ? *record->m_pCamera : none, file) != 0)
        {
            GELog("GEWriteMainClass< KTriggerChangeCameraSave > failed for entity %s", GetLogName());
            return 1;
        }
    }
    return 0;
}

int KTrigger::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GETrigger::LoadContext(records, file))
    {
        GELog("GETrigger::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new KTriggerSave();
    if (GEReadMainClass(*record, file) != 0)
    {
        GELog("GEReadMainClass< KTriggerSave > failed for entity %s", GetLogName());
        delete record;
        return 1;
    }
    if (m_nCode == K_TRIGGER_CHANGE_CAMERA)
    {
        record->m_pCamera = new KTriggerChangeCameraSave();
        if (GEReadMainClass(*record->m_pCamera, file) != 0)
        {
            GELog("GEReadMainClass< KTriggerChangeCameraSave > failed for entity %s", GetLogName());
            delete record;
            return 1;
        }
    }
    GEAddRecord(records, record);
    return 0;
}

KTrigger* KFindTrigger(const char* name)
{
    return dynamic_cast<KTrigger*>(GEFindTrigger(name));
}

void PorteInitCombinaison(GEMultiList& steps, const char* text)
{
    static const char* const kSteps[] = {"LEFT_AND_CENTER", "RIGHT_AND_CENTER", "UP_AND_CENTER", "DOWN_AND_CENTER"};
    if (text == nullptr)
        return;
    for (int32_t i = 0; i < 4; ++i)
        if (strcasecmp(text, kSteps[i]) == 0)
        {
            steps.AddEnd(new int32_t(i));
            return;
        }
}

int CreateTrigger(const char* name, GEParser* parser)
{
    if (name == nullptr || parser == nullptr)
        return kGameFailure;
    KTrigger* trigger = KFindTrigger(name);
    if (trigger == nullptr)
    {
        if (GEFindTrigger(name) != nullptr)
        {
            GELog("CreateTrigger : %s names an engine trigger, not a game trigger", name);
            return kGameFailure;
        }
        trigger = new KTrigger(true);
        if (int result = trigger->SetName(name))
        {
            GELog("KTrigger::SetName failed for name %s", name);
            delete trigger;
            return result;
        }
        if (int result = trigger->SetNode(name, gKestraneApp->m_pMainScene))
        {
            GELog("KTrigger::SetNode failed for trigger %s. (Possibly Sector_Builder missing in export gameplay)",
                  name);
            return result;
        }
    }
    KKeys keys(parser, "[TRIGGER]");
    std::string type;
    if (int result = keys.String("[TYPE]", type))
        return result;
    int count = 0;
    const KTriggerType* table = KTriggerTypes(&count);
    for (int i = 0; i < count; ++i)
        if (strcasecmp(type.c_str(), table[i].name) == 0)
        {
            if (int result = table[i].initialiser(parser, trigger))
            {
                GELog("CreateTrigger %s failed for name %s", table[i].name, name);
                return result;
            }
            return 0;
        }
    GELog("KTrigger %s : %s is an unknown type", name, type.c_str());
    return kGameFailure;
}
