/*
 * Loads world objects, keeps the list they are looked up in, and carries their state to and from
 * save records. Saving takes two steps: PushContext copies the live object into a record, and
 * SaveContext writes that record to the file. Loading mirrors it: LoadContext reads a record, and
 * RestoreContext applies it to the object. Each of the four runs the GEActor step first, which
 * keeps the records and the file in one order. The stack travels as names that are resolved
 * through gKObjectList, so the stacked objects must be registered before a restore.
 */
#include "level/KObject.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GEDamageSphere.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"

#include <cstring>
#include <strings.h>

// The nodes hold untyped pointers that the searches cast straight back to KObject*. Add objects as
// KObject*, as the constructor does: the address of the second base, KScriptableObject, would cast
// back to a wrong pointer.
GEMultiList gKObjectList;

const GEClassInfo KObject::s_ClassInfo = {"KObject", &GEObject::s_ClassInfo};

KObjectSave::~KObjectSave()
{
    GEFreeNameList(m_StackNames);
}

// File offsets are the record's positions minus 4 (the record starts at its id); the name list header
// (offsets 104 to 127) is written as zeros and never read.
void KObjectSave::WriteFixed(uint8_t* out) const
{
    // Clearing first gives the gaps defined bytes: offsets 13 to 15 after the single-byte fields,
    // and the list header at the end.
    memset(out, 0, kFixedSize);
    GEPutInt32(out + 0, m_Id);
    memcpy(out + 4, m_StateBytes, 4);
    out[8] = m_bHighlighted;
    out[9] = m_bSectorisable;
    out[10] = m_StateBytes56[0];
    out[11] = m_StateBytes56[1];
    out[12] = m_bOpenedEvent;
    GEPutInt32(out + 16, m_Words[0]);
    // m_Words counts from 0, so index 4 is state word 5. The file order is not the array order:
    // words 5 and 6 lie before words 2 to 4.
    GEPutInt32(out + 20, m_Words[4]);
    GEPutInt32(out + 24, m_Words[5]);
    GEPutInt32(out + 28, m_nDoorState);
    GEPutInt32(out + 32, m_nIdentifier);
    GEPutInt32(out + 36, m_nStackCount);
    GEPutInt32(out + 40, m_nLevel);
    GEPutInt32(out + 44, m_nDialogue);
    // Three runs of three words are written side by side. For k = 1, m_Words[2] goes to offset 52,
    // m_Words[10] to 64 and m_Words[7] to 80. The runs end at 59, 71 and 87, which leaves offset
    // 72 free for the timer.
    for (int k = 0; k < 3; ++k)
    {
        GEPutInt32(out + 48 + 4 * k, m_Words[1 + k]); // words 2 to 4
        GEPutInt32(out + 60 + 4 * k, m_Words[9 + k]); // words 10 to 12
        GEPutInt32(out + 76 + 4 * k, m_Words[6 + k]); // words 7 to 9
    }
    GEPutFloat(out + 72, m_fTimerSeconds);
    GEPutInt32(out + 88, m_nType);
    GEPutInt32(out + 92, m_nAction);
    GEPutInt32(out + 96, m_Words[12]);
    GEPutInt32(out + 100, m_Words[13]);
}

// Mirrors WriteFixed offset for offset. A change to one must be made in the other, and it also
// changes how existing saves are read.
void KObjectSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in + 0);
    memcpy(m_StateBytes, in + 4, 4);
    m_bHighlighted = in[8];
    m_bSectorisable = in[9];
    m_StateBytes56[0] = in[10];
    m_StateBytes56[1] = in[11];
    m_bOpenedEvent = in[12];
    m_Words[0] = GEGetInt32(in + 16);
    m_Words[4] = GEGetInt32(in + 20);
    m_Words[5] = GEGetInt32(in + 24);
    m_nDoorState = GEGetInt32(in + 28);
    m_nIdentifier = GEGetInt32(in + 32);
    m_nStackCount = GEGetInt32(in + 36);
    m_nLevel = GEGetInt32(in + 40);
    m_nDialogue = GEGetInt32(in + 44);
    for (int k = 0; k < 3; ++k)
    {
        m_Words[1 + k] = GEGetInt32(in + 48 + 4 * k);
        m_Words[9 + k] = GEGetInt32(in + 60 + 4 * k);
        m_Words[6 + k] = GEGetInt32(in + 76 + 4 * k);
    }
    m_fTimerSeconds = GEGetFloat(in + 72);
    m_nType = GEGetInt32(in + 88);
    m_nAction = GEGetInt32(in + 92);
    m_Words[12] = GEGetInt32(in + 96);
    m_Words[13] = GEGetInt32(in + 100);
}

// The registered choice is kept in m_bInWorldList, so the destructor removes only an object that
// was added. An unregistered object cannot be found by KFindObject or by the identifier search
// over the world list.
KObject::KObject(bool registered) : GEObject(registered), KScriptableObject(this), m_bInWorldList(registered)
{
    if (m_bInWorldList)
        gKObjectList.AddEnd(this);
}

KObject::~KObject()
{
    if (m_bInWorldList)
        gKObjectList.Remove(this);
    delete m_pStack;
    delete[] m_pFileName;
    // Only the list's nodes go here; whatever they point to is not deleted.
    m_SpareList.RemoveAll();
    while (GEMultiListNode* head = m_TakingSpheres.GetHead())
    {
        auto* sphere = static_cast<GEDamageTakingSphere*>(head->data);
        // The node is unlinked before its sphere is deleted, so the list does not hold a dangling
        // pointer in between.
        m_TakingSpheres.RemoveStart();
        delete sphere;
    }
}

int KObject::Load(const char* fileName, GEScene* scene, int flag)
{
    GEParser parser;
    if (int result = parser.Load(fileName))
    {
        GELog("GEParser::Load failed using filename %s", fileName != nullptr ? fileName : "");
        return result;
    }
    return LoadParsed(&parser, scene, fileName, flag);
}

int KObject::LoadParsed(GEParser* parser, GEScene* scene, const char* fileName, int flag)
{
    GELogFile("c:\\profile.log", "%sStart GEObject::Load", "");
    if (int result = GEObject::Load(parser, scene, flag, reinterpret_cast<void*>(1)))
    {
        GELog("GEObject::Load failed");
        return result;
    }
    // Both keys are optional: a failed read stores -1 and the load goes on. The value is set again
    // before the second read so that nothing from [LEVEL] can carry over into [DIALOGUE].
    int value = -1;
    m_nLevel = parser->GetInt("[LEVEL]", &value, false) == 0 ? value : -1;
    value = -1;
    m_nDialogue = parser->GetInt("[DIALOGUE]", &value, false) == 0 ? value : -1;
    // Frees the name kept by an earlier load, so loading the same object again does not leak it.
    delete[] m_pFileName;
    m_pFileName = fileName != nullptr ? GECopyText(fileName) : nullptr;
    // The closed doors of the first cellar level start their closed animation from its first frame.
    const char* level = gKestraneApp->m_levelName;
    // The null tests must come before the strstr calls, which need real strings. The match is
    // case-sensitive: an object "Porte_2" in a state "PORTE_FERMEE" qualifies, an object "porte_2"
    // does not.
    if (level != nullptr && strcmp(level, "LVL4_souterrain_part1") == 0 && GetName() != nullptr &&
        strstr(GetName(), "Porte") != nullptr && m_pCurrentState != nullptr && m_pCurrentState->m_pName != nullptr &&
        strstr(m_pCurrentState->m_pName, "FERME") != nullptr)
        if (GEClock* clock = ClockOf(m_pCurrentState))
            clock->m_fTime = float(clock->m_nStart);
    return 0;
}

// Not const, because it stops the object's timer in order to read it. The timer is stored as
// elapsed seconds, not as a start time, so the value still makes sense in a later run with another
// clock.
void KObject::FillRecord(KObjectSave& record)
{
    memcpy(record.m_StateBytes, m_StateBytes, 4);
    record.m_bHighlighted = m_bHighlighted ? 1 : 0;
    record.m_bSectorisable = m_bSectorisable ? 1 : 0;
    memcpy(record.m_StateBytes56, m_StateBytes56, 2);
    record.m_bOpenedEvent = m_bOpenedEvent;
    // The position in this array defines the word number, and ApplyRecord unpacks in the same
    // order. Its 14 entries must match m_Words in the record, since the copy below takes the size
    // of this array.
    const int32_t words[14] = {m_nAmount,       m_nPickState,    m_nStealableGold, m_nWord4,        m_nWord5,
                               m_nWord6,        m_Words7To12[0], m_Words7To12[1],  m_Words7To12[2], m_Words7To12[3],
                               m_Words7To12[4], m_Words7To12[5], m_nWord13,        m_nWord14};
    memcpy(record.m_Words, words, sizeof words);
    record.m_nDoorState = m_nDoorState;
    record.m_nIdentifier = m_nIdentifier;
    record.m_nStackCount = m_nStackCount;
    record.m_nLevel = m_nLevel;
    record.m_nDialogue = m_nDialogue;
    m_ObjectTimer.Stop();
    record.m_fTimerSeconds = m_ObjectTimer.GetElapsed(false);
    record.m_nType = m_nType;
    record.m_nAction = m_nAction;
}

void KObject::ApplyRecord(const KObjectSave& record)
{
    memcpy(m_StateBytes, record.m_StateBytes, 4);
    m_bHighlighted = record.m_bHighlighted != 0;
    m_bSectorisable = record.m_bSectorisable != 0;
    memcpy(m_StateBytes56, record.m_StateBytes56, 2);
    m_bOpenedEvent = record.m_bOpenedEvent;
    const int32_t* w = record.m_Words;
    m_nAmount = w[0], m_nPickState = w[1], m_nStealableGold = w[2], m_nWord4 = w[3], m_nWord5 = w[4];
    m_nWord6 = w[5];
    memcpy(m_Words7To12, w + 6, sizeof m_Words7To12);
    m_nWord13 = w[12], m_nWord14 = w[13];
    m_nDoorState = record.m_nDoorState;
    m_nIdentifier = record.m_nIdentifier;
    m_nStackCount = record.m_nStackCount;
    m_nLevel = record.m_nLevel;
    m_nDialogue = record.m_nDialogue;
    // Rebuilds the timer by moving its start back. With Now() at 100 and 12.5 seconds saved, the
    // start becomes 87.5, so the elapsed time again comes to about 12.5. The timer ends stopped,
    // as FillRecord leaves it.
    m_ObjectTimer.Start();
    m_ObjectTimer.SetStartTime(GETimer::Now() - record.m_fTimerSeconds);
    m_ObjectTimer.Stop();
    m_nType = record.m_nType;
    m_nAction = record.m_nAction;
}

int KObject::PushContext(GEMultiList& records)
{
    if (int result = GEActor::PushContext(records))
    {
        GELog("GEObject::PushContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new KObjectSave();
    FillRecord(*record);
    // Without a stack the name list stays empty, which RestoreContext takes as nothing to rebuild.
    if (m_pStack != nullptr)
        GEMakeNameList<KObject>(record->m_StackNames, *m_pStack);
    GEAddRecord(records, record);
    return 0;
}

int KObject::RestoreContext(GEMultiList& records)
{
    if (int result = GEActor::RestoreContext(records))
        return result;
    KObjectSave* record = nullptr;
    // The record stays in the list; this method only reads it and does not delete it.
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    // The stack's objects are found before anything changes: a name that no longer resolves leaves the
    // object's own fields as they were.
    GEMultiList stack;
    // The callback returns 1 on the first name that is not found, which ends the walk and makes
    // failed nonzero. The objects found so far sit in the local list only.
    int failed = GEForEachFromHead(record->m_StackNames,
                                   [&stack](void* data)
                                   {
                                       KObject* copy = KFindObject(static_cast<const char*>(data));
                                       if (copy == nullptr)
                                       {
                                           GELog("KObject::RestoreContext : KFindObject failed for %s",
                                                 static_cast<const char*>(data));
                                           return 1;
                                       }
                                       stack.AddEnd(copy);
                                       return 0;
                                   });
    if (failed)
    {
        stack.RemoveAll();
        return 177;
    }
    ApplyRecord(*record);
    // An empty name list leaves m_pStack as it is, whether null or filled.
    if (record->m_StackNames.GetCount() > 0)
    {
        if (m_pStack == nullptr)
            m_pStack = new GEMultiList();
        m_pStack->RemoveAll();
        // Moves the entries over one by one in their saved order. The data is read before
        // RemoveStart drops the node, and the local list ends empty.
        while (GEMultiListNode* head = stack.GetHead())
        {
            m_pStack->AddEnd(head->data);
            stack.RemoveStart();
        }
    }
    // The qualifier matters: KObject has its own m_bOpenedEvent, which hides the one of the
    // mix-in. ApplyRecord has just restored KObject's field, and this line clears the other.
    KScriptableObject::m_bOpenedEvent = 0;
    return 0;
}

int KObject::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::SaveContext(records, file))
        return result;
    KObjectSave* record = nullptr;
    // Writes what PushContext recorded, not the live object, so the push must have come first.
    // Changes made to the object after it do not reach the file.
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    // The fixed part goes first and the names second, the order in which LoadContext reads them.
    if (GEWriteMainClass(*record, file) != 0)
        return 1;
    return GESaveLoadNameList(record->m_StackNames, file, true) != 0 ? 1 : 0;
}

int KObject::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::LoadContext(records, file))
        return result;
    auto* record = new KObjectSave();
    if (GEReadMainClass(*record, file) != 0 || GESaveLoadNameList(record->m_StackNames, file, false) != 0)
    {
        // The record is not in the list yet, so it must be freed here. After GEAddRecord it is the
        // list's.
        delete record;
        return 1;
    }
    GEAddRecord(records, record);
    return 0;
}

GEObject* KFindEngineObject(const char* name)
{
    // The cast also gives null when the entry found is not a GEObject.
    return dynamic_cast<GEObject*>(GEFindObject(name));
}

KObject* KFindObject(const char* name)
{
    if (name == nullptr)
        return nullptr;
    KObject* found = nullptr;
    // Walks in creation order and stops at the first match, so of two objects with the same name
    // the older one is returned.
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          auto* object = static_cast<KObject*>(data);
                          if (object->GetName() != nullptr && strcasecmp(object->GetName(), name) == 0)
                          {
                              found = object;
                              return 1;
                          }
                          return 0;
                      });
    // This second lookup serves the log message only: the result stays null, but the log tells a
    // wrong kind of object from a name that does not exist.
    if (found == nullptr)
        if (GEObject* other = KFindEngineObject(name))
            if (!other->IsKindOf(&KObject::s_ClassInfo))
                GELog("KFindObject : %s is an engine object, not a game object", name);
    return found;
}

// Objects without an identifier hold -1, so a search for -1 returns the first of those rather than
// null.
KObject* KFindObjectByIdentifier(int32_t identifier)
{
    return KFindObjectByIdentifier(gKObjectList, identifier);
}

KObject* KFindObjectByIdentifier(const GEMultiList& list, int32_t identifier)
{
    KObject* found = nullptr;
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          // The cast is unchecked, so the list passed in must hold KObject
                          // pointers and nothing else.
                          auto* object = static_cast<KObject*>(data);
                          if (object->m_nIdentifier != identifier)
                              return 0;
                          found = object;
                          return 1;
                      });
    return found;
}
