/*
 * Keeps the registry of classes and libraries and builds object creation, loading, saving and
 * cloning on it. The constructor enters the core as the first library and registers its classes;
 * Load_Library then runs a plug-in's entry, which calls back into Register_Class. Each class entry
 * is stamped with an owner, and that stamp lets Unload_Library and the destructor withdraw a
 * library's classes before its module is closed. Create_Object follows redirects through the same
 * registry, and Save_Object gets its writer from there, while Load_Object reads through a Storage
 * directly.
 */
#include "kernel/Kernel.h"

#include "kernel/Clonage.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "sound/WavReader.h"
#include "storage/Storage.h"
#include "storage/StorageFiles.h"
#include "storage/StorageHold.h"
#include "zpx/sound.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <strings.h>
#include <unistd.h>

namespace zpx_core
{
namespace
{
constexpr const char* kCoreName = "zpx_core";
constexpr int kMaxRedirectDepth = 16;

// The core's own library record; its Zpx_Init_Library hands it out.
ZPX_LIBRARY_INFO g_Core_Library = {};

// Clears the whole field first, so a shorter name leaves no remains of an earlier one. Of
// "zpx_sound_ds8" the record keeps "zpx_soun"; the full name is kept in the kernel's own library
// entry.
void Write_Record_Name(ZPX_LIBRARY_INFO* record, const std::string& name, void* module)
{
    std::memset(record->Name, 0, sizeof record->Name);
    // The record keeps 8 significant characters, like the original loader's.
    std::memcpy(record->Name, name.c_str(), std::min<size_t>(name.size(), 8));
    record->Module = module;
}

// A library name is a bare file name without extension: anything else could reach outside the folders
// the kernel loads from.
bool Is_Valid_Library_Name(const char* name)
{
    return name != nullptr && platform::IsSafeFileName(name);
}

// The overload with an error code does not throw for a missing or unreadable path; such a path
// simply counts as no file.
bool File_Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The address of a function compiled into the core identifies the module whose folder is wanted,
// wherever the host program itself lies.
std::string Core_Folder()
{
    return platform::ModuleFolderOf(reinterpret_cast<const void*>(&Write_Record_Name));
}

} // namespace

ZPX_LIBRARY_INFO* Core_Library_Record()
{
    return &g_Core_Library;
}

Kernel::Kernel()
{
    std::string core_path = Core_Folder() + "/" + kCoreName + ".so";
    void* self_module = platform::OpenLibrary(core_path);
    Write_Record_Name(&g_Core_Library, kCoreName, self_module);
    // The core must be the first entry: Unload_Library refuses the front of the list and the
    // destructor closes it last. The handle may be null here, which is why the destructor tests
    // it.
    m_Libraries.push_back({kCoreName, self_module, &g_Core_Library});
    Register_Core_Classes();
}

Kernel::~Kernel()
{
    // The scene reader's spare buffers serve loads through a kernel; none is left to serve.
    Release_Spare_Buffers();
    // Plug-ins close in reverse order of loading; their classes go with them.
    while (m_Libraries.size() > 1)
    {
        Library library = m_Libraries.back();
        m_Libraries.pop_back();
        // The class records and create functions lie in the plug-in's module, so they have to
        // leave the registry while that module is still open.
        Unregister_Owned_By(library.Record);
        if (library.Module != nullptr)
            platform::CloseLibrary(library.Module);
    }
    if (m_Libraries.front().Module != nullptr)
        platform::CloseLibrary(m_Libraries.front().Module);
    // Clears the shared pointer to this kernel, so that the next Get_Kernel makes a new one
    // instead of returning a destroyed object.
    Forget_Kernel(this);
}

ZPX_CLASS_WITH(Kernel, "ZPX_KERNEL", ZPX_ID_OF("KERN"), zpx_id::SELF, ZPX_NO_FIELDS, nullptr);

// The list is in the order of static initialisation, which across source files is not fixed, so a
// child may stand before its parent. With grandchild, child and root listed in that order, the
// first round registers the root, the second the child and the third the grandchild.
void Kernel::Register_Core_Classes()
{
    // Parents first: register in rounds until no record can be added; what is left has no parent.
    std::vector<ZPX_CLASS_INFO*> pending = Core_Classes();
    bool progress = true;
    while (!pending.empty() && progress)
    {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();)
        {
            ZPX_CLASS_INFO* info = *it;
            bool parent_ready = info->Parent_Id == 0 || m_Index.count(info->Parent_Id) != 0;
            if (parent_ready)
            {
                if (Register_Class(info) != ZPX_OK)
                    Core_Log("Kernel: core class '%.4s' refused", reinterpret_cast<const char*>(&info->Id));
                // A refused record leaves the list too and counts as progress; it is not tried
                // again. Its children then find no parent and are reported after the loop.
                it = pending.erase(it);
                progress = true;
            }
            else
                ++it;
        }
    }
    for (ZPX_CLASS_INFO* info : pending)
        Core_Log("Kernel: core class '%.4s' has no parent '%.4s'", reinterpret_cast<const char*>(&info->Id),
                 reinterpret_cast<const char*>(&info->Parent_Id));
}

// A library named through Set_Current_Library takes precedence over the one being loaded. With
// neither set the owner is null, which is the case while the constructor registers the core's
// classes.
const void* Kernel::Registration_Owner() const
{
    if (m_Current != nullptr)
        return m_Current;
    return m_Loading; // a plug-in that registers without naming its library belongs to the one loading
}

ZPX_REFERENCE* Kernel::Create_Object(ZPX_ID id)
{
    ZPX_CLASS_INFO* info = Find_Class_Info(id);
    // Redirects chain: a class replaced by a second that is itself replaced by a third yields the
    // third. Redirect_Class rules out only a class pointing to itself, so two classes can point to
    // each other; the depth limit ends that loop after 16 steps, back at the class it began with,
    // whose own Create is then used.
    for (int depth = 0; info != nullptr && info->Substitute != nullptr && depth < kMaxRedirectDepth; ++depth)
        info = info->Substitute;
    // A class registered without a Create function can serve as a parent but not be instantiated;
    // it gives null just like an unknown id.
    if (info == nullptr || info->Create == nullptr)
        return nullptr;
    try
    {
        return info->Create();
    }
    catch (const std::bad_alloc&)
    {
        Core_Log("Kernel::Create_Object: out of memory for '%.4s'", reinterpret_cast<const char*>(&id));
        return nullptr;
    }
}

ZPX_CLASS_INFO* Kernel::Find_Class_Info(ZPX_ID id)
{
    auto it = m_Index.find(id);
    return it == m_Index.end() ? nullptr : m_Classes[it->second].Info;
}

int Kernel::Class_Count()
{
    return static_cast<int>(m_Classes.size());
}

ZPX_CLASS_INFO* Kernel::Get_Class_Info_At(int index)
{
    if (index < 0 || index >= Class_Count())
        return nullptr;
    return m_Classes[static_cast<size_t>(index)].Info;
}

// The registry keeps the pointer, not a copy, so the record must stay valid until it is
// unregistered. An id can be taken once, and a parent has to be registered before its children;
// this also means that parents always precede their children in m_Classes.
int Kernel::Register_Class(ZPX_CLASS_INFO* info)
{
    if (info == nullptr)
        return ZPX_ERROR_REGISTRATION;
    if (m_Index.count(info->Id) != 0)
    {
        Core_Log("Kernel::Register_Class: '%.4s' is registered already", reinterpret_cast<const char*>(&info->Id));
        return ZPX_ERROR_REGISTRATION;
    }
    ZPX_CLASS_INFO* parent = nullptr;
    if (info->Parent_Id != 0)
    {
        parent = Find_Class_Info(info->Parent_Id);
        if (parent == nullptr)
        {
            Core_Log("Kernel::Register_Class: parent '%.4s' of '%.4s' is unknown",
                     reinterpret_cast<const char*>(&info->Parent_Id), reinterpret_cast<const char*>(&info->Id));
            return ZPX_ERROR_REGISTRATION;
        }
    }
    info->Parent = parent;
    // The size before the push is the position the new entry is about to get.
    m_Index[info->Id] = m_Classes.size();
    m_Classes.push_back({info, Registration_Owner()});
    return ZPX_OK;
}

int Kernel::Redirect_Class(ZPX_ID id, ZPX_ID substitute)
{
    ZPX_CLASS_INFO* info = Find_Class_Info(id);
    if (info == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    if (substitute == 0)
    {
        info->Substitute = nullptr;
        return ZPX_OK;
    }
    ZPX_CLASS_INFO* target = Find_Class_Info(substitute);
    if (target == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    // Redirecting a class to itself removes the redirect, as a substitute of 0 does. Only creation
    // through Create_Object follows it; Find_Class_Info still returns the original record.
    info->Substitute = target == info ? nullptr : target;
    return ZPX_OK;
}

void Kernel::Unregister_Owned_By(const void* owner)
{
    // Collected into a separate list first, because Unregister rearranges m_Classes.
    std::vector<ZPX_CLASS_INFO*> removed;
    for (const Class_Entry& entry : m_Classes)
        if (entry.Owner == owner)
            removed.push_back(entry.Info);
    Unregister(removed);
}

// Removes the given records and everything derived from them, then repairs the index and the
// redirects. It reads the records while doing so, so their modules must still be open. The list is
// taken by value because it grows here.
void Kernel::Unregister(std::vector<ZPX_CLASS_INFO*> removed)
{
    if (removed.empty())
        return;
    auto is_removed = [&](const ZPX_CLASS_INFO* info)
    { return std::find(removed.begin(), removed.end(), info) != removed.end(); };
    // Classes of other libraries that derive from a removed class cannot be created any more either.
    bool grew = true;
    // Repeats until a pass adds nothing, so indirect descendants are caught as well. A root class
    // has a null Parent, which is never in the list, and so stays unless it was named itself.
    while (grew)
    {
        grew = false;
        for (const Class_Entry& entry : m_Classes)
            if (!is_removed(entry.Info) && is_removed(entry.Info->Parent))
            {
                removed.push_back(entry.Info);
                grew = true;
            }
    }
    m_Classes.erase(std::remove_if(m_Classes.begin(), m_Classes.end(),
                                   [&](const Class_Entry& entry) { return is_removed(entry.Info); }),
                    m_Classes.end());
    // Erasing moves later entries forward: when position 3 of 5 entries goes, the one at 4 becomes
    // 3. The positions are therefore all rebuilt.
    m_Index.clear();
    for (size_t i = 0; i < m_Classes.size(); ++i)
    {
        m_Index[m_Classes[i].Info->Id] = i;
        // A surviving class that was redirected to a removed one goes back to its own Create
        // function instead of keeping a pointer into a closed module.
        if (is_removed(m_Classes[i].Info->Substitute))
            m_Classes[i].Info->Substitute = nullptr;
    }
}

// Compares the full name, since two libraries may share the 8 characters kept in their records.
// The returned pointer goes into m_Libraries and is invalid once that list changes.
Kernel::Library* Kernel::Find_Library_Entry(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (Library& library : m_Libraries)
        if (library.Full_Name == name)
            return &library;
    return nullptr;
}

int Kernel::Load_Library(const char* name)
{
    if (!Is_Valid_Library_Name(name))
    {
        Core_Log("Kernel::Load_Library: refused library name '%s'", name ? name : "(null)");
        return ZPX_ERROR_NOT_FOUND;
    }
    // Loading again succeeds without counting, so a single Unload_Library undoes any number of
    // loads.
    if (Find_Library_Entry(name) != nullptr)
        return ZPX_OK;

    std::string file = std::string(name) + ".so";
    std::string path = Core_Folder() + "/" + file;
    std::string bin;
    // The engine's bin folder is tried only when the core's own folder has no such file.
    if (!File_Exists(path) && platform::EngineBinFolder(bin))
        path = bin + "/" + file;
    void* module = platform::OpenLibrary(path);
    if (module == nullptr)
    {
        Core_Log("Kernel::Load_Library: cannot load %s: %s", path.c_str(), platform::LibraryError().c_str());
        return ZPX_ERROR_FILE;
    }
    auto entry =
        reinterpret_cast<ZPX_INIT_LIBRARY_FUNCTION>(platform::FindLibrarySymbol(module, ZPX_INIT_LIBRARY_NAME));
    if (entry == nullptr)
    {
        Core_Log("Kernel::Load_Library: %s has no %s", path.c_str(), ZPX_INIT_LIBRARY_NAME);
        platform::CloseLibrary(module);
        return ZPX_ERROR_FAILED;
    }

    // Classes the plug-in registers during its entry belong to it, whether or not it names its record.
    int loading_marker = 0;
    // The plug-in's record is known only when its entry returns, so the address of a local
    // variable serves as a unique owner until then.
    m_Loading = &loading_marker;
    size_t first_new_class = m_Classes.size();
    ZPX_KERNEL* kernel = this;
    ZPX_LIBRARY_INFO* record = entry(&kernel);
    m_Loading = nullptr;
    // The entry may have named its library through Set_Current_Library; left in place, that would
    // credit later registrations to this plug-in.
    m_Current = nullptr;
    if (record == nullptr)
    {
        Core_Log("Kernel::Load_Library: the entry of %s failed", path.c_str());
        // Whatever the entry registered before it failed goes with it, under whichever record it was
        // filed: its records and create functions live in the module about to be closed.
        std::vector<ZPX_CLASS_INFO*> registered;
        for (size_t i = first_new_class; i < m_Classes.size(); ++i)
            registered.push_back(m_Classes[i].Info);
        Unregister(registered);
        platform::CloseLibrary(module);
        return ZPX_ERROR_FAILED;
    }
    // Replaces the temporary owner before the local variable goes out of scope. From here on
    // Unregister_Owned_By finds these classes by the record, together with those filed under it
    // directly.
    for (Class_Entry& class_entry : m_Classes)
        if (class_entry.Owner == &loading_marker)
            class_entry.Owner = record;
    Write_Record_Name(record, name, module);
    m_Libraries.push_back({name, module, record});
    return ZPX_OK;
}

int Kernel::Unload_Library(const char* name)
{
    Library* library = Find_Library_Entry(name);
    if (library == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    if (library == &m_Libraries.front())
        return ZPX_ERROR_IN_USE; // the core cannot unload itself
    // Copied because the erase below invalidates the pointer, while the record and module are
    // still needed.
    Library copy = *library;
    m_Libraries.erase(m_Libraries.begin() + (library - m_Libraries.data()));
    Unregister_Owned_By(copy.Record);
    // The record belongs to the library being closed, so it must not remain as the owner of later
    // registrations.
    if (m_Current == copy.Record)
        m_Current = nullptr;
    platform::CloseLibrary(copy.Module);
    return ZPX_OK;
}

int Kernel::Library_Count()
{
    return static_cast<int>(m_Libraries.size());
}

ZPX_LIBRARY_INFO* Kernel::Get_Library(int index)
{
    if (index < 0 || index >= Library_Count())
        return nullptr;
    return m_Libraries[static_cast<size_t>(index)].Record;
}

ZPX_LIBRARY_INFO* Kernel::Find_Library(const char* name)
{
    Library* library = Find_Library_Entry(name);
    return library == nullptr ? nullptr : library->Record;
}

// Stays in force until the next call, until a Load_Library has run its entry or until that library
// is unloaded. Null hands the choice back to Registration_Owner's fallback.
int Kernel::Set_Current_Library(ZPX_LIBRARY_INFO* library)
{
    m_Current = library;
    return ZPX_OK;
}

ZPX_REFERENCE* Kernel::Load_Object(const char* title, int /*flags*/)
{
    // The file named title, else title.qst (how images are stored).
    if (title == nullptr || title[0] == '\0')
    {
        Core_Log("Kernel::Load_Object: no title");
        return nullptr;
    }
    std::string path = title;
    std::string real;
    // A title counts as found only if it resolves and names a regular file. Otherwise the suffix
    // is appended to the whole title, so "wall" is tried as "wall" and then as "wall.qst".
    if (!Resolve_Tool_Path(path.c_str(), real, true) || !File_Exists(real))
    {
        path += ".qst";
        if (!Resolve_Tool_Path(path.c_str(), real, true) || !File_Exists(real))
        {
            Core_Log("Kernel::Load_Object: no file '%s' or '%s'", title, path.c_str());
            return nullptr;
        }
    }
    Storage* storage = new (std::nothrow) Storage();
    if (storage == nullptr)
        return nullptr;
    // Held for the duration of the read, so that the Release on each way out disposes of it.
    storage->Add_Ref();
    ZPX_REFERENCE* object = nullptr;
    int result = storage->Open_File(real.c_str());
    if (result == ZPX_OK)
        result = storage->Read_New_Object(&object);
    if (result != ZPX_OK)
    {
        Core_Log("Kernel::Load_Object: cannot read %s (%d)", real.c_str(), result);
        storage->Release();
        return nullptr;
    }
    // The storage holds what the file indexed; the object outlives it and is handed out unheld.
    object->Add_Ref();
    storage->Release();
    Drop_Hold(object);
    return object;
}

namespace
{
int Save_Wave_File(ZPX_WAVE* wave, const std::string& path)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // A stream is refused before its data is asked for. On success the built file is an allocated
    // block that this function has to free.
    if (wave->Is_Stream() || !Build_Wav_File(*wave->Get_Format(), wave->Get_Data(), wave->Get_Size(), &bytes, &length))
    {
        Core_Log("Kernel::Save_Object: cannot make a wave file of %s", path.c_str());
        return ZPX_ERROR_FAILED;
    }
    const bool written = platform::WriteFileAtomically(path, bytes, length);
    // Freed before the result is examined, so a failed write does not leak the block.
    std::free(bytes);
    if (!written)
    {
        Core_Log("Kernel::Save_Object: cannot write %s", path.c_str());
        return ZPX_ERROR_FILE;
    }
    return ZPX_OK;
}
} // namespace

// The path is resolved first, and its resolved form decides the format. The length test keeps the
// suffix comparison from starting before the string, and case is ignored, so "TAKE.WAV" also gives
// a wave file. An object of another class goes to the scene-file writer even with such a name.
int Kernel::Save_Object(ZPX_REFERENCE* object, const char* path)
{
    if (object == nullptr)
        return ZPX_ERROR_FAILED;
    std::string real;
    if (!Resolve_Tool_Output_Path(path, real))
    {
        Core_Log("Kernel::Save_Object: refused path '%s'", path ? path : "(null)");
        return ZPX_ERROR_FILE;
    }
    // A waveform saved to a ".wav" path becomes a RIFF/WAVE file.
    if (object->Is_Kind_Of(zpx_id::WAVE) && real.size() >= 4 && strcasecmp(real.c_str() + real.size() - 4, ".wav") == 0)
        return Save_Wave_File(static_cast<ZPX_WAVE*>(object), real);
    // The tool library's writer when it is registered, else the core's own.
    bool tool_writer = Find_Class_Info(ZPX_ID_OF("STOB")) != nullptr;
    ZPX_REFERENCE* created = Create_Object(tool_writer ? ZPX_ID_OF("STOB") : zpx_id::ZSTB);
    // The writer comes from the registry and may have been redirected, so its kind is checked
    // before the cast below.
    if (created == nullptr || !created->Is_Kind_Of(zpx_id::NAME))
    {
        if (created != nullptr)
            created->Release();
        Core_Log("Kernel::Save_Object: no scene-file writer");
        return ZPX_ERROR_NOT_FOUND;
    }
    auto* builder = static_cast<ZPX_STORE_BUILDER*>(created);
    builder->Add_Ref();

    // Either writer makes its own temporary file beside the destination and renames it into place once
    // the root list is written, so a failed save leaves the old file as it was.
    int result = builder->Open(real.c_str());
    if (result == ZPX_OK)
    {
        // Close follows a failed Store_Object too, but not a failed Open. The result returned is
        // that of the storing.
        result = builder->Store_Object(object);
        builder->Close();
    }
    builder->Release();
    if (result != ZPX_OK)
        Core_Log("Kernel::Save_Object: cannot save %s (%d)", real.c_str(), result);
    return result;
}

ZPX_REFERENCE* Kernel::Clone(ZPX_REFERENCE* object)
{
    if (object == nullptr)
        return nullptr;
    // Every call has its own context: objects shared inside one tree stay shared in its copy, but
    // cloning the same object twice gives two separate copies. The map holds no references, so the
    // copy survives the release of the context and is returned unheld.
    Clonage* clonage = new (std::nothrow) Clonage();
    if (clonage == nullptr)
        return nullptr;
    clonage->Add_Ref();
    ZPX_REFERENCE* copy = clonage->Clone(object);
    clonage->Release();
    return copy;
}

uint32_t Kernel::Get_Time()
{
    return platform::GetTimeMs();
}

// Ticks are milliseconds: 2500 gives 2.5.
float Kernel::Time_To_Seconds(uint32_t ticks)
{
    return static_cast<float>(ticks) / 1000.0f;
}

// Kind 0 counts the objects with fields and IMAG the images; for other kinds no count is kept and
// the answer is -1.
int Kernel::Live_Object_Count(ZPX_ID kind)
{
    if (kind == 0)
        return Live_Dynamic_Count();
    if (kind == zpx_id::IMAG)
        return Live_Image_Count();
    return -1;
}
} // namespace zpx_core

// The core exports the same entry name as a plug-in, but here the kernel is handed out through the
// parameter, not taken in. Get_Kernel makes the kernel if there is none, and its constructor fills
// in the record returned here.
extern "C" ZPX_EXPORT ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel)
{
    if (kernel == nullptr)
        return nullptr;
    *kernel = zpx_core::Get_Kernel();
    return zpx_core::Core_Library_Record();
}
