#include "frame/SceneJobPage.h"

#include "frame/ClassLabel.h"
#include "frame/SceneJob.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{
constexpr int kLbnDblClk = 2;

const char* Label_Of(SCENE_PROCESSOR* processor)
{
    const char* label = zpx_tools::Get_Class_Label(processor->Get_Class_Info());
    return label != nullptr ? label : processor->Get_Class_Info()->Name;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ADD_PROCESSOR_DIALOG

const platform::DialogTemplate& ADD_PROCESSOR_DIALOG::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "Add Scene Post-Processor",
        151,
        166,
        "MS Sans Serif",
        8,
        {
            // Sorted by the dialog itself (alphabetical labels), extended multiple selection.
            {kList, platform::ControlKind::ListBox, "", true, true, false, true, 7, 7, 137, 128},
            {platform::kIdOk, platform::ControlKind::DefPushButton, "OK", true, true, false, false, 7, 145, 50, 14},
            {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel", true, true, false, false, 94, 145, 50,
             14},
        },
    };
    return dialog_template;
}

intptr_t ADD_PROCESSOR_DIALOG::Run()
{
    m_Chosen.Count = 0;
    return platform::DialogBox(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
}

bool ADD_PROCESSOR_DIALOG::OnInitDialog(platform::Dialog& dialog)
{
    // Every scene processor class with a label, in alphabetical order of the labels (a sorted list).
    std::vector<std::pair<std::string, ZPX_ID>> classes;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    int count = kernel != nullptr ? kernel->Class_Count() : 0;
    for (int i = 0; i < count; ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        if (info == nullptr || !Zpx_Class_Derives(info, zpx_tools_id::SCEP) || info->Id == zpx_tools_id::SCEP ||
            info->Id == zpx_tools_id::JOBS)
            continue;
        const char* label = zpx_tools::Get_Class_Label(info);
        if (label != nullptr)
            classes.emplace_back(label, info->Id);
    }
    // A sorted list box orders its texts ignoring letter case ("Import textures" before "Import VR").
    std::stable_sort(classes.begin(), classes.end(),
                     [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; });
    for (const auto& [label, id] : classes)
    {
        int index = dialog.ListAdd(kList, label);
        dialog.ListSetData(kList, index, static_cast<intptr_t>(id));
    }
    dialog.EnableItem(platform::kIdOk, false);
    return true;
}

bool ADD_PROCESSOR_DIALOG::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (id == kList && code == platform::kLbnSelChange)
    {
        dialog.EnableItem(platform::kIdOk, dialog.ListGetSelCount(kList) > 0);
        return true;
    }
    if ((id == kList && code == kLbnDblClk) || id == platform::kIdOk)
    {
        // Every selected item, in the list's (alphabetical) order; nothing selected (a double click on the
        // list's empty part) chooses nothing, and the dialog ends either way.
        std::vector<int> selected = dialog.ListGetSelItems(kList);
        if (ZPX_ID* slot = selected.empty() ? nullptr : m_Chosen.Reserve(static_cast<int32_t>(selected.size())))
        {
            for (size_t k = 0; k < selected.size(); ++k)
                slot[k] = static_cast<ZPX_ID>(dialog.ListGetData(kList, selected[k]));
            m_Chosen.Count += static_cast<int32_t>(selected.size());
        }
        dialog.EndDialog(platform::kIdOk);
        return true;
    }
    if (id == platform::kIdCancel)
    {
        m_Chosen.Count = 0;
        dialog.EndDialog(platform::kIdCancel);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// SCENE_JOB_PAGE

SCENE_JOB_PAGE::SCENE_JOB_PAGE(SCENE_JOB* job) : m_Job(job) {}

SCENE_JOB_PAGE::~SCENE_JOB_PAGE()
{
    if (m_Shown != nullptr)
        Close_Shown(1);
}

const platform::DialogTemplate& SCENE_JOB_PAGE::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        312,
        289,
        "MS Sans Serif",
        8,
        {
            {kList, platform::ControlKind::ListBox, "", true, true, false, true, 187, 8, 101, 128},
            {kAdd, platform::ControlKind::PushButton, "Add...", true, true, false, false, 187, 144, 47, 14},
            {kRemove, platform::ControlKind::PushButton, "Remove", true, true, false, false, 241, 144, 47, 14},
            {kUp, platform::ControlKind::PushButton, "^", true, true, false, false, 293, 52, 10, 15},
            {kDown, platform::ControlKind::PushButton, "v", true, true, false, false, 293, 69, 10, 15},
        },
    };
    return dialog_template;
}

bool SCENE_JOB_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

int SCENE_JOB_PAGE::Close_Shown(int save)
{
    if (m_Shown == nullptr)
        return 0;
    SCENE_PROCESSOR* shown = m_Shown;
    m_Shown = nullptr;
    return shown->Close_Dialog(save);
}

bool SCENE_JOB_PAGE::Take_Values()
{
    return Close_Shown(1) == 0;
}

void SCENE_JOB_PAGE::Drop_Values()
{
    (void)Close_Shown(0); // dropping values cannot fail in a way the caller could act on
}

bool SCENE_JOB_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    Fill(dialog);
    dialog.EnableItem(kRemove, false);
    return true;
}

void SCENE_JOB_PAGE::Fill(platform::Dialog& dialog)
{
    dialog.ListReset(kList);
    int count = m_Job != nullptr ? m_Job->Count() : 0;
    for (int i = 0; i < count; ++i)
    {
        SCENE_PROCESSOR* processor = m_Job->Get(i);
        int index = dialog.ListAdd(kList, Label_Of(processor));
        dialog.ListSetData(kList, index, reinterpret_cast<intptr_t>(processor));
    }
}

bool SCENE_JOB_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    switch (id)
    {
    case kList:
        if (code == platform::kLbnSelChange)
            Selection_Changed(dialog);
        return true;
    case kAdd:
        Add(dialog);
        return true;
    case kRemove:
        Remove(dialog);
        return true;
    case kUp:
        Move(dialog, code == kDouble_Clicked ? -10000 : -1);
        return true;
    case kDown:
        Move(dialog, code == kDouble_Clicked ? 10000 : 1);
        return true;
    default:
        return false; // a page has no OK or Cancel of its own
    }
}

void SCENE_JOB_PAGE::Selection_Changed(platform::Dialog& dialog)
{
    const std::vector<int> selected = dialog.ListGetSelItems(kList);
    dialog.EnableItem(kRemove, !selected.empty());
    // Only a processor selected alone shows its page.
    auto* candidate =
        selected.size() == 1 ? reinterpret_cast<SCENE_PROCESSOR*>(dialog.ListGetData(kList, selected[0])) : nullptr;
    if (candidate == m_Shown)
        return;
    if (Close_Shown(1) != 0)
        zpx_tools::Tool_Log("CSceneJobPage: not every value of the page left was taken");
    // The candidate is the shown processor whether or not its page opened (closing a page that never
    // opened does nothing).
    m_Shown = candidate;
    if (candidate != nullptr)
        (void)candidate->Create_Dialog(&dialog);
}

void SCENE_JOB_PAGE::Add(platform::Dialog& dialog)
{
    // Cancel chooses nothing: the list's selection is still cleared below and the shown page closed.
    ADD_PROCESSOR_DIALOG add;
    (void)add.Run();
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    int added = 0;
    for (int32_t i = 0; i < add.Chosen().Count && kernel != nullptr; ++i)
    {
        ZPX_REFERENCE* made = kernel->Create_Object(add.Chosen()[i]);
        if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::SCEP))
        {
            if (made != nullptr)
            {
                made->Add_Ref();
                made->Release();
            }
            continue;
        }
        auto* processor = static_cast<SCENE_PROCESSOR*>(made);
        processor->Add_Ref();
        if (m_Job->Add(processor) == ZPX_OK)
        {
            int index = dialog.ListAdd(kList, Label_Of(processor));
            dialog.ListSetData(kList, index, reinterpret_cast<intptr_t>(processor));
            ++added;
        }
        processor->Release();
    }
    // The first new item is selected: counted from the processors made, not from the identifiers chosen, so
    // a class the kernel could not make does not select an older processor in their place (which would show
    // that processor's page as if it were new).
    dialog.ListSetSelection(kList, -1);
    if (added > 0)
        dialog.ListSetSelection(kList, dialog.ListCount(kList) - added);
    Selection_Changed(dialog);
}

void SCENE_JOB_PAGE::Remove(platform::Dialog& dialog)
{
    const std::vector<int> selected = dialog.ListGetSelItems(kList);
    if (selected.empty())
        return;
    // From the last selected item to the first, so the indexes still to remove stay where they were.
    for (auto at = selected.rbegin(); at != selected.rend(); ++at)
    {
        auto* processor = reinterpret_cast<SCENE_PROCESSOR*>(dialog.ListGetData(kList, *at));
        if (processor == m_Shown)
            (void)Close_Shown(0); // the values typed since it opened are dropped
        dialog.ListDelete(kList, *at);
        // The job's last occurrence of the processor goes.
        for (int i = m_Job->Count() - 1; i >= 0; --i)
            if (m_Job->Get(i) == processor)
            {
                if (m_Job->Remove(i) != ZPX_OK)
                    zpx_tools::Tool_Log("CSceneJobPage: the job refused to remove processor %d", i);
                break;
            }
    }
    int count = dialog.ListCount(kList);
    if (count > 0)
        dialog.ListSetSelection(kList, std::min(selected.front(), count - 1));
    Selection_Changed(dialog);
}

void SCENE_JOB_PAGE::Move(platform::Dialog& dialog, int step)
{
    const std::vector<int> selected = dialog.ListGetSelItems(kList);
    int count = dialog.ListCount(kList);
    if (selected.size() != 1)
        return; // only a processor selected alone moves
    int index = selected[0];
    step = std::clamp(index + step, 0, count - 1) - index;
    if (step == 0)
        return;
    auto* processor = reinterpret_cast<SCENE_PROCESSOR*>(dialog.ListGetData(kList, index));
    processor->Add_Ref();
    dialog.ListSetSelection(kList, -1);
    dialog.ListDelete(kList, index);
    int at = dialog.ListInsert(kList, index + step, Label_Of(processor));
    dialog.ListSetData(kList, at, reinterpret_cast<intptr_t>(processor));
    dialog.ListSetSelection(kList, at);
    if (m_Job->Remove(index) != ZPX_OK || m_Job->Insert(index + step, processor) != ZPX_OK)
        zpx_tools::Tool_Log("CSceneJobPage: moving processor %d by %d failed", index, step);
    processor->Release();
}
