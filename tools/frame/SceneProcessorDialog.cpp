/*
 * Runs the modal window that surrounds a processor's settings page. Run hands the object's own
 * address to the dialog procedure as the start parameter, and the opening dialog then reaches
 * OnInitDialog, where the processor builds its page as a child of the window. The processor is a
 * plain pointer that must stay valid while Run lasts; null leaves the window without a page.
 */
#include "frame/SceneProcessorDialog.h"

#include "frame/SceneProcessor.h"
#include "frame/ToolContext.h"

SCENE_PROCESSOR_DIALOG::SCENE_PROCESSOR_DIALOG(SCENE_PROCESSOR* processor, std::string title)
    : m_Processor(processor), m_Title(std::move(title))
{
}

const platform::DialogTemplate& SCENE_PROCESSOR_DIALOG::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "Scene Processor",
        329,
        329,
        "MS Sans Serif",
        8,
        {
            {platform::kIdOk, platform::ControlKind::DefPushButton, "OK", true, true, false, false, 188, 297, 50, 14},
            {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel", true, true, false, false, 244, 297, 50,
             14},
        },
    };
    return dialog_template;
}

intptr_t SCENE_PROCESSOR_DIALOG::Run()
{
    return platform::DialogBox(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
}

bool SCENE_PROCESSOR_DIALOG::OnInitDialog(platform::Dialog& dialog)
{
    // The title replaces the template's fixed caption.
    dialog.SetCaption(m_Title);
    // A page that cannot be made leaves the host with its OK and Cancel buttons alone.
    if (m_Processor != nullptr && m_Processor->Create_Dialog(&dialog) != 0)
        zpx_tools::Tool_Log("CSceneProcessorDialog: the settings page of \"%s\" could not be created", m_Title.c_str());
    return true;
}
