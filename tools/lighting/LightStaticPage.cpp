/*
 * Builds the settings page of the static light processor out of two constant tables. One describes
 * the dialog's controls, the other ties control ids to processor fields and value kinds. The
 * constructor hands the second, which points at the first, to the FIELD_PAGE base. The weld button
 * alone has code of its own here, reached through the function pointer stored in the layout.
 */
#include "lighting/LightStaticPage.h"

#include "frame/ToolContext.h"
#include "lighting/LightStatic.h"

namespace
{
// The "Object Weld Configuration" button: the weld object's own settings, modal over the page. Cancel, or
// values the weld object refuses, leave its fields as they were: nothing to do with the result here.
void Edit_Object_Weld(ZPXC_DYNAMIC* processor, platform::Dialog& page)
{
    // The cast is unchecked; it relies on the page's constructor accepting nothing but a
    // LIGHT_STATIC.
    SCENE_PROCESSOR* weld = static_cast<LIGHT_STATIC*>(processor)->Get_Object_Weld();
    if (weld == nullptr)
    {
        zpx_tools::Tool_Log("LIGHT_STATIC: there is no weld object to configure");
        return;
    }
    (void)weld->Edit(static_cast<ZPX_WINDOW_HANDLE>(&page), nullptr);
}
} // namespace

LIGHT_STATIC_PAGE::LIGHT_STATIC_PAGE(LIGHT_STATIC* processor) : FIELD_PAGE(processor, Layout()) {}

const platform::DialogTemplate& LIGHT_STATIC_PAGE::Template()
{
    using platform::ControlKind;
    // Static storage is required: the function returns a reference, and Layout keeps this table's
    // address.
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        150,
        "MS Sans Serif",
        8,
        {
            {kRelease_Unused_Lights, ControlKind::CheckBox, "Release unused lights"},
            {kRelease_Unused_Normals, ControlKind::CheckBox, "Release unused normals"},
            {kAutomatic_Mode, ControlKind::CheckBox, "Automatic mode"},
            {kOne_Sample, ControlKind::RadioButton, "1 sample", true, true, true},
            {kFour_Samples, ControlKind::RadioButton, "4 samples"},
            {kSixteen_Samples, ControlKind::RadioButton, "16 samples"},
            {kSmooth_Shadow_Label, ControlKind::Static, "Smooth shadow", true, true, true},
            {kSmooth_Shadow, ControlKind::Edit, ""},
            {kAuto_Smooth, ControlKind::CheckBox, "Auto Smooth"},
            {kAuto_Smooth_Value, ControlKind::Edit, ""},
            {kObject_Weld, ControlKind::PushButton, "Object Weld Configuration"},
        },
    };
    return dialog_template;
}

const FIELD_PAGE::LAYOUT& LIGHT_STATIC_PAGE::Layout()
{
    // The three sample buttons share one field, so only the first id, kOne_Sample, has an entry.
    // The smooth shadow label carries no value and has none. The last two numbers of the float
    // entry are its limits: 90 is accepted, 90.5 is not.
    static const LAYOUT layout = {
        &Template(),
        {
            {kRelease_Unused_Lights, zpx_tools_field::Release_Unused_Light, VALUE::Check},
            {kRelease_Unused_Normals, zpx_tools_field::Release_Unused_Normal, VALUE::Check},
            {kAutomatic_Mode, zpx_tools_field::Automatic_Mode, VALUE::Check},
            {kOne_Sample, zpx_tools_field::Light_Sample, VALUE::Radio},
            {kSmooth_Shadow, zpx_tools_field::Smooth_Shadow, VALUE::Int},
            {kAuto_Smooth, zpx_tools_field::Auto_Smooth, VALUE::Check},
            {kAuto_Smooth_Value, zpx_tools_field::Auto_Smooth_Value, VALUE::Float, true, 0.0, 90.0},
        },
        kAuto_Smooth,
        {kAuto_Smooth_Value},
        true,
        {{kObject_Weld, &Edit_Object_Weld}},
    };
    return layout;
}
