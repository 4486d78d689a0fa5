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
    ZPX_ID Field;
    bool Folder; // folder browser (else the open-file dialog)
};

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

constexpr KESTRANE_PAGE_CHECK kKestrane_Page_Checks[] = {
    {KESTRANE_PAGE::kFast_Light, zpx_level_field::Fast_Light},
    {KESTRANE_PAGE::kDebug_Mode, zpx_level_field::Debug_Mode},
};

} // namespace

KESTRANE_PAGE::KESTRANE_PAGE(KESTRANE* processor) : m_Processor(processor) {}

const platform::DialogTemplate& KESTRANE_PAGE::Template()
{
    using platform::ControlKind;
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        270,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::GroupBox, "Kestrane Reference Path"},
            {kReference_Path, ControlKind::Edit, ""},
            {kReference_Browse, ControlKind::PushButton, "Browse..."},
            {-1, ControlKind::GroupBox, "Radiosity Configuration File"},
            {kRadiosity_File, ControlKind::Edit, ""},
            {kRadiosity_Browse, ControlKind::PushButton, "Browse..."},
            {-1, ControlKind::GroupBox, "Octree Output File"},
            {kOctree_File, ControlKind::Edit, ""},
            {kOctree_Browse, ControlKind::PushButton, "Browse..."},
            {-1, ControlKind::Static, "Octree Size"},
            {kOctree_Size, ControlKind::Edit, ""},
            {-1, ControlKind::GroupBox, "GamaCorrector Configuration File"},
            {kGamma_File, ControlKind::Edit, ""},
            {kGamma_Browse, ControlKind::PushButton, "Browse..."},
            {-1, ControlKind::GroupBox, "Texture Path"},
            {kTexture_Path, ControlKind::Edit, ""},
            {kTexture_Browse, ControlKind::PushButton, "Browse..."},
            {-1, ControlKind::GroupBox, "Sky Scene To Merge"},
            {kSky_Scene, ControlKind::Edit, ""},
            {kSky_Browse, ControlKind::PushButton, "Browse..."},
            {kFast_Light, ControlKind::CheckBox, "Fast light calculation (approximation)"},
            {kDebug_Mode, ControlKind::CheckBox, "Debug mode (generate intermediates files)"},
        },
    };
    return dialog_template;
}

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
        checked[i] = boxes[i] != nullptr && *boxes[i] != 0 ? 1 : 0;
        if (!exchange.Check(kKestrane_Page_Checks[i].Box, checked[i]))
            return;
    }
    if (!exchange.IsSaving())
        return;
    // The paths: copies on the heap the field table frees, or no string for an empty text.
    char* copies[kKestrane_Page_Path_Count] = {};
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
        if (fields[i] == nullptr)
        {
            std::free(copies[i]);
            continue;
        }
        std::free(*fields[i]);
        *fields[i] = copies[i];
    }
    if (size_field != nullptr)
        *size_field = size;
    for (int i = 0; i < 2; ++i)
        if (boxes[i] != nullptr)
            *boxes[i] = checked[i] != 0 ? 1 : 0;
}
