// INCLUDE_SCENE ('INCS', "Include Scene"): merges a scene file into the scene that passes through a job.
//
// Fields: '@pth' "path" (string, no default), the scene file (an absolute path, or a data path inside the
// data folder); 0x01 'mls' "merge_lightsets" (bool, 0): gather the scene's lights into one light set after
// the merge and give it to every mesh. The scene keeps its own animation clock: a clock the included file
// brings becomes an extra control of the scene (identifier 0). A file that cannot be opened or merged
// writes "Error opening <path>" or "Error merging <path>" to the log and stops the job (a merge stopped
// half-way may have merged part of the file). The merge moves the progress bar and Cancel stops it.
#pragma once

#include "frame/PathSettingsPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/storage.h"

namespace zpx_tools_field
{
constexpr ZPX_ID Merge_Lightsets = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'l', 's'); // INCLUDE_SCENE
} // namespace zpx_tools_field

class INCLUDE_SCENE : public SCENE_PROCESSOR
{
public:
    static constexpr int kTemplate_Id = 2011;
    static constexpr int kPath_Edit = 1060;
    static constexpr int kBrowse = 1059;
    static constexpr int kMerge_Lightsets = 1081;

    INCLUDE_SCENE();
    ~INCLUDE_SCENE() override;

    /// The scene, or null when the file cannot be opened or merged (the stop code is the core's).
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The page (dialog 2011): group "External Scene Path" with edit 1060 and "Browse..." 1059, and the
    /// check box "Merge lightsets" 1081.
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    [[nodiscard]] int Close_Dialog(int save) override;

    PATH_SETTINGS_PAGE* Get_Page() const { return m_Page; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    char* m_Path = nullptr;
    int32_t m_Merge_Lightsets = 0;
    PATH_SETTINGS_PAGE* m_Page = nullptr;
};

/// The merge progress callback of the processors that merge scene files (context: the processor). While
/// the storage reads the objects stored directly in the file's root (level 1), the bar shows how far the
/// file is read; the log's cancel answer stops the reading. 3 (go on) otherwise.
int Zpx_Merge_Progress(ZPX_ID list_type, ZPX_REFERENCE* object, ZPX_STORAGE* storage, void* context);
