// KGameSave: the game's sections around the engine's save records, and the application's two records.
#include "app/KGameSave.h"

#include "Foundation/GEFile.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveable.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"
#include "app/KestraneApp.h"
#include "platform/paths.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

// Takes a snapshot of the running game as lists of records and moves it between the live objects,
// memory and a save file. PushContext fills the lists and SaveContext writes them; LoadContext
// reads them back and RestoreContext hands them to the live objects. The application, script
// controller, inventory and input controller are reached through this global, whose pointers must
// be set before those calls. The engine's base class handles actors and controllers in the middle
// of each pass. The application's pre-init record is restored on its own, through LoadPreInit or
// RestorePreInit.
KGameSaveSections gKGameSaveSections;

namespace
{
// RemoveAll only empties the list, so the records are deleted first. The cast from void* is
// unchecked: each entry must have been added as a GESaveRecord pointer.
void DeleteRecords(GEMultiList& records)
{
    GEForEachFromHead(records,
                      [](void* data)
                      {
                          delete static_cast<GESaveRecord*>(data);
                          return 0;
                      });
    records.RemoveAll();
}

/// Moves every record of from to the end of to (from is left empty, the records not deleted).
void MoveRecords(GEMultiList& from, GEMultiList& to)
{
    GEForEachFromHead(from,
                      [&to](void* data)
                      {
                          to.AddEnd(data);
                          return 0;
                      });
    from.RemoveAll();
}

/// A section's object, or 1 logged when the game has none.
template <typename T> int Need(T* object, const char* what)
{
    if (object != nullptr)
        return 0;
    GELog("KGameSave : no %s for the save", what);
    return 1;
}

// Hands the code back unchanged, so a caller can log a failed step and test it in a single if.
int Failed(int code, const char* step)
{
    if (code != 0)
        GELog("%s failed", step);
    return code;
}

/// The restore of a section starts at the head of its list; 114 when the list is empty.
int StartSection(GEMultiList& records)
{
    // A section that was never pushed or loaded is stopped here, before its owner is asked to read
    // a record that does not exist.
    if (records.GetCount() <= 0)
    {
        GELog("Save restore list element's number is invalid (<= 0)");
        return GE_SAVE_RESTORE_LIST_EMPTY;
    }
    GERewindList(records);
    return 0;
}
} // namespace

namespace
{
/// An actor as the save walks it.
class KActorSaveable : public GESaveable
{
public:
    explicit KActorSaveable(GEActor* actor) : m_pActor(actor) {}
    const char* GetSaveName() const override { return m_pActor->GetName(); }
    // Read from the actor at each call, so a change of m_bSaveable counts without registering the
    // actors again.
    bool IsSaveEnabled() const override { return m_pActor->m_bSaveable != 0; }
    int PushContext(GEMultiList& records) override { return m_pActor->PushContext(records); }
    int RestoreContext(GEMultiList& records) override { return m_pActor->RestoreContext(records); }
    int SaveContext(GEMultiList& records, GEFile& file) override { return m_pActor->SaveContext(records, file); }
    int LoadContext(GEMultiList& records, GEFile& file) override { return m_pActor->LoadContext(records, file); }
    // SetRestored is left to the base, which does nothing: the engine marks each actor it restores, but the
    // game's actors keep no restored mark and no code of the game or the engine reads one, so a mark set here
    // would be a field written and never read.

private:
    // Not owned. The adapter forwards every call to this pointer, so the actor has to outlive it
    // or the adapters have to be cleared first.
    GEActor* m_pActor;
};

// Owns the adapters, while gSaveableActors holds plain pointers to them. The two are filled and
// emptied together.
std::vector<std::unique_ptr<KActorSaveable>> gActorAdapters;
} // namespace

void KClearSaveableActors()
{
    // The adapters leave the engine's list before clear() destroys them; in the other order the
    // list would hold dangling pointers. Entries of gSaveableActors that did not come from here
    // stay in it.
    for (const auto& adapter : gActorAdapters)
        gSaveableActors.Remove(static_cast<GESaveable*>(adapter.get()));
    gActorAdapters.clear();
}

void KRegisterSaveableActors()
{
    // Starting from nothing makes a repeated call harmless: no actor gets a second adapter.
    KClearSaveableActors();
    GEForEachFromHead(GEActorRegistry.list,
                      [](void* data)
                      {
                          // The registry's entries are cast back to GENamedObject first, because a
                          // dynamic_cast cannot start from void*. An entry that is no GEActor
                          // gives null and is skipped.
                          if (auto* actor = dynamic_cast<GEActor*>(static_cast<GENamedObject*>(data)))
                          {
                              gActorAdapters.push_back(std::make_unique<KActorSaveable>(actor));
                              // The list keeps the adapter's own address. When the vector grows it
                              // moves the unique_ptr objects and not the adapters, so addresses
                              // added earlier stay valid.
                              gSaveableActors.AddEnd(static_cast<GESaveable*>(gActorAdapters.back().get()));
                          }
                          return 0;
                      });
}

// Counts the actors of the last registration, including those whose m_bSaveable is 0, since
// registration does not look at that flag.
int KSaveableActorCount()
{
    return static_cast<int>(gActorAdapters.size());
}

bool KIsSaveFilePath(const char* path)
{
    if (path == nullptr)
        return false;
    const std::string_view text(path);
    const size_t folder = std::strlen(K_SAVE_FOLDER);
    // The length test comes first and keeps the indexing inside the text. The offsets 5 and 6
    // spell out Datas, a separator and Saves, eleven characters, so K_SAVE_FOLDER must keep that
    // length for path[folder] to be the second separator. Either slash is accepted and case is
    // ignored.
    if (text.size() <= folder + 1 || strncasecmp(path, "Datas", 5) != 0 || (path[5] != '\\' && path[5] != '/') ||
        strncasecmp(path + 6, "Saves", 5) != 0 || (path[folder] != '\\' && path[folder] != '/'))
        return false;
    // What follows the second separator must be a file name by itself, with at least one character
    // before the extension: for "Datas\Saves\a.sav" the name is "a.sav", five characters, while
    // ".sav" alone has four and is refused.
    const std::string_view name = text.substr(folder + 1);
    return platform::IsSafeFileName(name) && name.size() > 4 &&
           strcasecmp(std::string(name.substr(name.size() - 4)).c_str(), ".sav") == 0;
}

KGameSave::KGameSave() = default;

KGameSave::~KGameSave()
{
    // The records belong to this object: the base destructor clears only its own lists. Left to
    // ClearContexts alone, the records of a save object deleted while it holds a snapshot (the two saves at
    // the end of the run, a scratch object a failed load leaves) were never freed.
    ClearGameLists();
}

void KGameSave::ClearGameLists()
{
    for (GEMultiList* records :
         {&m_PreInitRecords, &m_AppRecords, &m_InventoryRecords, &m_ScriptRecords, &m_InputRecords})
        DeleteRecords(*records);
}

void KGameSave::SyncActors()
{
    // The adapters mirror the actor registry at one moment, so they are rebuilt at the start of
    // each pass to match the actors that exist now. A save object given another list through
    // SetSaveables leaves them alone. Pointers to adapters must not be kept across these calls, as
    // the rebuild destroys the old ones.
    if (m_pActors == &gSaveableActors)
        KRegisterSaveableActors();
}

int KGameSave::BuildCRC()
{
    SyncActors();
    return GEGameSave::BuildCRC();
}

int KGameSave::ClearContexts()
{
    const int result = GEGameSave::ClearContexts();
    // During the base class's own push or load m_bBaseOnly is set, and the game's sections already
    // filled by then survive the clearing.
    if (!m_bBaseOnly)
        ClearGameLists();
    return result;
}

int KGameSave::PushContext()
{
    SyncActors();
    const KGameSaveSections s = gKGameSaveSections;
    // The single | is deliberate: unlike ||, it runs every check, so all missing sections are
    // logged in one go. This comes before ClearContexts, so a call that fails here keeps the
    // previous snapshot.
    if (int r = Need(s.app, "application") | Need(s.script, "script controller") | Need(s.inventory, "inventory") |
                Need(s.input, "input controller"))
        return r;
    ClearContexts();
    // The counter is global. It is set to 0 before each of the game's sections here and before the
    // same sections in LoadContext, so no section starts from what the previous one counted.
    GESaveRecordCounter = 0;
    if (int r = Failed(s.script->PushContext(m_ScriptRecords), "KControllerScript::PushContext"))
        return r;
    // The script records are already in their list at this point; without the flag the clearing
    // inside the base call would delete them. It is reset before the result is tested, so a
    // failure does not leave it set.
    m_bBaseOnly = true; // the base clears its own lists only
    const int engine = GEGameSave::PushContext();
    m_bBaseOnly = false;
    if (int r = Failed(engine, "GEGameSave::PushContext"))
        return r;
    GESaveRecordCounter = 0;
    if (int r = Failed(s.app->PushPreInitContext(m_PreInitRecords), "KestraneApp::PushPreInitContext"))
        return r;
    GESaveRecordCounter = 0;
    if (int r = Failed(s.app->PushContext(m_AppRecords), "KestraneApp::PushContext"))
        return r;
    GESaveRecordCounter = 0;
    if (int r = Failed(s.inventory->PushContext(m_InventoryRecords), "KInventaire::PushContext"))
        return r;
    GESaveRecordCounter = 0;
    return Failed(s.input->PushContext(m_InputRecords), "GEControllerInput::PushContext");
}

int KGameSave::RestoreContext()
{
    SyncActors();
    const KGameSaveSections s = gKGameSaveSections;
    if (int r = Need(s.app, "application") | Need(s.script, "script controller") | Need(s.inventory, "inventory") |
                Need(s.input, "input controller"))
        return r;
    // If the list is empty, the || stops before the script controller is called and r keeps the
    // list-empty code; otherwise r takes the controller's own result. The sections below use the
    // same pattern. The first failure ends the restore, and the sections before it stay restored.
    if (int r = StartSection(m_ScriptRecords); r != 0 || (r = s.script->RestoreContext(m_ScriptRecords)) != 0)
        return Failed(r, "KControllerScript::RestoreContext");
    if (int r = Failed(GEGameSave::RestoreContext(), "GEGameSave::RestoreContext"))
        return r;
    if (int r = StartSection(m_AppRecords); r != 0 || (r = s.app->RestoreContext(m_AppRecords)) != 0)
        return Failed(r, "KestraneApp::RestoreContext");
    if (int r = StartSection(m_InventoryRecords); r != 0 || (r = s.inventory->RestoreContext(m_InventoryRecords)) != 0)
        return Failed(r, "KInventaire::RestoreContext");
    if (int r = StartSection(m_InputRecords); r != 0 || (r = s.input->RestoreContext(m_InputRecords)) != 0)
        return Failed(r, "GEControllerInput::RestoreContext");
    return 0;
}

int KGameSave::SaveContext()
{
    SyncActors();
    const KGameSaveSections s = gKGameSaveSections;
    if (int r = Need(m_pFile, "open file") | Need(s.app, "application") | Need(s.script, "script controller") |
                Need(s.inventory, "inventory") | Need(s.input, "input controller"))
        return r;
    GEFile& file = *m_pFile;
    // The records are written from each list's current position on, so the game's five lists go
    // back to their heads first. The two engine lists are left to the base class.
    for (GEMultiList* records :
         {&m_PreInitRecords, &m_AppRecords, &m_InventoryRecords, &m_ScriptRecords, &m_InputRecords})
        GERewindList(*records);
    // The order of the sections from here on is the file's layout, and LoadContext must read them
    // in the same order. The pre-init record goes first so that LoadPreInit can read it straight
    // after the header and ignore the rest.
    if (int r = Failed(s.app->SavePreInitContext(m_PreInitRecords, file), "KestraneApp::SavePreInitContext"))
        return r;
    if (int r = Failed(s.script->SaveContext(m_ScriptRecords, file), "KControllerScript::SaveContext"))
        return r;
    if (int r = Failed(GEGameSave::SaveContext(), "GEGameSave::SaveContext"))
        return r;
    if (int r = Failed(s.app->SaveContext(m_AppRecords, file), "KestraneApp::SaveContext"))
        return r;
    if (int r = Failed(s.inventory->SaveContext(m_InventoryRecords, file), "KInventaire::SaveContext"))
        return r;
    return Failed(s.input->SaveContext(m_InputRecords, file), "GEControllerInput::SaveContext");
}

int KGameSave::LoadContext()
{
    SyncActors();
    const KGameSaveSections s = gKGameSaveSections;
    if (int r = Need(m_pFile, "open file") | Need(s.app, "application") | Need(s.script, "script controller") |
                Need(s.inventory, "inventory") | Need(s.input, "input controller"))
        return r;
    // BuildCRC writes its result into m_CheckValue, so the value to compare with is set aside
    // first. If 5 was held and the running game gives 7, the load returns 1 with 5 put back. The
    // comparison precedes ClearContexts, so a mismatch costs no records.
    const uint64_t loaded = m_CheckValue;
    if (BuildCRC() != 0)
    {
        GELog("GEBuildSaveCRC failed");
        m_CheckValue = loaded;
        return 1;
    }
    if (m_CheckValue != loaded)
    {
        GELog("Invalid CRC for required save");
        m_CheckValue = loaded;
        return 1;
    }
    GEFile& file = *m_pFile;
    ClearContexts();
    GESaveRecordCounter = 0;
    if (int r = Failed(s.app->LoadPreInitContext(m_PreInitRecords, file), "KestraneApp::LoadPreInitContext"))
        return r;
    GESaveRecordCounter = 0;
    if (int r = Failed(s.script->LoadContext(m_ScriptRecords, file), "KControllerScript::LoadContext"))
        return r;
    // The same guard as in PushContext: the pre-init and script records have just been read and
    // must survive the base class's clearing.
    m_bBaseOnly = true;
    const int engine = GEGameSave::LoadContext();
    m_bBaseOnly = false;
    if (int r = Failed(engine, "GEGameSave::LoadContext"))
        return r;
    GESaveRecordCounter = 0;
    if (int r = Failed(s.app->LoadContext(m_AppRecords, file), "KestraneApp::LoadContext"))
        return r;
    GESaveRecordCounter = 0;
    if (int r = Failed(s.inventory->LoadContext(m_InventoryRecords, file), "KInventaire::LoadContext"))
        return r;
    GESaveRecordCounter = 0;
    return Failed(s.input->LoadContext(m_InputRecords, file), "GEControllerInput::LoadContext");
}

namespace
{
bool Refused(const char* path, const char* operation)
{
    // True means refused, the reverse of KIsSaveFilePath. Callers turn it into the result 1 before
    // any file is opened.
    if (KIsSaveFilePath(path))
        return false;
    GELog("KGameSave::%s refused filename %s (not a save file of %s)", operation, path != nullptr ? path : "(null)",
          K_SAVE_FOLDER);
    return true;
}
} // namespace

int KGameSave::Save(const char* path)
{
    return Refused(path, "Save") ? 1 : GEGameSave::Save(path);
}

int KGameSave::Load(const char* path)
{
    return Refused(path, "Load") ? 1 : GEGameSave::Load(path);
}

int KGameSave::SaveFile(const char* path)
{
    if (const int result = Save(path); result != 0)
    {
        GELog("KGameSave::Save failed for filename %s", path != nullptr ? path : "(null)");
        return result;
    }
    return 0;
}

// Reads only the header and the pre-init record, then restores that record. A refused path, a
// missing application or a failed open leaves the snapshot alone; after that point the other
// sections are emptied, so a full RestoreContext needs a LoadFile or PushContext first.
int KGameSave::LoadPreInit(const char* path)
{
    if (Refused(path, "LoadPreInit"))
        return 1;
    if (Need(gKGameSaveSections.app, "application") != 0)
        return 1;
    // Each step names itself: the open, the header, the record, the close.
    if (Open(path, 0) != 0)
    {
        GELog("KGameSave::Open failed for filename %s", path);
        return 1;
    }
    int result = Failed(LoadHeader(), "KGameSave::LoadHeader");
    if (result == 0)
    {
        ClearContexts();
        GESaveRecordCounter = 0;
        result = Failed(gKGameSaveSections.app->LoadPreInitContext(m_PreInitRecords, *m_pFile),
                        "KestraneApp::LoadPreInitContext");
    }
    // Reached whether or not the reading worked, so an opened file is closed on each path. A close
    // error becomes the result only if nothing failed before it.
    if (const int closed = Close(); closed != 0)
    {
        GELog("KGameSave::Close failed for filename %s", path);
        if (result == 0)
            result = closed;
    }
    if (result != 0)
    {
        GELog("KGameSave::LoadPreInit failed for filename %s", path);
        ClearContexts(); // nothing half read stays
        return result;
    }
    return RestorePreInit();
}

int KGameSave::LoadFile(const char* path)
{
    if (Refused(path, "Load"))
        return 1;
    // The file is read into a scratch object first: a file that fails halfway (or does not fit the level)
    // leaves the records of this one as they were, so the game can go on from them.
    KGameSave scratch;
    // The scratch object walks the same actors and controllers as this one, so its check value is
    // built from the same objects.
    scratch.SetSaveables(m_pActors, m_pControllers);
    if (const int result = scratch.Load(path); result != 0)
    {
        GELog("KGameSave::Load failed for filename %s", path);
        return result;
    }
    // MoveRecords appends, so the old records have to go first or the new ones would end up behind
    // them. Each move empties the scratch list, which keeps the scratch destructor from deleting
    // records that now belong here.
    ClearContexts();
    MoveRecords(scratch.m_ActorRecords, m_ActorRecords);
    MoveRecords(scratch.m_ControllerRecords, m_ControllerRecords);
    MoveRecords(scratch.m_PreInitRecords, m_PreInitRecords);
    MoveRecords(scratch.m_AppRecords, m_AppRecords);
    MoveRecords(scratch.m_InventoryRecords, m_InventoryRecords);
    MoveRecords(scratch.m_ScriptRecords, m_ScriptRecords);
    MoveRecords(scratch.m_InputRecords, m_InputRecords);
    m_CheckValue = scratch.m_CheckValue;
    // By now the old snapshot is gone: if the restore fails, this object holds the records of the
    // new file.
    return RestoreContext();
}

int KGameSave::RestorePreInit()
{
    if (int r = Need(gKGameSaveSections.app, "application"))
        return r;
    if (int r = StartSection(m_PreInitRecords);
        r != 0 || (r = gKGameSaveSections.app->RestorePreInitContext(m_PreInitRecords)) != 0)
        return Failed(r, "KestraneApp::RestorePreInitContext");
    return 0;
}

// --- KestraneAppPreInitSave ---------------------------------------------------------------------------------

KestraneAppPreInitSave::~KestraneAppPreInitSave()
{
    delete[] m_pLevelName;
    delete[] m_pChapterName;
    for (char* name : m_pWeaponNames)
        delete[] name;
    for (char* name : m_pStealToolNames)
        delete[] name;
    for (char* name : m_pObjectToolNames)
        delete[] name;
    GEFreeNameList(m_RemovedObjectNames);
}

void KestraneAppPreInitSave::WriteFixed(uint8_t* out) const
{
    std::memset(out, 0, kFixedSize); // the string and list slots are written as 0
    GEPutInt32(out, m_Id);
    // The counters start at byte 212 and the flag sits at 240, which leaves room for seven: the
    // one at index 6 takes bytes 236 to 239. ReadFixed uses the same offsets, so both must change
    // together.
    for (int i = 0; i < kCounterCount; ++i)
        GEPutInt32(out + 212 + 4 * i, m_Counters[i]);
    out[240] = m_bCountersFinal;
}

void KestraneAppPreInitSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    for (int i = 0; i < kCounterCount; ++i)
        m_Counters[i] = GEGetInt32(in + 212 + 4 * i);
    m_bCountersFinal = in[240];
}

namespace
{
// Takes the address of the name because reading replaces the pointer itself. Any failure code
// becomes 1.
int SaveLoadNamed(char** name, GEFile& file, bool save)
{
    if (GESaveLoadName(name, file, save) != 0)
    {
        // The name read is null after a failure: the log names the one written.
        GELog(save ? "GESaveName failed for name %s" : "GESaveLoadName failed for name %s",
              *name != nullptr ? *name : "(null)");
        return 1;
    }
    return 0;
}
} // namespace

int KestraneAppPreInitSave::SaveLoadAdditionalInfos(GEFile& file, bool save)
{
    if (!save)
    {
        // Reading replaces what the record held.
        delete[] m_pLevelName;
        delete[] m_pChapterName;
        m_pLevelName = m_pChapterName = nullptr;
        // Each slot is set to null as its string is freed. If a later read fails, the slots not
        // yet reached are null and the destructor does not free a string twice.
        for (char*& name : m_pWeaponNames)
            delete[] std::exchange(name, nullptr);
        for (char*& name : m_pStealToolNames)
            delete[] std::exchange(name, nullptr);
        for (char*& name : m_pObjectToolNames)
            delete[] std::exchange(name, nullptr);
        GEFreeNameList(m_RemovedObjectNames);
    }
    // The same statements serve both directions, so the reading order cannot drift from the
    // writing order. Adding or moving a name here changes the file's layout.
    if (SaveLoadNamed(&m_pLevelName, file, save) != 0 || SaveLoadNamed(&m_pChapterName, file, save) != 0)
        return 1;
    for (char*& name : m_pWeaponNames)
        if (SaveLoadNamed(&name, file, save) != 0)
            return 1;
    for (char*& name : m_pStealToolNames)
        if (SaveLoadNamed(&name, file, save) != 0)
            return 1;
    for (char*& name : m_pObjectToolNames)
        if (SaveLoadNamed(&name, file, save) != 0)
            return 1;
    if (GESaveLoadNameList(m_RemovedObjectNames, file, save) != 0)
    {
        GELog("GESaveNameList failed");
        return 1;
    }
    return 0;
}

// --- KestraneAppSave ----------------------------------------------------------------------------------------

KestraneAppSave::~KestraneAppSave()
{
    delete[] m_pCameraName;
    delete[] m_pArbaleteName;
    delete[] m_pAimedPersoName;
    delete[] m_pArrivalDummy;
}

void KestraneAppSave::WriteFixed(uint8_t* out) const
{
    std::memset(out, 0, kFixedSize); // name slots, padding and the reserved words are 0
    GEPutInt32(out, m_Id);
    GEPutInt32(out + 4, m_nbFightingNpcs);
    // Five floats of four bytes fill bytes 8 to 27, and the first flag follows at 28. These
    // offsets must match those in ReadFixed.
    GEPutFloat(out + 8, m_fCombatElapsed);
    GEPutFloat(out + 12, m_fLanternElapsed);
    GEPutFloat(out + 16, m_fDiseaseElapsed);
    GEPutFloat(out + 20, m_fGaugeElapsed);
    GEPutFloat(out + 24, m_fShotElapsed);
    out[28] = m_bCinematicMode;
    out[36] = m_bCameraEntered;
    out[37] = m_bCameraLeft;
    out[38] = m_bCameraInside;
    GEPutInt32(out + 48, m_runMode);
    out[64] = m_bInGameMenu;
    out[65] = m_bDoorsLockedInFight;
}

void KestraneAppSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_nbFightingNpcs = GEGetInt32(in + 4);
    m_fCombatElapsed = GEGetFloat(in + 8);
    m_fLanternElapsed = GEGetFloat(in + 12);
    m_fDiseaseElapsed = GEGetFloat(in + 16);
    m_fGaugeElapsed = GEGetFloat(in + 20);
    m_fShotElapsed = GEGetFloat(in + 24);
    m_bCinematicMode = in[28];
    m_bCameraEntered = in[36];
    m_bCameraLeft = in[37];
    m_bCameraInside = in[38];
    m_runMode = GEGetInt32(in + 48);
    m_bInGameMenu = in[64];
    m_bDoorsLockedInFight = in[65];
}

int KestraneAppSave::SaveLoadAdditionalInfos(GEFile& file, bool save)
{
    // All four names are released before the first is read, so after a failed read none of the old
    // ones is left beside the new.
    if (!save)
        for (char** name : {&m_pCameraName, &m_pArbaleteName, &m_pAimedPersoName, &m_pArrivalDummy})
            delete[] std::exchange(*name, nullptr);
    for (char** name : {&m_pCameraName, &m_pArbaleteName, &m_pAimedPersoName, &m_pArrivalDummy})
        if (SaveLoadNamed(name, file, save) != 0)
            return 1;
    return 0;
}
