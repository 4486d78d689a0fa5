/*
 * Runs the modeless page on which the builder's settings are shown and changed. Create makes the
 * dialog from a fixed template with this object as its handler, and a click on the export box
 * switches the face-count edit on or off. One exchange routine carries the values both ways
 * between the controls and the processor's fields, and Take_Values starts the saving direction.
 * The processor is held by plain pointer and must outlive its use here.
 */
#include "geometry/ProgressiveBuilderPage.h"

#include "geometry/ProgressiveBuilder.h"

PROGRESSIVE_BUILDER_PAGE::PROGRESSIVE_BUILDER_PAGE(PROGRESSIVE_BUILDER* processor) : m_Processor(processor) {}

const platform::DialogTemplate& PROGRESSIVE_BUILDER_PAGE::Template()
{
    using platform::ControlKind;
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        140,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::Static, "Color Influence :"},
            {kColor_Influence, ControlKind::Edit, ""},
            {-1, ControlKind::Static, "UV welding threshold :"},
            {kUv_Threshold, ControlKind::Edit, ""},
            {-1, ControlKind::Static, "Visual error threshold :"},
            {kVisual_Error, ControlKind::Edit, ""},
            {-1, ControlKind::GroupBox, "Process"},
            {kAll_But_Excluded, ControlKind::RadioButton, "All but Excluded", true, true, true},
            {kOnly_Included, ControlKind::RadioButton, "Only Included"},
            {kExport_As_Mesh, ControlKind::CheckBox, "Export as mesh", true, true, true},
            {kFace_Count, ControlKind::Edit, ""},
            {kFace_Label, ControlKind::Static, "Faces"},
        },
    };
    return dialog_template;
}

bool PROGRESSIVE_BUILDER_PAGE::Create()
{
    // The page's own address goes along as the creation parameter, so the page must stay where it
    // is while the dialog lives. m_Dialog is still null until Create returns, so handlers use the
    // dialog they are handed.
    m_Dialog =
        platform::Dialog::Create(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool PROGRESSIVE_BUILDER_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

void PROGRESSIVE_BUILDER_PAGE::Enable_Face_Count(platform::Dialog& dialog)
{
    const bool on = dialog.IsButtonChecked(kExport_As_Mesh) != 0;
    dialog.EnableItem(kFace_Count, on);
    dialog.EnableItem(kFace_Label, on);
}

bool PROGRESSIVE_BUILDER_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    // The base handler goes first because Enable_Face_Count reads the check box and must see the
    // state the set-up leaves.
    bool result = platform::DialogHandler::OnInitDialog(dialog);
    Enable_Face_Count(dialog);
    return result;
}

bool PROGRESSIVE_BUILDER_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (id == kExport_As_Mesh && code == platform::kBnClicked)
    {
        Enable_Face_Count(dialog);
        return true;
    }
    return platform::DialogHandler::OnCommand(dialog, id, code);
}

void PROGRESSIVE_BUILDER_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    // Read into locals first, so that a failed exchange takes nothing.
    float color_influence = m_Processor->m_Color_Influence;
    float uv_threshold = m_Processor->m_Uv_Threshold;
    float visual_error = m_Processor->m_Visual_Error;
    // Any non-zero mode shows as the second radio button: a stored 3 becomes index 1, and saving
    // writes back 1.
    int selective = m_Processor->m_Selective != 0 ? 1 : 0;
    int export_as_mesh = m_Processor->m_Export_As_Mesh;
    int face_count = m_Processor->m_Export_Face_Count;
    if (!exchange.Text(kColor_Influence, color_influence) || !exchange.Text(kUv_Threshold, uv_threshold) ||
        !exchange.Text(kVisual_Error, visual_error) || !exchange.Radio(kAll_But_Excluded, selective) ||
        !exchange.Check(kExport_As_Mesh, export_as_mesh) || !exchange.Text(kFace_Count, face_count))
        return;
    // When loading, the exchange calls above have done all the work; only a save goes on to the
    // fields.
    if (!exchange.IsSaving())
        return;
    m_Processor->m_Color_Influence = color_influence;
    m_Processor->m_Uv_Threshold = uv_threshold;
    m_Processor->m_Visual_Error = visual_error;
    // A negative index names no button, so the former mode stays.
    if (selective >= 0)
        m_Processor->m_Selective = selective;
    m_Processor->m_Export_As_Mesh = export_as_mesh != 0 ? 1 : 0;
    m_Processor->m_Export_Face_Count = face_count;
}
