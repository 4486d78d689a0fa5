// SCENE_PROCESSOR_DIALOG (CSceneProcessorDialog): the modal host of a processor's settings page, dialog
// 2006 ("Scene Processor", OK and Cancel). On opening it takes the title as its caption and has the
// processor create its page inside it; SCENE_PROCESSOR::Edit takes the page's values back afterwards.
#pragma once

#include "platform/dialog.h"

#include <string>

class SCENE_PROCESSOR;

class SCENE_PROCESSOR_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 2006;

    SCENE_PROCESSOR_DIALOG(SCENE_PROCESSOR* processor, std::string title);
    /// Runs the dialog modally (the next queued dialog script plays the user); IDOK, IDCANCEL, or -1 when
    /// the run failed.
    intptr_t Run();
    /// Dialog 2006: caption "Scene Processor", "MS Sans Serif" 8, 329 by 329 units, OK and Cancel.
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;

private:
    SCENE_PROCESSOR* m_Processor; // not held
    std::string m_Title;
};
