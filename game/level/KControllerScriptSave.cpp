// KControllerScript: the context operations. The controller's record (the current chapter's name) comes
// first, then the scenario's records, then one script-state record per bound entity in list order; the
// restore starts the chapter again, which binds the same entities in the same order.
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GEScenarioRecords.h"
#include "World/GEActor.h"
#include "World/GEStringHolder.h"
#include "characters/KPerso.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"
#include "level/KScriptableObject.h"

#include <cstring>

KControllerScriptSave::~KControllerScriptSave()
{
    delete[] m_pChapterName;
}

void KControllerScriptSave::WriteFixed(uint8_t* out) const
{
    std::memset(out, 0, kFixedSize);
    GEPutInt32(out, m_Id);
}

void KControllerScriptSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
}

namespace
{
/// The script state of a bound entity (a character or a world object), null for another class.
KScriptableObject* StateOf(void* data)
{
    auto* actor = static_cast<GEActor*>(data);
    if (KPerso* perso = dynamic_cast<KPerso*>(actor))
        return perso;
    if (KObject* object = dynamic_cast<KObject*>(actor))
        return object;
    return nullptr;
}

const char* NameOf(void* data)
{
    return static_cast<GEActor*>(data)->GetLogName();
}

/// Runs step on the script state of every bound entity, in list order: 177 for an entity of another class,
/// the first failure logged (with the step's name) and returned.
template <typename Step> int ForEachState(GEMultiList& actors, const char* stepName, Step step)
{
    for (GEMultiListNode* node = actors.GetHead(); node != nullptr; node = node->next)
    {
        KScriptableObject* state = StateOf(node->data);
        if (state == nullptr)
            return kScriptFailure;
        if (const int result = step(*state); result != 0)
        {
            GELog("KScriptableObject::%s failed for entity %s", stepName, NameOf(node->data));
            return result;
        }
    }
    return 0;
}
} // namespace

int KControllerScript::PushContext(GEMultiList& records)
{
    auto* record = new KControllerScriptSave();
    if (m_pCurrentChapter != nullptr && m_pCurrentChapter->m_Header.m_pName != nullptr)
        record->m_pChapterName = GECopyText(m_pCurrentChapter->m_Header.m_pName);
    GEAddRecord(records, record);
    if (m_pScenario != nullptr)
        if (const int result = m_pScenario->PushContext(records); result != 0)
        {
            GELog("GEGameScenario::PushContext failed");
            return result;
        }
    return ForEachState(m_Actors, "PushContext",
                        [&](KScriptableObject& state) { return state.KScriptableObject::PushContext(records); });
}

int KControllerScript::RestoreContext(GEMultiList& records)
{
    KControllerScriptSave* record = nullptr;
    if (const int result = GEGetContext(records, &record); result != 0)
        return result;
    if (record->m_pChapterName != nullptr)
    {
        const int index = FindChapter(record->m_pChapterName);
        if (index < 0)
        {
            GELog("Chapter %s not found", record->m_pChapterName);
            return kScriptFailure;
        }
        // The entities' records follow in the order of this binding: a chapter that cannot be bound whole
        // cannot take them.
        if (const int result = InitializeChapter(index); result != 0)
        {
            GELog("KControllerScript::InitializeChapter failed for chapter %s", record->m_pChapterName);
            return result;
        }
    }
    else
    {
        // Saved while no chapter ran: nothing is bound.
        m_Actors.RemoveAll();
        m_pCurrentChapter = nullptr;
        gKCurrentChapter() = nullptr;
    }
    if (m_pScenario != nullptr)
        if (const int result = m_pScenario->RestoreContext(records); result != 0)
        {
            GELog("GEGameScenario::RestoreContext failed");
            return result;
        }
    return ForEachState(m_Actors, "RestoreContext",
                        [&](KScriptableObject& state) { return state.KScriptableObject::RestoreContext(records); });
}

int KControllerScript::SaveContext(GEMultiList& records, GEFile& file)
{
    KControllerScriptSave* record = nullptr;
    if (const int result = GEGetContext(records, &record); result != 0)
        return result;
    if (GEWriteMainClass(*record, file) != 0 || GESaveLoadName(&record->m_pChapterName, file, true) != 0)
        return 1;
    if (m_pScenario != nullptr)
        if (const int result = m_pScenario->SaveContext(records, file); result != 0)
        {
            GELog("GEGameScenario::SaveContext failed");
            return result;
        }
    return ForEachState(m_Actors, "SaveContext",
                        [&](KScriptableObject& state) { return state.KScriptableObject::SaveContext(records, file); });
}

int KControllerScript::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new KControllerScriptSave();
    if (GEReadMainClass(*record, file) != 0 || GESaveLoadName(&record->m_pChapterName, file, false) != 0)
    {
        delete record;
        return 1;
    }
    GEAddRecord(records, record);
    if (m_pScenario != nullptr)
        if (const int result = m_pScenario->LoadContext(records, file); result != 0)
        {
            GELog("GEGameScenario::LoadContext failed");
            return result;
        }
    return ForEachState(m_Actors, "LoadContext",
                        [&](KScriptableObject& state) { return state.KScriptableObject::LoadContext(records, file); });
}
