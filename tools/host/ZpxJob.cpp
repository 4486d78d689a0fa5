// zpxjob: runs a processing job of the tool library on a scene file from the command line.
//
// It binds the engine core by absolute path (beside this program), has the core load zpx_tools by name,
// builds a SCENE_JOB of the processors named on the command line with their field values, reads the scene
// through the core, runs the job with a progress log whose window it shows on the terminal, writes the log
// and saves the result through the job's save. "--list" prints every registered class with its fields.
#include "ConfigCommand.h"
#include "JobOptions.h"
#include "ProgressDisplay.h"
#include "frame/ClassLabel.h"
#include "frame/PathSettingsPage.h"
#include "frame/ProgressLog.h"
#include "frame/SceneJob.h"
#include "frame/ToolIds.h"
#include "platform/dialog.h"
#include "platform/dynlib.h"
#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "platform/threads.h"
#include "zpx/field_text.h"
#include "zpx/kernel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
enum Exit_Code : int
{
    kExit_Done = 0,
    kExit_Usage = 1,
    kExit_Done_With_Failures = 2,
    kExit_No_Core = 3,
    kExit_No_Scene = 4,
    kExit_Bad_Job = 5,
    kExit_Stopped = 6,
    kExit_Save_Failed = 7,
    kExit_Cancelled = 9,
};

void Error(const char* format, const std::string& a = {}, const std::string& b = {})
{
    std::fprintf(stderr, "zpxjob: ");
    std::fprintf(stderr, format, a.c_str(), b.c_str());
    std::fprintf(stderr, "\n");
}

std::string Id_Text(ZPX_ID id)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        unsigned char c = static_cast<unsigned char>(id >> (8 * i));
        char escaped[8];
        if (c >= 0x20 && c < 0x7f)
            text += static_cast<char>(c);
        else
        {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// The core, bound the way the game binds it.

class Core_Binding
{
public:
    ~Core_Binding()
    {
        // The last reference on the kernel closes the libraries it loaded.
        if (m_Kernel != nullptr)
            m_Kernel->Release();
    }
    ZPX_KERNEL* Load()
    {
        std::string path = platform::ExecutableFolder() + "/zpx_core.so";
        void* module = platform::OpenLibrary(path);
        if (module == nullptr)
        {
            Error("cannot load the engine core %s: %s", path, platform::LibraryError());
            return nullptr;
        }
        auto entry =
            reinterpret_cast<ZPX_INIT_LIBRARY_FUNCTION>(platform::FindLibrarySymbol(module, ZPX_INIT_LIBRARY_NAME));
        ZPX_KERNEL* kernel = nullptr;
        if (entry == nullptr || entry(&kernel) == nullptr || kernel == nullptr)
        {
            Error("the engine core %s has no working entry", path);
            return nullptr;
        }
        kernel->Add_Ref();
        m_Kernel = kernel;
        int result = kernel->Load_Library("zpx_tools");
        if (result != ZPX_OK)
        {
            Error("the engine core cannot load the tool library zpx_tools (code %s)", std::to_string(result));
            return nullptr;
        }
        return kernel;
    }

private:
    ZPX_KERNEL* m_Kernel = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// --list

std::string Field_Type_Name(ZPX_ID id)
{
    switch (ZPX_FIELD_TYPE(id))
    {
    case ZPX_FIELD_BOOL:
        return "bool";
    case ZPX_FIELD_SPHERE:
        return "sphere";
    case ZPX_FIELD_TRANSFORM:
        return "transform";
    case ZPX_FIELD_INT:
        return "int";
    case ZPX_FIELD_COLOR:
        return "colour";
    case ZPX_FIELD_STRING:
        return "string";
    case ZPX_FIELD_FLOAT:
        return "float";
    default:
        return "?";
    }
}

std::string Default_Text(const ZPX_FIELD_INFO& field)
{
    if (field.Default == nullptr)
        return "(none)";
    char text[256];
    const float* floats = static_cast<const float*>(field.Default);
    switch (ZPX_FIELD_TYPE(field.Id))
    {
    case ZPX_FIELD_BOOL:
    case ZPX_FIELD_INT:
        std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t*>(field.Default));
        return text;
    case ZPX_FIELD_FLOAT:
        std::snprintf(text, sizeof text, "%g", double(floats[0]));
        return text;
    case ZPX_FIELD_COLOR:
        std::snprintf(text, sizeof text, "%g %g %g %g", double(floats[0]), double(floats[1]), double(floats[2]),
                      double(floats[3]));
        return text;
    case ZPX_FIELD_SPHERE:
        std::snprintf(text, sizeof text, "%g %g %g %g %g", double(floats[0]), double(floats[1]), double(floats[2]),
                      double(floats[3]), double(floats[4]));
        return text;
    case ZPX_FIELD_STRING:
    {
        const char* value = *static_cast<const char* const*>(field.Default);
        return value == nullptr ? "(none)" : "\"" + std::string(value) + "\"";
    }
    default:
        return "(set)";
    }
}

int List_Classes(ZPX_KERNEL* kernel)
{
    for (int i = 0; i < kernel->Class_Count(); ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        if (info == nullptr)
            continue;
        std::string line = Id_Text(info->Id) + "  " + (info->Name != nullptr ? info->Name : "?");
        if (const char* label = zpx_tools::Get_Class_Label(info))
            line += std::string("  \"") + label + "\"";
        if (info->Parent_Id != 0)
            line += "  (parent " + Id_Text(info->Parent_Id) + ")";
        std::printf("%s\n", line.c_str());
        for (int f = 0; f < info->Field_Count; ++f)
        {
            const ZPX_FIELD_INFO& field = info->Fields[f];
            std::printf("      \"%s\"  %s '%s'  default %s\n", field.Name != nullptr ? field.Name : "",
                        Field_Type_Name(field.Id).c_str(), Id_Text(field.Id).c_str(), Default_Text(field).c_str());
        }
    }
    return kExit_Done;
}

// ---------------------------------------------------------------------------------------------------------
// Building the job.

// The scene processor class named by identifier or label; null when none.
const ZPX_CLASS_INFO* Find_Processor_Class(ZPX_KERNEL* kernel, const std::string& name)
{
    for (int i = 0; i < kernel->Class_Count(); ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        if (info == nullptr || !Zpx_Class_Derives(info, zpx_tools_id::SCEP))
            continue;
        if (name.size() == 4 && std::memcmp(&info->Id, name.data(), 4) == 0)
            return info;
        const char* label = zpx_tools::Get_Class_Label(info);
        if (label != nullptr && strcasecmp(label, name.c_str()) == 0)
            return info;
    }
    return nullptr;
}

// The field of the object's class chain with that name (the class's own first); null when none.
const ZPX_FIELD_INFO* Find_Field_By_Name(const ZPX_CLASS_INFO* info, const std::string& name)
{
    for (; info != nullptr; info = info->Parent)
        for (int i = 0; i < info->Field_Count; ++i)
            if (info->Fields[i].Name != nullptr && name == info->Fields[i].Name)
                return &info->Fields[i];
    return nullptr;
}

// Bool fields also take the usual words for true and false.
std::string Field_Text(const ZPX_FIELD_INFO& field, const std::string& value)
{
    if (ZPX_FIELD_TYPE(field.Id) != ZPX_FIELD_BOOL)
        return value;
    for (const char* word : {"true", "yes", "on"})
        if (strcasecmp(value.c_str(), word) == 0)
            return "1";
    for (const char* word : {"false", "no", "off"})
        if (strcasecmp(value.c_str(), word) == 0)
            return "0";
    return value;
}

// Sets the fields given on the command line; kExit_Done or kExit_Bad_Job (said why).
int Set_Fields(ZPXC_DYNAMIC* object, const JOB_PROCESSOR_OPTION& option)
{
    for (const JOB_FIELD_SETTING& setting : option.Fields)
    {
        const ZPX_FIELD_INFO* field = Find_Field_By_Name(object->Get_Class_Info(), setting.Name);
        if (field == nullptr)
        {
            Error("\"%s\" has no field \"%s\"", option.Class, setting.Name);
            return kExit_Bad_Job;
        }
        // The whole text must be a value of the field's type (zpx_field_text says why not).
        std::string value_text = Field_Text(*field, setting.Value);
        const char* why = "";
        alignas(4) uint8_t value[68] = {};
        const char* text_pointer = value_text.c_str();
        bool is_string = ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_STRING;
        bool scanned = is_string || zpx_field_text::Scan(ZPX_FIELD_TYPE(field->Id), text_pointer, value, why);
        if (!scanned ||
            object->Set_Field_Value(field->Id, is_string ? static_cast<const void*>(&text_pointer) : value) != ZPX_OK)
        {
            std::string format = "\"%s\" is not a value for the field \"%s\": ";
            format += scanned ? "refused" : why;
            Error(format.c_str(), setting.Value, setting.Name);
            return kExit_Bad_Job;
        }
    }
    return kExit_Done;
}

// The scene-file writer named by --writer ('STOB' or a class derived from it), with its fields.
int Set_Writer(ZPX_KERNEL* kernel, const JOB_PROCESSOR_OPTION& option, SCENE_JOB* job)
{
    const ZPX_CLASS_INFO* found = nullptr;
    for (int i = 0; i < kernel->Class_Count() && found == nullptr; ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        if (info != nullptr && Zpx_Class_Derives(info, zpx_tools_id::STOB) &&
            ((option.Class.size() == 4 && std::memcmp(&info->Id, option.Class.data(), 4) == 0) ||
             (info->Name != nullptr && strcasecmp(info->Name, option.Class.c_str()) == 0)))
            found = info;
    }
    if (found == nullptr)
    {
        Error("no scene-file writer \"%s\" (STOB or PSTO; zpxjob --list shows them)", option.Class);
        return kExit_Bad_Job;
    }
    ZPX_REFERENCE* object = kernel->Create_Object(found->Id);
    if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::STOB))
    {
        Error("the scene-file writer \"%s\" cannot be made", option.Class);
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        return kExit_Bad_Job;
    }
    object->Add_Ref();
    auto* writer = static_cast<ZPX_STORE_BUILDER*>(object);
    int result = Set_Fields(writer, option);
    if (result == kExit_Done)
        job->Set_Store_Builder(writer);
    writer->Release();
    return result;
}

int Build_Job(ZPX_KERNEL* kernel, const JOB_OPTIONS& options, SCENE_JOB* job)
{
    if (!options.Config.empty())
        if (int result = Add_Config_Job(kernel, options.Config, options.Config_Name, job))
            return result;
    for (const JOB_PROCESSOR_OPTION& option : options.Processors)
    {
        const ZPX_CLASS_INFO* info = Find_Processor_Class(kernel, option.Class);
        if (info == nullptr)
        {
            Error("no scene processor \"%s\" (zpxjob --list shows them)", option.Class);
            return kExit_Bad_Job;
        }
        ZPX_REFERENCE* object = kernel->Create_Object(info->Id);
        if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::SCEP))
        {
            Error("the processor \"%s\" cannot be made", option.Class);
            if (object != nullptr)
            {
                object->Add_Ref();
                object->Release();
            }
            return kExit_Bad_Job;
        }
        object->Add_Ref();
        auto* processor = static_cast<SCENE_PROCESSOR*>(object);
        int result = Set_Fields(processor, option);
        if (result == kExit_Done && job->Add(processor) != ZPX_OK)
        {
            Error("the job cannot take the processor \"%s\"", option.Class);
            result = kExit_Bad_Job;
        }
        processor->Release();
        if (result != kExit_Done)
            return result;
    }
    if (!options.Writer.Class.empty())
        return Set_Writer(kernel, options.Writer, job);
    return kExit_Done;
}

// ---------------------------------------------------------------------------------------------------------

// Every file the job reads and writes, known before it writes one: the scene and the configuration, then what
// the job's processors list (SCENE_PROCESSOR::List_Files: their path fields, found as they open them, and the
// files the scene names: referenced objects, external images), and the output and the log. Each name goes
// through the rule the tools open and save by ('\' a separator, letter case ignored), then device and inode
// (a hard or a symbolic link is caught) or the place once links and ".." are resolved (a file not made yet):
// platform::SameFileOrPath.
struct JOB_FILE_ENTRY
{
    std::string What;
    std::string Path;
    bool Written;
    int Step;               // the processor listing it (from 1), 0 for the job's own files
    std::string Clash = {}; // see ZPX_JOB_FILE::Clash
};

std::vector<JOB_FILE_ENTRY> Job_Files(const JOB_OPTIONS& options, SCENE_JOB* job, ZPX_SCENE* scene)
{
    std::vector<JOB_FILE_ENTRY> files;
    files.push_back({"scene", options.Scene, false, 0, {}});
    if (!options.Config.empty())
        files.push_back({"configuration", options.Config, false, 0, {}});
    std::vector<ZPX_JOB_FILE> listed;
    job->List_Files(scene, listed);
    for (const ZPX_JOB_FILE& file : listed)
        files.push_back({file.What, file.Path, file.Written, file.Step, file.Clash});
    if (!options.Output.empty())
        files.push_back({"output file", options.Output, true, 0, {}});
    if (!options.Log.empty())
        files.push_back({"log file", options.Log, true, 0, {}});
    return files;
}

// Where a file of the job lies, found once: its device and inode when it exists, and its place once the tools'
// rule, ".." and the links of its existing folders are resolved. Two names are one file when either matches, as
// platform::SameFileOrPath decides; a build lists hundreds of files (its objects, the names it generates), so
// each is resolved once and looked up rather than compared with every other.
struct JOB_FILE_PLACE
{
    bool Exists = false;
    std::pair<dev_t, ino_t> Id{};
    bool Has_Place = false;
    std::string Place;
};

JOB_FILE_PLACE Job_File_Place(const std::string& path, bool written)
{
    JOB_FILE_PLACE place;
    // Found as its reader or its writer finds it: a file written keeps its own name as given.
    const std::string name =
        platform::ResolveNamedFile(path, written ? platform::NamedFileUse::Write : platform::NamedFileUse::Read);
    struct stat status;
    if (::stat(name.c_str(), &status) == 0)
    {
        place.Exists = true;
        place.Id = {status.st_dev, status.st_ino};
    }
    std::error_code error;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
    if (!error)
    {
        place.Has_Place = true;
        place.Place = canonical.string();
    }
    return place;
}

// No file the job writes is one it reads, or one it writes otherwise: saving over an input would lose it, or
// hand the next run a scene where its script, configuration or object was. Refused before anything is
// written (exit code 1), the message naming both files.
int Check_Outputs_Against_Inputs(const JOB_OPTIONS& options, SCENE_JOB* job, ZPX_SCENE* scene)
{
    const std::vector<JOB_FILE_ENTRY> files = Job_Files(options, job, scene);
    std::map<std::pair<dev_t, ino_t>, std::vector<size_t>> by_id;
    std::map<std::string, std::vector<size_t>> by_place;
    std::vector<JOB_FILE_PLACE> places;
    places.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        places.push_back(Job_File_Place(files[i].Path, files[i].Written));
        if (places[i].Exists)
            by_id[places[i].Id].push_back(i);
        if (places[i].Has_Place)
            by_place[places[i].Place].push_back(i);
    }
    for (size_t out = 0; out < files.size(); ++out)
    {
        if (!files[out].Written)
            continue;
        // The first file in the list that is the same file: each pair of outputs once (the later named as the
        // one refused); an input against every output, but for a file a processor writes and a later processor
        // of the job reads: that is the job's own file passed along (Export Textures then Import textures), not
        // one of the user's lost.
        size_t other = files.size();
        auto passed_along = [&](size_t input)
        { return files[out].Step > 0 && !files[input].Written && files[input].Step > files[out].Step; };
        auto first_of = [&](const std::vector<size_t>& same)
        {
            for (size_t candidate : same)
                if (candidate != out && !(files[candidate].Written && candidate > out) && !passed_along(candidate))
                {
                    other = std::min(other, candidate);
                    return;
                }
        };
        if (places[out].Exists)
            first_of(by_id[places[out].Id]);
        if (places[out].Has_Place)
            first_of(by_place[places[out].Place]);
        if (other == files.size())
            continue;
        const std::string choose = files[out].What == "log file" ? "choose another log file"
                                   : files[out].What == "output file"
                                       ? "it is not written over, choose another output file"
                                   : !files[out].Clash.empty() ? "it is not written over: " + files[out].Clash
                                                               : "it is not written over, choose another file";
        Error(("the " + files[out].What + " \"%s\" is the " + files[other].What + " \"%s\"; " + choose).c_str(),
              files[out].Path, files[other].Path);
        return kExit_Usage;
    }
    return kExit_Done;
}

// True when the two names are one file as the job writes both (each its own name as given).
bool Same_Output(const std::string& a, const std::string& b)
{
    return platform::SameFileOrPath(a, b, platform::NamedFileUse::Write, platform::NamedFileUse::Write);
}

// Says on the terminal, once, why the run's record refused a write. True when there was a refusal.
bool Report_Write_Refusal(bool& said)
{
    const std::string refusal = platform::FileWriteRefusal();
    if (refusal.empty())
        return false;
    if (!said)
        Error("%s", refusal);
    said = true;
    return true;
}

// Writes the log text through a temporary file renamed into place. The window holds a line end as '\n';
// in the file every line ends as the processors wrote it, with a carriage return and a line feed (a line
// that already ends so keeps its one carriage return).
bool Write_Log_File(const std::string& path, const std::string& text)
{
    std::string lines;
    lines.reserve(text.size() + text.size() / 32);
    for (char c : text)
    {
        if (c == '\n' && (lines.empty() || lines.back() != '\r'))
            lines += '\r';
        lines += c;
    }
    // Found as the output is ('\' a separator, its own name as given): "-l '.\m.log'" made a file named so.
    return platform::WriteFileAtomically(platform::ResolveNamedFile(path, platform::NamedFileUse::Write), lines.data(),
                                         lines.size());
}

// Why a scene file could not be read: the system's error for a file that cannot be opened, else a
// damaged or foreign file.
std::string Why_Unreadable(const std::string& named)
{
    // Looked at where the reader looked: the name found as every tool file is ('\' a separator, letter case
    // matched). A file whose own name holds a '\' ("a\b.qs3") is not the one opened: it was said to be no
    // scene file, as if it had been read.
    const std::string path = platform::ResolveNamedFile(named);
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
    {
        const int error = errno;
        struct stat as_written;
        if (path != named && named.find('\\') != std::string::npos && ::lstat(named.c_str(), &as_written) == 0)
            return std::string(std::strerror(error)) + ": the name is read with '\\' as a folder separator, as \"" +
                   path + "\"; a file whose own name holds a '\\' cannot be opened by that name (rename it)";
        return std::strerror(error);
    }
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return std::string("it is ") + platform::DescribeFileKind(path) + ", not a file"; // never opened
    int descriptor = -1;
    if (platform::OpenRegularFile(path, descriptor) != platform::ReadFileResult::Ok)
        return std::strerror(errno);
    ::close(descriptor);
    return "it is not a scene file or it is damaged (ZPX_LOG=1 shows where)";
}

// The wall and processor clocks of a step (--times).
struct Step_Clock
{
    static double Now(clockid_t clock)
    {
        timespec now{};
        (void)clock_gettime(clock, &now); // both clocks exist on every system this runs on
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    double Wall = Now(CLOCK_MONOTONIC);
    double Cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    JOB_STAGE_TIME Done(const char* label) const
    {
        return {label, Now(CLOCK_MONOTONIC) - Wall, Now(CLOCK_PROCESS_CPUTIME_ID) - Cpu};
    }
};

void Print_Times(const std::vector<JOB_STAGE_TIME>& steps)
{
    double wall = 0;
    double cpu = 0;
    for (const JOB_STAGE_TIME& step : steps)
    {
        std::fprintf(stderr, "zpxjob: time %-24s wall %8.3f s   cpu %8.3f s\n", step.Label.c_str(), step.Wall_Seconds,
                     step.Cpu_Seconds);
        wall += step.Wall_Seconds;
        cpu += step.Cpu_Seconds;
    }
    std::fprintf(stderr, "zpxjob: time %-24s wall %8.3f s   cpu %8.3f s\n", "(all steps)", wall, cpu);
}

template <class T> T* Create_Held(ZPX_KERNEL* kernel, ZPX_ID id)
{
    ZPX_REFERENCE* object = kernel->Create_Object(id);
    if (object == nullptr || !object->Is_Kind_Of(id))
        return nullptr;
    object->Add_Ref();
    return static_cast<T*>(object);
}

struct Held
{
    ZPX_REFERENCE* Object = nullptr;
    ~Held()
    {
        if (Object != nullptr)
            Object->Release();
    }
};

// The colours of zpxjob's closing line (0xRRGGBB): a job done, and one that stopped or met a failure.
constexpr uint32_t kJob_Done_Color = 0x007f00;
constexpr uint32_t kJob_Failed_Color = 0xff0000;

// zpxjob's own lines of the log (its header, its closing line), written into the log at each flush. A window its user
// closed with the close box takes no more text (a closed window drops what is written); the lines it did not take
// are kept here, in their colour, for the log file, the terminal and the log window after the job. Read from the
// closed window alone, the log of a job whose progress window was closed by its close box was an empty file (an
// earlier log replaced by nothing) and nothing on the terminal.
class JOB_LOG_TEXT final : private std::stringbuf, public std::ostream
{
public:
    JOB_LOG_TEXT(PROGRESS_LOG& log, LOG_WINDOW& window) : std::ostream(this), m_Log(log), m_Window(window) {}

    /// The colour of the lines from now on (0xRRGGBB, 0: the automatic colour), as WINDOW_LOG::Set_Color.
    void Set_Color(uint32_t rgb)
    {
        flush();
        (void)m_Log.Set_Color(rgb); // 0 only without a window, where the colour is kept here
        m_Rgb = rgb;
    }
    /// The log's text and runs: the window's, then the lines it did not take.
    std::string Text() const
    {
        std::string text = m_Window.Get_Text();
        for (const ZPX_LOG_TEXT_RUN& run : m_Dropped)
            text += run.Text;
        return text;
    }
    std::vector<ZPX_LOG_TEXT_RUN> Runs() const
    {
        std::vector<ZPX_LOG_TEXT_RUN> runs = m_Window.Get_Text_Runs();
        runs.insert(runs.end(), m_Dropped.begin(), m_Dropped.end());
        return runs;
    }

private:
    int sync() override
    {
        const std::string pending = str();
        str(std::string());
        if (pending.empty())
            return 0;
        const size_t before = m_Window.Get_Text().size();
        m_Log.Get_Stream() << pending << std::flush;
        if (m_Window.Get_Text().size() != before)
            return 0;
        // The window's form of the text: every line end a '\n'.
        std::string kept;
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i] != '\r' || i + 1 >= pending.size() || pending[i + 1] != '\n')
                kept += pending[i] == '\r' ? '\n' : pending[i];
        const uint32_t colorref = ((m_Rgb >> 16) & 0xff) | (m_Rgb & 0xff00) | ((m_Rgb & 0xff) << 16);
        m_Dropped.push_back({kept, m_Rgb == 0 ? 0 : colorref, m_Rgb == 0});
        return 0;
    }

    PROGRESS_LOG& m_Log;
    LOG_WINDOW& m_Window;
    uint32_t m_Rgb = 0;
    std::vector<ZPX_LOG_TEXT_RUN> m_Dropped;
};

// A window log holding the job's log as its window showed it: each run in its colour, every line ended by CR LF as
// processors write it. Held by the caller; null (said on stderr by the caller) when the library makes none.
ZPX_REFERENCE* Make_Window_Log(ZPX_KERNEL* kernel, const std::vector<ZPX_LOG_TEXT_RUN>& runs)
{
    auto* log = Create_Held<WINDOW_LOG>(kernel, zpx_tools_id::WLOG);
    if (log == nullptr)
        return nullptr;
    if (log->Open_Window(nullptr) != 0)
        return log;
    for (const ZPX_LOG_TEXT_RUN& run : runs)
    {
        // The run's system colour value (0x00BBGGRR) back to 0xRRGGBB; 0 is the automatic colour.
        const uint32_t rgb = ((run.Color & 0xff) << 16) | (run.Color & 0xff00) | ((run.Color >> 16) & 0xff);
        (void)log->Set_Color(run.Automatic ? 0 : rgb); // the window was just opened: the colour is set
        std::string lines;
        for (char c : run.Text)
            lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        log->Get_Stream() << lines;
    }
    log->Get_Stream() << std::flush;
    return log;
}

// The test hooks below (ZPXJOB_HOLD_WORK, ZPXJOB_HOLD_EXIT) stall a job for up to ten minutes: they are read only
// when ZPXJOB_TEST_HOOKS=1 is set as well, so that a variable of theirs left in a user's environment (copied from a
// test's command line) never holds a user's job. The value of the hook's variable, else null.
const char* Test_Hook(const char* variable)
{
    const char* tests = std::getenv("ZPXJOB_TEST_HOOKS");
    return tests != nullptr && std::strcmp(tests, "1") == 0 ? std::getenv(variable) : nullptr;
}

// For the tests of Ctrl-C and Cancel, which must stop a job inside its stage however fast the machine: with
// ZPXJOB_HOLD_WORK set in the environment (and the test hooks on), every step of the processors' parallel work
// waits as it starts, ten minutes at most, until the job is cancelled ("cancel": Ctrl-C, the window's Cancel; the
// job then goes on and meets the cancel as it would have), or until the program ends ("end": a second Ctrl-C ends
// it from the display's thread, the job still inside its stage). Nothing else reads the variable.
// The first step held says so on the error stream ("zpxjob: work held"), for the test to send its Ctrl-C then.
constexpr const char* kHold_Work_Variable = "ZPXJOB_HOLD_WORK";
constexpr auto kHold_Work_Limit = std::chrono::minutes(10);
std::atomic<bool> g_Hold_Said{false};

void Hold_Work(const std::function<bool()>& released)
{
    if (released())
        return;
    if (!g_Hold_Said.exchange(true))
        std::fprintf(stderr, "zpxjob: work held (%s)\n", kHold_Work_Variable);
    const auto limit = std::chrono::steady_clock::now() + kHold_Work_Limit;
    while (!released() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void Hold_Work_Until_Cancel(int /*index*/, bool started, void* context)
{
    const auto* log = static_cast<const PROGRESS_LOG*>(context);
    if (started)
        Hold_Work([log] { return log->Get_Broken() != 0; });
}

void Hold_Work_Until_Ended(int /*index*/, bool started, void* /*context*/)
{
    if (started)
        Hold_Work([] { return false; });
}

// For the tests of a second Ctrl-C after the job has ended: with ZPXJOB_HOLD_EXIT set (and the test hooks on), the
// program waits, ten minutes at most, at one of two points, saying so on the error stream: "log" after the job and
// its display have ended, before the log is written ("zpxjob: held before the log"), until Ctrl-C has been pressed
// twice; "exit" once the log is written ("zpxjob: held after the log"), until a Ctrl-C ends the program. Nothing
// else reads it.
constexpr const char* kHold_Exit_Variable = "ZPXJOB_HOLD_EXIT";

void Hold_Exit(const char* point)
{
    const char* hold = Test_Hook(kHold_Exit_Variable);
    if (hold == nullptr || std::strcmp(hold, point) != 0)
        return;
    const bool before_log = std::strcmp(point, "log") == 0;
    std::fprintf(stderr, "zpxjob: held %s the log (%s)\n", before_log ? "before" : "after", kHold_Exit_Variable);
    const auto limit = std::chrono::steady_clock::now() + kHold_Work_Limit;
    while ((!before_log || !PROGRESS_DISPLAY::Interrupted_Twice()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Holds the work while it lives, when the environment asks for it (see Hold_Work_Until_Cancel).
struct Work_Hold
{
    explicit Work_Hold(PROGRESS_LOG* log)
    {
        const char* hold = Test_Hook(kHold_Work_Variable);
        const std::string until = hold != nullptr ? hold : "";
        if (until == "cancel")
            platform::SetWorkStepHook(&Hold_Work_Until_Cancel, log);
        else if (until == "end")
            platform::SetWorkStepHook(&Hold_Work_Until_Ended, nullptr);
    }
    ~Work_Hold() { platform::SetWorkStepHook(nullptr, nullptr); }
    Work_Hold(const Work_Hold&) = delete;
    Work_Hold& operator=(const Work_Hold&) = delete;
};

int Run(const JOB_OPTIONS& options, ZPX_KERNEL* kernel)
{
    // No one answers boxes here: a file that cannot be created is not retried.
    platform::SetMessageBoxAnswer(platform::kIdCancel);
    // Every file the job reads from here on (its configuration, the scene, what its processors open while they
    // run) is recorded where it is opened, and no write of the job goes over one of them.
    platform::StartFileRecord();

    Held job_holder;
    auto* job = Create_Held<SCENE_JOB>(kernel, zpx_tools_id::JOBS);
    job_holder.Object = job;
    if (job == nullptr)
    {
        Error("the tool library makes no processing job ('JOBS')");
        return kExit_No_Core;
    }
    if (int result = Build_Job(kernel, options, job))
        return result;
    // The files processors put in place as they end wait for the job's end: a cancel later (another processor,
    // the save) leaves the old ones.
    job->Set_Hold_Outputs(true);
    // The processors run under the job and take its thread count.
    job->Set_Thread_Count(options.Threads > 0 ? options.Threads
                                              : int(std::max(1u, std::thread::hardware_concurrency())));

    // The scene.
    if (kernel->Find_Class_Info(zpx_id::STOR) == nullptr)
    {
        Error("this engine core has no scene-file reader ('STOR') yet: \"%s\" cannot be read", options.Scene);
        return kExit_No_Scene;
    }
    std::vector<JOB_STAGE_TIME> steps;
    const Step_Clock read_clock;
    ZPX_REFERENCE* loaded = kernel->Load_Object(options.Scene.c_str(), 0);
    steps.push_back(read_clock.Done("read"));
    Held scene_holder;
    if (loaded != nullptr)
    {
        loaded->Add_Ref();
        scene_holder.Object = loaded;
    }
    if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_id::SCEN))
    {
        Error(loaded == nullptr ? "cannot read the scene file \"%s\": %s" : "\"%s\" holds no scene", options.Scene,
              Why_Unreadable(options.Scene));
        return kExit_No_Scene;
    }
    auto* scene = static_cast<ZPX_SCENE*>(loaded);
    // Before anything is written: the files the scene names are known once it is read.
    if (int result = Check_Outputs_Against_Inputs(options, job, scene))
        return result;

    // The log, with its window shown on the terminal, and on the display with --window. The log window of
    // --log-menu draws its dialogs from this thread once the job has ended, while the progress window's thread
    // would still draw: the two do not share the display, so --log-menu keeps the job on the terminal.
    const char* display = std::getenv("DISPLAY");
    const bool drawn = options.Window && options.Log_Menu.empty() && display != nullptr && *display != '\0';
    Held log_holder;
    auto* log = Create_Held<PROGRESS_LOG>(kernel, zpx_tools_id::PLOG);
    log_holder.Object = log;
    if (log == nullptr || log->Open_Window(nullptr) != 0)
    {
        Error("the tool library makes no progress log");
        return kExit_No_Core;
    }
    job->Set_Log(log);
    LOG_WINDOW* window = log->Get_Window();
    // The window on the display stays, when the log has several lines, until its user closes it; the terminal
    // shows the text itself, so a window without a screen closes at once.
    window->Set_Keep_Open_Limit(drawn ? std::numeric_limits<uint32_t>::max() : 0);
    if (drawn)
        window->Show_On_Display();
    JOB_LOG_TEXT text(*log, *window);
    text << "zpxjob: \"" << options.Scene << "\", " << job->Count() << " processor(s):";
    for (int i = 0; i < job->Count(); ++i)
    {
        const char* label = zpx_tools::Get_Class_Label(job->Get(i)->Get_Class_Info());
        text << (i == 0 ? " " : ", ") << (label != nullptr ? label : "?");
    }
    text << "\r\n" << std::flush;

    int exit_code = kExit_Done;
    bool refusal_said = false;
    {
        // A second Ctrl-C ends the program: the log so far is written first, where the job's end would write it.
        auto last_words = [&options, window]()
        {
            std::string so_far = window->Get_Text() + "zpxjob: ended by Ctrl-C.\r\n";
            if (options.Log.empty())
                std::fwrite(so_far.data(), 1, so_far.size(), stdout);
            else if (options.Output.empty() || !Same_Output(options.Log, options.Output))
                (void)Write_Log_File(options.Log, so_far); // the program ends now whatever happens to it
        };
        PROGRESS_DISPLAY display(window, !options.Quiet, last_words);
        ZPX_SCENE* result = nullptr;
        {
            const Work_Hold hold(log);
            result = job->Process(scene);
        }
        for (const JOB_STAGE_TIME& step : job->Get_Stage_Times())
            steps.push_back(step);
        // The scene the job handed back is held until the end (it may be a new one nobody holds yet).
        Held result_holder;
        if (result != nullptr)
        {
            result->Add_Ref();
            result_holder.Object = result;
        }
        if (result == nullptr)
            exit_code = log->Get_Broken() != 0 ? kExit_Cancelled : kExit_Stopped;
        else if (!options.Output.empty())
        {
            const Step_Clock save_clock;
            int saved = job->Save(result, options.Output.c_str());
            steps.push_back(save_clock.Done("save"));
            if (saved != ZPX_OK)
            {
                exit_code = log->Get_Broken() != 0 ? kExit_Cancelled : kExit_Save_Failed;
                display.Stop();
                // A save that the cancel stopped did not fail: it was cancelled, and the old file is as it was.
                // Reported as a failure, a Ctrl-C pressed as the job's last processor ended looked like a
                // broken writer.
                if (exit_code == kExit_Cancelled)
                    text << "zpxjob: the save was cancelled; \"" << options.Output << "\" was not written.\r\n";
                else if (job->Get_Save_Failure().empty())
                    Error("saving \"%s\" failed (code %s)", options.Output, std::to_string(saved));
                else
                    Error(("saving \"%s\" failed (code " + std::to_string(saved) + "): %s").c_str(), options.Output,
                          job->Get_Save_Failure());
            }
        }
        // The files the processors held (the level build's octree, generated objects and their texts) go in
        // place only now that the job and its save ended uncancelled; after a cancel the old files stay.
        (void)job->Finish_Outputs(exit_code != kExit_Cancelled); // a failure is the run's problem code, below
        display.Stop();
        // A write the run's record refused (a file a processor read while it ran, or one written under two
        // names): nothing was written over, and the run says which two files met, as the check before the job
        // does.
        if (!platform::FileWriteRefusal().empty() && exit_code != kExit_Cancelled)
        {
            exit_code = kExit_Usage;
            text << "zpxjob: " << platform::FileWriteRefusal() << ".\r\n";
            (void)Report_Write_Refusal(refusal_said);
        }
        // A processor that handed its scene on but met a failure on the way (the level build goes on past
        // its stages' failures): the scene is saved, and the exit code says the run was not clean, where a
        // plain 0 would report the failure as success.
        if (exit_code == kExit_Done && result != nullptr && job->Get_Problem_Code() != 0)
        {
            exit_code = kExit_Done_With_Failures;
            text << "zpxjob: a processor met a failure (code " << job->Get_Problem_Code()
                 << "); the log says which.\r\n";
            Error("a processor met a failure (code %s); the log says which", std::to_string(job->Get_Problem_Code()));
        }
        // The closing line in the colour of how the job went (the log window shows it so; the text is the same).
        text.Set_Color(exit_code == kExit_Done ? kJob_Done_Color : kJob_Failed_Color);
        if (exit_code == kExit_Done)
            text << "zpxjob: done" << (options.Output.empty() ? "" : ", saved \"" + options.Output + "\"") << ".\r\n";
        else if (exit_code == kExit_Done_With_Failures)
            text << "zpxjob: done with failures" << (options.Output.empty() ? "" : ", saved \"" + options.Output + "\"")
                 << ".\r\n";
        else
            text << "zpxjob: stopped with exit code " << exit_code << ".\r\n";
        text << std::flush;
        text.Set_Color(0);
        if (exit_code == kExit_Stopped)
            Error("the job stopped (code %s); the log says where", std::to_string(job->Get_Stop_Code()));
        else if (exit_code == kExit_Cancelled)
            Error("cancelled");
    }

    Hold_Exit("log");
    if (options.Times)
        Print_Times(steps);

    // The log text: to its file, or to standard output. The log's name was checked before the job, but a
    // name that reaches the output only now that it exists (a link to a file not yet saved) would write the
    // log over the saved scene: checked again.
    std::string log_text = text.Text();
    const std::vector<ZPX_LOG_TEXT_RUN> log_runs = text.Runs();
    if (!options.Log.empty() && !options.Output.empty() && Same_Output(options.Log, options.Output))
    {
        Error("the log file \"%s\" is the output file \"%s\"; the log is not written, choose another log file",
              options.Log, options.Output);
        exit_code = kExit_Usage;
    }
    else if (!options.Log.empty())
    {
        if (!Write_Log_File(options.Log, log_text))
        {
            Error("cannot write the log file \"%s\": %s", options.Log,
                  platform::DescribeReplaceFailure(platform::ResolveNamedFile(options.Log), errno).c_str());
            if (exit_code == kExit_Done || exit_code == kExit_Done_With_Failures)
                exit_code = kExit_Save_Failed;
            if (Report_Write_Refusal(refusal_said))
                exit_code = kExit_Usage;
        }
        else
            PROGRESS_DISPLAY::Log_Written(platform::ResolveNamedFile(options.Log, platform::NamedFileUse::Write));
    }
    else
    {
        std::fwrite(log_text.data(), 1, log_text.size(), stdout);
        PROGRESS_DISPLAY::Log_Written("");
    }
    std::fflush(stdout);
    PROGRESS_DISPLAY::End_If_Interrupted_Twice();
    Hold_Exit("exit");
    // The items of the log window's menu the user chose, in order. The progress window has its menu removed,
    // so the job's log is shown in a window log, the log window with the menu bar, and they are chosen there.
    Held menu_log_holder;
    if (!options.Log_Menu.empty())
    {
        std::fflush(stdout);
        if (menu_log_holder.Object == nullptr)
            menu_log_holder.Object = Make_Window_Log(kernel, log_runs);
        LOG_WINDOW* menu_window = menu_log_holder.Object != nullptr
                                      ? static_cast<WINDOW_LOG*>(menu_log_holder.Object)->Get_Window()
                                      : nullptr;
        if (menu_window == nullptr)
        {
            Error("the tool library makes no log window for --log-menu");
            if (exit_code == kExit_Done || exit_code == kExit_Done_With_Failures)
                exit_code = kExit_Save_Failed;
        }
        // Their dialogs ("Save As", the About box) are for a person: on the display when there is one, and the
        // questions they ask (replacing a file) are the person's to answer, not the job's Cancel.
        platform::ShowDialogsOnDisplay(true);
        platform::SetMessageBoxAnswer(0);
        for (int command : menu_window != nullptr ? options.Log_Menu : std::vector<int>())
        {
            const char* item = "?";
            for (const JOB_LOG_MENU_ITEM& entry : kJob_Log_Menu)
                if (entry.Command == command)
                    item = entry.Text;
            const bool save = command == ZPX_LOG_FILE_SAVE || command == ZPX_LOG_FILE_SAVE_AS;
            const int result = menu_window->Menu_Command(command);
            if (save && result == 1)
                std::fprintf(stderr, "zpxjob: log window: %s: no file was chosen; the log was not saved there\n", item);
            else if (result != 0)
            {
                Error("log window: %s failed (code %s)", item, std::to_string(result));
                if (exit_code == kExit_Done || exit_code == kExit_Done_With_Failures)
                    exit_code = kExit_Save_Failed;
            }
            else if (save)
                std::fprintf(stderr, "zpxjob: log window: %s: the log was saved\n", item);
            else if (command != ZPX_LOG_APP_ABOUT)
                std::fprintf(stderr,
                             "zpxjob: log window: %s: greyed (the window has no printer, clipboard or edits); nothing "
                             "was done\n",
                             item);
        }
    }
    // The log's window has been read: the user closes it, so the log does not keep it open. A window on the
    // display is the user's to close (the log keeps it open when it has several lines).
    if (!drawn)
        window->Close();
    job->Set_Log(nullptr);
    // The log window on the display, once the progress window is gone (the two are not drawn at once): the user
    // reads the log, saves it, and closes the window.
    if (options.Log_Window && display != nullptr && *display != '\0')
    {
        log_holder.Object->Release(); // a progress window on the display waits for its user to close it
        log_holder.Object = nullptr;
        if (menu_log_holder.Object == nullptr)
            menu_log_holder.Object = Make_Window_Log(kernel, log_runs);
        LOG_WINDOW* shown = menu_log_holder.Object != nullptr
                                ? static_cast<WINDOW_LOG*>(menu_log_holder.Object)->Get_Window()
                                : nullptr;
        if (shown == nullptr)
            Error("the tool library makes no log window for --log-window");
        else
        {
            // The questions its dialogs ask (replacing a file) are the user's to answer.
            platform::ShowDialogsOnDisplay(true);
            platform::SetMessageBoxAnswer(0);
            shown->Show_On_Display();
        }
    }
    return exit_code;
}
} // namespace

// Files named on the command line are the user's files, wherever they are: they are handed to the core as
// absolute paths (a relative one would be looked up inside the data root), their ".." left for the kernel.
static std::string Absolute(const std::string& path)
{
    return platform::AbsoluteNamedPath(path);
}

// A job touches its scene's memory once or twice: a page fault per 4 kB page is most of the cost of reading and
// writing a large scene, and page faults serialise the job's threads. The C library's allocator asks for large
// pages when its tunable says so, and the tunable is read only when a program starts: the program starts
// itself again once with it set (unless the environment already says something of it).
static void Start_With_Large_Pages(char** argv)
{
    static constexpr char kTunables[] = "GLIBC_TUNABLES";
    static constexpr char kLarge_Pages[] = "glibc.malloc.hugetlb";
    const char* tunables = std::getenv(kTunables);
    std::string value = tunables != nullptr ? tunables : "";
    if (value.find(kLarge_Pages) != std::string::npos)
        return;
    value += (value.empty() ? "" : ":") + std::string(kLarge_Pages) + "=1";
    if (setenv(kTunables, value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not started again: the job runs as it is, on small pages (and its children do not inherit the setting).
    if (tunables != nullptr)
        (void)setenv(kTunables, tunables, 1);
    else
        (void)unsetenv(kTunables);
}

static int RunProgram(int argc, char** argv)
{
    // The processors' threads grow their heaps in big steps: each small growth of a thread's heap is a
    // change of page protections, which costs a flush on every processor running the job's threads.
    (void)mallopt(M_TOP_PAD, 64 << 20);
    // Blocks up to 32 MB (a mesh's faces, an image, the writer's blocks) come from the heaps instead of a
    // mapping of their own each, and what is freed stays for the next: a mapping of its own is fresh memory
    // on small pages, faulted in page by page (most of the cost of reading and writing a large scene), and
    // given back when freed, so the writer's blocks could not reuse the faces the processors let go.
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (Is_Dialog_Command(argc, argv))
    {
        Core_Binding core;
        ZPX_KERNEL* kernel = core.Load();
        return kernel != nullptr ? Run_Dialog_Command(argc, argv, kernel) : kExit_No_Core;
    }
    if (Is_Config_Command(argc, argv))
    {
        Core_Binding core;
        ZPX_KERNEL* kernel = core.Load();
        return kernel != nullptr ? Run_Config_Command(argc, argv, kernel) : kExit_No_Core;
    }
    JOB_OPTIONS options;
    std::string error;
    if (!Parse_Job_Options(argc, argv, options, error))
    {
        Error("%s (zpxjob --help explains the options)", error);
        return kExit_Usage;
    }
    options.Scene = Absolute(options.Scene);
    options.Output = Absolute(options.Output);
    options.Log = Absolute(options.Log);
    if (options.Help)
    {
        std::fputs(Job_Help_Text(), stdout);
        return kExit_Done;
    }
    // Only a large scene is worth starting again: a small job's start-up is most of its time.
    constexpr off_t kLarge_Scene = off_t(8) << 20;
    struct stat scene_status;
    if (::stat(options.Scene.c_str(), &scene_status) == 0 && scene_status.st_size >= kLarge_Scene)
        Start_With_Large_Pages(argv);
    // The log replaces its file: never the scene read or the one saved (same file by device and inode, or
    // the same name, links resolved, for an output that does not exist yet).
    if (!options.Log.empty())
    {
        if (platform::SameFileOrPath(options.Log, options.Scene, platform::NamedFileUse::Write))
        {
            Error("the log file \"%s\" is the scene file \"%s\"; choose another log file", options.Log, options.Scene);
            return kExit_Usage;
        }
        if (!options.Output.empty() && Same_Output(options.Log, options.Output))
        {
            Error("the log file \"%s\" is the output file \"%s\"; choose another log file", options.Log,
                  options.Output);
            return kExit_Usage;
        }
    }
    // Ended by a signal, the program removes the temporary files of a save under way.
    platform::RemoveTemporariesOnTermination();
    Core_Binding core;
    ZPX_KERNEL* kernel = core.Load();
    if (kernel == nullptr)
        return kExit_No_Core;
    if (options.List)
        return List_Classes(kernel);
    return Run(options, kernel);
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zpxjob: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zpxjob: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return kExit_Stopped;
}
