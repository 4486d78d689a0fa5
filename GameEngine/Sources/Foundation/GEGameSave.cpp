// GEGameSave: the protocol walks, the check value and the save file.
#include "Foundation/GEGameSave.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GEFile.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveRecord.h"
#include "Foundation/GESaveable.h"

#include <new>

// Carries the state of actors and controllers between the live objects, two in-memory record lists
// and a file. PushContext fills the lists from the objects and Save writes them out; Load fills
// them from a file and RestoreContext hands them back. A save therefore needs a push before it,
// and a load needs a restore after it. All these passes go through one walk helper, actors before
// controllers, and the file has the same order. The record counter is global, so it is shared by
// every GEGameSave and restarts whenever the lists are refilled.
int32_t GESaveRecordCounter = 0;
// Entries must be stored as GESaveable pointers: the walks cast the void* straight back to that
// type, and a pointer to another base or to the derived class could be off by an offset.
GEMultiList gSaveableActors;
GEMultiList gSaveableControllers;

namespace
{
const char* NameOf(const GESaveable* object)
{
    const char* name = object->GetSaveName();
    return name != nullptr ? name : "(unnamed)";
}

// Runs step on every object of the list from its head (the list's own cursor is left alone); stops at the
// first failure and returns its code.
template <typename Step> int Walk(GEMultiList* list, bool onlySaveable, Step step)
{
    // A missing list counts as an empty one, so a pass over it succeeds.
    if (list == nullptr)
        return 0;
    return GEForEachFromHead(*list,
                             [&](void* data)
                             {
                                 auto* object = static_cast<GESaveable*>(data);
                                 // The flag is asked again on every pass. An actor whose flag
                                 // changes between a push and the save or restore that follows is
                                 // walked in one pass and skipped in the other, so the objects no
                                 // longer line up with the records.
                                 return onlySaveable && !object->IsSaveEnabled() ? 0 : step(object);
                             });
}
} // namespace

GEGameSave::GEGameSave() : m_pActors(&gSaveableActors), m_pControllers(&gSaveableControllers) {}

GEGameSave::~GEGameSave()
{
    // Abandon rather than Close, so that a half-written save still open here does not replace the
    // target.
    Abandon();
    ClearContexts();
}

void GEGameSave::SetSaveables(GEMultiList* actors, GEMultiList* controllers)
{
    // The lists are borrowed, not owned: they must outlive this object or be replaced first. Null
    // is accepted; it gives empty walks and a check value of 0.
    m_pActors = actors;
    m_pControllers = controllers;
}

int GEGameSave::ClearContexts()
{
    for (GEMultiList* records : {&m_ActorRecords, &m_ControllerRecords})
    {
        GEForEachFromHead(*records,
                          [](void* data)
                          {
                              // The cast back to the record type is what lets delete run the
                              // destructor; the lists own their records.
                              delete static_cast<GESaveRecord*>(data);
                              return 0;
                          });
        // Emptied right after the deletes, since the nodes still hold the freed pointers and a
        // second clear would delete them again.
        records->RemoveAll();
    }
    return 0;
}

int GEGameSave::PushContext()
{
    GESaveRecordCounter = 0;
    ClearContexts();
    // A failure leaves the records pushed so far in the lists; the next push, load or clear
    // deletes them.
    int result = Walk(m_pActors, true,
                      [this](GESaveable* actor)
                      {
                          int code = actor->PushContext(m_ActorRecords);
                          if (code != 0)
                              GELog("GEActor::PushContext failed for actor %s", NameOf(actor));
                          return code;
                      });
    if (result != 0)
        return result;
    return Walk(m_pControllers, false,
                [this](GESaveable* controller)
                {
                    int code = controller->PushContext(m_ControllerRecords);
                    if (code != 0)
                        GELog("GEController::PushContext failed");
                    return code;
                });
}

int GEGameSave::RestoreContext()
{
    // Only actor records are tested, before any object is touched, so controller records alone
    // still give 114.
    if (m_ActorRecords.GetCount() <= 0)
    {
        GELog("Save restore list element's number is invalid (<= 0)");
        return GE_SAVE_RESTORE_LIST_EMPTY;
    }
    // Pushing, loading or an earlier restore may have left the cursors anywhere; starting from the
    // heads is what makes a restore repeatable.
    GERewindList(m_ActorRecords);
    GERewindList(m_ControllerRecords);
    int result = Walk(m_pActors, true,
                      [this](GESaveable* actor)
                      {
                          int code = actor->RestoreContext(m_ActorRecords);
                          if (code != 0)
                          {
                              GELog("GEActor::RestoreContext failed for actor %s", NameOf(actor));
                              return code;
                          }
                          // Marked only after its own restore succeeded. There is no rollback: if
                          // the third actor fails, the first two stay restored and marked.
                          actor->SetRestored();
                          return 0;
                      });
    if (result != 0)
        return result;
    return Walk(m_pControllers, false,
                [this](GESaveable* controller)
                {
                    int code = controller->RestoreContext(m_ControllerRecords);
                    if (code != 0)
                        GELog("GEController::RestoreContext failed");
                    return code;
                });
}

uint64_t GEGameSave::ComputeCRC(const GEMultiList& actors)
{
    uint64_t total = 0;
    uint64_t k = 1;
    // Counts every actor, including those whose saving is disabled. With hashes 10, none and 7 the
    // sum is 10*1 + 7*3 = 31; with the first and last swapped it is 7*1 + 10*3 = 37, so order
    // matters as well as names.
    GEForEachFromHead(actors,
                      [&](void* data)
                      {
                          const char* name = static_cast<GESaveable*>(data)->GetSaveName();
                          if (name != nullptr)
                              total += GEBigFileManager::HashPath(name) * k;
                          ++k; // unnamed actors take a position too
                          return 0;
                      });
    return total;
}

int GEGameSave::BuildCRC()
{
    m_CheckValue = m_pActors != nullptr ? ComputeCRC(*m_pActors) : 0;
    return 0;
}

int GEGameSave::VerifyCRC()
{
    // Computed into a local because BuildCRC would overwrite the loaded value. Load does not make
    // this comparison itself; a caller wanting it calls this after LoadHeader and before any
    // SaveHeader.
    const uint64_t current = m_pActors != nullptr ? ComputeCRC(*m_pActors) : 0;
    if (current != m_CheckValue)
    {
        GELog("GEGameSave::VerifyCRC : the save file's check value %016llx does not fit the actors' %016llx",
              static_cast<unsigned long long>(m_CheckValue), static_cast<unsigned long long>(current));
        return 1;
    }
    return 0;
}

int GEGameSave::SaveHeader()
{
    if (BuildCRC() != 0)
    {
        GELog("GEBuildSaveCRC failed");
        return 1;
    }
    uint8_t bytes[8];
    // Low word first: 0x0000000100000002 is stored as 02 00 00 00 01 00 00 00.
    GEPutInt32(bytes, static_cast<int32_t>(uint32_t(m_CheckValue)));
    GEPutInt32(bytes + 4, static_cast<int32_t>(uint32_t(m_CheckValue >> 32)));
    if (m_pFile == nullptr || m_pFile->Write(bytes, 8) != 8)
    {
        GELog("GEFWrite failed: %s", m_pFile != nullptr ? m_pFile->GetWriteFailure() : "no file open");
        return 1;
    }
    return 0;
}

int GEGameSave::SaveContext()
{
    if (m_pFile == nullptr)
        return 1;
    GEFile& file = *m_pFile;
    // Rewinding first lets the same records be written more than once, for example to two files.
    GERewindList(m_ActorRecords);
    GERewindList(m_ControllerRecords);
    int result = Walk(m_pActors, true,
                      [this, &file](GESaveable* actor)
                      {
                          int code = actor->SaveContext(m_ActorRecords, file);
                          if (code != 0)
                              GELog("GEActor::SaveContext failed for actor %s", NameOf(actor));
                          return code;
                      });
    if (result != 0)
        return result;
    return Walk(m_pControllers, false,
                [this, &file](GESaveable* controller)
                {
                    int code = controller->SaveContext(m_ControllerRecords, file);
                    if (code != 0)
                        GELog("GEController::SaveContext failed");
                    return code;
                });
}

int GEGameSave::LoadHeader()
{
    uint8_t bytes[8];
    if (m_pFile == nullptr || m_pFile->Read(bytes, 8) != 8)
    {
        GELog("GEFile::Read failed");
        return 1;
    }
    // Each word goes through uint32_t before it is widened. A low word of 0x80000000 is negative
    // as int32_t and would sign-extend to 0xFFFFFFFF80000000, overwriting the high word in the OR.
    m_CheckValue = uint64_t(uint32_t(GEGetInt32(bytes))) | uint64_t(uint32_t(GEGetInt32(bytes + 4))) << 32;
    return 0;
}

int GEGameSave::LoadContext()
{
    if (m_pFile == nullptr)
        return 1;
    GEFile& file = *m_pFile;
    GESaveRecordCounter = 0;
    // The old records go before the first read, so a load that fails from here on does not bring
    // them back; one that fails in LoadHeader leaves them intact.
    ClearContexts();
    int result = Walk(m_pActors, true,
                      [this, &file](GESaveable* actor)
                      {
                          int code = actor->LoadContext(m_ActorRecords, file);
                          if (code != 0)
                              GELog("GEActor::LoadContext failed for actor %s", NameOf(actor));
                          return code;
                      });
    if (result != 0)
        return result;
    return Walk(m_pControllers, false,
                [this, &file](GESaveable* controller)
                {
                    int code = controller->LoadContext(m_ControllerRecords, file);
                    if (code != 0)
                        GELog("GEController::LoadContext failed");
                    return code;
                });
}

int GEGameSave::Open(const char* path, int write)
{
    // An unfinished written file is dropped here, whereas reusing the same GEFile would have put
    // it in place.
    Abandon();
    m_pFile = new (std::nothrow) GEFile();
    if (m_pFile == nullptr || m_pFile->Open(path, write) == 0)
    {
        delete m_pFile;
        m_pFile = nullptr;
        GELog("GEGameSave::Open failed for filename %s", path != nullptr ? path : "(null)");
        return 1;
    }
    return 0;
}

int GEGameSave::Close()
{
    // A written file only takes the slot's place at its close: a close that fails to put it there is a save
    // that was not made, reported as such (1) rather than as a success.
    if (m_pFile == nullptr)
        return 0;
    int ok = m_pFile->Close();
    delete m_pFile;
    m_pFile = nullptr;
    // The conventions are opposite: GEFile::Close answers 1 for success, this class answers 0.
    return ok != 0 ? 0 : 1;
}

void GEGameSave::Abandon()
{
    if (m_pFile == nullptr)
        return;
    // For a file open for reading, Discard simply closes it.
    m_pFile->Discard();
    delete m_pFile;
    m_pFile = nullptr;
}

int GEGameSave::Save(const char* path)
{
    // Writes the records already in the lists; it does not push, so the state saved is that of the
    // last PushContext or LoadContext.
    if (Open(path, 1) != 0)
        return 1; // logged by Open
    if (SaveHeader() != 0)
    {
        GELog("GEGameSave::SaveHeader failed");
        Abandon();
        return 1;
    }
    if (SaveContext() != 0)
    {
        GELog("GEGameSave::SaveContext failed");
        // Close would not do here: an object can fail although every write succeeded, and Close
        // would then put the incomplete file in place.
        Abandon();
        return 1;
    }
    if (Close() != 0)
    {
        // The path cannot be null at this point, because Open fails on a null path.
        GELog("GEGameSave::Close failed for filename %s", path);
        return 1;
    }
    return 0;
}

int GEGameSave::Load(const char* path)
{
    // Fills only the check value and the record lists; the live objects change when RestoreContext
    // runs.
    if (Open(path, 0) != 0)
        return 1;
    if (LoadHeader() != 0)
    {
        GELog("GEGameSave::LoadHeader failed");
        Close();
        return 1;
    }
    if (LoadContext() != 0)
    {
        GELog("GEGameSave::LoadContext failed");
        Close();
        return 1;
    }
    if (Close() != 0)
    {
        GELog("GEGameSave::Close failed for filename %s", path);
        return 1;
    }
    return 0;
}
