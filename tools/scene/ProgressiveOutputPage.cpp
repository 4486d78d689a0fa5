#include "scene/ProgressiveOutputPage.h"

#include "frame/ProgressiveStoreBuilder.h"
#include "scene/ProgressiveOutput.h"

PROGRESSIVE_OUTPUT_PAGE::PROGRESSIVE_OUTPUT_PAGE(ZPXC_DYNAMIC* processor) : m_Processor(processor) {}

const platform::DialogTemplate& PROGRESSIVE_OUTPUT_PAGE::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {kCameras_First, platform::ControlKind::CheckBox, "Cameras first"},
            {kSet_Active, platform::ControlKind::CheckBox, "Set active camera"},
            {kProg, platform::ControlKind::CheckBox, "Progressive chunks"},
            {kZip, platform::ControlKind::CheckBox, "Zip file chunks"},
        },
    };
    return dialog_template;
}

bool PROGRESSIVE_OUTPUT_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool PROGRESSIVE_OUTPUT_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

void PROGRESSIVE_OUTPUT_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    static constexpr struct
    {
        int Control;
        ZPX_ID Field;
    } kBoxes[] = {
        {kCameras_First, zpx_tools_field::Cameras_First},
        {kSet_Active, zpx_tools_field::Set_Active},
        {kProg, zpx_tools_field::Prog},
        {kZip, zpx_tools_field::Zip},
    };
    for (const auto& box : kBoxes)
    {
        auto* value = static_cast<int32_t*>(m_Processor->Get_Field_Value(box.Field));
        if (value == nullptr)
            continue;
        int checked = *value;
        if (!exchange.Check(box.Control, checked))
            return;
        if (exchange.IsSaving())
            *value = checked != 0 ? 1 : 0;
    }
}
