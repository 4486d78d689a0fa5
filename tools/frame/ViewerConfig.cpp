/*
 * Keeps a viewer's settings in members described by two field tables, and moves them between the
 * object, the registry, the settings dialog and an argument list. The tables get their offsets
 * during static initialisation; loading, saving and argument building then reach members by
 * offset, while the pages ask for them by identifier. Edit runs a modal host whose initialisation
 * creates the pages through Create_Dialog, and Close_Dialog afterwards takes their values and
 * destroys them. Edit changes the object alone: storing the result is left to a separate call of
 * Save_To_Registry.
 */
#include "frame/ViewerConfig.h"

#include "frame/FileNameDialog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/registry.h"
#include "zpx/field_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <utility>

namespace
{
// Packs a type and three letters into a field identifier. The reference to an array of four
// accepts a literal of exactly three characters and its terminator, so a shorter or longer one
// does not compile.
constexpr ZPX_ID Field(unsigned char type, const char (&letters)[4])
{
    return ZPX_MAKE_ID(type, static_cast<unsigned char>(letters[0]), static_cast<unsigned char>(letters[1]),
                       static_cast<unsigned char>(letters[2]));
}
constexpr ZPX_ID kConfig = Field(ZPX_FIELD_BOOL, "cfg");
constexpr size_t kRegistry_Value_Limit = 255; // characters of a registry value, without its terminator

// The tables store the addresses of these defaults, so each has to be an object that lives as long
// as the tables. A string's entry holds the address of the pointer, not the text itself.
const int32_t kFalse = 0;
const int32_t kTrue = 1;
const int32_t kZero = 0;
const int32_t kTime_Out = 3000;
const float kOne = 1.0f;
const char* const kEmpty = "";
const char* const kElf = "viewer_ps2.elf";
const char* const kTarget_Address = "192.168.0.2"; // the development target's address: a site setting

// The zero offsets are placeholders that Viewer_Layout::Fill replaces by index. An entry added,
// removed or moved here needs the same change there, or a field would be read through another
// member's offset.
ZPX_FIELD_INFO g_Viewer_Fields[] = {
    {0, kConfig, "Config", &kFalse},
    {0, Field(ZPX_FIELD_STRING, "dir"), "lasOpenPath", &kEmpty},
    {0, Field(ZPX_FIELD_STRING, "nam"), "lasOpenName", &kEmpty},
};
ZPX_FIELD_INFO g_Ps2_Fields[] = {
    {0, Field(ZPX_FIELD_STRING, "ipa"), "IP", &kTarget_Address},
    {0, Field(ZPX_FIELD_INT, "tim"), "TimeOut", &kTime_Out},
    {0, Field(ZPX_FIELD_STRING, "elf"), "Elf", &kElf},
    {0, Field(ZPX_FIELD_FLOAT, "aax"), "AntialiasX", &kOne},
    {0, Field(ZPX_FIELD_FLOAT, "aay"), "AntialiasY", &kOne},
    {0, Field(ZPX_FIELD_INT, "int"), "Interlace", &kZero},
    {0, Field(ZPX_FIELD_BOOL, "cul"), "Culling", &kTrue},
};
} // namespace

ZPX_LABEL_CLASS(VIEWER_CONFIG, zpx_tools_id::VCFG, zpx_id::VWAP, g_Viewer_Fields, "ZI3_Didi.exe");
ZPX_LABEL_CLASS(VIEWER_PS2_CONFIG, zpx_tools_id::VP2C, zpx_tools_id::VCFG, g_Ps2_Fields, "ZI3_Didi_ps2.exe");

namespace
{
// Derives from the target's configuration so that one class can name the members behind both
// tables. Member adds these offsets to a ZPX_REFERENCE pointer, so they have to count from that
// address.
class Viewer_Layout : public VIEWER_PS2_CONFIG
{
public:
    static void Fill()
    {
        g_Viewer_Fields[0].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_Config);
        g_Viewer_Fields[1].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_Last_Open_Path);
        g_Viewer_Fields[2].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_Last_Open_Name);
        g_Ps2_Fields[0].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_IP);
        g_Ps2_Fields[1].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_TimeOut);
        g_Ps2_Fields[2].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_Elf);
        g_Ps2_Fields[3].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_AntialiasX);
        g_Ps2_Fields[4].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_AntialiasY);
        g_Ps2_Fields[5].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_Interlace);
        g_Ps2_Fields[6].Offset = ZPX_FIELD_OFFSET(Viewer_Layout, m_Culling);
    }
};
// The constructor of the global object fills the offsets while this file's statics are
// initialised. Until then every entry has offset 0, so no field may be reached through the tables
// earlier.
struct Viewer_Setup
{
    Viewer_Setup() { Viewer_Layout::Fill(); }
} g_Viewer_Setup;

// A field's member, reached by the entry's offset (never by identifier: lasOpenName shares its identifier
// with the object's name).
void* Member(ZPX_REFERENCE* object, const ZPX_FIELD_INFO& field)
{
    return reinterpret_cast<char*>(object) + field.Offset;
}

// The field's value as text, as the core prints it; false for a type that has no text here or a null string.
bool Print_Member(ZPX_REFERENCE* object, const ZPX_FIELD_INFO& field, std::string& text)
{
    const void* value = Member(object, field);
    char number[32];
    switch (ZPX_FIELD_TYPE(field.Id))
    {
    case ZPX_FIELD_BOOL:
    case ZPX_FIELD_INT:
        std::snprintf(number, sizeof number, "%d", *static_cast<const int32_t*>(value));
        text = number;
        return true;
    case ZPX_FIELD_FLOAT:
        // Nine significant digits are enough for a 32-bit float to read back as the same value:
        // 0.1f is written as 0.100000001, and 1.0f simply as 1.
        std::snprintf(number, sizeof number, "%.9g", double(*static_cast<const float*>(value)));
        text = number;
        return true;
    case ZPX_FIELD_STRING:
    {
        // An empty text is written as "" (as the core prints a field): skipped, the registry would keep the old
        // text, and a field the user cleared would come back at the next run.
        const char* string = *static_cast<char* const*>(value);
        text = string != nullptr ? string : "";
        return true;
    }
    default:
        return false;
    }
}

// Sets the field from text. On false the member keeps its old value, because a string is copied,
// or a number parsed, before the member is touched.
bool Scan_Member(ZPX_REFERENCE* object, const ZPX_FIELD_INFO& field, const std::string& text)
{
    void* value = Member(object, field);
    unsigned type = ZPX_FIELD_TYPE(field.Id);
    if (type == ZPX_FIELD_STRING)
    {
        char* copy = strdup(text.c_str());
        if (copy == nullptr)
            return false;
        char** slot = static_cast<char**>(value);
        std::free(*slot);
        *slot = copy;
        return true;
    }
    if (type != ZPX_FIELD_BOOL && type != ZPX_FIELD_INT && type != ZPX_FIELD_FLOAT)
        return false;
    // The number is parsed into aligned scratch space, so a failed scan never reaches the member.
    // The test above lets through only types held in four bytes, which is why exactly four are
    // copied.
    alignas(4) uint8_t scanned[68] = {};
    const char* why = "";
    if (!zpx_field_text::Scan(type, text.c_str(), scanned, why))
        return false;
    std::memcpy(value, scanned, 4);
    return true;
}

// Names the fields that Save_To_Registry passes over. Load_From_Registry does not ask it.
bool Never_In_Registry(ZPX_ID id)
{
    return id == zpx_viewer_field::Scene_Path || id == zpx_viewer_field::Batch || id == kConfig;
}

// The modal host of the settings page: dialog 2006, OK and Cancel.
class VIEWER_CONFIG_DIALOG final : public platform::DialogHandler
{
public:
    VIEWER_CONFIG_DIALOG(VIEWER_CONFIG* owner, std::string title) : m_Owner(owner), m_Title(std::move(title)) {}
    intptr_t Run()
    {
        static const platform::DialogTemplate dialog_template = {
            "Scene Processor",
            329,
            329,
            "MS Sans Serif",
            8,
            {
                {platform::kIdOk, platform::ControlKind::DefPushButton, "OK", true, true, false, false, 188, 297, 50,
                 14},
                {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel", true, true, false, false, 244, 297,
                 50, 14},
            },
        };
        return platform::DialogBox(dialog_template, platform::DialogHandler::Procedure,
                                   reinterpret_cast<intptr_t>(this));
    }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override
    {
        dialog.SetCaption(m_Title);
        // The owner's class decides which pages are built. The handle must be a platform::Dialog
        // pointer, since VIEWER_PS2_CONFIG::Create_Dialog casts it back to that type. After a
        // failure the host still opens, but without a page, and Edit then returns 1 even for OK
        // because Close_Dialog finds nothing to take.
        if (m_Owner->Create_Dialog(&dialog) != 0)
            zpx_tools::Tool_Log("CViewerConfigDialog: the settings page of \"%s\" could not be created",
                                m_Title.c_str());
        return true;
    }

private:
    VIEWER_CONFIG* m_Owner;
    std::string m_Title;
};
} // namespace

// ---------------------------------------------------------------------------------------------------------
// VIEWER_CONFIG

VIEWER_CONFIG::VIEWER_CONFIG()
{
    Reset_Fields();
    Settle_Open_Name();
}

// Has to follow each Reset_Fields. Only an empty name is dropped, so a name with text survives,
// and lasOpenName is set only when it is null.
void VIEWER_CONFIG::Settle_Open_Name()
{
    // lasOpenName shares its identifier with the object's name, so the defaults, which are set by
    // identifier, reach the name instead: the name goes back to none and lasOpenName gets its empty text.
    if (m_Name != nullptr && *m_Name == '\0')
    {
        std::free(m_Name);
        m_Name = nullptr;
    }
    if (m_Last_Open_Name == nullptr)
        m_Last_Open_Name = strdup("");
}

VIEWER_CONFIG::~VIEWER_CONFIG()
{
    // The page goes first because it points back to this object and reaches the strings freed
    // below through it.
    delete m_Page;
    m_Page = nullptr;
    // The strings are made with strdup throughout this file, so they are released with free and
    // not with delete.
    std::free(m_Last_Open_Path);
    std::free(m_Last_Open_Name);
    m_Last_Open_Path = nullptr;
    m_Last_Open_Name = nullptr;
}

// The name of the object's class ends the key, so a derived configuration stores its own values
// for the fields it inherits instead of sharing those of VIEWER_CONFIG.
std::string VIEWER_CONFIG::Registry_Key() const
{
    return std::string("Software\\Qestral Systems\\Zephrane 3D\\ZPX_") + Get_Class_Info()->Name;
}

// Only a key that cannot be opened or created makes the load fail. A value that is missing, too
// long or unreadable leaves its field alone, and the remaining fields are still loaded.
int VIEWER_CONFIG::Load_From_Registry()
{
    const std::string key = Registry_Key();
    // The key is opened, made on a first run; a registry that cannot hold it is the error returned.
    if (!platform::RegistryCreateKey(key))
    {
        zpx_tools::Tool_Log("%s::Load_From_Registry: the registry key cannot be opened or created",
                            Get_Class_Info()->Name);
        return ZPX_ERROR_FILE;
    }
    // Goes from the object's class up through its parents: for a VIEWER_PS2_CONFIG first the
    // target's fields, then the viewer's, then those of the classes above. All of them use the one
    // key, so two fields of the same name along the chain would share a single registry value.
    for (const ZPX_CLASS_INFO* info = Get_Class_Info(); info != nullptr; info = info->Parent)
        for (int i = 0; i < info->Field_Count; ++i)
        {
            const ZPX_FIELD_INFO& field = info->Fields[i];
            std::string text;
            if (field.Name == nullptr || !platform::RegistryGetString(key, field.Name, text))
                continue; // a missing value leaves the field as it is
            // The length is tested first, so an overlong text is never scanned.
            if (text.size() > kRegistry_Value_Limit || !Scan_Member(this, field, text))
                zpx_tools::Tool_Log("%s::Load_From_Registry: the value \"%s\" is not usable; the field keeps its "
                                    "value",
                                    Get_Class_Info()->Name, field.Name);
        }
    return ZPX_OK;
}

// Stops at the first value the registry refuses, and values written before it stay written. An
// overlong value is only logged: its old registry text remains, the other fields are still saved,
// and the result can still be ZPX_OK.
int VIEWER_CONFIG::Save_To_Registry()
{
    const std::string key = Registry_Key();
    for (const ZPX_CLASS_INFO* info = Get_Class_Info(); info != nullptr; info = info->Parent)
        for (int i = 0; i < info->Field_Count; ++i)
        {
            const ZPX_FIELD_INFO& field = info->Fields[i];
            std::string text;
            if (field.Name == nullptr || Never_In_Registry(field.Id) || !Print_Member(this, field, text))
                continue;
            // A text of 255 characters is written and one of 256 is not. Loading applies the same
            // limit, so a value that passes here also passes the length test there.
            if (text.size() > kRegistry_Value_Limit)
            {
                zpx_tools::Tool_Log("%s::Save_To_Registry: \"%s\" is longer than %zu characters; not written",
                                    Get_Class_Info()->Name, field.Name, kRegistry_Value_Limit);
                continue;
            }
            if (!platform::RegistrySetString(key, field.Name, text))
            {
                zpx_tools::Tool_Log("%s::Save_To_Registry: the registry cannot be written", Get_Class_Info()->Name);
                return ZPX_ERROR_FILE;
            }
        }
    return ZPX_OK;
}

// Returns 0 only when OK was pressed and the values were taken. A result of 1 does not mean the
// fields are unchanged: values are taken after Cancel too, and a refused control may come after
// others that were already stored. A caller that needs the old settings has to restore them
// itself.
int VIEWER_CONFIG::Edit(ZPX_WINDOW_HANDLE /*parent*/)
{
    std::string title = Class_Info.Label;
    // The cast relies on every class derived from this one having a label record, as
    // ZPX_LABEL_CLASS gives the two here. A class whose label is null falls back to the label of
    // VIEWER_CONFIG.
    if (const auto* labelled = static_cast<const ZPX_LABEL_CLASS_INFO*>(Get_Class_Info()); labelled->Label != nullptr)
        title = labelled->Label;
    if (m_Config != 0)
        title += " - Configuration";
    VIEWER_CONFIG_DIALOG host(this, title);
    bool confirmed = host.Run() == platform::kIdOk;
    // The host always closes the page saving its values, after Cancel too; the result tells the caller
    // whether to keep them (Save_To_Registry only after OK). Mends a fault of the original, which answered OK
    // for values its page could not take whole: those are answered as not confirmed, so the caller does not
    // keep half-taken settings.
    int exchange = Close_Dialog(true);
    return confirmed && exchange == 0 ? 0 : 1;
}

// Replaces a page left from an earlier call. On return m_Page is either null, with result 1, or a
// page whose dialog exists, with result 0; the derived Create_Dialog depends on this when it asks
// the page for its dialog.
int VIEWER_CONFIG::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    delete m_Page;
    m_Page = new (std::nothrow) VIEWER_CONFIG_PAGE(this);
    if (m_Page == nullptr || !m_Page->Create())
    {
        delete m_Page;
        m_Page = nullptr;
        return 1;
    }
    return 0;
}

// Returns 1 when there is no page or when saving was refused. The page is destroyed in both
// outcomes of the exchange, so a refused value can be corrected only after a new Create_Dialog.
int VIEWER_CONFIG::Close_Dialog(bool save)
{
    if (m_Page == nullptr)
        return 1;
    // The conditional applies to the whole "or": without save the result is 0 and the controls are
    // not read.
    int result = !save || m_Page->Take_Values() ? 0 : 1;
    delete m_Page;
    m_Page = nullptr;
    return result;
}

// Returns the chosen path, or null when the dialog gives none or memory runs out; the remembered
// folder and name then stay as they were. The text lives in a static string shared by all
// configurations, so a caller that keeps it must copy it before the next successful choice.
const char* VIEWER_CONFIG::Open_Scene_Dialog(ZPX_WINDOW_HANDLE /*owner*/)
{
    static std::string chosen;
    std::string folder = m_Last_Open_Path != nullptr && *m_Last_Open_Path != '\0' ? m_Last_Open_Path : "";
    // Folder and name are joined below without a separator, so the working directory gets its
    // slash here. If it cannot be read, the dialog starts from the name alone.
    if (folder.empty())
    {
        char current[4096];
        if (getcwd(current, sizeof current) != nullptr)
            folder = std::string(current) + "/";
    }
    std::string initial = folder + (m_Last_Open_Name != nullptr ? m_Last_Open_Name : "");
    FILE_NAME_DIALOG dialog("Open Scene", initial, true, false, {{"Zephrane3D Files", "*.QS*"}, {"All Files", "*.*"}});
    std::string path;
    if (!dialog.Run(path))
        return nullptr;
    // The folder keeps its separator, ready to be joined again at the next call. For
    // "/data/maps/town.x" the cut is 10, giving "/data/maps/" and "town.x". A path without a
    // separator is stored as a name with an empty folder, and the next call then starts in the
    // working directory.
    size_t cut = path.find_last_of("/\\");
    std::string new_folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string new_name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Both copies are made before either member is freed, so folder and name change together or
    // not at all. On failure free accepts whichever copy is null.
    char* folder_copy = strdup(new_folder.c_str());
    char* name_copy = strdup(new_name.c_str());
    if (folder_copy == nullptr || name_copy == nullptr)
    {
        std::free(folder_copy);
        std::free(name_copy);
        return nullptr;
    }
    std::free(m_Last_Open_Path);
    std::free(m_Last_Open_Name);
    m_Last_Open_Path = folder_copy;
    m_Last_Open_Name = name_copy;
    chosen = path;
    return chosen.c_str();
}

// ---------------------------------------------------------------------------------------------------------
// VIEWER_PS2_CONFIG

VIEWER_PS2_CONFIG::VIEWER_PS2_CONFIG()
{
    // The reset runs again now that the target's own members exist. It can again give the
    // lasOpenName default to the object's name, so the settling has to be repeated as well.
    Reset_Fields();
    Settle_Open_Name();
    // Assigned after the reset, which could otherwise replace these starting values with the
    // defaults of the inherited fields.
    m_Width = 640;
    m_Height = 512;
    m_Depth = 16;
    m_Z_Buffer = 16;
}

VIEWER_PS2_CONFIG::~VIEWER_PS2_CONFIG()
{
    // Only what this class adds is released here; the base destructor runs next and releases the
    // general page and the scene strings.
    delete m_Ps2_Page;
    m_Ps2_Page = nullptr;
    std::free(m_IP);
    std::free(m_Elf);
    m_IP = nullptr;
    m_Elf = nullptr;
}

// Builds the general page first and gives up if that fails, since the rest rearranges it. A target
// page that cannot be made does not change the result: 0 is returned, and Close_Dialog later
// answers for the general page alone.
int VIEWER_PS2_CONFIG::Create_Dialog(ZPX_WINDOW_HANDLE parent)
{
    if (int result = VIEWER_CONFIG::Create_Dialog(parent))
        return result;
    // The target has no sound-device choice, no driver, library, W-buffer or texture quality to set.
    platform::Dialog* general = m_Page->Get_Dialog();
    // Hiding or disabling a control does not take it out of the exchange: the general page's
    // DoDataExchange still passes these controls to and from their fields.
    for (int id : {VIEWER_CONFIG_PAGE::kA3d, VIEWER_CONFIG_PAGE::kDsound, VIEWER_CONFIG_PAGE::kNo_Sound,
                   VIEWER_CONFIG_PAGE::kSound_Group})
        general->ShowItem(id, false);
    for (int id : {VIEWER_CONFIG_PAGE::kDriver, VIEWER_CONFIG_PAGE::kDriver_Label, VIEWER_CONFIG_PAGE::kLib,
                   VIEWER_CONFIG_PAGE::kLib_Label, VIEWER_CONFIG_PAGE::kW_Buffer, VIEWER_CONFIG_PAGE::kHigh_Quality})
        general->EnableItem(id, false);
    // The host grows by 90 pixels to the right for the target's page.
    if (auto* host = static_cast<platform::Dialog*>(parent))
    {
        const platform::Dialog::Placement placed = host->GetPlacement();
        host->MoveWindow(placed.x, placed.y, placed.width + 90, placed.height);
    }
    delete m_Ps2_Page;
    m_Ps2_Page = new (std::nothrow) VIEWER_PS2_CONFIG_PAGE(this);
    if (m_Ps2_Page != nullptr && !m_Ps2_Page->Create())
    {
        delete m_Ps2_Page;
        m_Ps2_Page = nullptr;
        zpx_tools::Tool_Log("VIEWER_PS2_CONFIG::Create_Dialog: the target page could not be made");
    }
    if (m_Ps2_Page != nullptr)
    {
        // The target's page beside the general one, at x 280, its size kept.
        platform::Dialog* target = m_Ps2_Page->Get_Dialog();
        const platform::Dialog::Placement placed = target->GetPlacement();
        target->MoveWindow(280, 0, placed.width, placed.height);
    }
    // The general page narrowed to 280 by 300 pixels, behind the target's page.
    const platform::Dialog::Placement general_placed = general->GetPlacement();
    general->MoveWindow(general_placed.x, general_placed.y, 280, 300);
    general->SetOrder(-1);
    return 0;
}

int VIEWER_PS2_CONFIG::Close_Dialog(bool save)
{
    // A refusal here must not end the function early: the target's page still has to be read and
    // destroyed, and the two results are combined at the end.
    int general = VIEWER_CONFIG::Close_Dialog(save);
    if (m_Ps2_Page == nullptr)
        return general;
    int result = !save || m_Ps2_Page->Take_Values() ? 0 : 1;
    delete m_Ps2_Page;
    m_Ps2_Page = nullptr;
    // Non-zero when either page's values were refused. Mends a fault of the original, which answered 0
    // whenever the target's page was taken, so a general page whose values were refused (a width that is no
    // number) was reported as taken, and answered the general page's 0 when the target's page was refused:
    // a failure reported as success either way.
    return result != 0 ? result : general;
}

// Writes the settings as command-line arguments into the caller's buffers and returns their
// number, or -1. The entries point into text, so text must live as long as they are used, and a
// null entry closes the list. With the table's defaults the last four are "-AntialiasX=1",
// "-AntialiasY=1", "-Interlace=0" and "-Culling".
int VIEWER_PS2_CONFIG::Get_Arguments(char** arguments, int max_arguments, char* text, size_t size)
{
    using namespace zpx_viewer_field;
    // The order here is the order of the arguments. The target's address, time-out and ELF name
    // are not among them, so a caller has to read those from the fields.
    static const ZPX_ID kList[] = {
        Collisions,
        Auto_Camera,
        Width,
        Height,
        Depth,
        Z_Buffer,
        Speed,
        Debug,
        Field(ZPX_FIELD_FLOAT, "aax"),
        Field(ZPX_FIELD_FLOAT, "aay"),
        Field(ZPX_FIELD_INT, "int"),
        Field(ZPX_FIELD_BOOL, "cul"),
    };
    if (arguments == nullptr || text == nullptr || max_arguments < 1 || size < 1)
        return -1;
    int count = 0;
    size_t used = 0;
    for (ZPX_ID id : kList)
    {
        const ZPX_FIELD_INFO* field = Find_Field(id);
        if (field == nullptr || field->Name == nullptr)
            continue;
        std::string argument = std::string("-") + field->Name;
        // A true flag is given by its name alone, while a false one is spelled out: Culling gives
        // "-Culling" or "-Culling=0".
        bool bare_true = ZPX_FIELD_TYPE(id) == ZPX_FIELD_BOOL && *static_cast<int32_t*>(Member(this, *field)) != 0;
        if (!bare_true)
        {
            std::string value;
            if (!Print_Member(this, *field, value))
                continue;
            argument += "=" + value;
        }
        // One entry is held back for the closing null and one byte for the final terminator. With
        // max_arguments 4 three arguments fit; "-Culling" as the first one takes 9 bytes and needs
        // a size of at least 10.
        if (count + 1 >= max_arguments || used + argument.size() + 1 >= size)
        {
            zpx_tools::Tool_Log("VIEWER_PS2_CONFIG::Get_Arguments: the arguments do not fit in %d entries of %zu "
                                "bytes",
                                max_arguments, size);
            // The caller gets an empty list rather than the arguments that happened to fit.
            arguments[0] = nullptr;
            text[0] = '\0';
            return -1;
        }
        arguments[count++] = text + used;
        std::memcpy(text + used, argument.c_str(), argument.size() + 1);
        used += argument.size() + 1;
    }
    // The byte after the last argument's own terminator, so the text ends in two zeros; the size
    // test above kept room for it.
    text[used] = '\0';
    arguments[count] = nullptr;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// The pages

namespace
{
// Nothing checks that T fits the type in the identifier, so each call has to pair them correctly.
// A null result makes the exchange helpers leave the control alone and report success.
template <class T> T* Field_Of(ZPXC_DYNAMIC* owner, ZPX_ID id)
{
    return owner != nullptr ? static_cast<T*>(owner->Get_Field_Value(id)) : nullptr;
}

// The three sound buttons stand directly after one another, in the order of the values 0 to 2 that
// DoDataExchange exchanges through the first of them. Keep them together and in this order.
const platform::DialogTemplate& General_Template()
{
    using platform::ControlKind;
    using P = VIEWER_CONFIG_PAGE;
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        200,
        "MS Sans Serif",
        8,
        {
            {1170, ControlKind::GroupBox, "Display"},
            {P::kFullscreen, ControlKind::CheckBox, "Fullscreen"},
            {P::kDriver_Label, ControlKind::Static, "Driver"},
            {P::kDriver, ControlKind::Edit, ""},
            {1171, ControlKind::Static, "Width"},
            {P::kWidth, ControlKind::Edit, ""},
            {1172, ControlKind::Static, "Height"},
            {P::kHeight, ControlKind::Edit, ""},
            {1173, ControlKind::Static, "Depth"},
            {P::kDepth, ControlKind::Edit, ""},
            {1174, ControlKind::Static, "Z-Buffer"},
            {P::kZ_Buffer, ControlKind::Edit, ""},
            {P::kW_Buffer, ControlKind::CheckBox, "Enable W Buffer"},
            {P::kHigh_Quality, ControlKind::CheckBox, "High quality texture"},
            {1175, ControlKind::GroupBox, "Observer"},
            {P::kCollisions, ControlKind::CheckBox, "Enable Collisions"},
            {1176, ControlKind::Static, "Speed"},
            {P::kSpeed, ControlKind::Edit, ""},
            {P::kAuto_Camera, ControlKind::CheckBox, "Auto Camera Switch"},
            {P::kLib_Label, ControlKind::Static, "Lib"},
            {P::kLib, ControlKind::Edit, ""},
            {P::kVerbose, ControlKind::CheckBox, "Verbose"},
            {P::kSound_Group, ControlKind::GroupBox, "Sound Device", true, true, true},
            {P::kA3d, ControlKind::RadioButton, "A3d", true, true, true},
            {P::kDsound, ControlKind::RadioButton, "Dsound"},
            {P::kNo_Sound, ControlKind::RadioButton, "No sound"},
            {1177, ControlKind::Static, "", true, true, true},
        },
    };
    return dialog_template;
}

const platform::DialogTemplate& Ps2_Template()
{
    using platform::ControlKind;
    using P = VIEWER_PS2_CONFIG_PAGE;
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        200,
        "MS Sans Serif",
        8,
        {
            {1180, ControlKind::GroupBox, "Target"},
            {1181, ControlKind::Static, "IP Adress :"},
            {P::kIP, ControlKind::Edit, ""},
            {1182, ControlKind::Static, "Timeout (ms) :"},
            {P::kTimeOut, ControlKind::Edit, ""},
            {1183, ControlKind::GroupBox, "Executable and Linking Format file - ELF"},
            {P::kElf, ControlKind::Edit, ""},
            {1184, ControlKind::GroupBox, "Antialiasing Parameters"},
            {-1, ControlKind::Static, "Antialias X"},
            {P::kAntialias_X, ControlKind::Edit, ""},
            {-1, ControlKind::Static, "Antialias Y"},
            {P::kAntialias_Y, ControlKind::Edit, ""},
            {1185, ControlKind::GroupBox, "Interlace mode", true, true, true},
            {P::kField_Mode, ControlKind::RadioButton, "Field mode", true, true, true},
            {P::kFrame_Mode, ControlKind::RadioButton, "Frame mode"},
            {1186, ControlKind::GroupBox, "Culling mode", true, true, true},
            {P::kCulling, ControlKind::CheckBox, "Activate Backface culling"},
        },
    };
    return dialog_template;
}

// Serves both directions: the member's state goes to the control, and comes back only when saving.
// Any non-zero value shows as checked and is saved as 1, and a refused exchange leaves the member
// unchanged.
bool Exchange_Bool(platform::DataExchange& exchange, int control, int32_t* value)
{
    if (value == nullptr)
        return true;
    bool checked = *value != 0;
    if (!exchange.Check(control, checked))
        return false;
    if (exchange.IsSaving())
        *value = checked ? 1 : 0;
    return true;
}
// The exchange works on a copy, so text that is no valid number does not disturb the member.
template <class T> bool Exchange_Number(platform::DataExchange& exchange, int control, T* value)
{
    if (value == nullptr)
        return true;
    T number = *value;
    if (!exchange.Text(control, number))
        return false;
    if (exchange.IsSaving())
        *value = number;
    return true;
}
// Null and empty text look the same in the control, and saving an empty control stores null.
// Readers of these fields therefore have to accept null, as Print_Member does. The new copy is
// made before the old string is freed, so the member keeps its text when memory runs out.
bool Exchange_String(platform::DataExchange& exchange, int control, char** value)
{
    if (value == nullptr)
        return true;
    std::string text = *value != nullptr ? *value : "";
    if (!exchange.Text(control, text))
        return false;
    if (exchange.IsSaving())
    {
        char* copy = text.empty() ? nullptr : strdup(text.c_str());
        if (!text.empty() && copy == nullptr)
            return false;
        std::free(*value);
        *value = copy;
    }
    return true;
}
} // namespace

bool VIEWER_CONFIG_PAGE::Create()
{
    m_Dialog = platform::Dialog::Create(General_Template(), platform::DialogHandler::Procedure,
                                        reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

// DoDataExchange stores each field as it goes, so when a control is refused the fields handled
// before it already hold their new values.
bool VIEWER_CONFIG_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

bool VIEWER_CONFIG_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    // The base handler comes first because Enable_Depths reads the Fullscreen box, which has to
    // show the field's value by then.
    bool loaded = DialogHandler::OnInitDialog(dialog);
    Enable_Depths(dialog);
    return loaded;
}

// Depth and Z-buffer can be edited only while Fullscreen is ticked. They are disabled, not
// cleared, so their values return when the box is ticked again.
void VIEWER_CONFIG_PAGE::Enable_Depths(platform::Dialog& dialog)
{
    bool full_screen = dialog.IsButtonChecked(kFullscreen) != platform::kUnchecked;
    dialog.EnableItem(kDepth, full_screen);
    dialog.EnableItem(kZ_Buffer, full_screen);
}

// The notification code is ignored: the state is read afresh from the box each time, so a repeated
// message does no harm.
bool VIEWER_CONFIG_PAGE::OnCommand(platform::Dialog& dialog, int id, int /*code*/)
{
    if (id == kFullscreen)
        Enable_Depths(dialog);
    return id == kFullscreen;
}

void VIEWER_CONFIG_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    using namespace zpx_viewer_field;
    // The chain stops at the first control that is refused, and the controls after it, the sound
    // choice included, are then not exchanged.
    bool ok = Exchange_Bool(exchange, kFullscreen, Field_Of<int32_t>(m_Owner, Full_Screen)) &&
              Exchange_Number(exchange, kDriver, Field_Of<int32_t>(m_Owner, Driver)) &&
              Exchange_Number(exchange, kWidth, Field_Of<int32_t>(m_Owner, Width)) &&
              Exchange_Number(exchange, kHeight, Field_Of<int32_t>(m_Owner, Height)) &&
              Exchange_Number(exchange, kDepth, Field_Of<int32_t>(m_Owner, Depth)) &&
              Exchange_Number(exchange, kZ_Buffer, Field_Of<int32_t>(m_Owner, Z_Buffer)) &&
              Exchange_Bool(exchange, kCollisions, Field_Of<int32_t>(m_Owner, Collisions)) &&
              Exchange_Number(exchange, kSpeed, Field_Of<float>(m_Owner, Speed)) &&
              Exchange_String(exchange, kLib, Field_Of<char*>(m_Owner, Library)) &&
              Exchange_Bool(exchange, kAuto_Camera, Field_Of<int32_t>(m_Owner, Auto_Camera)) &&
              Exchange_Bool(exchange, kW_Buffer, Field_Of<int32_t>(m_Owner, W_Buffer)) &&
              Exchange_Bool(exchange, kHigh_Quality, Field_Of<int32_t>(m_Owner, High_Quality)) &&
              Exchange_Bool(exchange, kVerbose, Field_Of<int32_t>(m_Owner, Verbose));
    if (!ok)
        return;
    if (int32_t* device = Field_Of<int32_t>(m_Owner, Sound_Device))
    {
        // A device outside 0 to 2 is passed as -1, meaning no button. If none is picked, saving
        // leaves the field alone, so a stored 5 stays 5 instead of becoming -1.
        int choice = *device >= 0 && *device <= 2 ? *device : -1;
        if (exchange.Radio(kA3d, choice) && exchange.IsSaving() && choice >= 0)
            *device = choice;
    }
}

bool VIEWER_PS2_CONFIG_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(Ps2_Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool VIEWER_PS2_CONFIG_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

// No control of this page changes the state of another, so no command is handled.
bool VIEWER_PS2_CONFIG_PAGE::OnCommand(platform::Dialog& /*dialog*/, int /*id*/, int /*code*/)
{
    return false;
}

void VIEWER_PS2_CONFIG_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    // The identifiers have to match the entries of g_Ps2_Fields, type included, and the template
    // argument has to match that type. As on the general page, the first refusal ends the
    // exchange.
    bool ok = Exchange_String(exchange, kIP, Field_Of<char*>(m_Owner, Field(ZPX_FIELD_STRING, "ipa"))) &&
              Exchange_String(exchange, kElf, Field_Of<char*>(m_Owner, Field(ZPX_FIELD_STRING, "elf"))) &&
              Exchange_Number(exchange, kTimeOut, Field_Of<int32_t>(m_Owner, Field(ZPX_FIELD_INT, "tim"))) &&
              Exchange_Number(exchange, kAntialias_X, Field_Of<float>(m_Owner, Field(ZPX_FIELD_FLOAT, "aax"))) &&
              Exchange_Number(exchange, kAntialias_Y, Field_Of<float>(m_Owner, Field(ZPX_FIELD_FLOAT, "aay")));
    if (!ok)
        return;
    if (int32_t* interlace = Field_Of<int32_t>(m_Owner, Field(ZPX_FIELD_INT, "int")))
    {
        // 0 selects Field mode and 1 Frame mode. Another stored value selects neither and survives
        // saving unless the user picks one; a refused exchange returns before the culling box is
        // read.
        int choice = *interlace == 0 || *interlace == 1 ? *interlace : -1;
        if (!exchange.Radio(kField_Mode, choice))
            return;
        if (exchange.IsSaving() && choice >= 0)
            *interlace = choice;
    }
    Exchange_Bool(exchange, kCulling, Field_Of<int32_t>(m_Owner, Field(ZPX_FIELD_BOOL, "cul")));
}
