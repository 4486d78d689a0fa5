// GETrigger: trigger volumes, their watch records and their save records.
#include "World/GETrigger.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GECharacter.h"
#include "World/GEDummy.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstring>
#include <memory>
#include <new>

// Tests watched actors against a node's volume frame by frame, runs the trigger's callback as its
// type says, and carries that state through saves. GEUpdateAllTriggers calls Update on the
// registered triggers, and Update walks the watch list, reading and changing the flags that decide
// when Fire runs. For saves, PushContext copies the live state into a GETriggerSave, which
// SaveContext writes; LoadContext reads one back and RestoreContext applies it to the watches the
// trigger already has. Saved watches are matched by list position, so the list must have the same
// order at push and at restore.
const GEClassInfo GETrigger::s_ClassInfo = {"GETrigger", &GEActor::s_ClassInfo};
// RestoreContext compares a saved actor's class with this one first, and otherwise with the class
// of the actor the watch already has.
const GEClassInfo* gTriggerWatchKind = &GEPerso::s_ClassInfo;

namespace
{
/// Bytes a saved watch record takes at least on file: its fixed part and two empty names.
constexpr uint64_t kMinWatchBytes = GETriggerSave::kWatchSize + 4 + 4;

// A null result means either a null name or no memory; PushContext tells the two apart by looking
// at the source name again.
char* CopyName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    char* copy = new (std::nothrow) char[std::strlen(name) + 1];
    if (copy != nullptr)
        std::strcpy(copy, name);
    return copy;
}

/// The watch records of a trigger in list order.
template <typename Visit> int ForEachWatch(const GEMultiList& watches, Visit visit)
{
    // A visitor returns 0 to go on. Another value ends the walk and becomes its result, which is
    // how Update and RestoreContext pass their codes out.
    return GEForEachFromHead(watches, [&visit](void* data) { return visit(static_cast<GETriggerWatch*>(data)); });
}
} // namespace

// --- Save record --------------------------------------------------------------------------------------------

void GETriggerSave::WriteFixed(uint8_t* out) const
{
    // Clearing the whole block first makes the reserved bytes 5 to 31 go out as 0.
    std::memset(out, 0, kFixedSize);
    GEPutInt32(out, m_Id);
    out[4] = m_bEnabled;
}

void GETriggerSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_bEnabled = in[4];
}

// The count bounds the names that are freed, so it must not exceed the entries in the array.
// Resetting the pointer and the count lets the destructor run after an explicit Clear without
// freeing twice.
void GETriggerSave::Clear()
{
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        delete[] m_pWatches[i].perso;
        delete[] m_pWatches[i].trigger;
    }
    delete[] m_pWatches;
    m_pWatches = nullptr;
    m_nCount = 0;
}

// One loop serves both directions, so the byte layout stays the same for writing and reading.
// Saving takes the count from the record; loading empties the record, reads the count and
// allocates the entries before the loop.
int GETriggerSaveLoadAdditionalInfos(GETriggerSave& record, GEFile& file, bool save)
{
    uint8_t block[4] = {};
    if (save)
    {
        GEPutInt32(block, record.m_nCount);
        if (file.Write(block, 4) != 4)
        {
            GELog("GEFWrite failed: %s", file.GetWriteFailure());
            return 1;
        }
    }
    else
    {
        record.Clear();
        if (file.Read(block, 4) != 4)
        {
            GELog("GEFRead failed");
            return 1;
        }
        // The limit is checked before the allocation, so a damaged count cannot ask for a huge
        // array. The smallest record takes 16 + 4 + 4 = 24 bytes: with 100 bytes left, 100 / 24
        // gives 4, so a count of 4 passes and 5 is refused.
        const int32_t count = GEGetInt32(block);
        // Every saved record takes at least its fixed part and two name lengths.
        if (count < 0 || uint64_t(count) > file.GetRemaining() / kMinWatchBytes)
        {
            GELog("GETriggerReadAdditionalInfos : %d watch records with %llu bytes left", count,
                  static_cast<unsigned long long>(file.GetRemaining()));
            return 1;
        }
        if (count > 0)
        {
            record.m_pWatches = new (std::nothrow) GETriggerSave::Watch[size_t(count)];
            if (record.m_pWatches == nullptr)
                return 1;
        }
        // Set once the array exists, so Clear does not walk a null array. New entries start with
        // null names, so Clear also works after a load that stops halfway.
        record.m_nCount = count;
    }
    for (int32_t i = 0; i < record.m_nCount; ++i)
    {
        GETriggerSave::Watch& watch = record.m_pWatches[i];
        // Zeroed so that the reserved bytes 3 to 11 and 13 to 15 are written as 0; reading ignores
        // them.
        uint8_t fixed[GETriggerSave::kWatchSize] = {};
        if (save)
        {
            fixed[0] = watch.active;
            fixed[1] = watch.state;
            fixed[2] = watch.armed;
            fixed[12] = watch.insideNow;
            if (file.Write(fixed, sizeof fixed) != sizeof fixed)
            {
                GELog("GEFWrite failed: %s", file.GetWriteFailure());
                return 1;
            }
        }
        else
        {
            if (file.Read(fixed, sizeof fixed) != sizeof fixed)
            {
                GELog("GEFRead failed");
                record.Clear();
                return 1;
            }
            watch.active = fixed[0];
            watch.state = fixed[1];
            watch.armed = fixed[2];
            watch.insideNow = fixed[12];
        }
        // The actor's name comes before the trigger's in both directions; swapping them would
        // change the file layout.
        for (char** name : {&watch.perso, &watch.trigger})
        {
            if (int result = GESaveLoadName(name, file, save))
            {
                GELog("GESaveLoadName failed for name %s", *name != nullptr ? *name : "");
                // A failed load drops the partly read watches. A failed save leaves the record
                // alone, since its contents are still the pushed state.
                if (!save)
                    record.Clear();
                return result;
            }
        }
    }
    return 0;
}

// --- Trigger ------------------------------------------------------------------------------------------------

GETrigger::GETrigger(bool registered) : GEActor(registered)
{
    m_bCollisionEnabled = 0;
    // The list keeps untyped pointers, so the address stored is that of the GENamedObject part.
    // The destructor must remove the same address, and GEUpdateAllTriggers must cast back through
    // the same type.
    if (registered)
        GETriggerRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GETrigger::~GETrigger()
{
    FreeWatches();
    if (m_bRegistered)
        GETriggerRegistry.list.Remove(static_cast<GENamedObject*>(this));
}

void GETrigger::FreeWatches()
{
    // The walk deletes the records but leaves their entries in the list, so RemoveAll must follow
    // before anything reads the list again.
    ForEachWatch(m_Watches,
                 [](GETriggerWatch* watch)
                 {
                     delete watch;
                     return 0;
                 });
    m_Watches.RemoveAll();
}

int GETrigger::SetNode(const char* name, GEScene* scene)
{
    ZPX_SCENE* engineScene = scene != nullptr ? scene->GetEngineScene() : nullptr;
    // Assigned before the test, so a failed lookup also drops the volume of an earlier call.
    // Position and angles then keep their old values, and Update tests nothing.
    m_pVolume = engineScene != nullptr && name != nullptr ? engineScene->Find_Node(name) : nullptr;
    if (m_pVolume == nullptr)
    {
        GELog("GETrigger::SetNode : no node %s for trigger %s", name != nullptr ? name : "", GetLogName());
        return GE_NODE_NOT_FOUND_IN_SCENE;
    }
    // These values come from the local matrix. Update later replaces the angles with those of the
    // world matrix and leaves the position as set here.
    const ZPX_MATRIX* local = m_pVolume->Get_Local_Matrix();
    const ZPX_VECTOR t = local->Get_Translation();
    m_Position[0] = t.x;
    m_Position[1] = t.y;
    m_Position[2] = t.z;
    local->Get_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
    return 0;
}

GETriggerWatch* GETrigger::AddPerso(GEActor* perso)
{
    auto* watch = new (std::nothrow) GETriggerWatch();
    if (watch == nullptr)
        return nullptr;
    // The other fields keep their defaults: active, state 0, not armed. A null actor is accepted
    // here, and Update skips such a watch.
    watch->m_pPerso = perso;
    watch->m_pTrigger = this;
    m_Watches.AddStart(watch);
    return watch;
}

void GETrigger::SetActive(uint8_t flag)
{
    m_bEnabled = flag;
    // Clears the state but not the active and armed flags, so a type 2 or 3 watch that has fired
    // stays idle. A type 7 actor still inside gets its entry callback again, because state 0 and
    // inside reads as a new entry.
    if (flag != 0)
        ForEachWatch(m_Watches,
                     [](GETriggerWatch* watch)
                     {
                         watch->m_bState = 0;
                         return 0;
                     });
}

int GETrigger::Update()
{
    // Mend: a trigger whose node was not found has no volume to read (a null node would crash the frame);
    // it tests nothing.
    if (m_pVolume == nullptr)
        return 0;
    // The angles follow the node even while the trigger is disabled, because this comes before the
    // enabled test.
    m_pVolume->Get_World_Matrix()->Get_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
    // Exactly 1 counts as enabled here, whereas SetActive clears the states for a flag other than
    // 0.
    if (m_bEnabled != 1)
        return 0;
    return ForEachWatch(m_Watches,
                        [this](GETriggerWatch* w)
                        {
                            if (w->m_bActive != 1 || w->m_pPerso == nullptr)
                                return 0;
                            // The volume and the type are read again for each record: a callback may change them.
                            if (m_pVolume == nullptr)
                                return 0;
                            const ZPX_VECTOR point(w->m_pPerso->m_Position[0], w->m_pPerso->m_Position[1],
                                                   w->m_pPerso->m_Position[2], 1.0f);
                            // A result other than 1 counts as outside.
                            const bool inside = m_pVolume->Is_Point_Inside(&point) == 1;
                            // Several cases write the watch's flags after Fire returns, so a
                            // callback must not free the watch it is given.
                            switch (m_nType)
                            {
                            case 0:
                                if (inside)
                                    (void)Fire(w); // the result only matters to type 7
                                break;
                            case 1:
                                if (!inside)
                                    (void)Fire(w);
                                break;
                            case 2:
                                if (inside)
                                {
                                    (void)Fire(w);
                                    // Cleared after the callback, so a callback that sets the flag
                                    // to 1 is overruled. The watch stays idle until other code or
                                    // a restore sets it again.
                                    w->m_bActive = 0;
                                }
                                break;
                            case 3:
                                if (!inside)
                                {
                                    (void)Fire(w);
                                    w->m_bActive = 0;
                                }
                                break;
                            case 4:
                                // Arming and firing happen in different frames. For outside,
                                // inside, inside, outside, inside the watch arms, fires, does
                                // nothing, arms and fires. An actor that starts inside must leave
                                // once before it can fire.
                                if (w->m_bArmed == 1 && inside)
                                {
                                    (void)Fire(w);
                                    w->m_bArmed = 0;
                                }
                                else if (w->m_bArmed == 0 && !inside)
                                    w->m_bArmed = 1;
                                break;
                            case 5:
                                break;
                            case 6:
                                // Entering is only remembered. Three frames inside and then one
                                // outside give a single callback, on the fourth frame.
                                if (w->m_bState == 0 && inside)
                                    w->m_bState = 1;
                                else if (w->m_bState == 1 && !inside)
                                {
                                    (void)Fire(w);
                                    w->m_bState = 0;
                                }
                                break;
                            case 7:
                                if (w->m_bState == 0 && inside)
                                {
                                    // During the call the state still has its old value, 0 for an
                                    // entry and 1 for a leaving, so the callback can tell them
                                    // apart. If it returns 1, 1 and 0 on three inside frames, it
                                    // runs three times and then rests until the actor leaves.
                                    // Without a callback Fire gives 0, so the step counts.
                                    if (Fire(w) == 0)
                                        w->m_bState = 1;
                                }
                                else if (w->m_bState == 1 && !inside)
                                {
                                    if (Fire(w) == 0)
                                        w->m_bState = 0;
                                }
                                break;
                            case 8:
                                if (inside)
                                {
                                    // Set before Fire because the callback reads it from the
                                    // watch. The state follows after the call, so on the first
                                    // inside frame the callback still sees state 0.
                                    w->m_bInsideNow = 1;
                                    (void)Fire(w);
                                    w->m_bState = 1;
                                }
                                else if (w->m_bState == 1)
                                {
                                    w->m_bInsideNow = 0;
                                    (void)Fire(w);
                                    // Back to 0 after one outside callback, so later outside
                                    // frames stay quiet until the next entry.
                                    w->m_bState = 0;
                                }
                                break;
                            case 9:
                                if (inside)
                                {
                                    w->m_bInsideNow = 1;
                                    (void)Fire(w);
                                    w->m_bState = 1;
                                }
                                else if (w->m_bState == 1)
                                {
                                    // The state is not cleared here, unlike in type 8, so the
                                    // callback goes on running on outside frames. The armed flag
                                    // stays 1 when the actor comes back in, so it tells that an
                                    // entry has already been followed by a leaving.
                                    w->m_bArmed = 1;
                                    w->m_bInsideNow = 0;
                                    (void)Fire(w);
                                }
                                break;
                            default:
                                // The non-zero result ends the walk at this watch, and through
                                // GEUpdateAllTriggers the update of the triggers after this one. A
                                // wrong type goes unnoticed while no active watch has an actor,
                                // since the type is read per watch.
                                GELog("GETrigger::Update : type %d of trigger %s is not a trigger type", m_nType,
                                      GetLogName());
                                return GE_BAD_TRIGGER_TYPE;
                            }
                            return 0;
                        });
}

// --- Save contexts ------------------------------------------------------------------------------------------

int GETrigger::PushContext(GEMultiList& records)
{
    // The actor's part comes first in all four context methods, which keeps the read order equal
    // to the write order.
    if (int result = GEActor::PushContext(records))
    {
        GELog("GEActor::PushContext failed for entity %s", GetLogName());
        return result;
    }
    // The smart pointer frees the record, with the names copied so far, on the early returns
    // below.
    std::unique_ptr<GETriggerSave> record(new (std::nothrow) GETriggerSave());
    if (!record)
        return 1;
    record->m_bEnabled = m_bEnabled;
    const int count = m_Watches.GetCount();
    if (count > 0)
    {
        record->m_pWatches = new (std::nothrow) GETriggerSave::Watch[size_t(count)];
        if (record->m_pWatches == nullptr)
            return 1;
    }
    // The visitor returns 0 even when a copy fails, so the walk runs to its end and the failure is
    // checked once afterwards.
    bool copied = true;
    ForEachWatch(m_Watches,
                 [&record, &copied](GETriggerWatch* w)
                 {
                     // The record's count grows with the entries filled, so it matches the array
                     // at each step. With no watches the array stays null and this line is not
                     // reached.
                     GETriggerSave::Watch& saved = record->m_pWatches[record->m_nCount++];
                     saved.active = w->m_bActive;
                     saved.state = w->m_bState;
                     saved.armed = w->m_bArmed;
                     saved.insideNow = w->m_bInsideNow;
                     // Pointers mean nothing in a later session, so names stand in for them. A
                     // watch whose actor is null or has no name is restored without an actor.
                     const char* perso = w->m_pPerso != nullptr ? w->m_pPerso->GetName() : nullptr;
                     const char* trigger = w->m_pTrigger != nullptr ? w->m_pTrigger->GetName() : nullptr;
                     saved.perso = CopyName(perso);
                     saved.trigger = CopyName(trigger);
                     // A null copy is a failure only when there was a name to copy.
                     copied = copied && (perso == nullptr || saved.perso != nullptr) &&
                              (trigger == nullptr || saved.trigger != nullptr);
                     return 0;
                 });
    if (!copied)
        return 1;
    // From here the list holds the record, so the smart pointer must let go of it.
    GEAddRecord(records, record.release());
    return 0;
}

int GETrigger::RestoreContext(GEMultiList& records)
{
    if (int result = GEActor::RestoreContext(records))
    {
        GELog("GEActor::RestoreContext failed for entity %s", GetLogName());
        return result;
    }
    GETriggerSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    // Set before the watches are matched, so a restore that fails later has already changed this
    // flag and perhaps some watches.
    m_bEnabled = record->m_bEnabled;
    int32_t index = 0;
    const int applied =
        ForEachWatch(m_Watches,
                     [record, &index](GETriggerWatch* w)
                     {
                         // A stop value other than 1, because 1 means failure below. With 2 saved
                         // records and 3 watches, the first two watches are restored, the third
                         // keeps its values, and the method returns 0.
                         if (index >= record->m_nCount)
                             return 1 << 30; // every saved record applied
                         const GETriggerSave::Watch& saved = record->m_pWatches[index++];
                         w->m_bActive = saved.active;
                         w->m_bState = saved.state;
                         w->m_bArmed = saved.armed;
                         w->m_bInsideNow = saved.insideNow;
                         GEActor* perso = nullptr;
                         // A null or empty name means no actor: the pointer becomes null and
                         // Update passes the watch over.
                         if (saved.perso != nullptr && saved.perso[0] != 0)
                         {
                             // Mend: the game's trigger callbacks use the watched actor as a character;
                             // an actor of another class found under that name (a damaged or foreign
                             // save) would be read as one, past its own fields. It is refused as a
                             // missing character. An actor of the class the level gave this watch is
                             // taken back too: a trigger that activates another one may watch an
                             // object, and refusing it made every restore of such a level fail.
                             auto* entity = dynamic_cast<GEEntity*>(GEFindActor(saved.perso));
                             // This needs the actor the watch had before the restore, so it must
                             // be worked out before the pointer is replaced below.
                             const bool levelKind = entity != nullptr && w->m_pPerso != nullptr &&
                                                    GEIsKindOf(entity, w->m_pPerso->GetClassInfo());
                             if (entity == nullptr || (!GEIsKindOf(entity, gTriggerWatchKind) && !levelKind))
                             {
                                 GELog("GEFindActor failed for actor %s", saved.perso);
                                 return 1;
                             }
                             perso = static_cast<GEActor*>(entity);
                         }
                         GETrigger* trigger = nullptr;
                         if (saved.trigger != nullptr && saved.trigger[0] != 0)
                         {
                             // The cast gives null both for a name that is not found and for an
                             // object of another class, so one test covers the two.
                             trigger = dynamic_cast<GETrigger*>(GEFindTrigger(saved.trigger));
                             if (trigger == nullptr)
                             {
                                 GELog("GEFindTrigger failed for trigger %s", saved.trigger);
                                 return 1;
                             }
                         }
                         // Both pointers change only after both lookups have succeeded, so a watch
                         // does not end up with a new actor and an old trigger.
                         w->m_pPerso = perso;
                         w->m_pTrigger = trigger;
                         return 0;
                     });
    if (applied == 1)
        return 1;
    // The trigger's records are all restored and saved ones are left over.
    if (index < record->m_nCount)
    {
        // With 3 saved records and 2 watches, the walk ends with index 2, below 3, and this code
        // is returned although both watches have been restored.
        GELog("GETrigger::RestoreContext : %d saved watch records for %d in trigger %s", record->m_nCount,
              m_Watches.GetCount(), GetLogName());
        return GE_TOO_MANY_WATCH_RECORDS;
    }
    return 0;
}

int GETrigger::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::SaveContext(records, file))
    {
        GELog("GEActor::SaveContext failed for entity %s", GetLogName());
        return result;
    }
    // The record must already be in the list, so PushContext has to run before SaveContext.
    GETriggerSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    // The fixed part is written before the watches, the order in which LoadContext reads them.
    if (GEWriteMainClass(*record, file) != 0)
    {
        GELog("GEWriteMainClass< GETriggerSave > failed for entity %s", GetLogName());
        return 1;
    }
    if (int result = GETriggerSaveLoadAdditionalInfos(*record, file, true))
    {
        GELog("GETriggerWriteAdditionalInfos failed for entity %s", GetLogName());
        return result;
    }
    return 0;
}

int GETrigger::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::LoadContext(records, file))
    {
        GELog("GEActor::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    // Reading fills a separate record and leaves the live trigger's watches alone; RestoreContext
    // applies them later.
    std::unique_ptr<GETriggerSave> record(new (std::nothrow) GETriggerSave());
    if (!record)
        return 1;
    if (GEReadMainClass(*record, file) != 0)
    {
        GELog("GEReadMainClass< GETriggerSave > failed for entity %s", GetLogName());
        return 1;
    }
    if (int result = GETriggerSaveLoadAdditionalInfos(*record, file, false))
    {
        GELog("GETriggerReadAdditionalInfos failed for entity %s", GetLogName());
        return result;
    }
    // The record joins the list only once it is completely read, so a failed load adds no
    // half-filled one.
    GEAddRecord(records, record.release());
    return 0;
}

int GEUpdateAllTriggers()
{
    // The pointer goes back to GENamedObject first, the type it was stored as; casting it straight
    // to GETrigger could give a wrong address. The list must therefore hold nothing but triggers.
    return GEForEachFromHead(GETriggerRegistry.list, [](void* data)
                             { return static_cast<GETrigger*>(static_cast<GENamedObject*>(data))->Update(); });
}
