/*
 * Builds the settings dialog of a KESTRANE processor and moves values between its controls and the
 * processor's fields. Two tables tie control ids to field ids; the button handler and the data
 * exchange both walk the path table, so the paths need no code of their own there. Create must
 * succeed before Take_Values can do anything. Take_Values then runs a saving exchange, which reads
 * every control into locals and only afterwards writes through the pointers that Get_Field_Value
 * returned. The page keeps no copy of the settings: the processor's fields are the only store.
 */
#include "level/KestranePage.h"

#include "frame/FileBrowser.h"
#include "frame/ToolContext.h"
#include "level/Kestrane.h"
#include "level/LevelText.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// A path edit, the field it exchanges and how its "Browse..." button finds a path.
struct KESTRANE_PAGE_PATH
{
    int Edit;
    int Browse;
    // Must name a string field: DoDataExchange treats its storage as a char* that it may free and
    // replace.
    ZPX_ID Field;
    bool Folder; // folder browser (else the open-file dialog)
};

// A row here gets its Browse action and its exchange from the loops below, but its controls exist
// only if Template also makes a path_group call with the same ids.
constexpr KESTRANE_PAGE_PATH kKestrane_Page_Paths[] = {
    {KESTRANE_PAGE::kReference_Path, KESTRANE_PAGE::kReference_Browse, zpx_level_field::Reference_Path, true},
    {KESTRANE_PAGE::kRadiosity_File, KESTRANE_PAGE::kRadiosity_Browse, zpx_level_field::Radiosity_Path, false},
    {KESTRANE_PAGE::kOctree_File, KESTRANE_PAGE::kOctree_Browse, zpx_level_field::Octree_File, false},
    {KESTRANE_PAGE::kGamma_File, KESTRANE_PAGE::kGamma_Browse, zpx_level_field::Gamma_File, false},
    {KESTRANE_PAGE::kTexture_Path, KESTRANE_PAGE::kTexture_Browse, zpx_level_field::Textures_Path, true},
    {KESTRANE_PAGE::kSky_Scene, KESTRANE_PAGE::kSky_Browse, zpx_level_field::Sky_Scene, false},
};
constexpr int kKestrane_Page_Path_Count = int(sizeof kKestrane_Page_Paths / sizeof kKestrane_Page_Paths[0]);

// A check box and its boolean field.
struct KESTRANE_PAGE_CHECK
{
    int Box;
    ZPX_ID Field;
};

// DoDataExchange sizes its arrays and loops for these rows with a literal 2, so a third row needs
// those changed too.
constexpr KESTRANE_PAGE_CHECK kKestrane_Page_Checks[] = {
    {KESTRANE_PAGE::kFast_Light, zpx_level_field::Fast_Light},
    {KESTRANE_PAGE::kDebug_Mode, zpx_level_field::Debug_Mode},
};

} // namespace

KESTRANE_PAGE::KESTRANE_PAGE(KESTRANE* processor) : m_Processor(processor) {}

// The template is built once, on the first call, and the same object is returned from then on.
const platform::DialogTemplate& KESTRANE_PAGE::Template()
{
    using platform::ControlKind;
    using platform::ControlTemplate;
    // Laid out in dialog units: each path in a group box with its edit box and "Browse..." button, the octree
    // size on a row of its own, the two check boxes below; 216 units high, so the page fits inside the job
    // page of the export configuration dialog above its OK and Cancel.
    static const platform::DialogTemplate dialog_template = []
    {
        platform::DialogTemplate made = {"", 186, 216, "MS Sans Serif", 8, {}};
        // Places one path row from its top y. With y = 2 the frame spans 2 to 28, the edit box
        // starts at 12 and the button at 11; the next row at 30 leaves a gap of 2 units.
        auto path_group = [&made](const char* title, int edit, int browse, int y)
        {
            made.controls.push_back({-1, ControlKind::GroupBox, title, true, true, false, false, 4, y, 178, 26});
            made.controls.push_back({edit, ControlKind::Edit, "", true, true, false, false, 10, y + 10, 118, 12});
            made.controls.push_back(
                {browse, ControlKind::PushButton, "Browse...", true, true, false, false, 132, y + 9, 44, 14});
        };
        path_group("Kestrane Reference Path", kReference_Path, kReference_Browse, 2);
        path_group("Radiosity Configuration File", kRadiosity_File, kRadiosity_Browse, 30);
        path_group("Octree Output File", kOctree_File, kOctree_Browse, 58);
        made.controls.push_back(
            ControlTemplate{-1, ControlKind::Static, "Octree Size", true, true, false, false, 10, 89, 60, 10});
        made.controls.push_back(
            ControlTemplate{kOctree_Size, ControlKind::Edit, "", true, true, false, false, 72, 87, 56, 12});
        path_group("GamaCorrector Configuration File", kGamma_File, kGamma_Browse, 102);
        path_group("Texture Path", kTexture_Path, kTexture_Browse, 130);
        path_group("Sky Scene To Merge", kSky_Scene, kSky_Browse, 158);
        made.controls.push_back(ControlTemplate{kFast_Light, ControlKind::CheckBox,
                                                "Fast light calculation (approximation)", true, true, false, false, 7,
                                                188, 175, 10});
        // The last row ends at 202 + 10 = 212, inside the page height of 216.
        made.controls.push_back(ControlTemplate{kDebug_Mode, ControlKind::CheckBox,
                                                "Debug mode (generate intermediates files)", true, true, false, false,
                                                7, 202, 175, 10});
        return made;
    }();
    return dialog_template;
}

// The dialog is handed this object's address, so the page must not be moved or destroyed while the
// dialog is in use.
bool KESTRANE_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool KESTRANE_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

// The notification code is not checked for Browse buttons; ids outside the path table go to the
// base handler.
bool KESTRANE_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    for (const KESTRANE_PAGE_PATH& path : kKestrane_Page_Paths)
    {
        if (id != path.Browse)
            continue;
        if (!path.Folder)
        {
            Browse_File_Relative(dialog, path.Edit);
            return true;
        }
        Browse_Folder_Into(dialog, path.Edit);
        return true;
    }
    return platform::DialogHandler::OnCommand(dialog, id, code);
}

// Serves both directions: the locals start with the current field values, which fill the controls
// when loading and are replaced by the controls' contents when saving.
void KESTRANE_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    // Every control goes through a local first: the fields change only once all of them were taken.
    std::string texts[kKestrane_Page_Path_Count];
    char** fields[kKestrane_Page_Path_Count] = {};
    for (int i = 0; i < kKestrane_Page_Path_Count; ++i)
    {
        fields[i] = static_cast<char**>(m_Processor->Get_Field_Value(kKestrane_Page_Paths[i].Field));
        if (fields[i] != nullptr && *fields[i] != nullptr)
            texts[i] = *fields[i];
        if (!exchange.Text(kKestrane_Page_Paths[i].Edit, texts[i]))
            return;
    }
    auto* size_field = static_cast<float*>(m_Processor->Get_Field_Value(zpx_level_field::Octree_Size));
    float size = size_field != nullptr ? *size_field : 0.0f;
    if (!exchange.Text(kOctree_Size, size))
        return;
    int checked[2] = {};
    int32_t* boxes[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        boxes[i] = static_cast<int32_t*>(m_Processor->Get_Field_Value(kKestrane_Page_Checks[i].Field));
        // Any non-zero field value shows as checked, and saving stores it back as exactly 1.
        checked[i] = boxes[i] != nullptr && *boxes[i] != 0 ? 1 : 0;
        if (!exchange.Check(kKestrane_Page_Checks[i].Box, checked[i]))
            return;
    }
    // A loading pass ends here, with the fields untouched.
    if (!exchange.IsSaving())
        return;
    // The paths: copies on the heap the field table frees, or no string for an empty text.
    char* copies[kKestrane_Page_Path_Count] = {};
    // All copies are made before any old string is freed, so running out of memory halfway leaves
    // every setting as it was. The array starts as nulls, which free accepts, so the cleanup can
    // walk all of it.
    for (int i = 0; i < kKestrane_Page_Path_Count; ++i)
        if (!texts[i].empty() && (copies[i] = strdup(texts[i].c_str())) == nullptr)
        {
            for (char* copy : copies)
                std::free(copy);
            zpx_tools::Tool_Log("KESTRANE: no memory for the paths; the settings were not taken");
            return;
        }
    for (int i = 0; i < kKestrane_Page_Path_Count; ++i)
    {
        // With no field to take ownership of the copy, it is released here.
        if (fields[i] == nullptr)
        {
            std::free(copies[i]);
            continue;
        }
        // The old string goes and the field owns the new copy. An emptied edit box leaves null in
        // the field, the same form Set_Field_Value gives an empty path.
        std::free(*fields[i]);
        *fields[i] = copies[i];
    }
    if (size_field != nullptr)
        *size_field = size;
    for (int i = 0; i < 2; ++i)
        if (boxes[i] != nullptr)
            *boxes[i] = checked[i] != 0 ? 1 : 0;
}
