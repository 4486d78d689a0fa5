// PROGRESSIVE_BUILDER_PAGE (CProgressiveBuilderPage): the settings page of PROGRESSIVE_BUILDER, dialog 2009
// (no caption, "MS Sans Serif" 8). Controls and the fields they exchange, in this order: edit 1067 "Color
// Influence :" "color_influence", edit 1066 "UV welding threshold :" "uv_threshold", edit 1068 "Visual error
// threshold :" "visual_error", radio buttons 1094 "All but Excluded" and 1097 "Only Included" in "Process"
// "selective process" (0, 1), check box 1168 "Export as mesh" "export as mesh", edit 1167 "Faces" (label
// 1169) "export mesh face count". The edit 1167 and its label are enabled exactly while 1168 is checked: when
// the page opens and on every click of the box. Modeless: Create shows it, Take_Values moves the controls
// back into the fields.
#pragma once

#include "platform/dialog.h"

#include <memory>

class PROGRESSIVE_BUILDER;

class PROGRESSIVE_BUILDER_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 2009;
    static constexpr int kColor_Influence = 1067;
    static constexpr int kUv_Threshold = 1066;
    static constexpr int kVisual_Error = 1068;
    static constexpr int kAll_But_Excluded = 1094;
    static constexpr int kOnly_Included = 1097;
    static constexpr int kExport_As_Mesh = 1168;
    static constexpr int kFace_Count = 1167;
    static constexpr int kFace_Label = 1169;

    explicit PROGRESSIVE_BUILDER_PAGE(PROGRESSIVE_BUILDER* processor);
    bool Create();
    /// Moves the controls into the fields; false when the exchange failed (nothing taken then).
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    void Enable_Face_Count(platform::Dialog& dialog);
    PROGRESSIVE_BUILDER* m_Processor;
    std::unique_ptr<platform::Dialog> m_Dialog;
};
