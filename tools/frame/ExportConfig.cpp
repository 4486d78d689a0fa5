#include "frame/ExportConfig.h"

#include "frame/FilePaths.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "zpx/endian.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr ZPX_ID kOld_Config = ZPX_ID_OF("MAXX");
constexpr ZPX_ID kOld_Type = ZPX_ID_OF("otyp");
constexpr ZPX_ID kOld_Filter = ZPX_ID_OF("filt");
constexpr uint32_t kOld_Filter_Size = 56;
constexpr const char* kStandard = "Standard";
constexpr unsigned kViewer_Box_Style = 0x30; // OK button, exclamation icon

constexpr ZPX_ID Field(unsigned char type, const char (&letters)[4])
{
    return ZPX_MAKE_ID(type, static_cast<unsigned char>(letters[0]), static_cast<unsigned char>(letters[1]),
                       static_cast<unsigned char>(letters[2]));
}

const int32_t kFalse = 0;
const int32_t kTrue = 1;
const int32_t kZero = 0;
const char* const kViewer_Default = "ZI3_Didi.exe";

// Offsets are filled in once the class layout is known (below); the order is the order of the file's chunks.
ZPX_FIELD_INFO g_Config_Fields[] = {
    {0, Field(ZPX_FIELD_INT, "typ"), "Type", &kZero},
    {0, Field(ZPX_FIELD_BOOL, "nam"), "Name", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "nod"), "Node", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "ctl"), "Control", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "mph"), "Morph", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "snd"), "Sound", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "skn"), "Skin", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "piv"), "Pivot", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "geo"), "Geometry", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "lgt"), "Light", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "cam"), "Camera", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "mtl"), "Material", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "tex"), "Texture", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "img"), "Image", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "lse"), "Lightset", &kTrue},
    {0, Field(ZPX_FIELD_BOOL, "vis"), "OnlyVisible", &kFalse},
    {0, Field(ZPX_FIELD_BOOL, "sel"), "OnlySelected", &kFalse},
    {0, Field(ZPX_FIELD_BOOL, "prs"), "SamplePRS", &kFalse},
    {0, Field(ZPX_FIELD_STRING, "vex"), "ViewerExe", &kViewer_Default},
    {0, Field(ZPX_FIELD_STRING, "out"), "OutputFolder", nullptr},
};
ZPX_FIELD_INFO g_Multi_Fields[] = {
    {0, Field(ZPX_FIELD_INT, "idx"), "ActiveIndex", &kZero},
};

std::string Absolute(const std::string& path)
{
    return platform::AbsoluteNamedPath(path); // a ".." taken through links, as the shell names the file
}

void Release_Object(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

bool Derives_From(ZPX_ID id, ZPX_ID ancestor)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    return kernel != nullptr && Zpx_Class_Derives(kernel->Find_Class_Info(id), ancestor);
}

// The separator a path already uses ('/' when it has none).
char Separator_Of(const std::string& path)
{
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? '/' : path[at];
}

// Splits viewer parameters at blanks; text between double quotes stays one argument.
std::vector<std::string> Split_Parameters(const char* text)
{
    std::vector<std::string> words;
    if (text == nullptr)
        return words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (*p == '"')
        {
            quoted = !quoted;
            in_word = true;
        }
        else if (!quoted && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        }
        else
        {
            word += *p;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

// The text with every %NAME% replaced by the environment variable's value (an unknown or unclosed one stays
// as written), as the system expands a program's working directory.
std::string Expand_Variables(const char* text)
{
    std::string out;
    for (const char* p = text; *p != '\0'; ++p)
    {
        const char* end = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
        if (end == nullptr)
        {
            out += *p;
            continue;
        }
        std::string name(p + 1, static_cast<size_t>(end - p - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        out.append(value != nullptr ? std::string(value) : std::string(p, static_cast<size_t>(end - p + 1)));
        p = end;
    }
    return out;
}
} // namespace

ZPX_CLASS(EXPORT_CONFIG, zpx_tools_id::ECFG, zpx_id::NAME, g_Config_Fields);
ZPX_CLASS(EXPORT_MULTI_CONFIG, zpx_tools_id::EMCF, zpx_id::NAME, g_Multi_Fields);

namespace
{
// The member offsets of the field tables, known once the classes are laid out.
class Config_Layout : public EXPORT_CONFIG
{
public:
    static void Fill()
    {
        const uint32_t base = ZPX_FIELD_OFFSET(Config_Layout, m_Settings);
        const uint32_t offsets[20] = {
            offsetof(EXPORT_SETTINGS, Type),         offsetof(EXPORT_SETTINGS, Name),
            offsetof(EXPORT_SETTINGS, Node),         offsetof(EXPORT_SETTINGS, Control),
            offsetof(EXPORT_SETTINGS, Morph),        offsetof(EXPORT_SETTINGS, Sound),
            offsetof(EXPORT_SETTINGS, Skin),         offsetof(EXPORT_SETTINGS, Pivot),
            offsetof(EXPORT_SETTINGS, Geometry),     offsetof(EXPORT_SETTINGS, Light),
            offsetof(EXPORT_SETTINGS, Camera),       offsetof(EXPORT_SETTINGS, Material),
            offsetof(EXPORT_SETTINGS, Texture),      offsetof(EXPORT_SETTINGS, Image),
            offsetof(EXPORT_SETTINGS, Lightset),     offsetof(EXPORT_SETTINGS, OnlyVisible),
            offsetof(EXPORT_SETTINGS, OnlySelected), offsetof(EXPORT_SETTINGS, SamplePRS),
            offsetof(EXPORT_SETTINGS, ViewerExe),    offsetof(EXPORT_SETTINGS, OutputFolder),
        };
        for (int i = 0; i < 20; ++i)
            g_Config_Fields[i].Offset = base + offsets[i];
    }
};
class Multi_Layout : public EXPORT_MULTI_CONFIG
{
public:
    static void Fill() { g_Multi_Fields[0].Offset = ZPX_FIELD_OFFSET(Multi_Layout, m_Active_Index); }
};
struct Layout_Setup
{
    Layout_Setup()
    {
        Config_Layout::Fill();
        Multi_Layout::Fill();
    }
} g_Layout_Setup;
} // namespace

// ---------------------------------------------------------------------------------------------------------
// EXPORT_CONFIG

EXPORT_CONFIG::EXPORT_CONFIG()
{
    std::memset(&m_Settings, 0, sizeof m_Settings);
    Reset_Fields();
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* job = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::JOBS) : nullptr;
    if (job != nullptr && job->Is_Kind_Of(zpx_tools_id::JOBS))
    {
        job->Add_Ref();
        m_Settings.Job = static_cast<SCENE_JOB*>(job);
    }
    else
    {
        Release_Object(job);
        zpx_tools::Tool_Log("EXPORT_CONFIG: no processing job ('JOBS') could be made");
    }
    m_Settings.Owner = this;
}

EXPORT_CONFIG::~EXPORT_CONFIG()
{
    std::free(m_Settings.ViewerExe);
    std::free(m_Settings.OutputFolder);
    m_Settings.ViewerExe = nullptr;
    m_Settings.OutputFolder = nullptr;
    if (m_Settings.Job != nullptr)
        m_Settings.Job->Release();
}

EXPORT_SETTINGS* EXPORT_CONFIG::Get_Settings()
{
    return &m_Settings;
}

int EXPORT_CONFIG::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result == ZPX_OK && m_Settings.Job != nullptr)
        result = builder->Store_Object(m_Settings.Job);
    return result;
}

int EXPORT_CONFIG::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr)
        return ZPX_ERROR_FAILED;
    if (id == kOld_Type && storage->List_Id() == 0)
    {
        uint8_t bytes[4];
        if (storage->Get_Size() != sizeof bytes || storage->Read(bytes, sizeof bytes) != sizeof bytes)
        {
            zpx_tools::Tool_Log("EXPORT_CONFIG: the 'otyp' chunk has %u bytes, expected 4", storage->Get_Size());
            return ZPX_ERROR_BAD_DATA;
        }
        Reset_Fields();
        m_Settings.Type = static_cast<int32_t>(zpx_le::Get_U32(bytes));
        // The older form starts over with an empty job.
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* job = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::JOBS) : nullptr;
        if (job == nullptr || !job->Is_Kind_Of(zpx_tools_id::JOBS))
        {
            Release_Object(job);
            return ZPX_ERROR_NO_MEMORY;
        }
        job->Add_Ref();
        if (m_Settings.Job != nullptr)
            m_Settings.Job->Release();
        m_Settings.Job = static_cast<SCENE_JOB*>(job);
        return ZPX_OK;
    }
    if (id == kOld_Filter && storage->List_Id() == 0)
    {
        if (storage->Get_Size() != kOld_Filter_Size)
        {
            zpx_tools::Tool_Log("EXPORT_CONFIG: a 'filt' chunk of %u bytes (not 56) is skipped", storage->Get_Size());
            return ZPX_OK;
        }
        uint8_t bytes[kOld_Filter_Size];
        if (storage->Read(bytes, sizeof bytes) != sizeof bytes)
            return ZPX_ERROR_BAD_DATA;
        auto word = [&](int index) { return static_cast<int32_t>(zpx_le::Get_U32(bytes + 4 * index)); };
        m_Settings.Name = word(0);
        m_Settings.Node = word(1);
        m_Settings.Control = word(2);
        m_Settings.Sound = word(3);
        m_Settings.Morph = word(4);
        m_Settings.Skin = word(5);
        m_Settings.Pivot = word(6);
        m_Settings.Light = word(8);
        m_Settings.Texture = word(11);
        m_Settings.Image = word(12);
        m_Settings.Lightset = word(13);
        return ZPX_OK;
    }
    if (storage->List_Id() != 0 && Derives_From(id, zpx_tools_id::JOBS))
    {
        // The stored job replaces the current one only once it was read: a damaged one leaves the job as it was.
        // Released first, a failed read would leave the configuration without any job, which its
        // Post-Processing page and the exporter's run both take for granted.
        ZPX_REFERENCE* loaded = nullptr;
        int result = storage->Load_Object(&loaded);
        if (result != ZPX_OK)
            return result;
        if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_tools_id::JOBS))
        {
            if (loaded != nullptr)
                loaded->Release();
            return ZPX_ERROR_BAD_DATA;
        }
        if (m_Settings.Job != nullptr)
            m_Settings.Job->Release();
        m_Settings.Job = static_cast<SCENE_JOB*>(loaded); // the reference the storage handed over
        return ZPX_OK;
    }
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int EXPORT_CONFIG::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (source == nullptr || source == this || !source->Is_Kind_Of(zpx_tools_id::ECFG))
        return result;
    SCENE_JOB* other_job = static_cast<EXPORT_CONFIG*>(source)->m_Settings.Job;
    ZPX_REFERENCE* copy = other_job != nullptr && clonage != nullptr ? clonage->Get_Clone(other_job) : nullptr;
    if (copy == nullptr || !copy->Is_Kind_Of(zpx_tools_id::JOBS))
    {
        if (other_job != nullptr)
            zpx_tools::Tool_Log("EXPORT_CONFIG::Copy: the job could not be copied; the copy keeps an empty job");
        return result;
    }
    copy->Add_Ref();
    if (m_Settings.Job != nullptr)
        m_Settings.Job->Release();
    m_Settings.Job = static_cast<SCENE_JOB*>(copy);
    return result;
}

int EXPORT_CONFIG::Run_Viewer(const char* parameters, const char* directory)
{
    // 1. The engine core's folder, with its trailing separator (empty when the core is not known).
    std::string folder;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_LIBRARY_INFO* core = kernel != nullptr ? kernel->Find_Library("zpx_core") : nullptr;
    if (core != nullptr && core->Module != nullptr)
    {
        void* entry = platform::FindLibrarySymbol(core->Module, ZPX_INIT_LIBRARY_NAME);
        std::string path = entry != nullptr ? platform::ModulePathOf(entry) : std::string();
        folder = path.substr(0, static_cast<size_t>(zpx_tools::Get_File_Title(path.c_str()) - path.c_str()));
    }
    // 2. The viewer program's name after it.
    const char* name = m_Settings.ViewerExe != nullptr ? m_Settings.ViewerExe : "";
    // Only a program lying in the core's own folder is started. ViewerExe comes from the configuration file,
    // which travels with scenes: a name with a folder part ("..\..\x", an absolute path) or no core folder to
    // put it in would let that file start any program of the machine.
    if (folder.empty() || !platform::IsSafeFileName(name))
    {
        zpx_tools::Tool_Log("Run_Viewer: \"%s\" is not started: the viewer must be a program of the engine core's "
                            "folder%s%s, named without a folder",
                            name, folder.empty() ? "" : " ", folder.c_str());
        platform::MessageBox("The viewer program could not be started.", "Viewer", kViewer_Box_Style);
        return 0;
    }
    // The name as the core's folder stores it, whatever its letter case.
    std::string program = folder + zpx_tools::Get_Real_File_Name((folder + name).c_str());

    // 3. Started as a program of its own with the caller's parameters and working directory. No shell runs it:
    // a shell would open whatever document the name gives with its associated program and read the
    // parameters as commands; here the parameters are split at blanks (double quotes keep one argument).
    std::string where = directory != nullptr ? Expand_Variables(directory) : std::string();
    std::vector<std::string> words = Split_Parameters(parameters);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!where.empty())
        posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        // Not reported to the caller (the result is 0 all the same): the user is told, as the system tells
        // of a program it cannot start.
        zpx_tools::Tool_Log("Run_Viewer: \"%s\" cannot be started: %s", program.c_str(), std::strerror(error));
        platform::MessageBox(("The viewer program could not be started:\n\"" + program + "\"").c_str(), "Viewer",
                             kViewer_Box_Style);
        return 0;
    }
    // The viewer runs on its own; its end is collected so it leaves nothing behind.
    std::thread(
        [pid]
        {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// EXPORT_MULTI_CONFIG

EXPORT_MULTI_CONFIG::EXPORT_MULTI_CONFIG()
{
    Reset_Fields();
}

EXPORT_MULTI_CONFIG::~EXPORT_MULTI_CONFIG()
{
    Release_All();
}

void EXPORT_MULTI_CONFIG::Release_All()
{
    while (!m_Configs.empty())
    {
        EXPORT_CONFIG* last = m_Configs.back();
        m_Configs.pop_back();
        last->Release();
    }
}

int EXPORT_MULTI_CONFIG::Append(EXPORT_CONFIG* config)
{
    if (config == nullptr)
        return ZPX_ERROR_FAILED;
    try
    {
        m_Configs.push_back(config);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    config->Add_Ref();
    return ZPX_OK;
}

int EXPORT_MULTI_CONFIG::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    for (size_t i = 0; result == ZPX_OK && i < m_Configs.size(); ++i)
        result = builder->Store_Object(m_Configs[i]);
    return result;
}

int EXPORT_MULTI_CONFIG::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage != nullptr && storage->List_Id() != 0 && Derives_From(id, zpx_tools_id::ECFG))
    {
        ZPX_REFERENCE* loaded = nullptr;
        int result = storage->Load_Object(&loaded);
        if (result != ZPX_OK)
            return result;
        if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_tools_id::ECFG))
        {
            if (loaded != nullptr)
                loaded->Release();
            return ZPX_ERROR_BAD_DATA;
        }
        auto* config = static_cast<EXPORT_CONFIG*>(loaded);
        result = Append(config);
        config->Release(); // the list holds its own reference now
        return result;
    }
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int EXPORT_MULTI_CONFIG::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (source == nullptr || source == this || !source->Is_Kind_Of(zpx_tools_id::EMCF) || clonage == nullptr)
        return result;
    auto* other = static_cast<EXPORT_MULTI_CONFIG*>(source);
    for (EXPORT_CONFIG* config : other->m_Configs)
    {
        ZPX_REFERENCE* copy = clonage->Get_Clone(config);
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_tools_id::ECFG) || Append(static_cast<EXPORT_CONFIG*>(copy)))
            zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Copy: a configuration could not be copied");
    }
    return result;
}

EXPORT_CONFIG* EXPORT_MULTI_CONFIG::Get_Active()
{
    if (m_Configs.empty())
    {
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::ECFG) : nullptr;
        if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::ECFG))
        {
            Release_Object(made);
            zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Get_Active: no configuration could be made");
            return nullptr;
        }
        auto* config = static_cast<EXPORT_CONFIG*>(made);
        config->Add_Ref();
        if (config->Set_Name(kStandard) != ZPX_OK || Append(config) != ZPX_OK)
        {
            config->Release();
            return nullptr;
        }
        config->Release();
    }
    if (m_Active_Index < 0 || m_Active_Index >= static_cast<int32_t>(m_Configs.size()))
    {
        zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG: ActiveIndex %d lies outside the %d configurations; the first is "
                            "active",
                            m_Active_Index, static_cast<int>(m_Configs.size()));
        m_Active_Index = 0;
    }
    return m_Configs[static_cast<size_t>(m_Active_Index)];
}

int EXPORT_MULTI_CONFIG::Select(const char* name)
{
    if (name == nullptr)
        return 1;
    for (size_t i = 0; i < m_Configs.size(); ++i)
    {
        const char* own = m_Configs[i]->Get_Name();
        if (own != nullptr && strcasecmp(own, name) == 0)
        {
            m_Active_Index = static_cast<int32_t>(i);
            return 0;
        }
    }
    return 1;
}

void EXPORT_MULTI_CONFIG::Set_Paths(const char* scene_path, const char* global_directory)
{
    m_Scene_Path = scene_path != nullptr ? scene_path : "";
    m_Global_Directory = global_directory != nullptr ? global_directory : "";
}

void EXPORT_MULTI_CONFIG::Choose_File()
{
    m_Local_File.clear();
    m_Folder_File.clear();
    m_Global_File.clear();
    m_Chosen_File.clear();
    if (!m_Scene_Path.empty())
    {
        const char* title = zpx_tools::Get_File_Title(m_Scene_Path.c_str());
        std::string folder(m_Scene_Path.c_str(), static_cast<size_t>(title - m_Scene_Path.c_str()));
        std::string real = zpx_tools::Get_Real_File_Name(m_Scene_Path.c_str());
        const char* extension = zpx_tools::Get_File_Extension(real.c_str());
        std::string stem(real.c_str(), static_cast<size_t>(extension - real.c_str()));
        m_Local_File = folder + stem + "-" + kFile_Name;
        m_Folder_File = folder + kFile_Name;
    }
    if (!m_Global_Directory.empty())
        m_Global_File = m_Global_Directory + Separator_Of(m_Global_Directory) + kFile_Name;
    // A candidate that exists under another letter case ("zephrane3d_max.cfg") names the file as it is stored:
    // the existence test ignores letter case but opening does not, so the formed name was chosen, could not
    // be opened, and the user's configurations were replaced by "Standard" in a second file beside theirs.
    m_Local_File = zpx_tools::Get_Real_Path(m_Local_File.c_str());
    m_Folder_File = zpx_tools::Get_Real_Path(m_Folder_File.c_str());
    m_Global_File = zpx_tools::Get_Real_Path(m_Global_File.c_str());
    // A candidate is there when Load finds it, every component resolved by the one rule of the tools: tested
    // by its last component only, a scene named in a folder of another letter case ("MAPS/town.max" for
    // maps/town.max) passed over the file Load would have opened, and the global configuration was chosen.
    const auto there = [](const std::string& path)
    {
        std::string real;
        return !path.empty() && zpx_tools::Resolve_Tool_File(path, real, true);
    };
    if (there(m_Local_File))
        m_Chosen_File = m_Local_File;
    else if (there(m_Folder_File))
        m_Chosen_File = m_Folder_File;
    else if (!m_Global_File.empty())
        m_Chosen_File = m_Global_File;
    else
        m_Chosen_File = zpx_tools::Get_Real_Path(kFile_Name);
}

int EXPORT_MULTI_CONFIG::Load(const char* path)
{
    if (path != nullptr)
        m_Chosen_File = zpx_tools::Get_Real_Path(path); // the file as stored, whatever the letter case given
    else
        Choose_File();
    const std::string file = Absolute(m_Chosen_File);
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::STOR) : nullptr;
    if (made == nullptr)
    {
        zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Load: the core has no scene-file reader");
        return ZPX_NOT_HANDLED;
    }
    made->Add_Ref();
    auto* storage = static_cast<ZPX_STORAGE*>(made);
    int result = storage->Open_File(file.c_str());
    if (result != ZPX_OK)
    {
        if (result == ZPX_ERROR_NOT_FOUND)
            m_Refused_File.clear(); // nothing there yet: a save may create it
        else
        {
            m_Refused_File = file;
            zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Load: \"%s\" cannot be read (code %d); it is kept as it is",
                                file.c_str(), result);
        }
        storage->Release();
        return result;
    }

    // The file is read into a new list, which replaces the current one only when the whole file was read.
    // Emptying the list before reading would leave, after a damaged file, the part read so far: its active
    // index may name a configuration never read, the exporter would run on a half-read configuration, and a
    // save would write that part back over the user's file as if it were whole, losing the rest. Here a
    // failed read keeps the caller's list, and the file it refused is never saved over (Save).
    std::vector<EXPORT_CONFIG*> loaded;
    int32_t active = 0;
    if (storage->Is_Object_Of(zpx_tools_id::EMCF))
    {
        ZPX_REFERENCE* other = kernel->Create_Object(zpx_tools_id::EMCF);
        if (other == nullptr || !other->Is_Kind_Of(zpx_tools_id::EMCF))
        {
            Release_Object(other);
            result = ZPX_ERROR_NO_MEMORY;
        }
        else
        {
            other->Add_Ref();
            auto* multi = static_cast<EXPORT_MULTI_CONFIG*>(other);
            result = storage->Read_Object(multi);
            if (result == ZPX_OK)
            {
                loaded.swap(multi->m_Configs);
                active = multi->m_Active_Index;
                const char* stored_name = multi->Get_Name();
                if (stored_name != nullptr && *stored_name != '\0')
                    result = Set_Name(stored_name); // the object read is this one: its name comes with it
            }
            multi->Release();
        }
    }
    else if (storage->Object_Class_Id() == kOld_Config)
    {
        ZPX_REFERENCE* other = kernel->Create_Object(zpx_tools_id::ECFG);
        if (other == nullptr || !other->Is_Kind_Of(zpx_tools_id::ECFG))
        {
            Release_Object(other);
            result = ZPX_ERROR_NO_MEMORY;
        }
        else
        {
            auto* config = static_cast<EXPORT_CONFIG*>(other);
            config->Add_Ref();
            result = config->Set_Name(kStandard);
            if (result == ZPX_OK)
                result = storage->Read_Object(config);
            if (result == ZPX_OK)
                loaded.push_back(config);
            else
                config->Release();
        }
    }
    else
    {
        ZPX_ID found = storage->Object_Class_Id();
        zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Load: \"%s\" holds a '%.4s' object, not export configurations; "
                            "it is kept as it is",
                            file.c_str(), reinterpret_cast<const char*>(&found));
        result = ZPX_ERROR_BAD_FIELD; // 8: a file of another class
    }
    storage->Release();

    if (result != ZPX_OK)
    {
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
            (*it)->Release();
        if (result != ZPX_ERROR_BAD_FIELD)
            zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Load: reading \"%s\" failed with %d; it is kept as it is",
                                file.c_str(), result);
        m_Refused_File = file;
        return result;
    }
    Release_All();
    m_Configs.swap(loaded);
    m_Active_Index = active;
    if (m_Active_Index < 0 || m_Active_Index >= static_cast<int32_t>(m_Configs.size()))
    {
        if (!m_Configs.empty())
            zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Load: ActiveIndex %d of \"%s\" lies outside its %d "
                                "configurations; the first is active",
                                m_Active_Index, file.c_str(), static_cast<int>(m_Configs.size()));
        m_Active_Index = 0;
    }
    m_Refused_File.clear();
    return ZPX_OK;
}

int EXPORT_MULTI_CONFIG::Save(const char* path)
{
    // A file that exists under another letter case is the one written over, as on the file systems the
    // configurations come from, never a second file beside it.
    std::string target = zpx_tools::Get_Real_Path(path != nullptr ? path : m_Chosen_File.c_str());
    if (target.empty())
        return ZPX_ERROR_REGISTRATION; // 7: no path
    std::string file = Absolute(target);
    // A file that the last Load could not read (damaged, or not a configuration file) is not written over:
    // saving the list in its place would destroy whatever the user had there, which could still be mended.
    // The same file by device and inode, whatever the name: compared as text, the file reached through a link or
    // "sub/.." was saved over.
    if (!m_Refused_File.empty() && platform::SameFileOrPath(file, m_Refused_File))
    {
        zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Save: \"%s\" could not be read when loaded; it is not overwritten "
                            "(save to another file, or move it away first)",
                            file.c_str());
        return ZPX_ERROR_BAD_DATA;
    }
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    if (kernel == nullptr)
        return ZPX_ERROR_FAILED;
    int result = kernel->Save_Object(this, file.c_str());
    if (result != ZPX_OK)
        zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Save: \"%s\" could not be written (code %d)", file.c_str(), result);
    // The chosen file stays as it is: the editing dialog makes the file it saved to the chosen one.
    return result;
}

int EXPORT_MULTI_CONFIG::Set_Output_Extension(char* path, size_t size)
{
    if (path == nullptr)
        return 1;
    EXPORT_CONFIG* active = Get_Active();
    int32_t type = active != nullptr ? active->Get_Settings()->Type : 0;
    const char* extension = type == 1 ? ".qsk" : type == 2 ? ".qsc" : ".qs3";
    const char* dot = zpx_tools::Get_File_Extension(path);
    size_t keep = static_cast<size_t>(dot - path);
    if (keep + std::strlen(extension) + 1 > size)
    {
        zpx_tools::Tool_Log("Set_Output_Extension: \"%s\" with its extension does not fit in %zu bytes", path, size);
        return 1;
    }
    std::strcpy(path + keep, extension);
    return 0;
}

int EXPORT_MULTI_CONFIG::Get_Output_Path(char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return 1;
    out[0] = '\0';
    EXPORT_CONFIG* active = Get_Active();
    const char* folder = active != nullptr ? active->Get_Settings()->OutputFolder : nullptr;
    std::string path;
    if (folder != nullptr)
    {
        path = folder;
        if (folder[0] == '%')
        {
            const char* end = std::strchr(folder + 1, '%');
            if (end != nullptr)
            {
                std::string name(folder + 1, static_cast<size_t>(end - folder - 1));
                const char* value = std::getenv(name.c_str());
                path = std::string(value != nullptr ? value : "") + (end + 1);
            }
        }
        if (!path.empty() && path.back() != '\\' && path.back() != '/')
            path += Separator_Of(path);
    }
    else if (!m_Scene_Path.empty())
    {
        const char* title = zpx_tools::Get_File_Title(m_Scene_Path.c_str());
        path.assign(m_Scene_Path.c_str(), static_cast<size_t>(title - m_Scene_Path.c_str()));
    }
    else
    {
        const char* temp = std::getenv("TMPDIR");
        path = temp != nullptr && *temp != '\0' ? temp : "/tmp";
        if (path.back() != '/')
            path += '/';
    }
    path += m_Scene_Path.empty() ? std::string("~zpx_MAX.qs3") : zpx_tools::Get_Real_File_Name(m_Scene_Path.c_str());
    if (path.size() + 5 > size) // room for a longer extension and the terminator
    {
        zpx_tools::Tool_Log("Get_Output_Path: \"%s\" does not fit in %zu bytes", path.c_str(), size);
        return 1;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    if (Set_Output_Extension(out, size) != 0)
    {
        out[0] = '\0';
        return 1;
    }
    return 0;
}

int EXPORT_MULTI_CONFIG::Count()
{
    return static_cast<int>(m_Configs.size());
}

EXPORT_CONFIG* EXPORT_MULTI_CONFIG::Get(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Configs.size()))
        return nullptr;
    return m_Configs[static_cast<size_t>(index)];
}

int EXPORT_MULTI_CONFIG::Get_Active_Index()
{
    return m_Active_Index;
}

int EXPORT_MULTI_CONFIG::Set_Active_Index(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Configs.size()))
        return ZPX_ERROR_NOT_FOUND;
    m_Active_Index = index;
    return ZPX_OK;
}

int EXPORT_MULTI_CONFIG::Add_Copy(const char* name, EXPORT_CONFIG* source)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    if (kernel == nullptr)
        return -1;
    ZPX_REFERENCE* made = source != nullptr ? kernel->Clone(source) : kernel->Create_Object(zpx_tools_id::ECFG);
    if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::ECFG))
    {
        Release_Object(made);
        zpx_tools::Tool_Log("EXPORT_MULTI_CONFIG::Add_Copy: the configuration \"%s\" could not be made",
                            name != nullptr ? name : "");
        return -1;
    }
    auto* config = static_cast<EXPORT_CONFIG*>(made);
    config->Add_Ref();
    int result = config->Set_Name(name);
    if (result == ZPX_OK)
        result = Append(config);
    config->Release();
    return result == ZPX_OK ? static_cast<int>(m_Configs.size()) - 1 : -1;
}

int EXPORT_MULTI_CONFIG::Remove(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Configs.size()))
        return ZPX_ERROR_NOT_FOUND;
    EXPORT_CONFIG* config = m_Configs[static_cast<size_t>(index)];
    m_Configs.erase(m_Configs.begin() + index);
    config->Release();
    if (index < m_Active_Index)
        --m_Active_Index; // the active configuration stays active
    else if (m_Active_Index >= static_cast<int32_t>(m_Configs.size()))
        m_Active_Index = m_Configs.empty() ? 0 : static_cast<int32_t>(m_Configs.size()) - 1;
    return ZPX_OK;
}

const char* EXPORT_MULTI_CONFIG::Get_Chosen_File()
{
    return m_Chosen_File.c_str();
}
