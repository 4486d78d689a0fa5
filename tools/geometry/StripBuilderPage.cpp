/*
 * Describes the settings page as two tables and leaves moving values to the base class. The
 * constructor hands FIELD_PAGE the layout, which points at the dialog template and pairs control
 * ids with processor fields. Both tables use the ids declared in the header, so an id changed
 * there stays in step in both.
 */
#include "geometry/StripBuilderPage.h"

#include "geometry/StripBuilder.h"

// Layout() is static and touches no member, so it can run before the base part of the object
// exists.
STRIP_BUILDER_PAGE::STRIP_BUILDER_PAGE(STRIP_BUILDER* processor) : FIELD_PAGE(processor, Layout()) {}

const platform::DialogTemplate& STRIP_BUILDER_PAGE::Template()
{
    using platform::ControlKind;
    // Built on the first call and kept afterwards, since Layout() stores its address. Group boxes
    // carry -1 because no field is exchanged through them.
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

const FIELD_PAGE::LAYOUT& STRIP_BUILDER_PAGE::Layout()
{
    // The three radio buttons share one row under the first button's id; "Strips" and "Groups" are
    // values 1 and 2 of the same field.
    static const LAYOUT layout = {
        &Template(),
        {
            {kThreshold, zpx_tools_field::Strip_Threshold, VALUE::Float},
            {kHighlight_None, zpx_tools_field::Strip_Highlight, VALUE::Radio},
            {kFast, zpx_tools_field::Strip_Fast, VALUE::Check},
            {kNo_Edge_Flip, zpx_tools_field::Strip_No_Edge_Flip, VALUE::Check},
            {kForce_Triangles, zpx_tools_field::Strip_Force_Triangles, VALUE::Check},
            {kForce_Alpha_Triangles, zpx_tools_field::Strip_Force_Alpha_Triangles, VALUE::Check},
            {kPs2, zpx_tools_field::Strip_Ps2, VALUE::Check},
        },
    };
    return layout;
}
