/*
 * Merges a scene file from disk into the scene a job passes along, and reports failures through a
 * stop code, the tool log and the job's progress log. Process opens a storage made by the kernel,
 * merges it, puts the scene's own clock back and, on request, gathers the lights into one set.
 * While the merge reads, the storage calls Zpx_Merge_Progress, which reaches the same progress log
 * through the processor handed over as context.
 */
#include "scene/IncludeScene.h"

#include "frame/ClassLabel.h"
#include "frame/ProgressLog.h"
#include "frame/RefPtr.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <new>

namespace
{
constexpr int32_t kFalse = 0;

// The entries are positional: dialog and group title, the edit and button ids, what the button
// browses for and the field it belongs to, then the check box with its label and field.
const PATH_SETTINGS_PAGE::LAYOUT kInclude_Page_Layout = {
    INCLUDE_SCENE::kTemplate_Id,      "External Scene Path",
    INCLUDE_SCENE::kPath_Edit,        INCLUDE_SCENE::kBrowse,
    PATH_SETTINGS_PAGE::BROWSE::Path, zpx_tools_field::Frame_File_Path,
    INCLUDE_SCENE::kMerge_Lightsets,  "Merge lightsets",
    zpx_tools_field::Merge_Lightsets,
};

// A new object of the class through the kernel, held by the pointer; empty when none is made.
template <class T> void Include_Create_Held(ZPX_REF_PTR<T>& holder, ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object == nullptr)
        return;
    // static_cast checks nothing at run time, so the class is tested first. An object of another
    // class is taken and released once to give it up, and the holder stays empty.
    if (!object->Is_Kind_Of(id))
    {
        object->Add_Ref();
        object->Release();
        return;
    }
    holder.Assign(static_cast<T*>(object));
}
} // namespace

ZPX_FIELD_INFO INCLUDE_SCENE::Fields[2] = {
    {ZPX_FIELD_OFFSET(INCLUDE_SCENE, m_Path), zpx_tools_field::Frame_File_Path, "path", nullptr},
    {ZPX_FIELD_OFFSET(INCLUDE_SCENE, m_Merge_Lightsets), zpx_tools_field::Merge_Lightsets, "merge_lightsets", &kFalse},
};

ZPX_LABEL_CLASS(INCLUDE_SCENE, zpx_tools_id::INCS, zpx_tools_id::SCEP, Fields, "Include Scene");

INCLUDE_SCENE::INCLUDE_SCENE()
{
    Reset_Fields();
}

INCLUDE_SCENE::~INCLUDE_SCENE()
{
    delete m_Page;
}

ZPX_SCENE* INCLUDE_SCENE::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
    {
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    // An unset path means nothing to include: the scene passes on unchanged with stop code 0.
    if (m_Path == nullptr || m_Path[0] == 0)
        return scene;
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
        log->Printf("%s", m_Path);
    // Reads m_Stop_Code when called, so the code has to be stored before each report.
    auto report = [&](const char* what)
    {
        zpx_tools::Tool_Log("INCLUDE_SCENE: %s%s (code %d)", what, m_Path, m_Stop_Code);
        if (log != nullptr)
            log->Get_Stream() << what << m_Path << "\r\n" << std::flush;
    };

    ZPX_REF_PTR<ZPX_STORAGE> storage;
    Include_Create_Held(storage, zpx_id::STOR);
    int result = storage ? storage->Open_File(m_Path) : int(ZPX_ERROR_NOT_FOUND);
    if (result != ZPX_OK)
    {
        m_Stop_Code = result;
        report("Error opening ");
        return nullptr;
    }
    storage->Set_Callback(Zpx_Merge_Progress, this);

    // Held before the merge, which may replace the scene's clock and drop its reference to the old
    // one.
    ZPX_REF_PTR<ZPX_REFERENCE> own_animation(scene->Get_Animation());
    result = scene->Merge(storage.Get());
    if (result != ZPX_OK)
    {
        m_Stop_Code = result;
        report("Error merging ");
        return nullptr;
    }
    ZPX_REF_PTR<ZPX_REFERENCE> merged_animation(scene->Get_Animation());
    if (merged_animation.Get() != own_animation.Get())
    {
        // The included file's clock stays with the scene as a control; the scene keeps its own clock.
        if (merged_animation && scene->Add_Control(merged_animation.Get(), 0) != ZPX_OK)
            zpx_tools::Tool_Log("INCLUDE_SCENE: the clock of \"%s\" could not be kept as a control", m_Path);
        // A scene that came without a clock gets null here, so the included clock does not take
        // over.
        if (scene->Set_Animation(own_animation.Get()) != ZPX_OK)
            zpx_tools::Tool_Log("INCLUDE_SCENE: the scene's own clock could not be put back");
    }

    if (m_Merge_Lightsets != 0)
    {
        ZPX_REF_PTR<ZPX_LIGHT_SET> lights;
        Include_Create_Held(lights, zpx_id::LSET);
        // The set gathers from the scene before it is applied to it; a failure at either step is
        // logged and the merged scene still goes on.
        if (!lights || lights->Assign(scene) != ZPX_OK || lights->Apply(scene) != ZPX_OK)
            zpx_tools::Tool_Log("INCLUDE_SCENE: the light set of the merged scene could not be made");
    }
    return scene;
}

int INCLUDE_SCENE::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "INCLUDE_SCENE::Create_Dialog", this, kInclude_Page_Layout);
}

int INCLUDE_SCENE::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

int Zpx_Merge_Progress(ZPX_ID /*list_type*/, ZPX_REFERENCE* /*object*/, ZPX_STORAGE* storage, void* context)
{
    if (storage == nullptr || context == nullptr || storage->Get_Level() != 1)
        return ZPX_NOT_HANDLED;
    const ZPX_STREAM_STATE* state = storage->Get_Stream_State(0);
    if (state == nullptr)
        return ZPX_NOT_HANDLED;
    // A root list of 2 GiB or more has no size the stream record can hold (0 or below): the bar stays at 0 rather
    // than dividing by it, and the log is still asked, so that Cancel stops such a merge too.
    float progress = state->Size > 0 ? float(double(state->Position) / double(state->Size)) : 0.0f;
    // Position 512 of 2048 shows as 0.25. Without a log the answer stays 0 and the merge runs on.
    PROGRESS_LOG* log = static_cast<SCENE_PROCESSOR*>(context)->Get_Log();
    int answer = log != nullptr ? log->Set_Progress(progress) : 0;
    return answer != 0 ? answer : int(ZPX_NOT_HANDLED);
}
