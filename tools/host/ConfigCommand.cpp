/*
 * Carries out the config and dialog commands of zpxjob, which change export configuration files by
 * arguments or through dialogs, and lends a stored configuration's processors to a job of the
 * caller. The configuration commands make a list object through the kernel, load the file into it,
 * work on it in memory and save as the last step, so an error on the way leaves the file alone.
 * Helpers return exit codes with 0 for success, and callers pass a nonzero one straight on.
 * Objects from the kernel are counted, and scope holders release them on every way out.
 */
#include "ConfigCommand.h"

#include "frame/ClassLabel.h"
#include "frame/ExportConfig.h"
#include "frame/ToolIds.h"
#include "frame/VersionBox.h"
#include "frame/ViewerConfig.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "zpx/field_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
// The exit codes shared by both commands. Done has to stay 0, since callers treat a nonzero result
// of Load or Set_Field as the code to return.
enum Config_Exit_Code : int
{
    kConfig_Exit_Done = 0,
    kConfig_Exit_Usage = 1,
    kConfig_Exit_No_Core = 3,
    kConfig_Exit_No_File = 4,
    kConfig_Exit_Bad = 5,
    kConfig_Exit_Save_Failed = 7,
};

// Writes one complete line to stderr, which keeps stdout for listings. The prefix and the line end
// are added here, so messages carry neither. Strings must be passed as C strings, because the
// arguments go on to fprintf.
template <class... ARGS> void Config_Error(const char* format, ARGS... args)
{
    std::fprintf(stderr, "zpxjob: ");
    std::fprintf(stderr, format, args...);
    std::fprintf(stderr, "\n");
}

std::string Config_Absolute(const std::string& path)
{
    return platform::AbsoluteNamedPath(path); // a ".." taken through links, as the shell names the file
}

// A held configuration list, released at the end of the scope.
struct Held_Configs
{
    // Stays null when the kernel cannot make the list or makes something of another kind, so users
    // of the holder test it before anything else.
    EXPORT_MULTI_CONFIG* Object = nullptr;
    explicit Held_Configs(ZPX_KERNEL* kernel)
    {
        ZPX_REFERENCE* made = kernel->Create_Object(zpx_tools_id::EMCF);
        if (made != nullptr && made->Is_Kind_Of(zpx_tools_id::EMCF))
        {
            made->Add_Ref();
            Object = static_cast<EXPORT_MULTI_CONFIG*>(made);
        }
        else if (made != nullptr)
        {
            // An object of the wrong kind is taken and given back at once, so that it is let go
            // rather than left without a holder.
            made->Add_Ref();
            made->Release();
        }
    }
    ~Held_Configs()
    {
        if (Object != nullptr)
            Object->Release();
    }
};

// Gives the words printed after the number of a failed load. Codes not listed get the same general
// text as a file error.
const char* Code_Text(int code)
{
    switch (code)
    {
    case ZPX_ERROR_NOT_FOUND:
        return "no such file";
    case ZPX_ERROR_FILE:
        return "it cannot be read";
    case ZPX_ERROR_BAD_DATA:
        return "it is damaged or cut short";
    case ZPX_ERROR_BAD_FIELD:
        return "it holds no export configurations";
    default:
        return "it cannot be read";
    }
}

// Loads file; a missing file is an empty list when missing_ok. kConfig_Exit_Done or kConfig_Exit_No_File (said why).
int Load(EXPORT_MULTI_CONFIG* configs, const std::string& file, bool missing_ok)
{
    int result = configs->Load(file.c_str());
    // With missing_ok a file that does not exist counts as success, which lets config add and the
    // dialogs start a new one. The list, show and remove commands pass false, as they have nothing
    // to work on without a file.
    if (result == ZPX_OK || (missing_ok && result == ZPX_ERROR_NOT_FOUND))
        return kConfig_Exit_Done;
    Config_Error("the configuration file \"%s\" is refused (code %d: %s)", file.c_str(), result, Code_Text(result));
    return kConfig_Exit_No_File;
}

// A failed write has its own exit code, so a script can tell it from a file that was refused on
// loading.
int Save(EXPORT_MULTI_CONFIG* configs, const std::string& file)
{
    int result = configs->Save(file.c_str());
    if (result == ZPX_OK)
        return kConfig_Exit_Done;
    Config_Error("the configuration file \"%s\" cannot be written (code %d)", file.c_str(), result);
    return kConfig_Exit_Save_Failed;
}

// The index of the configuration of that name (letter case ignored), -1 when none.
int Find(EXPORT_MULTI_CONFIG* configs, const std::string& name)
{
    // The first match wins when several configurations share a name, and those without a name are
    // passed over.
    for (int i = 0; i < configs->Count(); ++i)
    {
        const char* own = configs->Get(i)->Get_Name();
        if (own != nullptr && strcasecmp(own, name.c_str()) == 0)
            return i;
    }
    return -1;
}

// Looks a field up by name, letter case ignored, from the object's own class up through its
// parents. A field of a derived class therefore hides one of the same name further up. The result
// points into the class record and is not the caller's to free.
const ZPX_FIELD_INFO* Find_Field(const ZPX_CLASS_INFO* info, const std::string& name)
{
    for (; info != nullptr; info = info->Parent)
        for (int i = 0; i < info->Field_Count; ++i)
            if (info->Fields[i].Name != nullptr && strcasecmp(name.c_str(), info->Fields[i].Name) == 0)
                return &info->Fields[i];
    return nullptr;
}

// Turns a field into text for the listing. Get_Field_Value gives the address of the value and the
// type is taken from the field's identifier, so the cast in each case must fit that type. Types
// without a case are shown as set, without their content.
std::string Value_Text(ZPXC_DYNAMIC* object, const ZPX_FIELD_INFO& field)
{
    const void* value = object->Get_Field_Value(field.Id);
    if (value == nullptr)
        return "?";
    char text[64];
    switch (ZPX_FIELD_TYPE(field.Id))
    {
    case ZPX_FIELD_BOOL:
    case ZPX_FIELD_INT:
        std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t*>(value));
        return text;
    // Nine significant digits are enough to read the same float back.
    case ZPX_FIELD_FLOAT:
        std::snprintf(text, sizeof text, "%.9g", double(*static_cast<const float*>(value)));
        return text;
    case ZPX_FIELD_STRING:
    {
        // The value of a string field is itself a pointer, so the address leads to a char pointer
        // and needs one more step. It may be null, which is told apart from an empty string in the
        // output.
        const char* string = *static_cast<const char* const*>(value);
        return string == nullptr ? "(none)" : "\"" + std::string(string) + "\"";
    }
    default:
        return "(set)";
    }
}

// "NAME=VALUE" on a field of the object; kConfig_Exit_Done or kConfig_Exit_Bad (said why).
int Set_Field(ZPXC_DYNAMIC* object, const std::string& setting)
{
    // Splits at the first equals sign, so the value may contain more of them: "A=b=c" sets field A
    // to "b=c". An empty name is refused, but an empty value is let through.
    size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0)
    {
        Config_Error("\"%s\": expected \"field name=value\"", setting.c_str());
        return kConfig_Exit_Bad;
    }
    std::string name = setting.substr(0, equals);
    std::string text = setting.substr(equals + 1);
    const ZPX_FIELD_INFO* field = Find_Field(object->Get_Class_Info(), name);
    if (field == nullptr)
    {
        Config_Error("\"%s\" has no field \"%s\"", object->Get_Class_Info()->Name, name.c_str());
        return kConfig_Exit_Bad;
    }
    // Words for a boolean are turned into 1 or 0 before scanning, letter case ignored. Other text
    // goes on unchanged, and the scan decides whether it is a value.
    if (ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_BOOL)
    {
        for (const char* word : {"true", "yes", "on"})
            if (strcasecmp(text.c_str(), word) == 0)
                text = "1";
        for (const char* word : {"false", "no", "off"})
            if (strcasecmp(text.c_str(), word) == 0)
                text = "0";
    }
    const char* pointer = text.c_str();
    int result;
    // Strings skip the scan and are handed over as the address of a char pointer, the same form in
    // which Value_Text reads them. An empty value sets a null pointer, so "A=" clears the field
    // and it is then listed as (none).
    if (ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_STRING)
    {
        const char* none = nullptr;
        result = object->Set_Field_Value(field->Id, text.empty() ? &none : &pointer);
    }
    else
    {
        // Scan writes the binary value here, and Set_Field_Value reads it through the same
        // address. The alignment lets it be used as a 32-bit integer or float.
        alignas(4) uint8_t value[68] = {};
        const char* why = "";
        if (!zpx_field_text::Scan(ZPX_FIELD_TYPE(field->Id), pointer, value, why))
        {
            Config_Error("\"%s\" is not a value for the field \"%s\": %s", text.c_str(), name.c_str(), why);
            return kConfig_Exit_Bad;
        }
        result = object->Set_Field_Value(field->Id, value);
    }
    // The object itself may refuse a value that was well formed, so its answer is checked for
    // strings and scanned values alike.
    if (result != ZPX_OK)
    {
        Config_Error("the field \"%s\" refused \"%s\"", name.c_str(), text.c_str());
        return kConfig_Exit_Bad;
    }
    return kConfig_Exit_Done;
}

// Finds a scene processor class by its identifier or label, null when there is none. The common
// base class and the job class are left out, so neither can be named as a processor.
const ZPX_CLASS_INFO* Config_Find_Processor_Class(ZPX_KERNEL* kernel, const std::string& name)
{
    for (int i = 0; i < kernel->Class_Count(); ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        if (info == nullptr || !Zpx_Class_Derives(info, zpx_tools_id::SCEP) || info->Id == zpx_tools_id::SCEP ||
            info->Id == zpx_tools_id::JOBS)
            continue;
        // An identifier is compared as four raw bytes, so its letter case counts, unlike that of a
        // label. Both tests are made class by class, so the first class that fits either one wins.
        if (name.size() == 4 && std::memcmp(&info->Id, name.data(), 4) == 0)
            return info;
        const char* label = zpx_tools::Get_Class_Label(info);
        if (label != nullptr && strcasecmp(label, name.c_str()) == 0)
            return info;
    }
    return nullptr;
}

// Prints one configuration with its fields and its job. The index must be valid: callers pass the
// active one or a result of Find that was not negative.
void Show(EXPORT_MULTI_CONFIG* configs, int index)
{
    EXPORT_CONFIG* config = configs->Get(index);
    const char* name = config->Get_Name();
    std::printf("configuration \"%s\"%s\n", name != nullptr ? name : "",
                index == configs->Get_Active_Index() ? " (active)" : "");
    const ZPX_CLASS_INFO* info = config->Get_Class_Info();
    for (int f = 0; f < info->Field_Count; ++f)
        std::printf("  %-13s %s\n", info->Fields[f].Name, Value_Text(config, info->Fields[f]).c_str());
    // A configuration without a job is printed as one with no processors.
    SCENE_JOB* job = config->Get_Settings()->Job;
    int count = job != nullptr ? job->Count() : 0;
    std::printf("  job: %d processor(s)\n", count);
    for (int i = 0; i < count; ++i)
    {
        SCENE_PROCESSOR* processor = job->Get(i);
        const ZPX_CLASS_INFO* record = processor->Get_Class_Info();
        const char* label = zpx_tools::Get_Class_Label(record);
        // The identifier has no terminating zero, so the precision of 4 keeps printf from reading
        // past it. A class without a label is shown by its class name.
        std::printf("    %d. %.4s \"%s\"\n", i + 1, reinterpret_cast<const char*>(&record->Id),
                    label != nullptr ? label : record->Name);
        // Walks from the processor's own class towards the base and stops before the common
        // processor class, so inherited settings are listed but the fields shared by all
        // processors are not.
        for (const ZPX_CLASS_INFO* level = record; level != nullptr && level->Id != zpx_tools_id::SCEP;
             level = level->Parent)
            for (int f = 0; f < level->Field_Count; ++f)
                std::printf("         %s = %s\n", level->Fields[f].Name,
                            Value_Text(processor, level->Fields[f]).c_str());
    }
}

// zpxjob config add FILE NAME [--copy SOURCE] [--field "F=V"]... [-p CLASS [-s "F=V"]...]...
int Add(ZPX_KERNEL* kernel, EXPORT_MULTI_CONFIG* configs, const std::string& file, int argc, char** argv)
{
    // The arguments start at the configuration name here, since the caller has already stepped
    // over the program, the command, the verb and the file.
    if (argc < 1)
    {
        Config_Error("config add needs a configuration name");
        return kConfig_Exit_Usage;
    }
    std::string name = argv[0];
    std::string copy_from;
    std::vector<std::string> fields;
    // A processor asked for on the command line, kept as text until the file has been loaded and
    // the configuration made.
    struct Processor
    {
        std::string Class;
        std::vector<std::string> Fields;
    };
    std::vector<Processor> processors;
    // The whole command line is read before the file is touched, so a usage error has no other
    // effect.
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Checked once for every option that takes a value, which makes the later step to the next
        // argument valid.
        bool has_value = i + 1 < argc;
        if ((arg == "--copy" || arg == "--field" || arg == "-p" || arg == "--proc" || arg == "-s" || arg == "--set") &&
            !has_value)
        {
            Config_Error("%s needs a value", arg.c_str());
            return kConfig_Exit_Usage;
        }
        if (arg == "--copy")
            copy_from = argv[++i];
        else if (arg == "--field")
            fields.push_back(argv[++i]);
        else if (arg == "-p" || arg == "--proc")
            processors.push_back({argv[++i], {}});
        else if (arg == "-s" || arg == "--set")
        {
            // A setting belongs to the last processor named before it: "-p A -s x=1 -s y=2 -p B"
            // gives A two settings and B none. Without a processor it has no owner and is refused.
            if (processors.empty())
            {
                Config_Error("--set \"%s\" comes before any --proc", argv[i + 1]);
                return kConfig_Exit_Usage;
            }
            processors.back().Fields.push_back(argv[++i]);
        }
        else
        {
            Config_Error("config add: unexpected \"%s\"", arg.c_str());
            return kConfig_Exit_Usage;
        }
    }
    if (int result = Load(configs, file, true))
        return result;
    // Stays null without --copy, which makes Add_Copy start from the defaults.
    EXPORT_CONFIG* source = nullptr;
    if (!copy_from.empty())
    {
        int index = Find(configs, copy_from);
        if (index < 0)
        {
            Config_Error("\"%s\" holds no configuration \"%s\" to copy", file.c_str(), copy_from.c_str());
            return kConfig_Exit_Bad;
        }
        source = configs->Get(index);
    }
    // The dialog's "Add...": a copy of the source (or every default), appended and made active.
    int index = configs->Add_Copy(name.c_str(), source);
    // Making the new configuration active is part of adding it, so later commands that name no
    // configuration work on this one.
    if (index < 0 || configs->Set_Active_Index(index) != ZPX_OK)
    {
        Config_Error("the configuration \"%s\" cannot be made", name.c_str());
        return kConfig_Exit_Bad;
    }
    EXPORT_CONFIG* config = configs->Get(index);
    // Settings are applied in the order given, so the last one wins when a field is named twice.
    for (const std::string& setting : fields)
        if (int result = Set_Field(config, setting))
            return result;
    SCENE_JOB* job = config->Get_Settings()->Job;
    for (const Processor& wanted : processors)
    {
        const ZPX_CLASS_INFO* info = Config_Find_Processor_Class(kernel, wanted.Class);
        // An unknown name, an object of another kind and a configuration without a job all end in
        // the same refusal; whatever was made is let go first.
        ZPX_REFERENCE* made = info != nullptr ? kernel->Create_Object(info->Id) : nullptr;
        if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::SCEP) || job == nullptr)
        {
            if (made != nullptr)
            {
                made->Add_Ref();
                made->Release();
            }
            Config_Error("no scene processor \"%s\" (zpxjob --list shows them)", wanted.Class.c_str());
            return kConfig_Exit_Bad;
        }
        // The reference is taken before the settings are applied, so the processor stays alive
        // until the job has taken it.
        made->Add_Ref();
        auto* processor = static_cast<SCENE_PROCESSOR*>(made);
        int result = kConfig_Exit_Done;
        for (const std::string& setting : wanted.Fields)
            if ((result = Set_Field(processor, setting)) != kConfig_Exit_Done)
                break;
        // The processor joins the job after its settings have been accepted, so the job does not
        // receive one that is half set up.
        if (result == kConfig_Exit_Done && job->Add(processor) != ZPX_OK)
            result = kConfig_Exit_Bad;
        // Gives up the local reference on success and failure alike. After a successful Add the
        // job's own hold keeps the processor alive.
        processor->Release();
        if (result != kConfig_Exit_Done)
            return result;
    }
    // The one save of this command. Returns further up drop the changed list and leave the file as
    // it was.
    return Save(configs, file);
}
} // namespace

// Tells whether the first argument selects the config command. The comparison is exact, so
// "Config" does not count.
bool Is_Config_Command(int argc, char** argv)
{
    return argc > 1 && std::strcmp(argv[1], "config") == 0;
}

// A constant text, not to be freed by the caller. It states the exit code of a refused file, so it
// has to be kept in step with the enum.
const char* Config_Help_Text()
{
    return "Usage: zpxjob config list FILE\n"
           "       zpxjob config show FILE [NAME]\n"
           "       zpxjob config add FILE NAME [--copy SOURCE] [--field \"FIELD=VALUE\"]...\n"
           "                         [-p CLASS [-s \"FIELD=VALUE\"]...]...\n"
           "       zpxjob config remove FILE NAME\n"
           "       zpxjob --config FILE [--name NAME] [options] SCENE\n"
           "\n"
           "Edits an export configuration file (Zephrane3D_MAX.cfg) the way the configuration dialog does:\n"
           "  list     the configurations, the active one marked with *\n"
           "  show     the fields and the post-processing job of a configuration (default: the active one)\n"
           "  add      appends a configuration named NAME, a copy of SOURCE (default: every default and an\n"
           "           empty job), sets its fields (--field \"OutputFolder=out\") and appends processors to its\n"
           "           job (-p CLASS with -s \"field=value\", as for a job); it becomes the active one. A file\n"
           "           that does not exist yet is created\n"
           "  remove   takes the configuration named NAME out (the last one cannot be removed)\n"
           "With --config, zpxjob runs the job of the configuration NAME (default: the active one) on SCENE,\n"
           "followed by any processor given with -p.\n"
           "A file that cannot be read, or that holds something else, is refused (exit code 4) and never\n"
           "rewritten.\n";
}

int Run_Config_Command(int argc, char** argv, ZPX_KERNEL* kernel)
{
    // Help that was asked for goes to stdout and counts as success, while a call without a verb
    // gets the same text on stderr and the usage code. Neither needs the kernel.
    if (argc < 3 || std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)
    {
        std::fputs(Config_Help_Text(), argc < 3 ? stderr : stdout);
        return argc < 3 ? kConfig_Exit_Usage : kConfig_Exit_Done;
    }
    std::string verb = argv[2];
    if (argc < 4)
    {
        Config_Error("config %s needs a configuration file", verb.c_str());
        return kConfig_Exit_Usage;
    }
    std::string file = Config_Absolute(argv[3]);
    // Holds the list for the rest of the function, so the many returns below need no release of
    // their own.
    Held_Configs held(kernel);
    EXPORT_MULTI_CONFIG* configs = held.Object;
    if (configs == nullptr)
    {
        Config_Error("the tool library makes no export configurations ('EMCF')");
        return kConfig_Exit_No_Core;
    }
    if (verb == "list" || verb == "show")
    {
        // list takes the file alone, show may take a name as well; the count includes the program
        // and the two command words.
        if (argc > (verb == "list" ? 4 : 5))
        {
            Config_Error("config %s: too many arguments", verb.c_str());
            return kConfig_Exit_Usage;
        }
        if (int result = Load(configs, file, false))
            return result;
        // Called for its effect on the list; the result is dropped. It has to come before the
        // count and the active index are read.
        configs->Get_Active(); // never an empty list
        if (verb == "list")
        {
            for (int i = 0; i < configs->Count(); ++i)
            {
                const char* name = configs->Get(i)->Get_Name();
                std::printf("%c %s\n", i == configs->Get_Active_Index() ? '*' : ' ', name != nullptr ? name : "");
            }
            return kConfig_Exit_Done;
        }
        int index = configs->Get_Active_Index();
        // Find runs when a name was given and then replaces the active index. Without a name the
        // active one is shown.
        if (argc == 5 && (index = Find(configs, argv[4])) < 0)
        {
            Config_Error("\"%s\" holds no configuration \"%s\"", file.c_str(), argv[4]);
            return kConfig_Exit_Bad;
        }
        Show(configs, index);
        return kConfig_Exit_Done;
    }
    // Skips the four leading arguments, so that Add sees the configuration name first.
    if (verb == "add")
        return Add(kernel, configs, file, argc - 4, argv + 4);
    if (verb == "remove")
    {
        // The count is exact, so a name with spaces that was left unquoted is refused instead of
        // being cut to its first word.
        if (argc != 5)
        {
            Config_Error("config remove needs the file and one configuration name");
            return kConfig_Exit_Usage;
        }
        if (int result = Load(configs, file, false))
            return result;
        // The name is looked up before the check for the last configuration, so a wrong name is
        // reported as such even when the file holds a single one.
        int index = Find(configs, argv[4]);
        if (index < 0)
        {
            Config_Error("\"%s\" holds no configuration \"%s\"", file.c_str(), argv[4]);
            return kConfig_Exit_Bad;
        }
        // As in the dialog, the list keeps at least one configuration.
        if (configs->Count() < 2)
        {
            Config_Error("\"%s\" is the only configuration of \"%s\"; it is not removed", argv[4], file.c_str());
            return kConfig_Exit_Bad;
        }
        if (configs->Remove(index) != ZPX_OK)
            return kConfig_Exit_Bad;
        return Save(configs, file);
    }
    Config_Error("config: unknown command \"%s\" (list, show, add or remove)", verb.c_str());
    return kConfig_Exit_Usage;
}

// Appends the processors of a stored configuration to the caller's job, in their stored order and
// behind those already there. An error while appending leaves the earlier ones in the job, so the
// caller has to check the result before running it.
int Add_Config_Job(ZPX_KERNEL* kernel, const std::string& file, const std::string& name, SCENE_JOB* job)
{
    Held_Configs held(kernel);
    EXPORT_MULTI_CONFIG* configs = held.Object;
    if (configs == nullptr)
    {
        Config_Error("the tool library makes no export configurations ('EMCF')");
        return kConfig_Exit_No_Core;
    }
    std::string path = Config_Absolute(file);
    if (int result = Load(configs, path, false))
        return result;
    // An empty name leaves the file's active configuration selected. Select returns 0 on success,
    // unlike Find, which returns an index.
    if (!name.empty() && configs->Select(name.c_str()) != 0)
    {
        Config_Error("\"%s\" holds no configuration \"%s\"", path.c_str(), name.c_str());
        return kConfig_Exit_Bad;
    }
    EXPORT_CONFIG* config = configs->Get_Active();
    SCENE_JOB* stored = config != nullptr ? config->Get_Settings()->Job : nullptr;
    if (stored == nullptr)
    {
        Config_Error("the configuration has no job");
        return kConfig_Exit_Bad;
    }
    // The list is released when this function returns, so the processors live on through the job's
    // own hold on them.
    for (int i = 0; i < stored->Count(); ++i)
        if (job->Add(stored->Get(i)) != ZPX_OK)
        {
            Config_Error("the job cannot take the processors of the configuration");
            return kConfig_Exit_Bad;
        }
    return kConfig_Exit_Done;
}

// ---------------------------------------------------------------------------------------------------------
// zpxjob dialog: the tool library's dialogs shown on the display.

namespace
{
// Separate from the error codes, so a script can tell a cancelled dialog from a failure. The help
// text of the dialog command names this number.
constexpr int kDialog_Exit_Not_Confirmed = 8;

// A held object of the kernel made by identifier, of the kind asked; released at the end of the scope.
template <class T> struct Held_Object
{
    // Null when the kernel makes nothing for the identifier or makes another kind. The cast trusts
    // the caller to pair T with an identifier whose objects derive from it.
    T* Object = nullptr;
    Held_Object(ZPX_KERNEL* kernel, ZPX_ID id)
    {
        ZPX_REFERENCE* made = kernel->Create_Object(id);
        if (made == nullptr)
            return;
        // Taken before the kind is checked, so that the release in the other branch lets go of an
        // unsuitable object.
        made->Add_Ref();
        if (made->Is_Kind_Of(id))
            Object = static_cast<T*>(made);
        else
            made->Release();
    }
    ~Held_Object()
    {
        if (Object != nullptr)
            Object->Release();
    }
    // Copying is ruled out because two holders would release the one reference twice.
    Held_Object(const Held_Object&) = delete;
    Held_Object& operator=(const Held_Object&) = delete;
};

// The scene processor class named by its identifier or its label (letter case ignored); null when none.
const ZPX_CLASS_INFO* Dialog_Processor_Class(ZPX_KERNEL* kernel, const std::string& name)
{
    // Follows the same rules as Config_Find_Processor_Class, so a name means the same processor in
    // both commands; a change to one belongs in the other too.
    for (int i = 0; i < kernel->Class_Count(); ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        if (info == nullptr || !Zpx_Class_Derives(info, zpx_tools_id::SCEP) || info->Id == zpx_tools_id::SCEP ||
            info->Id == zpx_tools_id::JOBS)
            continue;
        if (name.size() == 4 && std::memcmp(&info->Id, name.data(), 4) == 0)
            return info;
        const char* label = zpx_tools::Get_Class_Label(info);
        if (label != nullptr && strcasecmp(label, name.c_str()) == 0)
            return info;
    }
    return nullptr;
}

// After the dialog: the file saved when it was confirmed.
int Dialog_Keep(EXPORT_MULTI_CONFIG* configs, const std::string& file, int edited)
{
    // The dialogs return 0 when confirmed. Otherwise the list in memory may already have changed,
    // but it is not saved and goes away with its holder.
    if (edited != 0)
    {
        std::fprintf(stderr, "zpxjob: the dialog was not confirmed; \"%s\" is left as it was\n", file.c_str());
        return kDialog_Exit_Not_Confirmed;
    }
    return Save(configs, file);
}

// zpxjob dialog edit FILE | [--scene SCENE] [--global FOLDER]: the export configuration dialog on FILE, or on
// the file the scene and the global folder choose as the exporter has it chosen (they also give the menu's
// local, folder and global files). OK writes the chosen file itself (or the one the menu last saved to).
int Dialog_Edit(int argc, char** argv, ZPX_KERNEL* kernel)
{
    std::string file, scene, global;
    for (int i = 3; i < argc; ++i)
    {
        const bool is_scene = std::strcmp(argv[i], "--scene") == 0;
        // Remembered before the index moves on, because it decides afterwards which of the two
        // paths receives the value.
        if (is_scene || std::strcmp(argv[i], "--global") == 0)
        {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
            {
                Config_Error("dialog edit: %s needs a path", argv[i]);
                return kConfig_Exit_Usage;
            }
            (is_scene ? scene : global) = Config_Absolute(argv[++i]);
        }
        else if (argv[i][0] == '-' || argv[i][0] == '\0' || !file.empty())
        {
            Config_Error("dialog edit: \"%s\" is not understood (zpxjob dialog --help)", argv[i]);
            return kConfig_Exit_Usage;
        }
        else
            file = Config_Absolute(argv[i]);
    }
    // Exactly one way of naming the file is accepted. With both a file and a scene, the two sides
    // are false and equal; with neither, they are true and equal; both cases are refused. A file
    // alone, or a scene or folder alone, makes them differ.
    if (file.empty() == (scene.empty() && global.empty()))
    {
        Config_Error("dialog edit needs the configuration file, or else the scene (--scene) and the global folder "
                     "(--global) that choose it");
        return kConfig_Exit_Usage;
    }
    Held_Configs held(kernel);
    EXPORT_MULTI_CONFIG* configs = held.Object;
    if (configs == nullptr)
    {
        Config_Error("the tool library makes no export configurations ('EMCF')");
        return kConfig_Exit_No_Core;
    }
    if (file.empty())
    {
        // The file choice of the exporter: the scene's own file, its folder's, else the global one.
        configs->Set_Paths(scene.empty() ? nullptr : scene.c_str(), global.empty() ? nullptr : global.c_str());
        // With no name given, Load reads the file chosen from the paths, so Set_Paths has to come
        // first. A missing file is accepted, as it is for a file named directly.
        const int result = configs->Load(nullptr);
        if (result != ZPX_OK && result != ZPX_ERROR_NOT_FOUND)
        {
            Config_Error("the configuration file \"%s\" is refused (code %d: %s)", configs->Get_Chosen_File(), result,
                         Code_Text(result));
            return kConfig_Exit_No_File;
        }
    }
    else if (int result = Load(configs, file, true))
        return result;
    // There is no call to Save here, unlike in the other file dialogs, because this dialog writes
    // the file itself when confirmed. The message asks the list for the name, since the file may
    // have been chosen by it.
    if (configs->Edit(nullptr) != 0)
    {
        std::fprintf(stderr, "zpxjob: the dialog was not confirmed; \"%s\" is not written\n",
                     configs->Get_Chosen_File());
        return kDialog_Exit_Not_Confirmed;
    }
    return kConfig_Exit_Done;
}
} // namespace

bool Is_Dialog_Command(int argc, char** argv)
{
    return argc > 1 && std::strcmp(argv[1], "dialog") == 0;
}

// A constant text like that of the config command. It quotes the exit code for a cancelled dialog,
// which must match the constant above.
const char* Dialog_Help_Text()
{
    return "Usage: zpxjob dialog edit FILE\n"
           "       zpxjob dialog edit [--scene SCENE] [--global FOLDER]\n"
           "       zpxjob dialog job FILE\n"
           "       zpxjob dialog processor FILE NAME\n"
           "       zpxjob dialog viewer [ps2]\n"
           "       zpxjob dialog about\n"
           "Opens the tool library's dialogs in a window (without a display they take their defaults):\n"
           "  edit       the export configuration dialog on the configuration file FILE (made when missing), or\n"
           "             on the file the scene SCENE and the global folder FOLDER choose (the scene's own, its\n"
           "             folder's, else the global one), which are its menu's \"Save Project\" files\n"
           "  job        the job page of FILE's active configuration: its processors added (several at once\n"
           "             in the add dialog), removed, moved, and the selected one's settings page\n"
           "  processor  the settings page of the processor NAME (its label or identifier) in the job of\n"
           "             FILE's active configuration, added to that job when it holds none\n"
           "  viewer     the viewer configuration (of the PS2 viewer with \"ps2\"), read from and kept in the\n"
           "             registry\n"
           "  about      the About box of the tool library's modules\n"
           "What OK confirms is written (FILE, or the registry); after Cancel nothing more is written (the edit\n"
           "dialog's menu writes at once) and the exit code is 8. A later \"zpxjob --config FILE SCENE -o OUT\"\n"
           "runs the job as the pages left it.\n";
}

int Run_Dialog_Command(int argc, char** argv, ZPX_KERNEL* kernel)
{
    if (argc < 3 || std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)
    {
        std::fputs(Dialog_Help_Text(), argc < 3 ? stderr : stdout);
        return argc < 3 ? kConfig_Exit_Usage : kConfig_Exit_Done;
    }
    const std::string verb = argv[2];
    // The dialogs of this command are for a person: shown on the display when there is one.
    platform::ShowDialogsOnDisplay(true);
    // The about and viewer branches come first because they need no configuration file and return
    // before the argument checks for one.
    if (verb == "about")
    {
        Held_Object<VERSION_BOX> box(kernel, zpx_tools_id::VERB);
        if (box.Object == nullptr)
        {
            Config_Error("the tool library makes no About box ('VERB')");
            return kConfig_Exit_No_Core;
        }
        (void)box.Object->Add(nullptr); // the running program first, as the log window's About does
        return box.Object->Show(nullptr) == ZPX_OK ? kConfig_Exit_Done : kConfig_Exit_Bad;
    }
    if (verb == "viewer")
    {
        const bool ps2 = argc > 3 && std::strcmp(argv[3], "ps2") == 0;
        // A fourth argument is accepted if it is exactly "ps2", so a misspelt word is refused
        // instead of opening the ordinary viewer's settings.
        if (argc > 4 || (argc == 4 && !ps2))
        {
            Config_Error("dialog viewer takes nothing or \"ps2\"");
            return kConfig_Exit_Usage;
        }
        // Both viewers are handled through the same type, and the identifier alone decides which
        // settings are read and written.
        Held_Object<VIEWER_CONFIG> viewer(kernel, ps2 ? zpx_tools_id::VP2C : zpx_tools_id::VCFG);
        if (viewer.Object == nullptr)
        {
            Config_Error("the tool library makes no viewer configuration");
            return kConfig_Exit_No_Core;
        }
        // The stored values are read before the dialog opens, so that it shows them and a
        // confirmed save keeps those the user did not change.
        if (viewer.Object->Load_From_Registry() != ZPX_OK)
        {
            Config_Error("the viewer configuration cannot be read from the registry");
            return kConfig_Exit_No_File;
        }
        if (viewer.Object->Edit(nullptr) != 0)
        {
            std::fprintf(stderr, "zpxjob: the dialog was not confirmed; the registry is left as it was\n");
            return kDialog_Exit_Not_Confirmed;
        }
        return viewer.Object->Save_To_Registry() == ZPX_OK ? kConfig_Exit_Done : kConfig_Exit_Save_Failed;
    }
    if (verb == "edit")
        return Dialog_Edit(argc, argv, kernel);
    // Unknown verbs are turned away before the argument count is checked, so that a mistyped verb
    // is reported as that and not as a missing file.
    if (verb != "job" && verb != "processor")
    {
        Config_Error("dialog: unknown command \"%s\" (edit, job, processor, viewer or about)", verb.c_str());
        return kConfig_Exit_Usage;
    }
    if (argc != (verb == "processor" ? 5 : 4))
    {
        // The verb is passed with either format. The text for processor has no place for it, and
        // printf ignores surplus arguments.
        Config_Error(verb == "processor" ? "dialog processor needs the configuration file and a processor name"
                                         : "dialog %s needs the configuration file",
                     verb.c_str());
        return kConfig_Exit_Usage;
    }
    const std::string file = Config_Absolute(argv[3]);
    Held_Configs held(kernel);
    EXPORT_MULTI_CONFIG* configs = held.Object;
    if (configs == nullptr)
    {
        Config_Error("the tool library makes no export configurations ('EMCF')");
        return kConfig_Exit_No_Core;
    }
    // A missing file is accepted, so either dialog can start a new one; it is written when the
    // dialog is confirmed.
    if (int result = Load(configs, file, true))
        return result;
    EXPORT_CONFIG* config = configs->Get_Active();
    SCENE_JOB* job = config != nullptr ? config->Get_Settings()->Job : nullptr;
    if (job == nullptr)
    {
        Config_Error("the configuration has no job");
        return kConfig_Exit_Bad;
    }
    // The job is edited in place inside the loaded list, so saving the list afterwards also saves
    // the job.
    if (verb == "job")
        return Dialog_Keep(configs, file, job->Edit(nullptr, "Scene Processing Job"));
    const ZPX_CLASS_INFO* info = Dialog_Processor_Class(kernel, argv[4]);
    if (info == nullptr)
    {
        Config_Error("no scene processor is named \"%s\" (zpxjob --list names them)", argv[4]);
        return kConfig_Exit_Bad;
    }
    // Takes the first processor of exactly this class. One of a derived class has another
    // identifier and does not count, and later ones of the same class are not reached.
    SCENE_PROCESSOR* processor = nullptr;
    for (int i = 0; i < job->Count() && processor == nullptr; ++i)
        if (job->Get(i)->Get_Class_Info()->Id == info->Id)
            processor = job->Get(i);
    if (processor == nullptr)
    {
        // The holder ends with this block, before the dialog opens, so the processor must have
        // been added to the job by then to stay alive.
        Held_Object<SCENE_PROCESSOR> made(kernel, info->Id);
        if (made.Object == nullptr || job->Add(made.Object) != ZPX_OK)
        {
            Config_Error("the processor \"%s\" cannot be made", argv[4]);
            return kConfig_Exit_Bad;
        }
        processor = made.Object; // the job holds it now
    }
    // A processor added just above is kept if the dialog is confirmed; after a cancel the file is
    // not written, so the addition is dropped as well.
    return Dialog_Keep(configs, file, processor->Edit(nullptr, nullptr));
}
