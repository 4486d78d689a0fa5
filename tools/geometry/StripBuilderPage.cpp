#include "geometry/StripBuilderPage.h"

#include "geometry/StripBuilder.h"

STRIP_BUILDER_PAGE::STRIP_BUILDER_PAGE(STRIP_BUILDER* processor) : m_Processor(processor) {}

const platform::DialogTemplate& STRIP_BUILDER_PAGE::Template()
{
    using platform::ControlKind;
    static const platform::DialogTemplate dialog_template = {
        "",
        178,
        126,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::GroupBox, "Threshold"},
            {kThreshold, ControlKind::Edit, ""},
            {-1, ControlKind::GroupBox, "Highlight"},
            {kHighlight_None, ControlKind::RadioButton, "None", true, true, true},
            {kHighlight_Strips, ControlKind::RadioButton, "Strips"},
            {kHighlight_Groups, ControlKind::RadioButton, "Groups"},
            {-1, ControlKind::GroupBox, "Generation", true, true, true},
            {kFast, ControlKind::CheckBox, "Fast (sub-optimal)"},
            {kNo_Edge_Flip, ControlKind::CheckBox, "Disable edge flipping"},
            {kForce_Triangles, ControlKind::CheckBox, "Force Triangles"},
            {kForce_Alpha_Triangles, ControlKind::CheckBox, "Force Alpha Triangles"},
            {kPs2, ControlKind::CheckBox, "PS2 Compatible"},
        },
    };
    return dialog_template;
}

bool STRIP_BUILDER_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool STRIP_BUILDER_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

void STRIP_BUILDER_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    // Read into locals first, so that a failed exchange takes nothing.
    float threshold = m_Processor->m_Threshold;
    int highlight = m_Processor->m_Highlight;
    int32_t* boxes[] = {&m_Processor->m_Fast, &m_Processor->m_No_Edge_Flip, &m_Processor->m_Force_Triangles,
                        &m_Processor->m_Force_Alpha_Triangles, &m_Processor->m_Ps2};
    const int ids[] = {kFast, kNo_Edge_Flip, kForce_Triangles, kForce_Alpha_Triangles, kPs2};
    int checked[5];
    for (int i = 0; i < 5; ++i)
        checked[i] = *boxes[i];
    if (!exchange.Text(kThreshold, threshold) || !exchange.Radio(kHighlight_None, highlight))
        return;
    for (int i = 0; i < 5; ++i)
        if (!exchange.Check(ids[i], checked[i]))
            return;
    if (!exchange.IsSaving())
        return;
    m_Processor->m_Threshold = threshold;
    if (highlight >= 0 && highlight <= 2) // no button checked (a value set through the fields): kept
        m_Processor->m_Highlight = highlight;
    for (int i = 0; i < 5; ++i)
        *boxes[i] = checked[i] != 0 ? 1 : 0;
}
